// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Cutting the site's directory page into stream entries. Pure: bytes in, entries out.

#include "directory/fetch.hpp"
#include "directory/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zantiv {

struct StreamEntry {
    Text title;
    Text preview_url;
    Text channel_url;
    Text author_image_url;

    friend bool operator==(const StreamEntry&, const StreamEntry&) = default;
};

// Why a load gave what it gave; the main window tells the user when the list is empty, or
// when it may be incomplete.
enum class PageStatus {
    ok,             // at least one live entry
    empty_download, // nothing came back (no connection, error, empty body, body starts with NUL)
    not_recognised, // not UTF-8, or no item marker in it
    none_live,      // items found, none of them live
    cut_short,      // one of the download limits cut the page: any entries are those before
                    // the cut (set by the loader, never by the cut of bytes)
};

struct DirectoryPage {
    std::vector<StreamEntry> entries;
    PageStatus status = PageStatus::empty_download;
    FetchCut cut = FetchCut::none; // which limit, with cut_short
};

// "http://" + host + the directory page's path.
std::string directory_page_address(std::string_view directory_host);

// Cut at the first NUL, convert UTF-8 to GB18030, isolate the item list, keep the live items
// and take four fields out of each, in page order.
DirectoryPage parse_directory_page(std::string_view page_bytes);

// The loader's step: fetch_url on the directory page of `directory_host`, then the cut above;
// cut_short whenever a download limit ended the transfer. Blocks for the download; any thread.
DirectoryPage load_directory_page(std::string_view directory_host);

} // namespace zantiv
