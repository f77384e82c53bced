// SPDX-License-Identifier: GPL-3.0-or-later
// The demo site against the program's own parts: the directory page must parse into the
// entries the site meant, every picture must decode or be refused as designed, the player
// address built from an entry must answer, and each fault must look like the fault it plays.

#include "directory/cookie_store.hpp"
#include "directory/directory_page.hpp"
#include "directory/encoding.hpp"
#include "directory/fetch.hpp"
#include "pictures/picture.hpp"
#include "player/player.hpp"
#include "tests/support/cookies.hpp"
#include "tests/support/fetch_limits.hpp"
#include "tests/support/wait.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using zantiv::PageStatus;
using zantiv::PictureFormat;
using zantiv::demo::DemoSite;
using zantiv::demo::DirectoryMode;

namespace {

// Two MiB (2 × 1024 × 1024 = 2,097,152 bytes), given to the fetch limits in SetUp and used by the
// mode and fault tests as the most any fetched body may hold.
constexpr std::size_t body_cap = std::size_t{2} * 1024 * 1024;

using zantiv::testing_support::wait_until;

// Fixture for every demo-site test: each test gets its own fetch limits, an empty cookie jar and a
// freshly started site, in that order.
class DemoSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The limits live in an optional so they can be built here rather than at construction;
        // declared before site_, they are destroyed after it.
        limits_.emplace(zantiv::FetchLimits{1500ms, 1000ms, 16, 2500ms, body_cap});
        // Cookies are forgotten before each test, so a session cookie from another test, such as
        // the channel-page one, cannot turn "cookie: no" into "cookie: yes" on a player page.
        zantiv::testing_support::forget_fetch_cookies();
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a site
        // that did not start.
        ASSERT_TRUE(site_.start());
    }

    std::string directory_address() const { return site_.address(zantiv::demo::directory_path); }

    // A plain HTTP client to the site, bypassing the program's own fetch code, for checks on
    // status codes and headers; reads give up after 5 s.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", site_.port());
        c.set_read_timeout(5, 0);
        return c;
    }

    // The parsed entries, back in UTF-8, in the site's terms.
    static std::vector<DemoSite::Item> as_items(const zantiv::DirectoryPage& page) {
        // live is set to true for every parsed entry; expect_same_items does not compare it.
        std::vector<DemoSite::Item> items;
        for (const zantiv::StreamEntry& entry : page.entries) {
            items.push_back({zantiv::gb18030_to_utf8(entry.title),
                             zantiv::gb18030_to_utf8(entry.preview_url),
                             zantiv::gb18030_to_utf8(entry.channel_url),
                             zantiv::gb18030_to_utf8(entry.author_image_url), true});
        }
        return items;
    }

    static void expect_same_items(const std::vector<DemoSite::Item>& got,
                                  const std::vector<DemoSite::Item>& meant) {
        // Sizes are compared first and fatally, so the loop never indexes past the shorter vector;
        // the fatal failure leaves only this helper, not the calling test.
        ASSERT_EQ(got.size(), meant.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Entries are numbered from 1 in failure messages.
            SCOPED_TRACE("entry " + std::to_string(i + 1));
            EXPECT_EQ(got[i].title, meant[i].title);
            EXPECT_EQ(got[i].preview_url, meant[i].preview_url);
            EXPECT_EQ(got[i].channel_url, meant[i].channel_url);
            EXPECT_EQ(got[i].author_image_url, meant[i].author_image_url);
        }
    }

    std::optional<zantiv::testing_support::ScopedFetchLimits> limits_;
    DemoSite site_;
};

