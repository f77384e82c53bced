// SPDX-License-Identifier: GPL-3.0-or-later
// One cookie store for fetch_url and the browser, deletions included: a cookie that the site
// deletes on one side is no longer sent by the other, and does not come back.
#include "directory/cookie_store.hpp"
#include "directory/fetch.hpp"
#include "player/browser.hpp"
#include "player/player.hpp"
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int wait_ms = 20'000;

// /set?n=NAME&v=VALUE sets a cookie, /delete?n=NAME deletes it, /echo answers with the Cookie
// header it was sent. /slow sets inflight=1 with its head and holds the rest of its body back
// until release_slow().
class CookieSite {
public:
    std::string url(const std::string& path) const { return server_.url(path); }
    void release_slow() { released_ = true; }

private:
    std::atomic<bool> released_{false};
    zantiv::testing_support::LocalServer server_{[this](httplib::Server& server) {
        server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "inflight=1; Path=/");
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
        server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
    }};
};

class CookieSync : public testing::Test {
protected:
    void SetUp() override {
        zantiv::CookieStore::instance().clear();
        page_ = std::make_unique<QWebEnginePage>(zantiv::player_profile());
    }
    // Loads `path` in a page of the player's profile; true once it has loaded.
    bool browser_loads(const std::string& path) {
        QSignalSpy finished(page_.get(), &QWebEnginePage::loadFinished);
        page_->load(QUrl(QString::fromStdString(site_.url(path))));
        return finished.wait(wait_ms) && finished.first().first().toBool();
    }
    // The Cookie header of the browser's next request.
    std::string browser_sends() {
        if (!browser_loads("/echo")) {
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

} // namespace
