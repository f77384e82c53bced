// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// fetch_url's cookie store emptied between tests, through its own surface: each cookie deleted
// as an answer deletes it, so the store's listener hears of none of it.

#include "directory/cookie_store.hpp"

namespace zantiv::testing_support {

inline void forget_fetch_cookies() {
    CookieStore& store = CookieStore::instance();
    for (const Cookie& cookie : store.list()) {
        store.remove(cookie);
    }
}

} // namespace zantiv::testing_support
