// SPDX-License-Identifier: GPL-3.0-or-later
#include "directory/cookie_store.hpp"

#include "directory/curl_handles.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <curl/curl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zantiv {

namespace {

// curl marks HttpOnly cookies in its Netscape-format lines with this domain prefix.
constexpr std::string_view http_only_prefix = "#HttpOnly_";

// One line of curl's cookie list: domain, subdomain flag, path, secure, expires, name, value,
// separated by tabs.
std::optional<Cookie> parse_netscape_line(std::string_view line) {
    Cookie cookie;
    if (line.starts_with(http_only_prefix)) {
        cookie.http_only = true;
        line.remove_prefix(http_only_prefix.size());
    }
    std::array<std::string_view, 7> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto tab = line.find('\t');
        if (i + 1 == fields.size()) {
            fields[i] = line; // the value is the rest of the line
        } else if (tab == std::string_view::npos) {
            return std::nullopt;
        } else {
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        }
    }
    std::string_view domain = fields[0];
    if (domain.starts_with('.')) {
        domain.remove_prefix(1);
    }
    cookie.domain = domain;
    cookie.include_subdomains = fields[1] == "TRUE";
    cookie.path = fields[2];
    cookie.secure = fields[3] == "TRUE";
    const auto [end, error] =
        std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), cookie.expires);
    if (error != std::errc{} || end != fields[4].data() + fields[4].size()) {
        return std::nullopt;
    }
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

bool fits_netscape_field(std::string_view field) {
    return field.find_first_of("\t\r\n") == std::string_view::npos;
}

std::string to_netscape_line(const Cookie& cookie) {
    std::string line;
    if (cookie.http_only) {
        line += http_only_prefix;
    }
    if (cookie.include_subdomains) {
        line += '.';
    }
    line += cookie.domain;
    line += cookie.include_subdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path.empty() ? std::string("/") : cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(cookie.expires);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

// A cookie that has reached its expiry time is gone, as curl sees it: curl sends it no more.
bool expired(const Cookie& cookie, std::int64_t now) {
    return cookie.expires != 0 && cookie.expires < now;
}

} // namespace

struct CookieStore::Impl {
    // One mutex per kind of data curl may lock in the share; it asks for them by index.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> curl_locks;
    ShareHandle share;

    // Guards `known` and `listener`. Taken before curl's share locks, never inside them.
    std::mutex state_mutex;
    // The store's contents as the listener's side knows them: the cookies it was handed when
    // it started listening, changed by every add() and remove() it made and by every change it
    // has heard of. Only keys touched are updated; a snapshot of the whole store here would
    // swallow a cookie that a running download has just brought in, before that download
    // reports it.
    std::map<CookieIdentity, Cookie> known;
    CookieStore::Listener listener;

    // libcurl 8.11 to 8.15 builds a request's Cookie header from the shared cookies after it
    // has given back the share's lock: another transfer that reads or changes them meanwhile
    // corrupts the store (a crash within a few hundred downloads on eight threads). So the
    // cookies have a turn besides curl's lock: a transfer holds it from just before its request
    // is built (the pre-request callback) until the request has gone out (the debug callback) or
    // the transfer ends, and every other use of the cookies waits for it. It is never held
    // while waiting for a server. Taken before curl's locks, like state_mutex before it.
    std::mutex turn;
    static thread_local bool holding_turn;

    static void lock_data(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        auto* impl = static_cast<Impl*>(user);
        if (data == CURL_LOCK_DATA_COOKIE && !holding_turn) {
            impl->turn.lock();
        }
        impl->curl_locks[data].lock();
    }
    static void unlock_data(CURL*, curl_lock_data data, void* user) {
        auto* impl = static_cast<Impl*>(user);
        impl->curl_locks[data].unlock();
        if (data == CURL_LOCK_DATA_COOKIE && !holding_turn) {
            impl->turn.unlock();
        }
    }
    static int before_request(void* user, char*, char*, int, int) {
        // A request sent again on a fresh connection comes here a second time.
        if (!holding_turn) {
            static_cast<Impl*>(user)->turn.lock();
            holding_turn = true;
        }
        return CURL_PREREQFUNC_OK;
    }
    void end_turn() {
        if (std::exchange(holding_turn, false)) {
            turn.unlock();
        }
    }
    static int on_debug(CURL*, curl_infotype type, char*, std::size_t, void* user) {
        if (type == CURLINFO_HEADER_OUT) {
            static_cast<Impl*>(user)->end_turn();
        }
        return 0;
    }

    EasyHandle attached_easy() const {
        EasyHandle easy(curl_easy_init());
        if (!easy || !share ||
            curl_easy_setopt(easy.get(), CURLOPT_SHARE, share.get()) != CURLE_OK) {
            return nullptr;
        }
        return easy;
    }

    std::vector<Cookie> list() const {
        std::vector<Cookie> cookies;
        const EasyHandle easy = attached_easy();
        curl_slist* raw = nullptr;
        if (!easy || curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) {
            return cookies;
        }
        const Slist lines(raw);
        // curl keeps a cookie that an answer deleted (it arrives as an expired one) until its
        // next clean-up; it never sends it again, so neither does the list show it.
        const auto now = static_cast<std::int64_t>(std::time(nullptr));
        for (const curl_slist* line = lines.get(); line != nullptr; line = line->next) {
            if (auto cookie = parse_netscape_line(line->data)) {
                if (expired(*cookie, now)) {
                    continue;
                }
                cookies.push_back(std::move(*cookie));
            }
        }
        return cookies;
    }

