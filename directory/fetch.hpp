// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// fetch_url: the program's one HTTP client, on libcurl.

#include "directory/text.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace zantiv {

// A server must not be able to hang a download forever or fill memory; a transfer that hits
// one of these limits returns what it had read so far, like any broken transfer.
struct FetchLimits {
    std::chrono::milliseconds connect_timeout{15'000};
    // A transfer slower than `stall_min_bytes_per_second` for `stall_time` is given up.
    std::chrono::milliseconds stall_time{30'000};
    long stall_min_bytes_per_second = 16;
    std::chrono::milliseconds total_timeout{120'000};
    std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;
};

FetchLimits fetch_limits();
// For tests: shorter limits so that fault cases end in a second. Thread-safe.
void set_fetch_limits(const FetchLimits& limits);

// What one fetch came to, for the log: the returned bytes are never affected by it.
struct FetchOutcome {
    std::string_view address;
    // libcurl's result code (0 when the transfer completed); -1 when the address was refused
    // before anything was sent.
    int curl_code = 0;
    std::string_view curl_message; // libcurl's words for curl_code
    long http_status = 0;          // 0 when no answer came
    std::size_t bytes = 0;
};
using FetchObserver = std::function<void(const FetchOutcome&)>;
// Called on the fetching thread after every fetch_url; set it before threads start, or clear it
// with an empty function. Thread-safe.
void set_fetch_observer(FetchObserver observer);

// Blocking GET. The body's bytes whatever the status code; empty when the address is not an
// absolute http(s) address, holds a space or control byte, or nothing could be fetched; what
// was read so far when the transfer breaks or hits a limit. Redirects to http(s) are followed
// (up to 20); a redirect anywhere else ends the fetch with empty bytes, since the body of an
// answer that redirects is never kept. Safe to call from several threads at once; all calls
// share one cookie store (CookieStore::instance()).
Bytes fetch_url(std::string_view address);
// The same with limits of its own for this one transfer instead of fetch_limits().
Bytes fetch_url(std::string_view address, const FetchLimits& limits);

// Call once in main before any thread starts (fetch_url also does it lazily, once).
void fetch_global_init();

} // namespace zantiv
