// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one in-memory cookie store shared by every fetch_url call on every thread. The player
// keeps it in step with the embedded browser's store.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

// What happened to a cookie in the store.
enum class CookieChange { set, removed };

class CookieStore {
public:
    static CookieStore& instance();

    // The cookies that would be sent: an expired cookie counts as deleted.
    std::vector<Cookie> list() const;
    // Adds or replaces a cookie (same domain, path and name). Does not notify the listener:
    // the listener hears only of changes that arrived with fetch_url's answers, so mirroring
    // a store into this one cannot echo back.
    void add(const Cookie& cookie);
    // Deletes the cookie with the same domain, path and name, if it still holds the same value
    // (a newer value is a newer cookie, not the one deleted). Does not notify the listener.
    void remove(const Cookie& cookie);
    void clear();

    // Called on the fetching thread, once fetch_url has returned its answer's cookies to the
    // store, with each cookie that is new or changed (set) or that the answer deleted or let
    // expire (removed). One listener; an empty function removes it.
    using Listener = std::function<void(const Cookie&, CookieChange)>;
    void set_listener(Listener listener);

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
    // Reports to the listener what changed since the store last looked; fetch_url calls it
    // on its own thread after an answer that set cookies.
    static void after_fetch(CookieStore& store);
};

} // namespace zantiv
