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

namespace zantiv {
namespace {

void add_to_browser(QWebEngineProfile* profile, const Cookie& cookie) {
    profile->cookieStore()->setCookie(to_network_cookie(cookie), cookie_origin(cookie));
}

void apply_to_browser(QWebEngineProfile* profile, const Cookie& cookie, CookieChange change) {
    if (change == CookieChange::set)
        add_to_browser(profile, cookie);
    else
        profile->cookieStore()->deleteCookie(to_network_cookie(cookie), cookie_origin(cookie));
}

// Lives as a child of the profile; removes the listener when the profile goes.
//
// Only changes cross, each once, and nothing echoes: our own setCookie and deleteCookie come
// back as cookieAdded and cookieRemoved, and find fetch_url's store already so; CookieStore's
// add and remove do not notify. The browser reports a changed cookie as the old one removed and
// the new one added: the removal of a value the store no longer holds removes nothing.
class CookieSync : public QObject {
public:
    explicit CookieSync(QWebEngineProfile* profile) : QObject(profile), profile_(profile) {
        QWebEngineCookieStore* browser = profile->cookieStore();
        connect(browser, &QWebEngineCookieStore::cookieAdded, this,
                [](const QNetworkCookie& added) {
                    const Cookie cookie = from_network_cookie(added);
                    if (cookie.domain.empty() || cookie.name.empty())
                        return;
                    const auto known = CookieStore::instance().list();
                    // Also the echo of our own setCookie.
                    if (std::find(known.begin(), known.end(), cookie) != known.end())
                        return;
                    CookieStore::instance().add(cookie);
                });
        connect(browser, &QWebEngineCookieStore::cookieRemoved, this,
                [](const QNetworkCookie& removed) {
                    const Cookie cookie = from_network_cookie(removed);
                    if (!cookie.domain.empty() && !cookie.name.empty())
                        CookieStore::instance().remove(cookie);
                });
        // What fetch_url holds already (the directory page may have set cookies before the
        // browser existed) goes across once; from here on only changes do.
        for (const Cookie& cookie : CookieStore::instance().list())
            add_to_browser(profile_, cookie);
        CookieStore::instance().set_listener(
            [this](const Cookie& cookie, CookieChange change) { forward(cookie, change); });
    }
    ~CookieSync() override { CookieStore::instance().set_listener({}); }

private:
    // Any thread.
    void forward(const Cookie& cookie, CookieChange change) {
        if (QThread::currentThread() == thread()) {
            // The play action fetches the channel page on the GUI thread and loads the player
            // address right after: the cookie must be in the browser's store by then.
            apply_to_browser(profile_, cookie, change);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, cookie, change] { apply_to_browser(profile_, cookie, change); },
            Qt::QueuedConnection);
    }

    QWebEngineProfile* profile_;
};

} // namespace

QNetworkCookie to_network_cookie(const Cookie& cookie) {
    QNetworkCookie c(QByteArray::fromStdString(cookie.name),
                     QByteArray::fromStdString(cookie.value));
    c.setPath(QString::fromStdString(cookie.path.empty() ? std::string("/") : cookie.path));
    c.setSecure(cookie.secure);
    c.setHttpOnly(cookie.http_only);
    if (cookie.expires != 0)
        c.setExpirationDate(QDateTime::fromSecsSinceEpoch(cookie.expires));
    // A domain cookie carries its domain with a leading dot; a host-only cookie none, and
    // takes its host from the origin.
    if (cookie.include_subdomains)
        c.setDomain(QLatin1Char('.') + QString::fromStdString(cookie.domain));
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
