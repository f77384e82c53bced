// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting small directory pages (UTF-8, as the site sends them) into entries (GB18030).

#include "directory/directory_page.hpp"

#include "tests/directory/case_names.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zantiv {

// Lets gtest print a StreamEntry with each field quoted, so a failing comparison of entry vectors
// shows which field differs rather than raw object bytes.
void PrintTo(const StreamEntry& entry, std::ostream* os) {
    *os << "{title " << testing::PrintToString(entry.title) << ", preview "
        << testing::PrintToString(entry.preview_url) << ", channel "
        << testing::PrintToString(entry.channel_url) << ", author "
        << testing::PrintToString(entry.author_image_url) << "}";
}

namespace {

// Found by argument-dependent lookup for the case types of this namespace.
using zantiv::PrintTo;

using namespace std::string_literals;

// Every item starts with exactly these bytes; the no_item_marker and item_marker_other_case cases
// show that a page without them, even in another letter case, is not recognised.
const std::string item_marker = "<li><a target=\"duowan_gamelive_main\" href=\"";
// Only items holding this tag give an entry; item() writes a different tag for a stream that is
// off, and that item is dropped.
const std::string live_marker = "<b>直播</b>";

// One item as the site writes it, after its marker.
std::string item_body(const std::string& n, bool live) {
    return "http://site/c?x=1&channel=" + n + "&subChannel=" + n + "&\" class=\"box\">" +
           "<img date-imgs=\"http://site/p" + n + ".jpg,http://site/q" + n + ".jpg\"" +
           " title=\"英雄" + n + "\"><span><img src=\"http://site/a" + n + ".jpg\"></span>" +
           (live ? live_marker : "<b>休息</b>") + "</a></li>\n";
}

// Items are live unless a case asks otherwise, so most cases only mark the exceptions.
std::string item(const std::string& n, bool live = true) {
    return item_marker + item_body(n, live);
}

// The entry the item above gives: the title in GB18030 (英雄 = D3 A2 D0 DB).
StreamEntry entry(const std::string& n) {
    // Fields in the order title, preview, channel link, author image; n is ASCII, so it is
    // appended to the title unchanged.
    return StreamEntry{"\xD3\xA2\xD0\xDB" + n, "http://site/p" + n + ".jpg",
                       "http://site/c?x=1&channel=" + n + "&subChannel=" + n + "&",
                       "http://site/a" + n + ".jpg"};
}

// The head holds non-ASCII text before the first item, so every page case also carries multibyte
// bytes ahead of the items.
const std::string head = "<html><head><title>热门直播</title></head><body><ul>\n";
const std::string tail = "</ul></body></html>\n";
// "*￥@（&%" in UTF-8, as a page could hold it.
const std::string end_marker_utf8 = "*￥@（&%";

// name feeds CaseName and PrintTo; status and entries are both compared, so a case fixes what
// comes out and also why nothing does.
struct PageCase {
    const char* name;
    std::string page;
    PageStatus status;
    std::vector<StreamEntry> entries;
};

// Read together: empty_download for an empty page or one starting with NUL, not_recognised for bad
// UTF-8 or no item marker, none_live when items exist but none is live, and ok otherwise. A
// missing field gives an empty string while the entry is kept.
const PageCase page_cases[] = {
    {"three_items_second_not_live",
     head + item("1") + item("2", false) + item("3") + tail,
     PageStatus::ok,
     {entry("1"), entry("3")}},
    {"missing_date_imgs",
     head + item_marker + "http://site/c?&channel=7&subChannel=8&\">" + " title=\"t\">" +
         "<span><img src=\"http://site/a7.jpg\"></span>" + live_marker + tail,
     PageStatus::ok,
     {StreamEntry{"t", "", "http://site/c?&channel=7&subChannel=8&", "http://site/a7.jpg"}}},
    {"every_field_marker_missing",
     head + item_marker + "\"" + live_marker,
     PageStatus::ok,
     {StreamEntry{}}},
    {"empty_link",
     head + item_marker + item_body("4", true).substr(item_body("4", true).find('"')),
     PageStatus::ok,
     {StreamEntry{entry("4").title, entry("4").preview_url, "", entry("4").author_image_url}}},
    {"live_marker_before_first_item_gives_nothing",
     head + live_marker + " date-imgs=\"http://x/p.jpg,\" title=\"x\">" + item("1", false) + tail,
     PageStatus::none_live,
     {}},
    {"text_before_first_item_dropped",
     head + live_marker + item("1") + tail,
     PageStatus::ok,
     {entry("1")}},
    // The last item runs to the end of the page: its live marker is the page's last bytes, and
    // its title lacks the closing quote, so nothing of the appended end marker leaks into it.
    {"last_item_runs_to_end",
     head + item("1") + item_marker + "http://site/last\" date-imgs=\"http://site/pl.jpg,\"" +
         " title=\"unterminated " + live_marker,
     PageStatus::ok,
     {entry("1"), StreamEntry{"", "http://site/pl.jpg", "http://site/last", ""}}},
    {"nul_cuts_page", head + item("1") + "\0"s + item("2") + tail, PageStatus::ok, {entry("1")}},
    {"nul_inside_first_item_field",
     head + item_marker + "http://site/c\0\""s + live_marker,
     PageStatus::none_live,
     {}},
    {"nul_first_byte", "\0"s + head + item("1") + tail, PageStatus::empty_download, {}},
    {"empty_page", "", PageStatus::empty_download, {}},
    {"invalid_utf8_near_end",
     head + item("1") + item("2") + tail + "\xC3\x28\n",
     PageStatus::not_recognised,
     {}},
    {"incomplete_utf8_at_end",
     head + item("1") + tail + "\xE7\x9B",
     PageStatus::not_recognised,
     {}},
    {"no_item_marker", head + item_body("1", true) + tail, PageStatus::not_recognised, {}},
    {"item_marker_other_case",
     head + "<LI><A target=\"duowan_gamelive_main\" href=\"" + item_body("1", true) + tail,
     PageStatus::not_recognised,
     {}},
    {"end_marker_text_between_items",
     head + item("1") + "<p>" + end_marker_utf8 + "</p>" + item("2") + tail,
     PageStatus::ok,
     {entry("1")}},
    {"end_marker_text_inside_item",
     head + item_marker + "http://site/c\" " + end_marker_utf8 + live_marker + " title=\"t\">" +
         item("2"),
     PageStatus::none_live,
     {}},
    {"end_marker_text_before_first_item",
     head + end_marker_utf8 + item("1") + tail,
     PageStatus::ok,
     {entry("1")}},
    {"none_live", head + item("1", false) + item("2", false) + tail, PageStatus::none_live, {}},
    {"item_marker_at_very_end", head + item_marker, PageStatus::none_live, {}},
    // 乨 is 81 64 in GB18030: its second byte is the 'd' of "date-imgs=" and must not start a
    // match, so the preview address stays empty.
    {"field_marker_in_second_byte",
     head + item_marker + "http://site/c\" 乨ate-imgs=\"http://site/p.jpg,\"" + live_marker,
     PageStatus::ok,
     {StreamEntry{"", "", "http://site/c", ""}}},
    {"chinese_everywhere",
     head + item_marker + "http://site/频道?channel=1&\" date-imgs=\"http://site/图.jpg,\"" +
         " title=\"联盟\"><span><img src=\"http://site/人.jpg\">" + live_marker + tail,
     PageStatus::ok,
     {StreamEntry{"\xC1\xAA\xC3\xCB", "http://site/\xCD\xBC.jpg",
                  "http://site/\xC6\xB5\xB5\xC0?channel=1&", "http://site/\xC8\xCB.jpg"}}},
};

// Each instance receives one PageCase through GetParam.
class DirectoryPageCut : public testing::TestWithParam<PageCase> {};

// Entries are compared as a whole vector, so order, count and every field must match.
TEST_P(DirectoryPageCut, GivesLiveEntriesInPageOrder) {
    const PageCase& c = GetParam();
    const DirectoryPage result = parse_directory_page(c.page);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.entries, c.entries);
}

