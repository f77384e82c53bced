// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog.hpp"

#include <algorithm>
#include <array>

namespace zantiv::demo {

namespace {

// The default opening of every item's link. render_item replaces it with a different target when
// the style is without_marker.
constexpr const char* item_marker = R"(<li><a target="duowan_gamelive_main" href=")";

// channel and sub_channel are linear in id, so find_stream_by_channel can invert them. For id 3,
// channel is 52'000'000 + 3*7919 = 52'023'757 and sub_channel is 2'600'000'093. The L suffix makes
// the products long.
Stream make_stream(int id, const char* title, bool live, PreviewKind preview, AuthorKind author) {
    Stream stream;
    stream.id = id;
    stream.title = title;
    stream.live = live;
    stream.channel = 52'000'000 + id * 7919L;
    stream.sub_channel = 2'600'000'000L + id * 31L;
    stream.preview = preview;
    stream.author = author;
    return stream;
}

// generated_stream picks an author kind from these seven by index modulo 7; animated_gif is never
// picked here.
constexpr std::array author_cycle = {AuthorKind::jpeg, AuthorKind::bmp,  AuthorKind::ico,
                                     AuthorKind::cur,  AuthorKind::pcx8, AuthorKind::gif,
                                     AuthorKind::pcx24};

// Builds a comma-separated list of preview URLs whose first entry serves as the cover; for id 4
// with png it is base/preview/4.png,base/preview/4.jpg. html_error puts a /preview/gone/ path
// first. none yields an empty string, which makes callers drop the list.
std::string preview_addresses(const Stream& stream, const std::string& base) {
    const std::string jpeg = base + "/preview/" + std::to_string(stream.id) + ".jpg";
    switch (stream.preview) {
    case PreviewKind::drawn_jpeg:
        return jpeg + "," + jpeg + "?size=small," + jpeg + "?size=tiny";
    case PreviewKind::animated_gif:
        return base + "/preview/" + std::to_string(stream.id) + ".gif," + jpeg + "," + jpeg +
               "?size=small";
    case PreviewKind::png:
        return base + "/preview/" + std::to_string(stream.id) + ".png," + jpeg;
    case PreviewKind::html_error:
        return base + "/preview/gone/" + std::to_string(stream.id) + ".jpg," + jpeg;
    case PreviewKind::none:
        return {};
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// Each kind maps to a distinct path: pcx24 gets "-24.pcx" and animated_gif gets "-anim.gif", so
// they do not collide with pcx8 and gif.
std::string author_address(const Stream& stream, const std::string& base) {
    const std::string stem = base + "/author/" + std::to_string(stream.id);
    switch (stream.author) {
    case AuthorKind::jpeg:
        return stem + ".jpg";
    case AuthorKind::gif:
        return stem + ".gif";
    case AuthorKind::animated_gif:
        return stem + "-anim.gif";
    case AuthorKind::bmp:
        return stem + ".bmp";
    case AuthorKind::ico:
        return stem + ".ico";
    case AuthorKind::cur:
        return stem + ".cur";
    case AuthorKind::pcx8:
        return stem + ".pcx";
    case AuthorKind::pcx24:
        return stem + "-24.pcx";
    }
    return {};
}

// For id 1 this gives base/channel?from=hot&channel=52007919&subChannel=2600000031&gameId=1.
std::string channel_address(const Stream& stream, const std::string& base) {
    return base + "/channel?from=hot&channel=" + std::to_string(stream.channel) +
           "&subChannel=" + std::to_string(stream.sub_channel) + "&gameId=1";
}

// A fixed count derived from the id, between 1200 and 99199 for positive ids. Counts of 10000 or
// more are shown in tens of thousands with one truncated decimal and a suffix: id 1 gives 8507 →
// "8507", and id 2 gives 15814 → "1.5" plus the suffix.
std::string viewers(int id) {
    const int count = (id * 7307) % 98000 + 1200;
    if (count >= 10000) {
        return std::to_string(count / 10000) + "." + std::to_string(count / 1000 % 10) + "万";
    }
    return std::to_string(count);
}

// all_replays marks every item as a replay regardless of stream.live. The title is escaped once
// and used both in the title attribute and in the visible name.
std::string render_item(const Stream& stream, const std::string& base, ItemStyle style) {
    const bool live = stream.live && style != ItemStyle::all_replays;
    const std::string previews = preview_addresses(stream, base);
    const std::string author = author_address(stream, base);
    // With no previews the author image becomes the cover. Otherwise find returns npos when there
    // is no comma, and substr then keeps the whole string.
    const std::string cover = previews.empty() ? author : previews.substr(0, previews.find(','));
    const std::string title = html_escape(stream.title);

    std::string item = style == ItemStyle::without_marker
                           ? std::string(R"(<li><a target="_blank" href=")")
                           : std::string(item_marker);
    item += channel_address(stream, base);
    item += R"(" class="video-item" data-gid="1")";
    if (!previews.empty()) {
        // The previews attribute is written only when a list exists, so PreviewKind::none items
        // have none.
        item += R"( date-imgs=")" + previews + R"(")";
    }
    item += R"( title=")" + title + R"(">)";
    item += R"(<div class="cover"><img class="cover-img" src=")" + cover + R"(" alt="">)";
    // Live items get a plain badge; the others get a b element with class replay, which the
    // page_head stylesheet gives a different background.
    item += live ? "<b>直播</b>" : R"(<b class="replay">回放</b>)";
    item += R"(<i class="viewers">)" + viewers(stream.id) + "</i></div></a>";
    item += R"(<div class="info"><span><img src=")" + author + R"("></span>)";
    item += R"(<em class="name">)" + title + "</em>";
    item +=
        R"(<p class="nick">主播)" + std::to_string(stream.id) + "号 · 英雄联盟</p></div></li>\n";
    return item;
}

// The page up to and including the opening of the list; each item goes between this and page_foot.
constexpr const char* page_head = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>英雄联盟 热门直播 - 演示直播站</title>
<style>
body { margin: 0; font-family: "Noto Sans CJK SC", sans-serif; background: #f3f4f6; color: #222; }
.top { background: #1f2937; color: #fff; padding: 10px 24px; }
.top a { color: #fbbf24; margin-right: 16px; text-decoration: none; }
.top b { background: #dc2626; color: #fff; padding: 1px 6px; border-radius: 3px; font-weight: normal; }
h1 { font-size: 20px; margin: 18px 24px 4px; }
.hint { margin: 0 24px 12px; color: #6b7280; font-size: 13px; }
.video-list { list-style: none; display: flex; flex-wrap: wrap; gap: 16px; padding: 0 24px; margin: 0; }
.video-list li { width: 236px; background: #fff; border-radius: 6px; overflow: hidden;
                 box-shadow: 0 1px 3px rgba(0,0,0,.15); }
.cover { position: relative; height: 133px; background: #111; }
.cover-img { width: 236px; height: 133px; object-fit: cover; }
.cover b { position: absolute; left: 6px; top: 6px; background: #dc2626; color: #fff;
           font-size: 12px; padding: 1px 6px; border-radius: 3px; font-weight: normal; }
.cover b.replay { background: #6b7280; }
.viewers { position: absolute; right: 6px; bottom: 6px; color: #fff; font-size: 12px; font-style: normal; }
.info { padding: 8px; display: flex; flex-wrap: wrap; align-items: center; gap: 6px; }
.info span img { width: 32px; height: 24px; border-radius: 3px; }
.name { font-style: normal; font-size: 14px; width: 180px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.nick { margin: 0; width: 100%; color: #6b7280; font-size: 12px; }
.footer { margin: 24px; color: #9ca3af; font-size: 12px; }
</style>
</head>
<body>
<div class="top"><a href="/">首页</a><a href="/">游戏</a><a href="/">英雄联盟</a><b>直播</b> 热门</div>
<h1>英雄联盟 · 热门直播</h1>
<p class="hint">按人气排序，每分钟更新。带有「直播」标记的频道正在直播，点击封面进入直播间；回放频道可在直播间内观看录像。</p>
<ul class="video-list">
)";

constexpr const char* page_foot = R"(</ul>
<div class="footer">© 2024 演示直播站 · 仅供本机测试使用 · 页面生成于本地</div>
</body>
</html>
)";

} // namespace

// The fixed catalogue of 25 streams with ids 1 to 25. It is built once, on the first call, as a
// function-local static and then shared by reference.
const std::vector<Stream>& demo_streams() {
    using P = PreviewKind;
    using A = AuthorKind;
    static const std::vector<Stream> streams = {
        make_stream(1, "【国服第一】亚索中单教学 今晚冲王者", true, P::drawn_jpeg, A::jpeg),
        make_stream(2, "Faker同款 Ryze 中单 solo kill 集锦", true, P::drawn_jpeg, A::animated_gif),
        make_stream(3, "小鱼人Fizz：上分就是这么简单", true, P::animated_gif, A::bmp),
        make_stream(4, "LPL 春季赛 复盘 · 第3周", true, P::png, A::ico),
        make_stream(5, "深夜陪玩～ADC 双排 欢迎上车", true, P::drawn_jpeg, A::cur),
        make_stream(6, "新版本强势打野 Lee Sin 盲僧 教学", true, P::drawn_jpeg, A::pcx8),
        make_stream(7, "【回放】全球总决赛 半决赛 BO5", false, P::drawn_jpeg, A::jpeg),
        make_stream(8, "Support 辅助 锤石 Thresh 钩子集锦", true, P::drawn_jpeg, A::pcx24),
        make_stream(9, "峡谷之巅 1v1 Solo 挑战赛", true, P::html_error, A::gif),
        make_stream(10, "上单诺手 Darius 五杀 Pentakill!", true, P::drawn_jpeg, A::jpeg),
        make_stream(11, "Jungle 打野 路线规划 / 新手向", true, P::animated_gif, A::bmp),
        make_stream(12, "大乱斗 ARAM 快乐局 😄", true, P::drawn_jpeg, A::ico),
        make_stream(13, "韩服王者 Challenger 排位 Rank", true, P::drawn_jpeg, A::cur),
        make_stream(14, "【教学】补刀 CS 基本功 100 刀挑战", false, P::drawn_jpeg, A::pcx8),
        make_stream(15, "新英雄首秀 — 今晚 8 点", true, P::none, A::pcx24),
        make_stream(16, "主播 Uzi 风格 VN 薇恩 下路", true, P::drawn_jpeg, A::gif),
        make_stream(17, "电竞解说 · 赛事分析 Live", true, P::drawn_jpeg, A::jpeg),
        make_stream(18, "【回放】昨日直播 精彩瞬间", false, P::drawn_jpeg, A::bmp),
        make_stream(19, "云顶之弈 TFT 上分 阵容推荐", true, P::animated_gif, A::ico),
        make_stream(20, "女主播 中路 Ahri 阿狸 欢迎关注", true, P::drawn_jpeg, A::cur),
        make_stream(21, "无限火力 URF 模式 开黑中", true, P::drawn_jpeg, A::pcx8),
        make_stream(22, "排位 5 连败？在线求带 (╥﹏╥)", false, P::drawn_jpeg, A::pcx24),
        make_stream(23, "【录像】S13 经典对局 𠮷", false, P::drawn_jpeg, A::gif),
        make_stream(24, "峡谷日常 Daily 直播 ID:24680", true, P::drawn_jpeg, A::jpeg),
        make_stream(25, "凌晨档 · 安静上分 不说话", true, P::drawn_jpeg, A::bmp),
    };
    return streams;
}

namespace {

// Depends only on index: the id is 1000 + index, the stream is live unless the index is a multiple
// of 7, and the preview is always drawn_jpeg. Index 7 gives id 1007, not live, with a jpeg author;
// index 9 takes author_cycle[2], ico.
Stream generated_stream(int index) {
    const std::string title = "热门直播 第" + std::to_string(index) + "号 Live";
    return make_stream(1000 + index, title.c_str(), index % 7 != 0, PreviewKind::drawn_jpeg,
                       author_cycle[static_cast<std::size_t>(index) % author_cycle.size()]);
}

} // namespace

// The ids run from 1001 to 1000 + count. A count of zero or less gives an empty vector, and
// std::max keeps the reserve size from being built from a negative count.
std::vector<Stream> huge_streams(int count) {
    std::vector<Stream> streams;
    streams.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 1; i <= count; ++i) {
        streams.push_back(generated_stream(i));
    }
    return streams;
}

// The fixed list is searched first, then ids above 1000 are regenerated. Id 1000, ids 26 to 1000
// and non-positive ids give nullopt.
std::optional<Stream> find_stream(int id) {
    for (const Stream& stream : demo_streams()) {
        if (stream.id == id) {
            return stream;
        }
    }
    if (id > 1000) {
        // Generated streams are a pure function of their index.
        return generated_stream(id - 1000);
    }
    return std::nullopt;
}

// Inverts make_stream's channel formula: channel 52'007'919 with sub_channel 2'600'000'031 yields
// stream 1. A nonzero remainder, such as 52'007'920, an id below 1 (for example channel
// 52'000'000) or an id above 1'000'000 is rejected. A found stream must also have exactly the
// given sub_channel.
std::optional<Stream> find_stream_by_channel(long channel, long sub_channel) {
    const long id = (channel - 52'000'000) / 7919;
    if (id < 1 || (channel - 52'000'000) % 7919 != 0 || id > 1'000'000) {
        return std::nullopt;
    }
    std::optional<Stream> stream = find_stream(static_cast<int>(id));
    if (!stream || stream->sub_channel != sub_channel) {
        return std::nullopt;
    }
    return stream;
}

// Unlike render_item, an empty preview list leaves preview_url empty, with no fallback to the
// author image. live is copied unchanged because no style applies here.
DemoSite::Item make_item(const Stream& stream, const std::string& base) {
    DemoSite::Item item;
    item.title = stream.title;
    const std::string previews = preview_addresses(stream, base);
    item.preview_url = previews.substr(0, previews.find(','));
    item.channel_url = channel_address(stream, base);
    item.author_image_url = author_address(stream, base);
    item.live = stream.live;
    return item;
}

// One rendered item per stream, in the given order, between the constant head and foot.
DirectoryPageParts directory_page_parts(const std::vector<Stream>& streams, const std::string& base,
                                        ItemStyle style) {
    DirectoryPageParts parts;
    parts.head = page_head;
    parts.items.reserve(streams.size());
    for (const Stream& stream : streams) {
        parts.items.push_back(render_item(stream, base, style));
    }
    parts.foot = page_foot;
    return parts;
}

// Replaces only &, <, >, and ", so "A&B" becomes "A&amp;B". Every other byte, including each byte
// of UTF-8 sequences, is copied unchanged.
std::string html_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace zantiv::demo
