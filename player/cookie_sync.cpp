// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/cookie_sync.hpp"

#include "common/log.hpp"

#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zantiv {
namespace {

// The cookie in fetch_url's store with this identity, if any.
std::optional<Cookie> held(const CookieIdentity& identity) {
    for (Cookie& cookie : CookieStore::instance().list()) {
        if (identity_of(cookie) == identity) {
            return std::move(cookie);
        }
    }
    return std::nullopt;
}

bool usable(const Cookie& cookie) {
    return !cookie.domain.empty() && !cookie.name.empty();
}

// The browser's store reports changes in the order it made them, but gives no cause: an
// overwrite comes as the old cookie removed, then the new one added, and a deletion as a removal
// alone. To tell them apart without guessing at timing, the sync sets a cookie of its own after
// a removal and waits for the report of that: every report of an earlier change comes before it.
// The host is reserved and never resolves, so no page ever sees or sends this cookie.
constexpr const char* barrier_host = "zantiv-sync.invalid";
constexpr const char* barrier_name = "barrier";

bool is_barrier(const Cookie& cookie) {
    return cookie.domain == barrier_host;
}

// Lives as a child of the profile; removes the listener when the profile goes.
//
// A cookie is its identity (name, domain, host-only flag, path); every change crosses as that
// identity exactly, and per identity the latest change wins in both stores:
// - fetch_url's store reports its downloads' changes to the listener here, on the fetching
//   thread; they are applied to the browser on the GUI thread, where one that a newer change
//   has overtaken on its way (fetch_url's store holds something else by then, or the browser
//   has deleted it since) is dropped.
// - The browser's changes go into fetch_url's store through add and remove, which do not
//   notify, so they never come back. A deletion crosses once the barrier has shown that no
//   addition of the same identity followed (else it was half of an overwrite), and only if
//   fetch_url's store still holds what it held when the removal was reported.
// - Our own writes to the browser come back as reports; they are recognised as the writes
//   this side made and has not yet seen come back, in order. A report that arrives while a
//   write of ours for that identity is still on its way is older than the write in the browser,
//   which will overwrite it: it does not cross.
// - A cookie that expires by itself is not sent across: each store holds it with the same
//   expiry and lets it go, and a deletion sent for it could only hit a newer copy.
class CookieSync : public QObject {
public:
    explicit CookieSync(QWebEngineProfile* profile) : QObject(profile), profile_(profile) {
        QWebEngineCookieStore* browser = profile->cookieStore();
        connect(browser, &QWebEngineCookieStore::cookieAdded, this,
                [this](const QNetworkCookie& added) { browser_added(from_network_cookie(added)); });
        connect(browser, &QWebEngineCookieStore::cookieRemoved, this,
                [this](const QNetworkCookie& removed) {
                    browser_removed(from_network_cookie(removed));
                });
        // What fetch_url holds already (the directory page may have set cookies before the
        // browser existed) goes across once; from here on only changes do.
        const std::vector<Cookie> held_now = CookieStore::instance().set_listener(
            [this](const Cookie& cookie, CookieChange change) { forward(cookie, change); });
        for (const Cookie& cookie : held_now) {
            write(cookie);
        }
    }
    ~CookieSync() override { CookieStore::instance().set_listener({}); }

private:
    // What one of our writes to the browser leaves there: the cookie, or none for a deletion.
    struct Written {
        std::optional<Cookie> result;
        std::uint64_t barrier; // the first barrier set after it
    };
    // A removal the browser reported that may be the first half of an overwrite.
    struct Removal {
        std::optional<Cookie> fetch_side; // what fetch_url's store held when it was reported
        std::uint64_t barrier;            // the first barrier set after it
    };

    // GUI thread. Sets `cookie` in the browser, replacing the one of its identity.
    void write(const Cookie& cookie) {
        written_[identity_of(cookie)].push_back({cookie, barriers_ + 1});
        profile_->cookieStore()->setCookie(to_network_cookie(cookie), cookie_origin(cookie));
        want_barrier();
    }