    // Caller holds state_mutex. What the store holds and its listener's side does not know yet;
    // from now on it knows.
    std::vector<std::pair<Cookie, CookieChange>> take_news() {
        std::map<CookieIdentity, Cookie> now;
        std::vector<std::pair<Cookie, CookieChange>> changes;
        for (Cookie& cookie : list()) {
            const auto old = known.find(identity_of(cookie));
            // Any field counts: a new expiry or flag is a change the other side must make too.
            if (old == known.end() || old->second != cookie) {
                changes.emplace_back(cookie, CookieChange::set);
            }
            auto identity = identity_of(cookie);
            now.insert_or_assign(std::move(identity), std::move(cookie));
        }
        const auto time_now = static_cast<std::int64_t>(std::time(nullptr));
        for (const auto& [identity, cookie] : known) {
            // Gone by its own expiry: not sent, see set_listener().
            if (now.find(identity) == now.end() && !expired(cookie, time_now)) {
                changes.emplace_back(cookie, CookieChange::removed);
            }
        }
        known = std::move(now);
        return changes;
    }

    // Caller holds state_mutex. Gives curl one Netscape-format line for its store.
    bool put_line(const std::string& line) {
        const EasyHandle easy = attached_easy();
        return easy && curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
    }
};

CookieStore& CookieStore::instance() {
    // Deliberately never destroyed: worker threads that are not waited for may still be inside
    // fetch_url while the process exits, and the share must outlive them.
    static CookieStore* const store = new CookieStore();
    return *store;
}

CookieStore::CookieStore() : impl_(std::make_unique<Impl>()) {
    if (!curl_ready()) {
        return; // without libcurl there is no store, and every fetch fails anyway
    }
    ShareHandle share(curl_share_init());
    if (!share) {
        return;
    }
    const CURLSHcode results[] = {
        curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, Impl::lock_data),
        curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, Impl::unlock_data),
        curl_share_setopt(share.get(), CURLSHOPT_USERDATA, impl_.get()),
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE),
    };
    for (const CURLSHcode result : results) {
        if (result != CURLSHE_OK) {
            return; // without a share every fetch keeps its cookies to itself
        }
    }
    impl_->share = std::move(share);
}

CookieStore::~CookieStore() = default;

std::vector<Cookie> CookieStore::list() const {
    return impl_->list();
}

void CookieStore::add(const Cookie& cookie) {
    // curl would misread a field holding a separator as several fields; such a cookie cannot
    // be stored faithfully, so it is not stored at all.
    for (const std::string* field : {&cookie.domain, &cookie.path, &cookie.name, &cookie.value}) {
        if (!fits_netscape_field(*field)) {
            return;
        }
    }
    if (cookie.domain.empty() || cookie.name.empty()) {
        return;
    }
    const std::string line = to_netscape_line(cookie);
    const std::lock_guard lock(impl_->state_mutex);
    if (!impl_->put_line(line)) {
        return;
    }
    // Taking the new cookie into `known` is what keeps it from being reported as news.
    impl_->known.insert_or_assign(identity_of(cookie), cookie);
}

void CookieStore::remove(const Cookie& cookie) {
    for (const std::string* field : {&cookie.domain, &cookie.path, &cookie.name, &cookie.value}) {
        if (!fits_netscape_field(*field)) {
            return;
        }
    }
    const std::lock_guard lock(impl_->state_mutex);
    const CookieIdentity identity = identity_of(cookie);
    const std::vector<Cookie> held = impl_->list();
    const auto stored = std::find_if(held.begin(), held.end(), [&identity](const Cookie& c) {
        return identity_of(c) == identity;
    });
    if (stored == held.end() || *stored != cookie) {
        return;
    }
    // curl has no call that deletes one cookie; like a server, replace it with an expired one,
    // which curl never sends and drops at its next clean-up.
    Cookie expired = *stored;
    expired.expires = 1;
    if (!impl_->put_line(to_netscape_line(expired))) {
        return;
    }
    // Its leaving `known` here is what keeps it from being reported as a deletion.
    impl_->known.erase(identity);
}

std::vector<Cookie> CookieStore::set_listener(Listener listener) {
    const std::lock_guard lock(impl_->state_mutex);
    impl_->listener = std::move(listener);
    // What is held now is handed over with the answer; only later changes are news.
    impl_->known.clear();
    std::vector<Cookie> held;
    for (const auto& [cookie, change] : impl_->take_news()) {
        held.push_back(cookie);
    }
    return held;
}

thread_local bool CookieStore::Impl::holding_turn = false;

bool CookieStoreAccess::attach(CookieStore& store, void* curl_easy) {
    CookieStore::Impl* impl = store.impl_.get();
    CURL* const easy = static_cast<CURL*>(curl_easy);
    // The debug callback needs curl's verbose mode; it is the only sign that a request has
    // gone out, and it prints nothing.
    return impl->share && curl_easy_setopt(easy, CURLOPT_SHARE, impl->share.get()) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, CookieStore::Impl::before_request) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_PREREQDATA, impl) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, CookieStore::Impl::on_debug) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_DEBUGDATA, impl) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L) == CURLE_OK;
}

void CookieStoreAccess::after_transfer(CookieStore& store) {
    store.impl_->end_turn();
}

void CookieStoreAccess::after_fetch(CookieStore& store) {
    std::vector<std::pair<Cookie, CookieChange>> changes;
    CookieStore::Listener listener;
    {
        const std::lock_guard lock(store.impl_->state_mutex);
        changes = store.impl_->take_news();
        listener = store.impl_->listener;
    }
    // Called without the lock so that the listener may use the store itself.
    if (!listener) {
        return;
    }
    for (const auto& [cookie, change] : changes) {
        try {
            listener(cookie, change);
        } catch (...) {
            // A failing listener must not break the download that brought the cookie.
        }
    }
}

} // namespace zantiv
