// SPDX-License-Identifier: GPL-3.0-or-later
// One cookie store for fetch_url and the browser, deletions included: a cookie that the site
// deletes on one side is no longer sent by the other, and does not come back.
#include "directory/cookie_store.hpp"
#include "directory/fetch.hpp"
#include "player/browser.hpp"
#include "player/player.hpp"
#include "tests/support/cookies.hpp"
#include "tests/support/local_server.hpp"
#include "tests/support/wait.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int wait_ms = 20'000;

// /set?n=NAME&v=VALUE sets a cookie, /delete?n=NAME deletes it. Under any path, .../answer
// answers with one Set-Cookie header for each of its h parameters, and .../echo with the Cookie
// header it was sent. /slow sets inflight=1 with its head, /slow-answer its h parameters, and
// both hold the rest of their body back until release_slow(). The server answers any host name,
// so each case can have cookies of its own under a name of .localhost, which both the browser
// and libcurl take to 127.0.0.1 themselves.
class CookieSite {
public:
    std::string url(const std::string& path) const { return server_.url(path); }
    std::string url(const std::string& host, const std::string& path) const {
        return "http://" + host + ":" + std::to_string(server_.port()) + path;
    }
    // The address of `path` (an .../answer or /slow-answer) that sets these cookies.
    std::string answer(const std::string& host, const std::string& path,
                       const std::vector<std::string>& set_cookies) const {
        std::string address = url(host, path) + "?";
        for (const std::string& cookie : set_cookies) {
            address +=
                "h=" + QUrl::toPercentEncoding(QString::fromStdString(cookie)).toStdString() + "&";
        }
        return address;
    }
    void release_slow() { released_ = true; }

private:
    static void answer_headers(const httplib::Request& req, httplib::Response& res) {
        for (const auto& [name, value] : req.params) {
            if (name == "h") {
                res.headers.emplace("Set-Cookie", value);
            }
        }
    }

    std::atomic<bool> released_{false};
    zantiv::testing_support::LocalServer server_{[this](httplib::Server& server) {
        server.Get("/slow(-answer)?", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/slow") {
                res.set_header("Set-Cookie", "inflight=1; Path=/");
            }
            answer_headers(req, res);
            res.set_content_provider(
                10, "text/plain", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        return sink.write("first", 5);
                    }
                    // Bounded, so that a failing test cannot hold the server's end.
                    const auto deadline =
                        std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    while (!released_ && std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    return sink.write("after", 5);
                });
        });
        server.Get("/set", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Set-Cookie",
                           req.get_param_value("n") + "=" + req.get_param_value("v") + "; Path=/");
            res.set_content("<html><title>set</title></html>", "text/html");
        });
        server.Get("/delete", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("Set-Cookie", req.get_param_value("n") +
                                             "=; Path=/; Max-Age=0; "
                                             "Expires=Thu, 01 Jan 1970 00:00:01 GMT");
            res.set_content("<html><title>deleted</title></html>", "text/html");
        });
        server.Get("/(.*/)?answer", [](const httplib::Request& req, httplib::Response& res) {
            answer_headers(req, res);
            res.set_content("<html><title>answer</title></html>", "text/html");
        });
        server.Get("/(.*/)?echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
    }};
};