    // GUI thread. Deletes the cookie of this identity in the browser and no other.
    void write_deletion(const Cookie& cookie) {
        // deleteCookie(cookie, origin) of Qt 6.4 deletes every cookie of that name that would be
        // sent to the origin, whatever path and domain the cookie names: the same name on "/"
        // and "/s" cannot be told apart by it. Setting an already expired copy replaces exactly
        // the cookie of the same name, domain (with or without the leading dot) and path, as an
        // answer's "Max-Age=0" does, and stores nothing; measured on Qt 6.4 for a narrower path,
        // a domain cookie beside a host-only one and an HttpOnly cookie.
        const CookieIdentity identity = identity_of(cookie);
        const std::optional<Cookie> there = browser_will_hold(identity);
        if (!there) {
            // It is not there: a deletion would change nothing and leave no report.
            return;
        }
        QNetworkCookie expired = to_network_cookie(*there);
        expired.setExpirationDate(QDateTime::fromSecsSinceEpoch(1));
        written_[identity].push_back({std::nullopt, barriers_ + 1});
        profile_->cookieStore()->setCookie(expired, cookie_origin(*there));
        want_barrier();
    }

    // GUI thread. What the browser holds for this identity once our writes on their way are
    // done, as far as its reports have told.
    std::optional<Cookie> browser_will_hold(const CookieIdentity& identity) const {
        const auto writes = written_.find(identity);
        if (writes != written_.end()) {
            return writes->second.back().result;
        }
        const auto known = browser_holds_.find(identity);
        return known == browser_holds_.end() ? std::nullopt : std::optional(known->second);
    }

    // GUI thread. One barrier after all that this turn of the event loop wrote or heard of.
    void want_barrier() {
        if (barrier_due_) {
            return;
        }
        barrier_due_ = true;
        QTimer::singleShot(0, this, [this] {
            barrier_due_ = false;
            ++barriers_;
            Cookie barrier;
            barrier.domain = barrier_host;
            barrier.name = barrier_name;
            barrier.value = std::to_string(barriers_);
            profile_->cookieStore()->setCookie(to_network_cookie(barrier), cookie_origin(barrier));
        });
    }

    // GUI thread. Every report of what happened before barrier `number` was set has arrived.
    void barrier_passed(std::uint64_t number) {
        for (auto removal = removals_.begin(); removal != removals_.end();) {
            if (removal->second.barrier > number) {
                ++removal;
                continue;
            }
            // No addition followed: the browser deleted the cookie. Unless a write of ours has
            // gone out since, which the browser applies after the deletion.
            if (written_.find(removal->first) == written_.end() && removal->second.fetch_side) {
                CookieStore::instance().remove(*removal->second.fetch_side);
            }
            removal = removals_.erase(removal);
        }
        // Writes that left no report by now never will: the browser refused the cookie, or the
        // one to delete had gone already.
        for (auto entry = written_.begin(); entry != written_.end();) {
            std::deque<Written>& writes = entry->second;
            while (!writes.empty() && writes.front().barrier <= number) {
                writes.pop_front();
            }
            entry = writes.empty() ? written_.erase(entry) : std::next(entry);
        }
    }

    // GUI thread. True when `result` is what a write of ours for `identity` left in the
    // browser; that write and any before it are then done. A removal is taken only for the
    // oldest write: before a write that sets a cookie, the browser reports the removal of the
    // one it replaces.
    bool echo_of_own_write(const CookieIdentity& identity, const std::optional<Cookie>& result) {
        const auto entry = written_.find(identity);
        if (entry == written_.end()) {
            return false;
        }
        std::deque<Written>& writes = entry->second;
        const auto match =
            result ? std::find_if(writes.begin(), writes.end(),
                                  [&result](const Written& w) { return w.result == result; })
                   : (writes.front().result ? writes.end() : writes.begin());
        if (match == writes.end()) {
            return false;
        }
        writes.erase(writes.begin(), match + 1);
        if (writes.empty()) {
            written_.erase(entry);
        }
        return true;
    }

    // GUI thread.
    void browser_added(const Cookie& cookie) {
        if (!usable(cookie)) {
            return;
        }
        if (is_barrier(cookie)) {
            std::uint64_t number = 0;
            const std::string& value = cookie.value;
            static_cast<void>(std::from_chars(value.data(), value.data() + value.size(), number));
            barrier_passed(number);
            return;
        }
        const CookieIdentity identity = identity_of(cookie);
        browser_holds_.insert_or_assign(identity, cookie);
        // A removal just before was the first half of this overwrite, or a deletion that this
        // addition has overtaken: either way the browser holds this cookie now.
        removals_.erase(identity);
        if (echo_of_own_write(identity, cookie) || written_.count(identity) != 0) {
            return;
        }
        if (held(identity) != cookie) {
            CookieStore::instance().add(cookie);
        }
    }

