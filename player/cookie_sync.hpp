// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One cookie store for fetch_url and the embedded browser: the browser profile's store mirrors
// fetch_url's store and the other way round.

#include "directory/cookie_store.hpp"

#include <QNetworkCookie>
#include <QUrl>

class QWebEngineProfile;

namespace zantiv {

// Once per profile: the cookies fetch_url holds go into the browser's store; from then on the
// cookies that fetch_url's answers set, change or delete are set, changed or deleted in the
// browser's store (at once when fetched on the GUI thread, else queued to it), and the cookies
// the browser receives, changes or deletes are added to, changed in or removed from fetch_url's
// store. Each change acts on one cookie, its name, domain, host-only flag and path (a new expiry
// or flag is a change); per cookie the latest change wins on both sides, and a change that a
// newer one overtook on its way is dropped. Neither direction echoes.
void install_cookie_sync(QWebEngineProfile* profile);

// Conversions; the URL is the origin that a host-only cookie belongs to.
QNetworkCookie to_network_cookie(const Cookie& cookie);
QUrl cookie_origin(const Cookie& cookie);
Cookie from_network_cookie(const QNetworkCookie& cookie);

} // namespace zantiv
