// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one in-memory cookie store shared by every fetch_url call on every thread. The player
// keeps it in step with the embedded browser's store.

#include "directory/callbacks.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace zantiv {

struct Cookie {
    std::string domain; // host the cookie belongs to, without a leading dot
    bool include_subdomains = false;
    std::string path = "/";
    bool secure = false;
    bool http_only = false;
    std::int64_t expires = 0; // Unix time; 0 for a session cookie
    std::string name;
    std::string value;

    friend bool operator==(const Cookie&, const Cookie&) = default;
};

// A cookie's identity, the same in both stores and to every site: name, domain, host-only flag and
// path. A cookie with the same identity replaces the one there; one with any part different lives
// beside it (the same name on two paths, a domain cookie beside a host-only one).
using CookieIdentity = std::tuple<std::string, bool, std::string, std::string>;
inline CookieIdentity identity_of(const Cookie& cookie) {
    return {cookie.domain, cookie.include_subdomains, cookie.path, cookie.name};
}

// What happened to a cookie in the store.
enum class CookieChange { set, removed };

class CookieStore {
public:
    static CookieStore& instance();

    // The cookies that would be sent: an expired cookie counts as deleted.
    std::vector<Cookie> list() const;
    // Adds or replaces a cookie (same domain, path and name). Does not notify the listener:
    // the listener hears only of changes that arrived with fetch_url's answers, so mirroring
    // a store into this one cannot echo back. Only this cookie counts as known to the
    // listener's side: what downloads brought meanwhile is still reported.
    void add(const Cookie& cookie);
    // Deletes the cookie with this identity if the store still holds exactly this one, value,
    // expiry and flags alike: anything else there is a newer cookie, not the one deleted. No
    // other cookie is touched. Does not notify the listener.
    void remove(const Cookie& cookie);

    // Called on the fetching thread, once fetch_url has returned its answer's cookies to the
    // store, with each cookie that is new or changed in any field (set) or that an answer
    // deleted (removed), compared with what the listener's side knows: what it was handed here,
    // what it added or removed itself and what it has heard since. So each change is heard
    // exactly once, also when downloads overlap with add() or remove(), and by whichever
    // download returns first. A cookie that reached its expiry time is no news: the other side
    // holds it with the same expiry and lets it go by itself, and a deletion sent for it could
    // only hit a newer copy there. One listener; an empty function removes it (at any time, also
    // while downloads run).
    using Listener = CookieListener;
    // Sets the listener and returns the cookies held at this moment, which it will not hear of.
    std::vector<Cookie> set_listener(Listener listener);

    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

private:
    CookieStore();
    ~CookieStore();
    friend struct CookieStoreAccess;
    struct Impl;
    // The store itself is never destroyed (see instance()), so neither is this.
    std::unique_ptr<Impl> impl_;
};

// The glue between fetch_url and the store, kept out of CookieStore's public surface.
struct CookieStoreAccess {
    // Makes the easy handle `curl_easy` (a CURL*) read and write the shared store.
    static bool attach(CookieStore& store, void* curl_easy);
    // Ends the transfer's turn on the cookies if no request went out (see Impl::turn); fetch_url
    // calls it after each curl_easy_perform of an attached handle.
    static void after_transfer(CookieStore& store);
    // Reports to the listener what changed since its side last knew; fetch_url calls it on its
    // own thread after an answer that set cookies.
    static void after_fetch(CookieStore& store);
};

} // namespace zantiv
