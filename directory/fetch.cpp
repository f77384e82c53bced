// SPDX-License-Identifier: GPL-3.0-or-later
#include "directory/fetch.hpp"

#include "directory/cookie_store.hpp"
#include "directory/curl_handles.hpp"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <string>

namespace zantiv {

namespace {

constexpr const char* user_agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
// Neither a first request nor a redirect may lead anywhere but the web.
constexpr const char* allowed_protocols = "http,https";
constexpr long max_redirects = 20;

// curl_global_init is not thread-safe; running it once, before the first handle, is.
bool curl_ready() {
    static std::once_flag once;
    static bool ready = false; // written once inside call_once, only read afterwards
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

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

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
               };
               return lower(a) == lower(b);
           });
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
    std::string_view rest;
    if (starts_with_no_case(address, "http://")) {
        rest = address.substr(7);
    } else if (starts_with_no_case(address, "https://")) {
        rest = address.substr(8);
    } else {
        return false;
    }
    return !rest.empty() && rest.find_first_of("/?#") != 0;
}

struct Transfer {
    Bytes body;
    std::size_t max_body_bytes = 0;
    bool set_cookie_seen = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    const std::size_t room = transfer.max_body_bytes - transfer.body.size();
    try {
        transfer.body.append(data, std::min(length, room));
    } catch (...) {
        return 0; // out of memory: end the transfer and keep what fitted
    }
    // Taking less than was offered makes curl stop with a write error; the body read so far
    // stays, like any broken transfer's.
    return length <= room ? length : 0;
}

std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Only answers that set cookies are worth comparing the cookie store for.
    if (starts_with_no_case(std::string_view(data, length), "set-cookie:")) {
        transfer.set_cookie_seen = true;
    }
    return length;
}

long whole_seconds_at_least_one(std::chrono::milliseconds duration) {
    const auto seconds = (duration.count() + 999) / 1000;
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(seconds, 1));
}

Bytes fetch(std::string_view address, const FetchLimits& limits) {
    // The fragment belongs to the reader of a page, never to the server: cut it before the
    // check, so that what the fragment holds cannot refuse an address it is not sent with.
    const std::string url(address.substr(0, address.find('#')));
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

    const CURLcode results[] = {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str()),
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, allowed_protocols),
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols),
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects),
        curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)),
        curl_easy_setopt(handle, CURLOPT_USERAGENT, user_agent),
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()),
        // The path goes out as written: no "." or ".." segments folded away.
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
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(limits.total_timeout.count())),
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer),
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, read_header),
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer),
    };
    if (std::any_of(std::begin(results), std::end(results),
                    [](CURLcode result) { return result != CURLE_OK; })) {
        return {};
    }
    CookieStore& cookies = CookieStore::instance();
    // An empty cookie file switches curl's cookie engine on without reading any file; the
    // cookies themselves live in the shared store.
    const bool cookies_shared = CookieStoreAccess::attach(cookies, handle) &&
                                curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "") == CURLE_OK;

    // Whatever the outcome, the body holds what arrived: all of it, or the part read before
    // the transfer broke, timed out or hit the size cap; nothing when no answer came.
    const CURLcode outcome = curl_easy_perform(handle);
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
        status = 0;
    }

    if (cookies_shared && transfer.set_cookie_seen) {
        CookieStoreAccess::after_fetch(cookies);
    }
    report({address, static_cast<int>(outcome), curl_easy_strerror(outcome), status,
            transfer.body.size()});
    return std::move(transfer.body);
}

} // namespace

FetchLimits fetch_limits() {
    const std::lock_guard lock(limits_mutex);
    return current_limits;
}

void set_fetch_limits(const FetchLimits& limits) {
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

Bytes fetch_url(std::string_view address) {
    return fetch_url(address, fetch_limits());
}

Bytes fetch_url(std::string_view address, const FetchLimits& limits) {
    try {
        return fetch(address, limits);
    } catch (const std::exception&) {
        // Only allocation can throw in there; a fetch that cannot allocate fetched nothing.
        return {};
    }
}

} // namespace zantiv
