// SPDX-License-Identifier: GPL-3.0-or-later
// The play action against a channel page that does not answer: it asks on the GUI thread, so
// the wait is bounded and the pointer shows that the program is busy meanwhile.

#include "player/browser.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/local_server.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/wait.hpp"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using zantiv::testing_support::PlayerAccess;

using zantiv::testing_support::LocalServer;
using zantiv::testing_support::wait_until;

TEST(PlayAction, AChannelPageThatNeverAnswersHoldsThePlayerBackTenSecondsAtMost) {
    std::atomic<bool> busy_cursor_seen{false};
    std::atomic<bool> stop{false};
    const LocalServer site([&](httplib::Server& server) {
        server.Get("/channel", [&](const httplib::Request&, httplib::Response& res) {
            // The GUI thread is blocked in the request right now, so reading its cursor here
            // races with nothing.
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busy_cursor_seen = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
            for (int i = 0; i < 300 && !stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            res.set_content("late", "text/html");
        });
        server.Get(R"(/s/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<title>player</title>", "text/html");
        });
    });
    const zantiv::StreamEntry entry{"slow channel", "",
                                    site.url("/channel?&channel=1&subChannel=2&"), ""};

    QElapsedTimer clock;
    clock.start();
    zantiv::Player room;
    zantiv::PlayerWindow* player = room.open_player(entry, site.host());
    const qint64 waited_ms = clock.elapsed();
    stop = true;

    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(busy_cursor_seen);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Without the bound the request would run into fetch_url's own 120 s limit.
    EXPECT_GE(waited_ms, 9000);
    EXPECT_LT(waited_ms, 14000);
    EXPECT_TRUE(wait_until(
        [&] { return player->browser()->url().path() == QLatin1String("/s/1/2/jsscene.swf"); },
        10000, [&] { return player->browser()->url().toString().toStdString(); }));
    player->close();
    EXPECT_TRUE(wait_until([&] { return PlayerAccess::window(room) == nullptr; }));
}

} // namespace
