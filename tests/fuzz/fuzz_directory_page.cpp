// SPDX-License-Identifier: GPL-3.0-or-later
// The directory page cut against the same steps done with the plain text model.

#include "directory/directory_page.hpp"
#include "directory/encoding.hpp"
#include "fuzz_support.hpp"
#include "text_reference.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every list item on the page opens with this marker, so the model splits the list body on it to
// get one piece per item.
const std::string item_marker = "<li><a target=\"duowan_gamelive_main\" href=\"";
// Appended after the page text so the model's between always finds a right-hand end; a copy
// already inside the page ends the body there instead.
const std::string end_marker = "*\xA3\xA4@\xA3\xA8&%";
// A piece becomes an entry only when this marker appears in it; any other item is skipped.
const std::string live_marker = "<b>\xD6\xB1\xB2\xA5</b>";

// Builds the expected entries with the reference text model, in page order, one per item piece
// that holds the live marker.
std::vector<zantiv::StreamEntry> model_entries(std::string_view bytes) {
    namespace ref = zantiv::reference;
    // Only the bytes before the first NUL count; with no NUL, find gives npos and substr keeps the
    // whole input.
    const std::string page(bytes.substr(0, bytes.find('\0')));
    // The markers are searched for in the converted bytes, not in the raw page.
    const std::string text = zantiv::utf8_to_gb18030(page);
    const std::string marked = text + end_marker;
    const std::string body = ref::between(marked, item_marker, end_marker, 0, false);
    std::vector<zantiv::StreamEntry> entries;
    for (const std::string& piece : ref::split(body, item_marker)) {
        if (ref::find(piece, live_marker, 0, false) == -1) {
            continue;
        }
        zantiv::StreamEntry entry;
        entry.preview_url = ref::between(piece, "date-imgs=\"", ",", 0, false);
        // With an empty left marker the value runs from the start of the piece to its first quote,
        // so a piece beginning `/c/12">…` gives "/c/12".
        entry.channel_url = ref::between(piece, "", "\"", 0, false);
        entry.title = ref::between(piece, " title=\"", "\">", 0, false);
        entry.author_image_url = ref::between(piece, "<span><img src=\"", "\"", 0, false);
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const zantiv::DirectoryPage result = zantiv::parse_directory_page(bytes);
    if (result.entries != model_entries(bytes)) {
        zantiv::fuzz::disagree("entries");
    }
    // The same rule as the cut above: empty input or a leading NUL leaves an empty page.
    const bool empty_download = bytes.empty() || bytes.front() == '\0';
    if ((result.status == zantiv::PageStatus::empty_download) != empty_download) {
        zantiv::fuzz::disagree("empty_download status");
    }
    // The page is ok exactly when it yields at least one entry, so a page whose items are all
    // skipped is not ok.
    if ((result.status == zantiv::PageStatus::ok) != !result.entries.empty()) {
        zantiv::fuzz::disagree("ok status");
    }
    return 0;
}
