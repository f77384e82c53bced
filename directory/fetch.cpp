// SPDX-License-Identifier: GPL-3.0-or-later
#include "directory/fetch.hpp"

#include "directory/cookie_store.hpp"
#include "directory/curl_handles.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <string>

namespace zantiv {

namespace {

constexpr const char* user_agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// Neither a first request nor a redirect may lead anywhere but the web.
constexpr const char* allowed_protocols = "http,https";
constexpr int max_redirects = 20;

std::mutex limits_mutex;
FetchLimits current_limits; // guarded by limits_mutex
FetchObserver observer;     // guarded by limits_mutex

void report(const FetchOutcome& outcome) {
    FetchObserver copy;
    {
        const std::lock_guard lock(limits_mutex);
        copy = observer;
    }
    if (copy) {
        copy(outcome);
    }
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

// What follows "http://" or "https://" (any case); empty for any other address.
std::string_view after_scheme(std::string_view address) {
    if (starts_with_no_case(address, "http://")) {
        return address.substr(7);
    }
    if (starts_with_no_case(address, "https://")) {
        return address.substr(8);
    }
    return {};
}

// An absolute http(s) address with a host, its fragment cut off already. Spaces and control
// bytes are refused here rather than left to curl, so that no such address ever reaches a
// server in any form.
bool acceptable_address(std::string_view address) {
    if (std::any_of(address.begin(), address.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7f;
        })) {
        return false;
    }
    const std::string_view rest = after_scheme(address);
    return !rest.empty() && rest.find_first_of("/?#") != 0;
}

// The request target of an acceptable address: its path and query exactly as written. curl
// would percent-encode bytes of 0x80 and above in the path (not in the query), and a server
// that names its files in GB18030 then finds nothing, so the target goes to curl ready-made.
std::string request_target(std::string_view address) {
    const std::string_view rest = after_scheme(address);
    const auto start = rest.find_first_of("/?");
    if (start == std::string_view::npos) {
        return "/";
    }
    const std::string_view target = rest.substr(start);
    std::string result;
    result.reserve(target.size() + 1);
    // A query without a path asks for the root.
    if (target.front() == '?') {
        result += '/';
    }
    result += target;
    return result;
}

// RFC 3986's scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool has_scheme(std::string_view reference) {
    const auto colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0 || reference.find_first_of("/?#") < colon) {
        return false;
    }
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return letter(reference.front()) &&
           std::all_of(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon),
                       [&letter](char c) {
                           return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                                  c == '.';
                       });
}

// RFC 3986's remove_dot_segments: what every reference's path goes through once resolved.
std::string without_dot_segments(std::string_view path) {
    std::string output;
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../") || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            output.resize(std::min(output.size(), output.rfind('/')));
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const auto next = path.find('/', 1);
            output += path.substr(0, next);
            path = next == std::string_view::npos ? std::string_view() : path.substr(next);
        }
    }
    return output;
}

// `path_and_query` with its path's dot segments removed and its query as written.
std::string resolved_path(std::string_view path_and_query) {
    const auto query = path_and_query.find('?');
    return without_dot_segments(path_and_query.substr(0, query)) +
           std::string(query == std::string_view::npos ? std::string_view()
                                                       : path_and_query.substr(query));
}

// `reference` (scheme and "//authority" already known to lead it) split after the authority.
std::string with_resolved_path(std::string_view reference, std::size_t authority_start) {
    const std::size_t path_start =
        std::min(reference.find_first_of("/?", authority_start), reference.size());
    return std::string(reference.substr(0, path_start)) +
           resolved_path(reference.substr(path_start));
}

// The address a Location header leads to from `base` (an acceptable address), resolved as RFC
// 3986 resolves a reference (section 5.2.2, strictly: "http:x" keeps its scheme and names no
// host, where a browser would take it for the relative path "x"): whatever its form, the path
// comes out without "." and ".." segments, as in a browser. The bytes stay as they stand, like the
// first address's (curl's own URL parser would percent-encode them), except spaces, which servers
// leave in Location headers and every client sends as %20.
std::string resolve_location(std::string_view base, std::string_view location) {
    std::string reference;
    for (const char c : location.substr(0, location.find('#'))) {
        reference += c == ' ' ? std::string_view("%20") : std::string_view(&c, 1);
    }
    if (has_scheme(reference)) {
        const std::size_t colon = reference.find(':');
        if (std::string_view(reference).substr(colon + 1).starts_with("//")) {
            return with_resolved_path(reference, colon + 3);
        }
        // No authority ("http:x"): nothing to fetch; the caller refuses it as malformed.
        return reference;
    }
    const std::size_t scheme_end = base.find("://") + 3;
    if (reference.starts_with("//")) {
        return with_resolved_path(std::string(base.substr(0, scheme_end - 2)) + reference,
                                  scheme_end);
    }
    const std::size_t path_start = std::min(base.find_first_of("/?", scheme_end), base.size());
    const std::string_view origin = base.substr(0, path_start);
    const std::string_view base_path_and_query = base.substr(path_start);
    const std::string_view base_path = base_path_and_query.substr(0, base_path_and_query.find('?'));
    if (reference.empty()) {
        return std::string(base);
    }
    if (reference.starts_with('/')) {
        return std::string(origin) + resolved_path(reference);
    }
    if (reference.starts_with('?')) {
        return std::string(origin) + std::string(base_path) + reference;
    }
    // A relative path: beside the base's last segment.
    const std::string_view directory =
        base_path.empty() ? std::string_view("/") : base_path.substr(0, base_path.rfind('/') + 1);
    return std::string(origin) + resolved_path(std::string(directory) + reference);
}