class CookieSync : public testing::Test {
protected:
    void SetUp() override {
        zantiv::testing_support::forget_fetch_cookies();
        page_ = std::make_unique<QWebEnginePage>(zantiv::player_profile());
    }
    // Loads `path` in a page of the player's profile; true once it has loaded.
    bool browser_loads(const std::string& path) { return browser_loads_address(site_.url(path)); }
    bool browser_loads_address(const std::string& address) {
        QSignalSpy finished(page_.get(), &QWebEnginePage::loadFinished);
        page_->load(QUrl(QString::fromStdString(address)));
        return finished.wait(wait_ms) && finished.first().first().toBool();
    }
    // The Cookie header of the browser's next request.
    std::string browser_sends() { return browser_sends_to(site_.url("/echo")); }
    std::string browser_sends_to(const std::string& echo_address) {
        if (!browser_loads_address(echo_address)) {
            return "(no answer)";
        }
        std::string text;
        bool done = false;
        page_->toPlainText([&](const QString& t) {
            text = t.toStdString();
            done = true;
        });
        static_cast<void>(QTest::qWaitFor([&] { return done; }, wait_ms));
        return sorted(text);
    }
    std::string fetch_sends() { return sorted(zantiv::fetch_url(site_.url("/echo"))); }
    // What the next download and the next player request send to each path on `host`, one
    // line "path: download | player" each, as the server received them.
    std::string both_send(const std::string& host, const std::vector<std::string>& paths) {
        std::string seen;
        for (const std::string& path : paths) {
            seen += path + ": " + sorted(zantiv::fetch_url(site_.url(host, path))) + " | " +
                    browser_sends_to(site_.url(host, path)) + "\n";
        }
        return seen;
    }
    // A Cookie header with its cookies in name order: the two stores send them in their own.
    static std::string sorted(const std::string& header) {
        QStringList cookies = QString::fromStdString(header).split(QStringLiteral("; "));
        cookies.sort();
        return cookies.join(QStringLiteral("; ")).toStdString();
    }
    // The value fetch_url's store holds for `name`, or "(none)".
    static std::string store_value(const std::string& name) {
        for (const zantiv::Cookie& c : zantiv::CookieStore::instance().list()) {
            if (c.name == name) {
                return c.value;
            }
        }
        return "(none)";
    }
    static bool store_has(const std::string& name) {
        const auto all = zantiv::CookieStore::instance().list();
        return std::any_of(all.begin(), all.end(),
                           [&](const zantiv::Cookie& c) { return c.name == name; });
    }

    CookieSite site_;
    std::unique_ptr<QWebEnginePage> page_;
};

