// SPDX-License-Identifier: GPL-3.0-or-later
// The directory loader's step: download and cut. Kept apart from the cut itself, which is pure
// and also built into the fuzzers without the HTTP client.
#include "directory/directory_page.hpp"
#include "directory/fetch.hpp"

namespace zantiv {

DirectoryPage load_directory_page(std::string_view directory_host) {
    return parse_directory_page(fetch_url(directory_page_address(directory_host)));
}

} // namespace zantiv
