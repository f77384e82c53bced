// SPDX-License-Identifier: GPL-3.0-or-later
// The player window's caption as the window manager sees it: exactly the stream's title, also
// when the title is empty or holds Qt's "[*]" placeholder, and empty before the first title.
#include "platform/caption.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/window_name.hpp"

#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

using zantiv::testing_support::PlayerAccess;

constexpr int wait_ms = 20'000;

class PlayerCaption : public testing::Test {
protected:
    void TearDown() override {
        if (zantiv::PlayerWindow* w = PlayerAccess::window(player)) {
            w->close();
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return PlayerAccess::window(player) == nullptr; }, wait_ms));
    }
    // The window manager's name for `w` once it is `expected` (or what it was at the deadline).
    static zantiv::testing_support::WindowName name_when(const zantiv::PlayerWindow* w,
                                                         const std::string& expected) {
        zantiv::testing_support::WindowName name;
        // Either way the caller compares what was seen.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                name = zantiv::testing_support::window_name(w->winId());
                return name.net_wm_name == expected && name.wm_name == expected;
            },
            2000));
        return name;
    }
    // The play action's owner: holds the one player window.
    zantiv::Player player;
};

TEST_F(PlayerCaption, IsEmptyAtOpeningAndThenExactlyTheTitle) {
    zantiv::PlayerWindow* w = player.open_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, wait_ms));
    const auto fresh = name_when(w, "");
    EXPECT_EQ(fresh.net_wm_name, "");
    EXPECT_EQ(fresh.wm_name, "");

    struct Case {
        const char* name;
        std::string title; // GB18030, as the directory gives it
        std::string net_wm_name;
        std::string wm_name; // Latin-1 when it fits, else UTF-8
    };
    const Case cases[] = {
        {"plain", "abc", "abc", "abc"},
        {"placeholder", "a[*]b", "a[*]b", "a[*]b"},
        {"placeholders in a row", "[*][*][*]", "[*][*][*]", "[*][*][*]"},
        {"Chinese and a placeholder", "\xD6\xB1\xB2\xA5 [*]", "直播 [*]", "直播 [*]"},
        {"Latin-1", "caf\xA8\xA6", "caf\xC3\xA9", "caf\xE9"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel page cannot be fetched (nothing listens on port 1): the window opens anyway.
        const zantiv::StreamEntry entry{c.title, "",
                                        "http://127.0.0.1:1/c?&channel=1&subChannel=2&", ""};
        player.open_player(entry, "127.0.0.1:1");
        ASSERT_EQ(PlayerAccess::window(player), w);
        EXPECT_EQ(w->windowTitle().toStdString(), c.net_wm_name);
        const auto name = name_when(w, c.net_wm_name);
        EXPECT_EQ(name.net_wm_name, c.net_wm_name);
        EXPECT_EQ(name.wm_name, c.wm_name);
    }

    // Full screen changes the window's flags underneath Qt: the caption stays as it was.
    zantiv::set_caption(*w, QStringLiteral("x[*]"));
    w->ask_window_manager_to_maximize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->border() == zantiv::Border::none; }, wait_ms));
    const auto full_screen = name_when(w, "x[*]");
    EXPECT_EQ(full_screen.net_wm_name, "x[*]");
    EXPECT_EQ(full_screen.wm_name, "x[*]");
}

} // namespace