    // GUI thread.
    void browser_removed(const Cookie& cookie) {
        if (!usable(cookie) || is_barrier(cookie)) {
            return;
        }
        const CookieIdentity identity = identity_of(cookie);
        const auto known = browser_holds_.find(identity);
        if (known != browser_holds_.end() && known->second == cookie) {
            browser_holds_.erase(known);
        }
        if (echo_of_own_write(identity, std::nullopt) || written_.count(identity) != 0) {
            return;
        }
        if (cookie.expires != 0 && cookie.expires <= QDateTime::currentSecsSinceEpoch()) {
            return; // expired by itself: fetch_url's store lets its copy go too
        }
        removals_.insert_or_assign(identity, Removal{held(identity), barriers_ + 1});
        want_barrier();
    }

    // GUI thread. A change that a newer one has overtaken on its way here is dropped: the
    // newer one is in the browser already, or on its way behind this one.
    void apply_to_browser(const Cookie& cookie, CookieChange change) {
        const CookieIdentity identity = identity_of(cookie);
        const std::optional<Cookie> now = held(identity);
        if (change == CookieChange::removed) {
            if (!now) {
                write_deletion(cookie);
            }
            return;
        }
        if (now != cookie) {
            return;
        }
        // The browser deleted this identity after fetch_url's store took this cookie: the
        // deletion is the newer change and crosses once confirmed.
        const auto removal = removals_.find(identity);
        if (removal != removals_.end() && removal->second.fetch_side == now) {
            return;
        }
        write(cookie);
    }

    // Any thread.
    void forward(const Cookie& cookie, CookieChange change) {
        if (QThread::currentThread() == thread()) {
            // The play action fetches the channel page on the GUI thread and loads the player
            // address right after: the cookie must be in the browser's store by then.
            apply_to_browser(cookie, change);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, cookie, change] { apply_to_browser(cookie, change); },
            Qt::QueuedConnection);
    }

    QWebEngineProfile* profile_;
    // What the browser holds as far as its reports have told, per identity.
    std::map<CookieIdentity, Cookie> browser_holds_;
    // Our writes to the browser not yet seen come back, oldest first.
    std::map<CookieIdentity, std::deque<Written>> written_;
    // Removals reported by the browser and not yet known to be deletions.
    std::map<CookieIdentity, Removal> removals_;
    std::uint64_t barriers_ = 0; // barriers set so far
    bool barrier_due_ = false;
};

} // namespace

QNetworkCookie to_network_cookie(const Cookie& cookie) {
    QNetworkCookie c(QByteArray::fromStdString(cookie.name),
                     QByteArray::fromStdString(cookie.value));
    c.setPath(QString::fromStdString(cookie.path.empty() ? std::string("/") : cookie.path));
    c.setSecure(cookie.secure);
    c.setHttpOnly(cookie.http_only);
    if (cookie.expires != 0) {
        c.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires));
    }
    // A domain cookie carries its domain with a leading dot; a host-only cookie none, and
    // takes its host from the origin.
    if (cookie.include_subdomains) {
        c.setDomain(QLatin1Char('.') + QString::fromStdString(cookie.domain));
    }
    return c;
}

QUrl cookie_origin(const Cookie& cookie) {
    return QUrl(QString::fromLatin1(cookie.secure ? "https://" : "http://") +
                QString::fromStdString(cookie.domain) + QLatin1Char('/'));
}

Cookie from_network_cookie(const QNetworkCookie& c) {
    Cookie cookie;
    QString domain = c.domain();
    if (domain.startsWith(QLatin1Char('.'))) {
        cookie.include_subdomains = true;
        domain.remove(0, 1);
    }
    cookie.domain = domain.toStdString();
    cookie.path = c.path().isEmpty() ? std::string("/") : c.path().toStdString();
    cookie.secure = c.isSecure();
    cookie.http_only = c.isHttpOnly();
    cookie.expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
    cookie.name = c.name().toStdString();
    cookie.value = c.value().toStdString();
    return cookie;
}

void install_cookie_sync(QWebEngineProfile* profile) {
    new CookieSync(profile);
}

} // namespace zantiv