TEST_F(CookieSync, DeletedThroughFetchIsNoLongerSentByTheBrowser) {
    zantiv::fetch_url(site_.url("/set?n=a&v=1"));
    zantiv::fetch_url(site_.url("/set?n=keep&v=2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser_sends() == "a=1; keep=2"; }, wait_ms))
        << browser_sends();

    zantiv::fetch_url(site_.url("/delete?n=a"));
    EXPECT_FALSE(store_has("a"));
    EXPECT_EQ(fetch_sends(), "keep=2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser_sends() == "keep=2"; }, wait_ms))
        << browser_sends();
    // Nothing brings it back, in either store.
    EXPECT_EQ(fetch_sends(), "keep=2");
    EXPECT_EQ(browser_sends(), "keep=2");
}

TEST_F(CookieSync, DeletedThroughTheBrowserIsNoLongerSentByFetch) {
    ASSERT_TRUE(browser_loads("/set?n=b&v=1"));
    ASSERT_TRUE(browser_loads("/set?n=keep&v=3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store_has("b") && store_has("keep"); }, wait_ms));
    EXPECT_EQ(fetch_sends(), "b=1; keep=3");

    ASSERT_TRUE(browser_loads("/delete?n=b"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store_has("b"); }, wait_ms));
    EXPECT_EQ(fetch_sends(), "keep=3");
    // Nothing brings it back, in either store, also when the player opens.
    EXPECT_EQ(browser_sends(), "keep=3");
    EXPECT_EQ(fetch_sends(), "keep=3");
}

// A value changed twice in quick succession: the browser's late echo of the first value never
// puts it back in place of the second, in either store.
TEST_F(CookieSync, ValueChangedTwiceQuicklyIsNotUndoneByALateEcho) {
    using zantiv::testing_support::wait_until;
    // The browser reports its cookies once its network side runs, with a page loaded.
    ASSERT_TRUE(browser_loads("/echo"));
    std::vector<std::string> store_when_browser_reports;
    bool browser_has_second = false;
    // Connected after the sync's own connection, so it runs after the sync has taken the report.
    QObject::connect(zantiv::player_profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     page_.get(), [&](const QNetworkCookie& cookie) {
                         if (cookie.name() != "quick") {
                             return;
                         }
                         store_when_browser_reports.push_back(store_value("quick"));
                         browser_has_second = browser_has_second || cookie.value() == "2";
                     });
    // Both answers are in before the GUI thread takes either change to the browser.
    std::thread([this] {
        zantiv::fetch_url(site_.url("/set?n=quick&v=1"));
        zantiv::fetch_url(site_.url("/set?n=quick&v=2"));
    }).join();
    ASSERT_TRUE(wait_until([&] { return browser_has_second; }, wait_ms));
    EXPECT_EQ(browser_sends(), "quick=2");
    EXPECT_EQ(fetch_sends(), "quick=2");
    for (const std::string& value : store_when_browser_reports) {
        EXPECT_EQ(value, "2");
    }
}

// A download that has received a cookie and is still reading while the page sets one of its
// own: both stores end with both cookies.
TEST_F(CookieSync, CookieOfADownloadInFlightReachesTheBrowserDespiteThePagesOwn) {
    using zantiv::testing_support::wait_until;
    std::thread download([this] { zantiv::fetch_url(site_.url("/slow")); });
    const bool stored = wait_until([] { return store_has("inflight"); }, wait_ms);
    const bool page_loaded = stored && browser_loads("/set?n=page&v=1");
    const bool page_stored = page_loaded && wait_until([] { return store_has("page"); }, wait_ms);
    site_.release_slow();
    download.join();
    ASSERT_TRUE(stored);
    ASSERT_TRUE(page_loaded);
    ASSERT_TRUE(page_stored);

    EXPECT_EQ(fetch_sends(), "inflight=1; page=1");
    EXPECT_TRUE(wait_until([&] { return browser_sends() == "inflight=1; page=1"; }, wait_ms))
        << browser_sends();
}

// The browser reports a new expiry for a cookie as the old cookie removed, then the new one
// added. Neither at the removal nor after it does the download side lose the cookie.
TEST_F(CookieSync, OverwriteInTheBrowserNeverEmptiesTheDownloadSide) {
    using zantiv::testing_support::wait_until;
    const std::string host = "overwrite.localhost";
    const auto answer = [&](const std::string& cookie) {
        return site_.answer(host, "/answer", {cookie});
    };
    ASSERT_TRUE(browser_loads_address(answer("Slide=same")));
    ASSERT_TRUE(wait_until([] { return store_has("Slide"); }, wait_ms));
    std::vector<std::string> store_after_report;
    // Connected after the sync's own connections, so each runs after the sync has taken the
    // report.
    for (const auto signal :
         {&QWebEngineCookieStore::cookieRemoved, &QWebEngineCookieStore::cookieAdded}) {
        QObject::connect(zantiv::player_profile()->cookieStore(), signal, page_.get(),
                         [&](const QNetworkCookie& cookie) {
                             if (cookie.name() == "Slide") {
                                 store_after_report.push_back(store_value("Slide"));
                             }
                         });
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(
            browser_loads_address(answer("Slide=same; Max-Age=" + std::to_string(3600 + round))));
    }
    ASSERT_TRUE(wait_until([&] { return store_after_report.size() >= 6; }, wait_ms));
    for (const std::string& value : store_after_report) {
        EXPECT_EQ(value, "same");
    }
    EXPECT_EQ(sorted(zantiv::fetch_url(site_.url(host, "/echo"))), "Slide=same");
    const auto stored = zantiv::CookieStore::instance().list();
    const auto slide = std::find_if(stored.begin(), stored.end(),
                                    [](const zantiv::Cookie& c) { return c.name == "Slide"; });
    ASSERT_NE(slide, stored.end());
    // The new expiry crossed with it.
    EXPECT_GT(slide->expires, std::time(nullptr) + 3000);
}

// A change of the secure or HttpOnly flag alone crosses like a new value. Requests over http to
// localhost carry secure cookies too, so the stores themselves are looked at: fetch_url's list,
// and what the browser's store reports.
TEST_F(CookieSync, FlagChangesCrossBothWays) {
    using zantiv::testing_support::wait_until;
    const auto answer = [&](const std::string& cookie) {
        return site_.answer("localhost", "/answer", {cookie});
    };
    std::vector<QNetworkCookie> browser_added;
    QObject::connect(zantiv::player_profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                     page_.get(),
                     [&](const QNetworkCookie& cookie) { browser_added.push_back(cookie); });
    const auto fetch_side = [](const std::string& name) {
        const auto all = zantiv::CookieStore::instance().list();
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&](const zantiv::Cookie& c) { return c.name == name; });
        return found == all.end() ? std::optional<zantiv::Cookie>() : *found;
    };

    // The browser reports its cookies once its network side runs, with a page loaded.
    ASSERT_TRUE(browser_loads("/echo"));
    // From a download to the browser.
    zantiv::fetch_url(answer("FlagD=1"));
    zantiv::fetch_url(answer("FlagD=1; Secure; HttpOnly"));
    EXPECT_TRUE(wait_until(
        [&] {
            return std::any_of(browser_added.begin(), browser_added.end(), [](const auto& c) {
                return c.name() == "FlagD" && c.isSecure() && c.isHttpOnly();
            });
        },
        wait_ms));

    // From the player to the downloads.
    ASSERT_TRUE(browser_loads_address(answer("FlagP=1; Secure; HttpOnly")));
    ASSERT_TRUE(wait_until([&] { return fetch_side("FlagP").has_value(); }, wait_ms));
    EXPECT_TRUE(fetch_side("FlagP")->secure);
    EXPECT_TRUE(fetch_side("FlagP")->http_only);
    ASSERT_TRUE(browser_loads_address(answer("FlagP=1")));
    EXPECT_TRUE(wait_until(
        [&] {
            const auto now = fetch_side("FlagP");
            return now && !now->secure && !now->http_only;
        },
        wait_ms));
    EXPECT_EQ(sorted(zantiv::fetch_url(site_.url("localhost", "/echo"))), "FlagD=1; FlagP=1");
}

// --- Identities: a cookie is its name, domain, host-only flag and path ---

// Who received an answer: a download (fetch_url, on a worker thread as the picture downloads
// are) or a page of the player.
enum class Side { download, player };

struct Answer {
    Side side;
    const char* path; // the answer's path, ending in "answer"
    std::vector<std::string> set_cookies;
};

// What the next download and the next player request for `path` send, as the server sees it,
// in name order.
struct Sent {
    const char* path; // ending in "echo"
    const char* cookies;
};

struct IdentityCase {
    const char* name;
    const char* host; // one name per case, so that no case sees another's cookies
    std::vector<Answer> answers;
    int wait_s = 0;            // then waited for, so that short Max-Ages run out
    std::vector<Answer> later; // answers after the wait
    std::vector<Sent> sent;
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
    *out << c.name;
}

const IdentityCase identity_cases[] = {
    // The channel page sets two cookies of one name; a picture download deletes the narrower.
    {"narrower_path_deleted_by_a_download",
     "paths-a.localhost",
     {{Side::download, "/channel/answer", {"A=keep; Path=/", "A=gone; Path=/s"}},
      {Side::download, "/pic/answer", {"A=; Max-Age=0; Path=/s"}}},
     0,
     {},
     {{"/s/echo", "A=keep"}, {"/echo", "A=keep"}}},
    {"narrower_path_deleted_by_the_player",
     "paths-b.localhost",
     {{Side::download, "/channel/answer", {"A=keep; Path=/", "A=gone; Path=/s"}},
      {Side::player, "/s/answer", {"A=; Max-Age=0; Path=/s"}}},
     0,
     {},
     {{"/s/echo", "A=keep"}, {"/echo", "A=keep"}}},
    {"wider_path_deleted_by_the_player",
     "paths-c.localhost",
     {{Side::player, "/channel/answer", {"A=gone; Path=/", "A=keep; Path=/s"}},
      {Side::download, "/pic/answer", {"A=x"}},
      {Side::player, "/answer", {"A=; Max-Age=0; Path=/"}}},
     0,
     {},
     {{"/s/echo", "A=keep"}, {"/echo", ""}}},
    {"domain_cookie_deleted_beside_a_host_only_one",
     "domain-a.localhost",
     {{Side::download, "/answer", {"D=host", "D=dom; Domain=domain-a.localhost"}},
      {Side::download, "/answer", {"D=; Domain=domain-a.localhost; Max-Age=0"}}},
     0,
     {},
     {{"/echo", "D=host"}}},
    {"host_only_cookie_deleted_beside_a_domain_one",
     "domain-b.localhost",
     {{Side::player, "/answer", {"D=host", "D=dom; Domain=domain-b.localhost"}},
      {Side::download, "/answer", {"D=; Max-Age=0"}}},
     0,
     {},
     {{"/echo", "D=dom"}}},
    // Both take localhost itself for a secure origin, as they do 127.0.0.1.
    {"secure_deleted_beside_plain",
     "localhost",
     {{Side::download, "/answer", {"S=plain; Path=/", "S=sec; Secure; Path=/s"}},
      {Side::download, "/s/answer", {"S=; Secure; Path=/s; Max-Age=0"}}},
     0,
     {},
     {{"/s/echo", "S=plain"}, {"/echo", "S=plain"}}},
    // A site re-sends its session cookie with a new expiry on every answer.
    {"sliding_expiry_from_downloads",
     "slide-a.localhost",
     {{Side::download, "/answer", {"B=same"}},
      {Side::download, "/answer", {"B=same; Max-Age=3600"}},
      {Side::download, "/answer", {"B=same; Max-Age=3600"}}},
     0,
     {},
     {{"/echo", "B=same"}}},
    {"sliding_expiry_from_the_player",
     "slide-b.localhost",
     {{Side::player, "/answer", {"B=same"}},
      {Side::player, "/answer", {"B=same; Max-Age=3600"}},
      {Side::player, "/answer", {"B=same; Max-Age=3600"}}},
     0,
     {},
     {{"/echo", "B=same"}}},
    // Only the expiry tells whether the change crossed: the old one would still be sent.
    {"expiry_shortened_by_a_download",
     "expiry-a.localhost",
     {{Side::player, "/answer", {"E=same; Max-Age=3600"}},
      {Side::download, "/answer", {"E=same; Max-Age=2"}}},
     3,
     {},
     {{"/echo", ""}}},
    {"expiry_shortened_by_the_player",
     "expiry-b.localhost",
     {{Side::download, "/answer", {"E=same"}}, {Side::player, "/answer", {"E=same; Max-Age=2"}}},
     3,
     {},
     {{"/echo", ""}}},
    {"expiry_lengthened_by_a_download",
     "expiry-c.localhost",
     {{Side::player, "/answer", {"E=same; Max-Age=2"}},
      {Side::download, "/answer", {"E=same; Max-Age=3600"}}},
     3,
     {},
     {{"/echo", "E=same"}}},
    {"deleted_then_added_again_with_the_same_value",
     "again-a.localhost",
     {{Side::download, "/answer", {"R=v"}},
      {Side::player, "/answer", {"R=; Max-Age=0"}},
      {Side::download, "/answer", {"R=v"}}},
     0,
     {},
     {{"/echo", "R=v"}}},
    {"deleted_by_a_download_then_added_again_by_the_player",
     "again-b.localhost",
     {{Side::player, "/answer", {"R=v"}},
      {Side::download, "/answer", {"R=; Max-Age=0"}},
      {Side::player, "/answer", {"R=v"}}},
     0,
     {},
     {{"/echo", "R=v"}}},
    // The host-only cookie runs out while a newer domain cookie of its name stays, and later
    // answers set cookies, so that both sides look at their stores again.
    {"natural_expiry_beside_a_newer_copy",
     "natural-a.localhost",
     {{Side::download, "/answer", {"N=old; Max-Age=1"}},
      {Side::player, "/answer", {"N=new; Domain=natural-a.localhost; Max-Age=3600"}}},
     2,
     {{Side::download, "/answer", {"T=1"}}, {Side::player, "/answer", {"U=1"}}},
     {{"/echo", "N=new; T=1; U=1"}}},
    {"natural_expiry",
     "natural-b.localhost",
     {{Side::player, "/answer", {"N=old; Max-Age=1"}}, {Side::download, "/answer", {"K=1"}}},
     2,
     {{Side::download, "/answer", {"T=1"}}, {Side::player, "/answer", {"U=1"}}},
     {{"/echo", "K=1; T=1; U=1"}}},
};

// Whether each line "path: download | player" shows both sides sending the same.
bool sides_agree(const std::string& seen) {
    const QStringList lines = QString::fromStdString(seen).split(QLatin1Char('\n'));
    return std::all_of(lines.begin(), lines.end(), [](const QString& line) {
        const QStringList halves = line.section(QStringLiteral(": "), 1).split(" | ");
        return halves.size() != 2 || halves[0] == halves[1];
    });
}

class CookieIdentity : public CookieSync, public testing::WithParamInterface<IdentityCase> {
protected:
    std::string answer_address(const Answer& answer) const {
        return site_.answer(GetParam().host, answer.path, answer.set_cookies);
    }
    // What the next download and the next player request send to each of the case's paths,
    // as "path: download | player".
    std::string both_send() {
        std::vector<std::string> paths;
        for (const Sent& sent : GetParam().sent) {
            paths.emplace_back(sent.path);
        }
        return CookieSync::both_send(GetParam().host, paths);
    }
    std::string expected() const {
        std::string expected;
        for (const Sent& sent : GetParam().sent) {
            expected += std::string(sent.path) + ": " + sent.cookies + " | " + sent.cookies + "\n";
        }
        return expected;
    }
    // Gives each answer to its side, and waits until both sides send the same again, so that
    // the next answer finds the last one crossed.
    void receive(const std::vector<Answer>& answers) {
        for (const Answer& answer : answers) {
            SCOPED_TRACE(answer_address(answer));
            if (answer.side == Side::download) {
                std::thread([&] { zantiv::fetch_url(answer_address(answer)); }).join();
            } else {
                ASSERT_TRUE(browser_loads_address(answer_address(answer)));
            }
            std::string seen;
            ASSERT_TRUE(zantiv::testing_support::wait_until(
                [&] {
                    seen = both_send();
                    return sides_agree(seen);
                },
                wait_ms, [&] { return seen; }));
        }
    }
};

TEST_P(CookieIdentity, NextDownloadAndNextPlayerRequestSendTheSame) {
    const IdentityCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(receive(c.answers));
    if (c.wait_s > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(c.wait_s);
        ASSERT_TRUE(zantiv::testing_support::wait_until(
            [&] { return std::chrono::steady_clock::now() >= until; }, c.wait_s * 1000 + wait_ms));
        ASSERT_NO_FATAL_FAILURE(receive(c.later));
    }
    std::string seen;
    EXPECT_TRUE(zantiv::testing_support::wait_until(
        [&] {
            seen = both_send();
            return seen == expected();
        },
        wait_ms, [&] { return seen; }));
    // And it stays so.
    EXPECT_EQ(both_send(), expected());
}

INSTANTIATE_TEST_SUITE_P(Cases, CookieIdentity, testing::ValuesIn(identity_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A download has received a cookie and is still reading while the player page deletes the
// cookie; the download ends and queues its change to the GUI thread while the GUI thread is
// still taking the browser's report of the deletion. The deletion is the newer change: the
// queued change is dropped, never put back in the browser while the download side has it
// removed, or the other way round.
TEST_F(CookieSync, DownloadsChangeOvertakenByThePlayersDeletionIsDropped) {
    using zantiv::testing_support::wait_until;
    const std::string host = "overtaken.localhost";
    const auto answer = [&](const std::string& path, const std::string& cookie) {
        return site_.answer(host, path, {cookie});
    };
    zantiv::fetch_url(answer("/answer", "Over=v0"));
    ASSERT_TRUE(wait_until([&] { return browser_sends_to(site_.url(host, "/echo")) == "Over=v0"; },
                           wait_ms));

    std::thread download([&] { zantiv::fetch_url(answer("/slow-answer", "Over=v1")); });
    const bool received = wait_until([] { return store_value("Over") == "v1"; }, wait_ms);
    // Connected after the sync's own connection: runs once the sync has taken the report, and
    // holds the GUI thread until the download has ended and queued its change.
    bool download_ended = false;
    QObject::connect(zantiv::player_profile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved,
                     page_.get(), [&](const QNetworkCookie& cookie) {
                         if (cookie.name() == "Over" && !download_ended) {
                             site_.release_slow();
                             download.join();
                             download_ended = true;
                         }
                     });
    const bool deleted = received && browser_loads_address(answer("/answer", "Over=; Max-Age=0"));
    const bool reported = deleted && wait_until([&] { return download_ended; }, wait_ms);
    if (!download_ended) {
        site_.release_slow();
        download.join();
    }
    ASSERT_TRUE(received);
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(reported);

    std::string seen;
    EXPECT_TRUE(wait_until(
        [&] {
            seen = both_send(host, {"/echo"});
            return seen == "/echo:  | \n";
        },
        wait_ms, [&] { return seen; }));
    EXPECT_EQ(store_value("Over"), "(none)");
    EXPECT_EQ(browser_sends_to(site_.url(host, "/echo")), "");
}

// Seeded random sequences of answers to both sides, downloads running on a worker while the
// player loads its pages, over cookies that share a name but not an identity. Whatever the
// order the threads deliver the changes in, both sides end up sending the same. A seed given in
// ZANTIV_TEST_SEED replays one sequence.
TEST_F(CookieSync, RandomSequencesEndWithBothSidesSendingTheSame) {
    using zantiv::testing_support::wait_until;
    std::vector<unsigned> seeds = {1, 2, 3, 4};
    if (const char* given = std::getenv("ZANTIV_TEST_SEED")) {
        seeds = {static_cast<unsigned>(std::strtoul(given, nullptr, 10))};
    }
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("ZANTIV_TEST_SEED=" + std::to_string(seed));
        const std::string host = "random-" + std::to_string(seed) + ".localhost";
        // Four identities, three of them named X.
        const std::vector<std::string> identities = {
            "X={}; Path=/", "X={}; Path=/s", "X={}; Domain=" + host + "; Path=/", "Y={}; Path=/"};
        const std::vector<std::string> changes = {"v1", "v2", "v1; Max-Age=3600",
                                                  "v1; Max-Age=3601", "; Max-Age=0"};
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        std::thread download;
        std::string steps;
        for (int step = 0; step < 14; ++step) {
            std::string cookie = identities[pick(identities.size())];
            std::string change = changes[pick(changes.size())];
            if (change.starts_with(";")) {
                cookie.insert(cookie.find("{}") + 2, change);
                change.clear();
            }
            cookie.replace(cookie.find("{}"), 2, change);
            const std::string address = site_.answer(host, "/answer", {cookie});
            if (pick(2) == 0) {
                steps += "download " + cookie + "\n";
                if (download.joinable()) {
                    download.join();
                }
                download = std::thread([address] { zantiv::fetch_url(address); });
            } else {
                steps += "player " + cookie + "\n";
                ASSERT_TRUE(browser_loads_address(address)) << steps;
            }
        }
        if (download.joinable()) {
            download.join();
        }
        std::string seen;
        const auto agree = [&] {
            seen = both_send(host, {"/echo", "/s/echo"});
            return sides_agree(seen);
        };
        EXPECT_TRUE(wait_until(agree, wait_ms, [&] { return seen + "after\n" + steps; }));
    }
}

} // namespace
