// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// fetch_url: the program's one HTTP client, on libcurl.

#include "directory/callbacks.hpp"
#include "directory/text.hpp"

#include <chrono>
#include <cstddef>
#include <string_view>

namespace zantiv {

// A server must not be able to hang a download forever or fill memory; a transfer that hits
// one of these limits returns what it had read so far, and says which limit cut it.
struct FetchLimits {
    std::chrono::milliseconds connect_timeout{15'000};
    // A transfer slower than `stall_min_bytes_per_second` for `stall_time` is given up.
    std::chrono::milliseconds stall_time{30'000};
    long stall_min_bytes_per_second = 16;
    std::chrono::milliseconds total_timeout{120'000};
    std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;
};

// The limits of every download that brings none of its own. The program keeps FetchLimits{};
// tests shorten them, so that fault cases end in seconds. Thread-safe.
FetchLimits fetch_limits();

namespace testing_support {
class FetchLimitsAccess;
}

// The one way to change fetch_limits(), open to tests only (tests/support/fetch_limits.hpp).
class FetchLimitsSetting {
    friend class testing_support::FetchLimitsAccess;
    // Thread-safe.
    static void set(const FetchLimits& limits);
};

// Which of the limits above ended a transfer early. A connection that cannot be made at all is
// no cut: nothing was read, as with a server that is down.
enum class FetchCut {
    none,
    stall,      // slower than stall_min_bytes_per_second for stall_time
    total_time, // not done within total_timeout
    body_size,  // the body grew past max_body_bytes
};
// "stall", "total time", "body size"; "none".
std::string_view fetch_cut_name(FetchCut cut);

// What one fetch came to, for the log: the returned bytes are never affected by it.
struct FetchOutcome {
    std::string_view address;
    // libcurl's result code (0 when the transfer completed); -1 when the address was refused
    // before anything was sent.
    int curl_code = 0;
    std::string_view curl_message; // libcurl's words for curl_code
    long http_status = 0;          // 0 when no answer came
    std::size_t bytes = 0;
    FetchCut cut = FetchCut::none;
};
// Called on the fetching thread after every fetch_url; set it before threads start, or clear it
// with an empty function. Thread-safe.
void set_fetch_observer(FetchObserver observer);

// Blocking GET. The body's bytes whatever the status code; empty when the address is not an
// absolute http(s) address, holds a space or control byte, or nothing could be fetched; what
// was read so far when the transfer breaks or hits a limit. The request target (path and
// query) goes out byte for byte as the address holds it: nothing is percent-encoded or folded.
// Redirects to http(s) are followed (up to 20), from https to http as well, each to the address
// its Location names, resolved as RFC 3986 resolves a reference (dot segments removed); a
// redirect anywhere else, or to a Location that makes no address, ends the fetch with empty
// bytes, since the body of an answer that redirects is never kept. Safe to call from several
// threads at once; all calls share one cookie store (CookieStore::instance()).
Bytes fetch_url(std::string_view address);
// The same with limits of its own for this one transfer instead of fetch_limits().
Bytes fetch_url(std::string_view address, const FetchLimits& limits);

// fetch_url's bytes, and whether one of the limits cut them short.
struct FetchResult {
    Bytes body;
    FetchCut cut = FetchCut::none;
};
FetchResult fetch_url_result(std::string_view address);
FetchResult fetch_url_result(std::string_view address, const FetchLimits& limits);

// Call once in main before any thread starts (fetch_url also does it lazily, once).
void fetch_global_init();

} // namespace zantiv
