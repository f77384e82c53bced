// SPDX-License-Identifier: GPL-3.0-or-later
// The directory loader's step: the one download of the cut, kept out of directory_page.cpp so
// that the cut itself stays pure (bytes in, entries out) for its tests and fuzzers.
#include "directory/directory_page.hpp"
#include "directory/fetch.hpp"

namespace zantiv {

DirectoryPage load_directory_page(std::string_view directory_host) {
    const FetchResult download = fetch_url_result(directory_page_address(directory_host));
    DirectoryPage page = parse_directory_page(download.body);
    // A page that one of our own limits cut is no broken page: what is missing never came.
    // Whatever it yielded, the list may lack entries, and the user is told so.
    if (download.cut != FetchCut::none) {
        page.status = PageStatus::cut_short;
        page.cut = download.cut;
    }
    return page;
}

} // namespace zantiv