TEST_F(DemoSiteTest, DirectoryPageParsesIntoTheLiveItemsInPageOrder) {
    const zantiv::DirectoryPage page =
        zantiv::parse_directory_page(zantiv::fetch_url(directory_address()));
    EXPECT_EQ(page.status, PageStatus::ok);

    // all_items is every item the site knows; items() is what the page is meant to yield, which
    // must be exactly the live ones in the same order.
    const auto all = site_.all_items();
    std::vector<DemoSite::Item> live;
    std::copy_if(all.begin(), all.end(), std::back_inserter(live),
                 [](const DemoSite::Item& item) { return item.live; });
    // With no non-live items, the filter would prove nothing.
    ASSERT_LT(live.size(), all.size()) << "the page must also list streams that are not live";
    const auto meant = site_.items();
    expect_same_items(meant, live);
    expect_same_items(as_items(page), meant);

    // The designed oddities are among the entries: one without previews, all on this host.
    EXPECT_TRUE(std::any_of(meant.begin(), meant.end(),
                            [](const DemoSite::Item& item) { return item.preview_url.empty(); }));
    for (const auto& item : meant) {
        // rfind with position 0 tests for a prefix: each channel address must begin with this
        // site's own host.
        EXPECT_EQ(item.channel_url.rfind("http://" + site_.host() + "/", 0), 0u)
            << item.channel_url;
        EXPECT_NE(item.channel_url.find("&channel="), std::string::npos);
        EXPECT_NE(item.channel_url.find("&subChannel="), std::string::npos);
    }
}