// CaseName turns each case's name into the instance name, so names must stay unique and consist
// only of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, DirectoryPageCut, testing::ValuesIn(page_cases), CaseName());

// Beyond the table's sizes: 500 items, in which i = 4, 9, 14 and so on are not live, leaving 400
// expected entries in ascending order.
TEST(DirectoryPageCut, ManyItemsKeepOrder) {
    std::string page = head;
    std::vector<StreamEntry> expected;
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        // i % 5 != 4 both marks the item live and decides that it is expected, so page and
        // expectation cannot drift apart.
        page += item(n, i % 5 != 4);
        if (i % 5 != 4) {
            expected.push_back(entry(n));
        }
    }
    page += tail;
    const DirectoryPage result = parse_directory_page(page);
    EXPECT_EQ(result.status, PageStatus::ok);
    EXPECT_EQ(result.entries, expected);
}

// The host is used as given, a port included; path and query are fixed.
TEST(DirectoryPageAddress, IsHttpOnTheGivenHost) {
    EXPECT_EQ(directory_page_address("127.0.0.1:8470"),
              "http://127.0.0.1:8470/index.php?m=Game&do=hot&gameId=1&v=lol");
    EXPECT_EQ(directory_page_address("example.org"),
              "http://example.org/index.php?m=Game&do=hot&gameId=1&v=lol");
}

} // namespace
} // namespace zantiv
