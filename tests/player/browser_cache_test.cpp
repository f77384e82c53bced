// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser's "offline" setting comes to here: navigations are served from the in-memory
// cache where the site's answer allows it, and otherwise reach the site, every time.
#include "player/browser.hpp"
#include "player/player.hpp"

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

const bool platform_prepared = (zantiv::prepare_player_platform(), true);
constexpr int wait_ms = 20'000;

TEST(BrowserCache, ServesWhatTheSiteAllowsToBeCachedAndAsksForTheRest) {
    ASSERT_TRUE(platform_prepared);
    httplib::Server server;
    std::atomic<int> cacheable_hits{0};
    std::atomic<int> uncacheable_hits{0};
    server.Get("/cacheable", [&](const httplib::Request&, httplib::Response& res) {
        ++cacheable_hits;
        res.set_header("Cache-Control", "max-age=600");
        res.set_content("<html><title>c</title></html>", "text/html");
    });
    server.Get("/uncacheable", [&](const httplib::Request&, httplib::Response& res) {
        ++uncacheable_hits;
        res.set_header("Cache-Control", "no-store");
        res.set_content("<html><title>u</title></html>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    QWebEnginePage page(zantiv::player_profile());
    EXPECT_EQ(zantiv::player_profile()->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
    const auto load = [&](const char* path) {
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
        return finished.wait(wait_ms) && finished.first().first().toBool();
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(load("/cacheable"));
        ASSERT_TRUE(load("/uncacheable"));
    }
    EXPECT_EQ(cacheable_hits, 1);
    EXPECT_EQ(uncacheable_hits, 2);

    server.stop();
    thread.join();
}

} // namespace