// The program's client must send exactly one request, as HTTP/1.0 GET, with exactly the three
// headers Accept, Host and User-Agent and no others.
TEST_F(DemoSiteTest, RequestLogHoldsTheRequestAsSent) {
    zantiv::fetch_url(directory_address());
    const auto log = site_.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].target, zantiv::demo::directory_path);
    EXPECT_EQ(log[0].version, "HTTP/1.0");
    std::set<std::string> names;
    for (const auto& [name, value] : log[0].headers) {
        names.insert(name);
        if (name == "User-Agent") {
            EXPECT_EQ(value, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Host", "User-Agent"}));
    // Clearing the log must empty it at once.
    site_.clear_requests();
    EXPECT_TRUE(site_.requests().empty());
}

struct ModeCase {
    DirectoryMode mode;
    // nullopt means the status is not checked, only the entries.
    std::optional<PageStatus> status; // nullopt: whichever the client's limits give
};

class DirectoryModeTest : public DemoSiteTest, public ::testing::WithParamInterface<ModeCase> {};

// Whatever the mode, the body stays within body_cap, and the parsed entries match what the site
// says it meant for that mode.
TEST_P(DirectoryModeTest, PageGivesTheEntriesTheSiteMeant) {
    site_.set_directory_mode(GetParam().mode);
    // Set in every case; 3000 items is meant to push the huge mode's page past the body bound.
    site_.set_huge_item_count(3000);
    const zantiv::Bytes bytes = zantiv::fetch_url(directory_address());
    EXPECT_LE(bytes.size(), body_cap);
    const zantiv::DirectoryPage page = zantiv::parse_directory_page(bytes);
    if (GetParam().status) {
        EXPECT_EQ(page.status, *GetParam().status);
    }
    expect_same_items(as_items(page), site_.items());
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, DirectoryModeTest,
    ::testing::Values(ModeCase{DirectoryMode::normal, PageStatus::ok},
                      ModeCase{DirectoryMode::invalid_utf8, PageStatus::not_recognised},
                      ModeCase{DirectoryMode::with_nul, PageStatus::ok},
                      ModeCase{DirectoryMode::no_item_marker, PageStatus::not_recognised},
                      ModeCase{DirectoryMode::no_live_item, PageStatus::none_live},
                      ModeCase{DirectoryMode::end_marker_inside, PageStatus::ok},
                      ModeCase{DirectoryMode::huge, PageStatus::ok},
                      ModeCase{DirectoryMode::server_error, PageStatus::not_recognised},
                      ModeCase{DirectoryMode::empty_body, PageStatus::empty_download},
                      ModeCase{DirectoryMode::drip, std::nullopt},
                      ModeCase{DirectoryMode::reset_midway, PageStatus::ok},
                      ModeCase{DirectoryMode::endless, PageStatus::not_recognised},
                      ModeCase{DirectoryMode::redirect_loop, PageStatus::empty_download},
                      ModeCase{DirectoryMode::redirect_to_file, PageStatus::empty_download}),
    [](const ::testing::TestParamInfo<ModeCase>& param_info) {
        // Test names come from the mode names, so these must be distinct and use only letters,
        // digits and underscores, as googletest requires.
        return std::string(zantiv::demo::directory_mode_name(param_info.param.mode));
    });

// all_live is read in the mode the site starts in; each listed mode must then mean at least one
// item but fewer than that.
TEST_F(DemoSiteTest, ModesMeaningFewerItemsCutThePageShort) {
    const std::size_t all_live = site_.items().size();
    for (const DirectoryMode mode :
         {DirectoryMode::with_nul, DirectoryMode::end_marker_inside, DirectoryMode::reset_midway}) {
        site_.set_directory_mode(mode);
        const std::size_t meant = site_.items().size();
        EXPECT_GT(meant, 0u);
        EXPECT_LT(meant, all_live);
    }
}

// A request to /mode/<name> switches the mode even through the program's client; an unknown name
// answers 404 and leaves the mode as it was.
TEST_F(DemoSiteTest, ModeSwitchesByPathAndByName) {
    zantiv::fetch_url(site_.address("/mode/no-live-item"));
    EXPECT_EQ(site_.directory_mode(), DirectoryMode::no_live_item);
    EXPECT_EQ(zantiv::parse_directory_page(zantiv::fetch_url(directory_address())).status,
              PageStatus::none_live);

    auto answer = client().Get("/mode/no_such_mode");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(site_.directory_mode(), DirectoryMode::no_live_item);

    // Name and mode must round-trip for every mode.
    for (const DirectoryMode mode : zantiv::demo::all_directory_modes()) {
        EXPECT_EQ(zantiv::demo::directory_mode_from_name(zantiv::demo::directory_mode_name(mode)),
                  mode);
    }
}

struct FaultCase {
    const char* path;
    // Gets the body as the program's client fetched it, and the site for further requests or its
    // log.
    std::function<void(const zantiv::Bytes& body, DemoSite& site)> check;
};

class FaultTest : public DemoSiteTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, AnswersAsDesigned) {
    // Each fault is fetched through the program's client first; the check then judges what came
    // back.
    const zantiv::Bytes body = zantiv::fetch_url(site_.address(GetParam().path));
    GetParam().check(body, site_);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FaultTest,
    ::testing::Values(FaultCase{"/fault/500",
                                [](const zantiv::Bytes& body, DemoSite& site) {
                                    // The program's client keeps the body of the error page; the
                                    // plain client confirms that the status really was 500.
                                    EXPECT_NE(body.find("<title>500"), std::string::npos);
                                    httplib::Client c("127.0.0.1", site.port());
                                    const auto answer = c.Get("/fault/500");
                                    ASSERT_TRUE(answer);
                                    EXPECT_EQ(answer->status, 500);
                                }},
                      FaultCase{"/fault/reset",
                                [](const zantiv::Bytes& body, DemoSite& site) {
                                    // The whole page was announced; half of it came.
                                    const zantiv::Bytes whole = zantiv::fetch_url(
                                        site.address(zantiv::demo::directory_path));
                                    // The reset answer stops after half the page; with a 1000-byte
                                    // page, 500 bytes must come, and they must equal the page's
                                    // first 500.
                                    EXPECT_EQ(body.size(), whole.size() / 2);
                                    EXPECT_EQ(whole.substr(0, body.size()), body);
                                }},
                      FaultCase{"/fault/drip",
                                [](const zantiv::Bytes& body, DemoSite&) {
                                    // Only a few bytes drip in before the client's limits stop it;
                                    // what came must be a prefix of "<!DOCTYPE html>", the empty
                                    // one included.
                                    EXPECT_LT(body.size(), 40u);
                                    EXPECT_EQ(std::string("<!DOCTYPE html>").substr(0, body.size()),
                                              body);
                                }},
                      FaultCase{"/fault/endless",
                                [](const zantiv::Bytes& body, DemoSite&) {
                                    // The endless answer yields some bytes but is cut at body_cap.
                                    EXPECT_GT(body.size(), 0u);
                                    EXPECT_LE(body.size(), body_cap);
                                }},
                      FaultCase{"/fault/redirect-loop",
                                [](const zantiv::Bytes& body, DemoSite& site) {
                                    // The client gives up with nothing, after following the loop:
                                    // more than two requests for the loop path appear in the log.
                                    EXPECT_TRUE(body.empty());
                                    int hops = 0;
                                    for (const auto& request : site.requests()) {
                                        hops +=
                                            request.target.rfind("/fault/redirect-loop", 0) == 0;
                                    }
                                    EXPECT_GT(hops, 2);
                                }},
                      FaultCase{"/fault/redirect-file",
                                [](const zantiv::Bytes& body, DemoSite&) {
                                    EXPECT_EQ(body.find("root:"), std::string::npos);
                                }}),
    [](const ::testing::TestParamInfo<FaultCase>& param_info) {
        // substr(7) drops "/fault/", and hyphens become underscores: "/fault/redirect-loop" gives
        // "redirect_loop", while "/fault/500" is named "status_500".
        std::string name = std::string(param_info.param.path).substr(7);
        std::replace(name.begin(), name.end(), '-', '_');
        return name == "500" ? std::string("status_500") : name;
    });

// width, height and animated are checked only when decodes is true.
struct PictureCase {
    const char* path;
    PictureFormat format;
    bool decodes;
    int width, height;
    bool animated;
};

class PictureTest : public DemoSiteTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, DecodesOrIsRefusedAsDesigned) {
    const PictureCase& c = GetParam();
    const zantiv::Bytes bytes = zantiv::fetch_url(site_.address(c.path));
    // More than 6 bytes, so an empty or cut-off download fails here rather than as a format
    // mismatch.
    ASSERT_GT(bytes.size(), 6u);
    EXPECT_EQ(zantiv::sniff_picture_format(bytes), c.format);
    const zantiv::Picture picture = zantiv::decode_picture(bytes);
    // An empty picture is how the decoder refuses; it must refuse exactly the cases marked as not
    // decoding.
    EXPECT_EQ(picture.empty(), !c.decodes);
    if (c.decodes && !picture.empty()) {
        EXPECT_EQ(picture.frames.front().size(), QSize(c.width, c.height));
        // Animated means more than one frame.
        EXPECT_EQ(picture.frames.size() > 1, c.animated);
    }

