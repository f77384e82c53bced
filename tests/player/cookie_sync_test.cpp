// SPDX-License-Identifier: GPL-3.0-or-later
// One cookie store for fetch_url and the browser, deletions included: a cookie that the site
// deletes on one side is no longer sent by the other, and does not come back.
#include "directory/cookie_store.hpp"
#include "directory/fetch.hpp"
#include "player/browser.hpp"
#include "player/player.hpp"
#include "tests/support/local_server.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int wait_ms = 20'000;

// /set?n=NAME&v=VALUE sets a cookie, /delete?n=NAME deletes it, /echo answers with the Cookie
// header it was sent.
class CookieSite {
public:
    std::string url(const std::string& path) const { return server_.url(path); }

private:
    zantiv::testing_support::LocalServer server_{[](httplib::Server& server) {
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
        if (!browser_loads("/echo"))
            return "(no answer)";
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

} // namespace