// Why a redirect cannot be followed: a scheme other than http and https, or else a Location
// that makes no usable address (no host, "http:" without "//", a control byte).
CURLcode refusal_of(std::string_view address) {
    return has_scheme(address) && after_scheme(address).empty() &&
                   !starts_with_no_case(address, "http:") && !starts_with_no_case(address, "https:")
               ? CURLE_UNSUPPORTED_PROTOCOL
               : CURLE_URL_MALFORMAT;
}

struct Transfer {
    Bytes body;
    std::size_t max_body_bytes = 0;
    bool size_cut = false;
    bool set_cookie_seen = false;
    // Of the answer being read: its status, its Location header, and whether it turned out to
    // be a redirect, whose body is not wanted.
    long status = 0;
    std::string location;
    bool redirect = false;
    // curl's words for why the last request ended.
    std::array<char, CURL_ERROR_SIZE> error{};
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.redirect) {
        return 0; // ends this answer; the next request follows its Location
    }
    const std::size_t length = size * count;
    const std::size_t room = transfer.max_body_bytes - transfer.body.size();
    try {
        transfer.body.append(data, std::min(length, room));
    } catch (...) {
        return 0; // out of memory: end the transfer and keep what fitted
    }
    // Taking less than was offered makes curl stop with a write error; the body read so far
    // stays, like any broken transfer's.
    if (length > room) {
        transfer.size_cut = true;
        return 0;
    }
    return length;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    try {
        if (line.starts_with("HTTP/")) {
            // A new answer starts (after an interim one, for instance).
            const auto space = line.find(' ');
            long status = 0;
            if (space != std::string_view::npos) {
                const std::string_view code = trimmed(line.substr(space + 1)).substr(0, 3);
                static_cast<void>(std::from_chars(code.data(), code.data() + code.size(), status));
            }
            transfer.status = status;
            transfer.location.clear();
        } else if (starts_with_no_case(line, "location:")) {
            transfer.location = trimmed(line.substr(9));
        } else if (starts_with_no_case(line, "set-cookie:")) {
            // Only answers that set cookies are worth comparing the cookie store for.
            transfer.set_cookie_seen = true;
        } else if (trimmed(line).empty()) {
            // The end of the head. 304 answers a conditional request, which is never sent.
            transfer.redirect = transfer.status >= 300 && transfer.status < 400 &&
                                transfer.status != 304 && !transfer.location.empty();
        }
    } catch (...) {
        return 0; // out of memory: end the transfer
    }
    return length;
}

long whole_seconds_at_least_one(std::chrono::milliseconds duration) {
    const auto seconds = (duration.count() + 999) / 1000;
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(seconds, 1));
}

// Options that stay the same for every request of one fetch.
bool set_common_options(CURL* handle, const curl_slist* headers, Transfer& transfer,
                        const FetchLimits& limits) {
    const CURLcode results[] = {
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, allowed_protocols),
        // Redirects are followed here, one request each, so that each request's target goes out
        // as its address holds it (curl would send the first target again).
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L),
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)),
        curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent),
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers),
        // The address is read as written: no "." or ".." segments folded away.
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L),
        // An empty proxy overrides http_proxy and friends from the environment.
        curl_easy_setopt(handle, CURLOPT_PROXY, ""),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L),
        // Several threads fetch at once; signals would hit whichever thread they like.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(limits.connect_timeout.count())),
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.stall_min_bytes_per_second),
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                         whole_seconds_at_least_one(limits.stall_time)),
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer),
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, read_header),
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer),
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.error.data()),
    };
    return std::none_of(std::begin(results), std::end(results),
                        [](CURLcode result) { return result != CURLE_OK; });
}