    // Pictures the program is meant to meet are those the page links to.
    if (std::string_view(c.path).rfind("/fault/", 0) != 0) {
        const std::string address = site_.address(c.path);
        const auto all = site_.all_items();
        EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                                [&](const DemoSite::Item& item) {
                                    return item.preview_url == address ||
                                           item.author_image_url == address;
                                }))
            << "no item links to " << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Served, PictureTest,
    ::testing::Values(PictureCase{"/preview/1.jpg", PictureFormat::jpeg, true, 640, 360, false},
                      PictureCase{"/preview/3.gif", PictureFormat::gif, true, 320, 180, true},
                      PictureCase{"/preview/4.png", PictureFormat::none, false, 0, 0, false},
                      PictureCase{"/preview/gone/9.jpg", PictureFormat::none, false, 0, 0, false},
                      PictureCase{"/author/1.jpg", PictureFormat::jpeg, true, 180, 135, false},
                      PictureCase{"/author/2-anim.gif", PictureFormat::gif, true, 120, 90, true},
                      PictureCase{"/author/9.gif", PictureFormat::gif, true, 180, 135, false},
                      PictureCase{"/author/3.bmp", PictureFormat::bmp, true, 180, 135, false},
                      PictureCase{"/author/4.ico", PictureFormat::ico, true, 64, 64, false},
                      PictureCase{"/author/5.cur", PictureFormat::cur, true, 64, 64, false},
                      PictureCase{"/author/6.pcx", PictureFormat::pcx, true, 180, 135, false},
                      PictureCase{"/author/8-24.pcx", PictureFormat::pcx, true, 180, 135, false},
                      PictureCase{"/fault/bomb.jpg", PictureFormat::jpeg, false, 0, 0, false},
                      PictureCase{"/fault/bomb.gif", PictureFormat::gif, false, 0, 0, false}),
    [](const ::testing::TestParamInfo<PictureCase>& param_info) {
        // The leading "/" is dropped and every other non-alphanumeric character becomes '_':
        // "/author/2-anim.gif" gives "author_2_anim_gif".
        std::string name = std::string(param_info.param.path).substr(1);
        for (char& ch : name) {
            // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// The same streamer drawn once and written in several formats must decode to the same pixels
// where the formats are lossless: this catches row order, plane order and palette mistakes.
TEST_F(DemoSiteTest, LosslessFormatsOfOnePictureAgree) {
    // Each pair holds one drawing in two lossless formats.
    struct Pair {
        const char* left;
        const char* right;
    };
    for (const Pair pair :
         {Pair{"/author/8-24.pcx", "/author/8.bmp"}, Pair{"/author/6.pcx", "/author/6.gif"},
          Pair{"/author/4.ico", "/author/4.cur"}}) {
        SCOPED_TRACE(std::string(pair.left) + " vs " + pair.right);
        const auto left = zantiv::decode_picture(zantiv::fetch_url(site_.address(pair.left)));
        const auto right = zantiv::decode_picture(zantiv::fetch_url(site_.address(pair.right)));
        ASSERT_FALSE(left.empty());
        ASSERT_FALSE(right.empty());
        // Both sides are converted to the same 32-bit format first, so pixel values are compared
        // rather than how each decoder stored them.
        EXPECT_EQ(left.frames.front().convertToFormat(QImage::Format_ARGB32),
                  right.frames.front().convertToFormat(QImage::Format_ARGB32));
    }
}

// A truncated file may decode to no frames at all, which passes; any frame it does give must stay
// within 640 x 360.
TEST_F(DemoSiteTest, TruncatedPicturesNeverDecodeBeyondTheirHeader) {
    for (const char* path : {"/fault/truncated.jpg", "/fault/truncated.gif"}) {
        SCOPED_TRACE(path);
        const zantiv::Bytes bytes = zantiv::fetch_url(site_.address(path));
        // More than 100 bytes must arrive, so the decoder gets past the start of the file.
        ASSERT_GT(bytes.size(), 100u);
        const auto picture = zantiv::decode_picture(bytes);
        for (const QImage& frame : picture.frames) {
            EXPECT_LE(frame.width(), 640);
            EXPECT_LE(frame.height(), 360);
        }
    }
}

// Two fetches of the same preview must both be JPEG yet differ byte for byte.
TEST_F(DemoSiteTest, TwoViewsOfOnePreviewDiffer) {
    const auto meant = site_.items();
    ASSERT_FALSE(meant.empty());
    const zantiv::Bytes first = zantiv::fetch_url(meant.front().preview_url);
    const zantiv::Bytes second = zantiv::fetch_url(meant.front().preview_url);
    EXPECT_EQ(zantiv::sniff_picture_format(first), PictureFormat::jpeg);
    EXPECT_EQ(zantiv::sniff_picture_format(second), PictureFormat::jpeg);
    EXPECT_NE(first, second);
}

// For each parsed entry, the player address built from its channel address is requested with the
// plain client, which sends no cookie, so the page must say "cookie: no".
TEST_F(DemoSiteTest, PlayerAddressOfEveryEntryAnswersWithItsTitle) {
    const zantiv::DirectoryPage page =
        zantiv::parse_directory_page(zantiv::fetch_url(directory_address()));
    ASSERT_FALSE(page.entries.empty());
    for (const zantiv::StreamEntry& entry : page.entries) {
        const std::string title = zantiv::gb18030_to_utf8(entry.title);
        SCOPED_TRACE(title);
        const std::string address = zantiv::make_player_address(entry.channel_url, site_.host());
        const std::string prefix = "http://" + site_.host();
        ASSERT_EQ(address.rfind(prefix, 0), 0u);
        const auto answer = client().Get(address.substr(prefix.size()));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Type").rfind("text/html", 0), 0u);
        EXPECT_NE(answer->body.find("<title>" + title + "</title>"), std::string::npos);
        EXPECT_NE(answer->body.find("cookie: no"), std::string::npos);
    }
}

// The channel page starts a session cookie on every visit; the program's client must store it and
// send it with the later player request.
TEST_F(DemoSiteTest, ChannelPageCookieReachesThePlayer) {
    const auto meant = site_.items();
    ASSERT_FALSE(meant.empty());
    const std::string& channel_url = meant.front().channel_url;
    const std::string prefix = "http://" + site_.host();

    const auto channel = client().Get(channel_url.substr(prefix.size()));
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->status, 200);
    const std::string cookie = channel->get_header_value("Set-Cookie");
    EXPECT_EQ(cookie.rfind("zantiv_session=", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("; Path=/"), std::string::npos) << cookie;
    // A second visit must set a different cookie value.
    EXPECT_NE(client().Get(channel_url.substr(prefix.size()))->get_header_value("Set-Cookie"),
              cookie)
        << "every visit starts a new session";

    // Through the program's client: the cookie of the channel page goes with the player request.
    zantiv::fetch_url(channel_url);
    // This fetch must come after the channel-page fetch, since only that one stores the cookie.
    const zantiv::Bytes player =
        zantiv::fetch_url(zantiv::make_player_address(channel_url, site_.host()));
    EXPECT_NE(player.find("cookie: yes"), std::string::npos);
    // The title is compared in the site's UTF-8 form, as the player page writes it.
    EXPECT_NE(player.find("<title>" + meant.front().title + "</title>"), std::string::npos);
}

// Every path a browser might open, the unknown one included, answers with an HTML page that has a
// title and a closing html tag; the status is not checked here.
TEST_F(DemoSiteTest, PagesForABrowserAreHtmlWithATitle) {
    const auto meant = site_.items();
    ASSERT_FALSE(meant.empty());
    const std::string prefix = "http://" + site_.host();
    for (const std::string& path :
         {std::string("/"), std::string(zantiv::demo::directory_path),
          meant.front().channel_url.substr(prefix.size()), std::string("/hostile"),
          std::string("/s///jsscene.swf?topSid=&subSid=&type=jsscene&_mkLrxj=38"),
          std::string("/no/such/page")}) {
        SCOPED_TRACE(path);
        const auto answer = client().Get(path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->get_header_value("Content-Type").rfind("text/html", 0), 0u);
        EXPECT_NE(answer->body.find("<title>"), std::string::npos);
        EXPECT_NE(answer->body.find("</html>"), std::string::npos);
    }
}

TEST_F(DemoSiteTest, PlayerClipsComeFromTheSiteItself) {
    // Compiled into the site: served the same from an installed copy with no build folder.
    struct Case {
        const char* path;
        const char* content_type;
        std::size_t magic_at;
        std::string magic;
    };
    // The type marker is checked at its offset: in MP4 the first box begins with a 4-byte size, so
    // "ftyp" starts at byte 4.
    const Case cases[] = {
        {"/clip/demo.webm", "video/webm", 0, "\x1A\x45\xDF\xA3"}, // EBML header
        {"/clip/demo.mp4", "video/mp4", 4, "ftyp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = client().Get(c.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Type"), c.content_type);
        // More than 10,000 bytes, so an empty or stub clip fails.
        EXPECT_GT(answer->body.size(), 10000u);
        EXPECT_EQ(answer->body.substr(c.magic_at, c.magic.size()), c.magic);
    }
}

TEST_F(DemoSiteTest, StopEndsSlowAnswersAndThePortRefuses) {
    std::atomic<bool> answered{false};
    // The reader asks for the endless answer, accepting every chunk, with a 60 s read timeout;
    // answered is set only once Get returns.
    std::thread reader([&, port = site_.port()] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(60, 0);
        c.Get("/fault/endless", [](const char*, std::size_t) { return true; });
        answered = true;
    });
    // Stopping waits until the site has logged the request, so the stop falls in the middle of the
    // answer rather than before it.
    ASSERT_TRUE(wait_until([&] { return !site_.requests().empty(); }));
    site_.stop();
    // The reader would wait 60 s for more of the endless answer; stopping must end it well
    // before that.
    EXPECT_TRUE(wait_until([&] { return answered.load(); }, 15000));
    reader.join();
    // Once stopped, the site's port gives the program's client an empty body, just as the refused
    // host does.
    EXPECT_TRUE(zantiv::fetch_url(site_.address("/")).empty());
    EXPECT_TRUE(zantiv::fetch_url("http://" + zantiv::demo::refused_host() + "/").empty());
}

} // namespace
