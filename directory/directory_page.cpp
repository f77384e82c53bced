// SPDX-License-Identifier: GPL-3.0-or-later
#include "directory/directory_page.hpp"

#include "directory/encoding.hpp"

namespace zantiv {

namespace {

// Every marker is GBK, like every text of the program.
constexpr std::string_view item_marker = "<li><a target=\"duowan_gamelive_main\" href=\"";
// "*￥@（&%": appended so that the last item runs to the end of the page.
constexpr std::string_view end_marker = "*\xA3\xA4@\xA3\xA8&%";
// "<b>直播</b>"
constexpr std::string_view live_marker = "<b>\xD6\xB1\xB2\xA5</b>";

StreamEntry entry_from_item(std::string_view item) {
    // The fields are taken in this order; each search starts again at the item's first byte.
    Text preview_url = text_between(item, "date-imgs=\"", ",");
    Text channel_url = text_between(item, "", "\"");
    Text title = text_between(item, " title=\"", "\">");
    Text author_image_url = text_between(item, "<span><img src=\"", "\"");
    return StreamEntry{std::move(title), std::move(preview_url), std::move(channel_url),
                       std::move(author_image_url)};
}

} // namespace

std::string directory_page_address(std::string_view directory_host) {
    return text_join({"http://", directory_host, "/index.php?m=Game&do=hot&gameId=1&v=lol"});
}

DirectoryPage parse_directory_page(std::string_view page_bytes) {
    DirectoryPage result;
    // A body is read only up to its first NUL byte.
    const std::string_view page = page_bytes.substr(0, page_bytes.find('\0'));
    if (page.empty()) {
        result.status = PageStatus::empty_download;
        return result;
    }

    // The converted page is the one large copy; everything after it works on views into it.
    Text text = utf8_to_gb18030(page);
    if (text.empty()) {
        result.status = PageStatus::not_recognised;
        return result;
    }
    // UTF-8 without NUL converts to GB18030 without NUL, so the text needs no further cut.
    // The conversion leaves room for the end marker, so this does not move the page.
    text.append(end_marker);

    // Up to the first end marker after the first item marker: the appended one, unless the
    // page holds the end marker's text itself.
    const std::string_view body = text_between_view(text, item_marker, end_marker);
    if (body.empty() && text_find(text, item_marker) == -1) {
        result.status = PageStatus::not_recognised;
        return result;
    }

    // The first item marker went with the left side of the cut, so every piece is one item that
    // starts with its link.
    for (const std::string_view item : text_split_views(body, item_marker)) {
        if (text_find(item, live_marker) != -1) {
            result.entries.push_back(entry_from_item(item));
        }
    }
    result.status = result.entries.empty() ? PageStatus::none_live : PageStatus::ok;
    return result;
}

} // namespace zantiv
