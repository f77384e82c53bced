#pragma once
// One cookie store for fetch_url and the embedded browser: the browser profile's store mirrors
// fetch_url's store and the other way round.

#include "directory/cookie_store.hpp"

#include <QNetworkCookie>
#include <QUrl>

class QWebEngineProfile;

namespace zantiv {

// Once per profile: new cookies of fetch_url's answers go into the browser's store (at once
// when fetched on the GUI thread, else queued to it), cookies the browser receives go into
// fetch_url's store. Neither direction echoes: CookieStore::add does not notify, and a cookie
// that the store holds already is not added again.
void install_cookie_sync(QWebEngineProfile* profile);

// Every cookie fetch_url holds, into the browser's store; before a navigation.
void copy_cookies_into_browser(QWebEngineProfile* profile);

// Conversions; the URL is the origin that a host-only cookie belongs to.
QNetworkCookie to_network_cookie(const Cookie& cookie);
QUrl cookie_origin(const Cookie& cookie);
Cookie from_network_cookie(const QNetworkCookie& cookie);

} // namespace zantiv
