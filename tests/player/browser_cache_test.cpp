// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser's "offline" setting comes to here: navigations are served from the in-memory
// cache where the site's answer allows it, and otherwise reach the site, every time.
#include "player/browser.hpp"
#include "player/player.hpp"
#include "tests/support/local_server.hpp"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Upper bound in milliseconds for each wait on a page load, here 20 seconds.
constexpr int wait_ms = 20'000;

// Each path is loaded twice. The max-age=600 answer lets the second load come from the memory
// cache, so that route's counter stays at 1. The no-store answer reaches the server both times,
// giving 2.
TEST(BrowserCache, ServesWhatTheSiteAllowsToBeCachedAndAsksForTheRest) {
    // Atomic because the route handlers run on the server's threads while the test thread reads
    // the counts.
    std::atomic<int> cacheable_hits{0};
    std::atomic<int> uncacheable_hits{0};
    const zantiv::testing_support::LocalServer server([&](httplib::Server& routes) {
        routes.Get("/cacheable", [&](const httplib::Request&, httplib::Response& res) {
            ++cacheable_hits;
            res.set_header("Cache-Control", "max-age=600");
            res.set_content("<html><title>c</title></html>", "text/html");
        });
        routes.Get("/uncacheable", [&](const httplib::Request&, httplib::Response& res) {
            ++uncacheable_hits;
            res.set_header("Cache-Control", "no-store");
            res.set_content("<html><title>u</title></html>", "text/html");
        });
    });

    QWebEnginePage page(zantiv::player_profile());
    // A non-fatal check, so the hit counts below are still compared when the cache type differs.
    EXPECT_EQ(zantiv::player_profile()->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
    const auto load = [&](const char* path) {
        // The spy exists before load() is called, so a loadFinished emitted during the load is
        // caught.
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(QString::fromStdString(server.url(path))));
        // Fails on timeout, or when the first loadFinished carries ok == false.
        return finished.wait(wait_ms) && finished.first().first().toBool();
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(load("/cacheable"));
        ASSERT_TRUE(load("/uncacheable"));
    }
    // Round 2 of /cacheable was answered without reaching the server.
    EXPECT_EQ(cacheable_hits, 1);
    EXPECT_EQ(uncacheable_hits, 2);
}

} // namespace
