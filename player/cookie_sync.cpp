// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/cookie_sync.hpp"

#include "common/log.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QThread>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace zantiv {
namespace {

// A cookie's identity in a store: a cookie with the same key replaces the one there.
using CookieKey = std::tuple<std::string, bool, std::string, std::string>;

CookieKey key_of(const Cookie& cookie) {
    return {cookie.domain, cookie.include_subdomains, cookie.path, cookie.name};
}

// The cookie in fetch_url's store with this key, if any.
std::optional<Cookie> held(const CookieKey& key) {
    for (Cookie& cookie : CookieStore::instance().list()) {
        if (key_of(cookie) == key) {
            return std::move(cookie);
        }
    }
    return std::nullopt;
}

// Lives as a child of the profile; removes the listener when the profile goes.
//
// Only changes cross, each once. fetch_url's store hears the browser's changes through add and
// remove, which do not notify, and reports its downloads' changes to the listener here, which
// applies them to the browser. Our own setCookie comes back from the browser as cookieAdded,
// possibly after a newer value has arrived: such an echo is recognised by the values this side
// has set and not yet seen come back, never by comparing with the store. The browser reports a
// changed cookie as the old one removed and the new one added: the removal of a value the store
// no longer holds removes nothing.
class CookieSync : public QObject {
public:
    explicit CookieSync(QWebEngineProfile* profile) : QObject(profile), profile_(profile) {
        QWebEngineCookieStore* browser = profile->cookieStore();
        connect(browser, &QWebEngineCookieStore::cookieAdded, this,
                [this](const QNetworkCookie& added) { take_from_browser(added); });
        connect(browser, &QWebEngineCookieStore::cookieRemoved, this,
                [](const QNetworkCookie& removed) {
                    const Cookie cookie = from_network_cookie(removed);
                    if (!cookie.domain.empty() && !cookie.name.empty()) {
                        CookieStore::instance().remove(cookie);
                    }
                });
        // What fetch_url holds already (the directory page may have set cookies before the
        // browser existed) goes across once; from here on only changes do.
        const std::vector<Cookie> held_now = CookieStore::instance().set_listener(
            [this](const Cookie& cookie, CookieChange change) { forward(cookie, change); });
        for (const Cookie& cookie : held_now) {
            set_in_browser(cookie);
        }
    }
    ~CookieSync() override { CookieStore::instance().set_listener({}); }

private:
    // GUI thread.
    void set_in_browser(const Cookie& cookie) {
        unechoed_[key_of(cookie)].push_back(cookie.value);
        profile_->cookieStore()->setCookie(to_network_cookie(cookie), cookie_origin(cookie));
    }

    // GUI thread. A change that a newer one has overtaken on its way here is dropped: the
    // newer one is in the browser already, or on its way behind this one.
    void apply_to_browser(const Cookie& cookie, CookieChange change) {
        const std::optional<Cookie> now = held(key_of(cookie));
        if (change == CookieChange::set) {
            if (now == cookie) {
                set_in_browser(cookie);
            }
        } else if (!now) {
            profile_->cookieStore()->deleteCookie(to_network_cookie(cookie), cookie_origin(cookie));
        }
    }

    // GUI thread.
    void take_from_browser(const QNetworkCookie& added) {
        const Cookie cookie = from_network_cookie(added);
        if (cookie.domain.empty() || cookie.name.empty()) {
            return;
        }
        // Our own setCookie comes back in the order it was made; an echo that never came is
        // passed over by a later one.
        const auto sent = unechoed_.find(key_of(cookie));
        if (sent != unechoed_.end()) {
            std::deque<std::string>& values = sent->second;
            const auto echoed = std::find(values.begin(), values.end(), cookie.value);
            if (echoed != values.end()) {
                values.erase(values.begin(), echoed + 1);
                if (values.empty()) {
                    unechoed_.erase(sent);
                }
                return;
            }
        }
        if (held(key_of(cookie)) != cookie) {
            CookieStore::instance().add(cookie);
        }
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
    // The values this side has set in the browser and not yet seen come back, oldest first.
    std::map<CookieKey, std::deque<std::string>> unechoed_;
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
