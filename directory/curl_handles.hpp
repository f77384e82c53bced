// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Owners of libcurl's handles and libcurl's one start, shared by fetch_url and the cookie
// store. Internal to the directory library.

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>
#include <mutex>

namespace zantiv {

// curl_global_init is not thread-safe; running it once, before the first handle, is. False when
// libcurl could not start; then no handle may be made.
inline bool curl_ready() {
    static std::once_flag once;
    static bool ready = false; // written once inside call_once, only read afterwards
    std::call_once(once, [] {
        // libcurl starts its TLS library (OpenSSL) at once, also when every address is plain
        // http, and OpenSSL's start loads its error texts: 0.6 MiB of the program's memory
        // that nothing shows (curl's own messages are what is read). OpenSSL starts only once
        // per process, so started here first without those texts, it stays so when libcurl
        // starts it again with its own options; its configuration is read as libcurl would.
        static_cast<void>(OPENSSL_init_ssl(
            OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr));
        ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ready;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct ShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using ShareHandle = std::unique_ptr<CURLSH, ShareCleanup>;

} // namespace zantiv
