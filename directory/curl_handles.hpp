// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Owners of libcurl's handles, shared by fetch_url and the cookie store. Internal to the
// directory library.

#include <curl/curl.h>

#include <memory>

namespace zantiv {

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