// Which limit ended a request that curl gave up with `code`, `elapsed` into the fetch.
FetchCut cut_of(CURL* handle, CURLcode code, const Transfer& transfer,
                std::chrono::steady_clock::duration elapsed, const FetchLimits& limits) {
    if (transfer.size_cut) {
        return FetchCut::body_size;
    }
    if (code != CURLE_OPERATION_TIMEDOUT) {
        return FetchCut::none;
    }
    // curl gives one code for its three clocks and tells them apart only in words; its
    // low-speed words have been the same for decades.
    if (std::string_view(transfer.error.data()).starts_with("Operation too slow")) {
        return FetchCut::stall;
    }
    // Not the stall clock: the total one, unless the connection was never made and there is
    // time left (the connect limit, which cuts nothing: nothing was read).
    long request_bytes = 0;
    if (curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &request_bytes) != CURLE_OK) {
        request_bytes = 0;
    }
    // curl's clock may run out a millisecond before ours.
    constexpr std::chrono::milliseconds clock_slack{100};
    return request_bytes > 0 || elapsed + clock_slack >= limits.total_timeout ? FetchCut::total_time
                                                                              : FetchCut::none;
}

FetchResult fetch(std::string_view address, const FetchLimits& limits) {
    // The fragment belongs to the reader of a page, never to the server: cut it before the
    // check, so that what the fragment holds cannot refuse an address it is not sent with.
    std::string url(address.substr(0, address.find('#')));
    if (!acceptable_address(url)) {
        report({address, -1, "refused before sending", 0, 0});
        return {};
    }
    if (!curl_ready()) {
        return {};
    }

    const EasyHandle easy(curl_easy_init());
    if (!easy) {
        return {};
    }
    CURL* const handle = easy.get();
    const Slist headers(curl_slist_append(nullptr, "Accept: */*"));
    if (!headers) {
        return {};
    }
    Transfer transfer;
    transfer.max_body_bytes = limits.max_body_bytes;
    if (!set_common_options(handle, headers.get(), transfer, limits)) {
        return {};
    }
    CookieStore& cookies = CookieStore::instance();
    // An empty cookie file switches curl's cookie engine on without reading any file; the
    // cookies themselves live in the shared store.
    const bool cookies_shared = CookieStoreAccess::attach(cookies, handle) &&
                                curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "") == CURLE_OK;

    const auto started = std::chrono::steady_clock::now();
    CURLcode outcome = CURLE_OK;
    for (int redirects = 0;; ++redirects) {
        const auto left =
            limits.total_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started);
        const std::string target = request_target(url);
        if (curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_REQUEST_TARGET, target.c_str()) != CURLE_OK ||
            curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(std::max<std::chrono::milliseconds::rep>(
                                 left.count(), 1))) != CURLE_OK) {
            return {};
        }
        transfer.body.clear();
        transfer.redirect = false;
        transfer.error.front() = '\0';
        // Whatever the outcome, the body holds what arrived: all of it, or the part read
        // before the transfer broke, timed out or hit the size cap; nothing when no answer came.
        outcome = curl_easy_perform(handle);
        CookieStoreAccess::after_transfer(cookies);
        if (!transfer.redirect) {
            break;
        }
        // The body of an answer that redirects is never kept, also when it cannot be followed.
        transfer.body.clear();
        url = resolve_location(url, transfer.location);
        if (redirects == max_redirects) {
            outcome = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        if (!acceptable_address(url)) {
            outcome = refusal_of(url);
            break;
        }
    }
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        status = 0;
    }
    const FetchCut cut =
        cut_of(handle, outcome, transfer, std::chrono::steady_clock::now() - started, limits);

    if (cookies_shared && transfer.set_cookie_seen) {
        CookieStoreAccess::after_fetch(cookies);
    }
    report({address, static_cast<int>(outcome), curl_easy_strerror(outcome), status,
            transfer.body.size(), cut});
    return {std::move(transfer.body), cut};
}

} // namespace

FetchLimits fetch_limits() {
    const std::lock_guard lock(limits_mutex);
    return current_limits;
}

void FetchLimitsSetting::set(const FetchLimits& limits) {
    const std::lock_guard lock(limits_mutex);
    current_limits = limits;
}

void set_fetch_observer(FetchObserver new_observer) {
    const std::lock_guard lock(limits_mutex);
    observer = std::move(new_observer);
}

void fetch_global_init() {
    static_cast<void>(curl_ready());
}

std::string_view fetch_cut_name(FetchCut cut) {
    switch (cut) {
    case FetchCut::stall:
        return "stall";
    case FetchCut::total_time:
        return "total time";
    case FetchCut::body_size:
        return "body size";
    case FetchCut::none:
        break;
    }
    return "none";
}

Bytes fetch_url(std::string_view address) {
    return fetch_url_result(address, fetch_limits()).body;
}

Bytes fetch_url(std::string_view address, const FetchLimits& limits) {
    return fetch_url_result(address, limits).body;
}

FetchResult fetch_url_result(std::string_view address) {
    return fetch_url_result(address, fetch_limits());
}

FetchResult fetch_url_result(std::string_view address, const FetchLimits& limits) {
    try {
        return fetch(address, limits);
    } catch (const std::exception&) {
        // Only allocation can throw in there; a fetch that cannot allocate fetched nothing.
        return {};
    }
}

} // namespace zantiv
