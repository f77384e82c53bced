// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The streams the demo site lists and the directory page that lists them.

#include "demo_site.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zantiv::demo {

enum class PreviewKind { drawn_jpeg, animated_gif, png, html_error, none };
enum class AuthorKind { jpeg, gif, animated_gif, bmp, ico, cur, pcx8, pcx24 };

struct Stream {
    int id = 0;
    std::string title; // UTF-8; never holds '"', '<' or '&', which would break the markup
    bool live = true;
    long channel = 0;
    long sub_channel = 0;
    PreviewKind preview = PreviewKind::drawn_jpeg;
    AuthorKind author = AuthorKind::jpeg;
};

// The 25 streams of the normal page: mostly live, a few replays, and on purpose one PNG
// preview, one preview address that answers an error page and one item without previews.
const std::vector<Stream>& demo_streams();
// `count` generated streams for the huge page; ids start at 1001.
std::vector<Stream> huge_streams(int count);
// Looks in the demo streams, then in the generated ones.
std::optional<Stream> find_stream(int id);
std::optional<Stream> find_stream_by_channel(long channel, long sub_channel);

// `base` is "http://127.0.0.1:PORT".
DemoSite::Item make_item(const Stream& stream, const std::string& base);

enum class ItemStyle { normal, without_marker, all_replays };

struct DirectoryPageParts {
    std::string head; // everything before the first item, live marker included
    std::vector<std::string> items;
    std::string foot;
};

DirectoryPageParts directory_page_parts(const std::vector<Stream>& streams, const std::string& base,
                                        ItemStyle style);

// Where the faults that cut the page (NUL, end marker, reset) sit: after this many items.
inline constexpr int page_cut_after_items = 12;

std::string html_escape(const std::string& text);

} // namespace zantiv::demo
