// SPDX-License-Identifier: GPL-3.0-or-later
// Soak: thousands of refreshes and a hundred players in one process against the demo site.
// Resident memory must level off, no thread and no X11 key grab may be left behind, and every
// refresh that ends shows the entry at current_index.
//
// The long variant runs by hand:
//   soak_test --gtest_also_run_disabled_tests --gtest_filter='*Long*'

#include "app/main_window.hpp"
#include "app/refresh.hpp"
#include "app/workers.hpp"
#include "player/browser.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/program.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/wait.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace zantiv;

namespace {

// The player window that the play button opened (the program keeps it inside the player room).
PlayerWindow* shown_player_window() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<PlayerWindow*>(top);
        if (window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

constexpr int wait_ms = 20'000;

bool wait_until(const std::function<bool()>& done, int timeout_ms = wait_ms) {
    return static_cast<bool>(testing_support::wait_until(done, timeout_ms));
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

int thread_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// Whether another X client can take Esc, with any modifiers, right now. A grab with "any
// modifier" fails with BadAccess if any client holds Esc with any combination of them.
bool another_client_can_grab_escape() {
    const std::unique_ptr<xcb_connection_t, XcbDisconnect> c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get()) != 0) {
        ADD_FAILURE() << "no X connection";
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeReply> map(
        xcb_get_keyboard_mapping_reply(c.get(),
                                       xcb_get_keyboard_mapping(c.get(),
                                                                static_cast<xcb_keycode_t>(first),
                                                                static_cast<std::uint8_t>(count)),
                                       nullptr));
    if (!map) {
        ADD_FAILURE() << "no keyboard mapping";
        return false;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    xcb_keycode_t escape = 0;
    for (int k = 0; k < count && escape == 0; ++k) {
        for (int s = 0; s < per; ++s) {
            if (syms[k * per + s] == 0xff1b) { // XK_Escape
                escape = static_cast<xcb_keycode_t>(first + k);
            }
        }
    }
    if (escape == 0) {
        ADD_FAILURE() << "no keycode for Escape";
        return false;
    }
    const std::unique_ptr<xcb_generic_error_t, FreeReply> error(
        xcb_request_check(c.get(), xcb_grab_key_checked(c.get(), 0, root, XCB_MOD_MASK_ANY, escape,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    if (error) {
        return false;
    }
    xcb_ungrab_key(c.get(), escape, root, XCB_MOD_MASK_ANY);
    xcb_flush(c.get());
    return true;
}

struct SoakFigures {
    long warm_kib = 0;
    long end_kib = 0;
    int warm_threads = 0;
    int end_threads = 0;
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site_.start());
        program_ = std::make_unique<testing_support::TestProgram>(site_.host());
        window_ = program_->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
        count_ = static_cast<int>(site_.items().size());
        ASSERT_GT(count_, 2);
        ASSERT_TRUE(wait_until([&] { return refresh_ended(); }));
        ASSERT_EQ(program_->state().stream_list.count(), count_);
    }

    void TearDown() override { program_.reset(); }

    bool refresh_ended() const {
        return running_workers() == 0 && !window_->loading_label()->isVisible();
    }

    // One press of an arrow button, back and forth between the ends of the list, then the
    // entry that must be on show once the refresh has ended.
    void page_once() {
        const std::atomic<int>& current_index = program_->state().current_index;
        const int index = current_index.load();
        if (index == count_) {
            forward_ = false;
        } else if (index == 1) {
            forward_ = true;
        }
        QPushButton* button = forward_ ? window_->next_button() : window_->previous_button();
        ASSERT_TRUE(button->isEnabled()) << "at " << index;
        button->click();
        ASSERT_EQ(current_index.load(), forward_ ? index + 1 : index - 1);
        ASSERT_TRUE(wait_until([&] { return refresh_ended(); })) << "at " << index;

        const int shown = current_index.load();
        const auto entry = program_->state().stream_list.at(shown);
        ASSERT_TRUE(entry.has_value());
        ASSERT_EQ(window_->counter_label()->text(), QStringLiteral("%1/%2").arg(shown).arg(count_));
        ASSERT_EQ(window_->windowTitle(), main_caption_for(entry->title));
    }

    // Play, as the play button does it, wait for the player page, and close the window.
    void play_once(bool check_grab) {
        ASSERT_TRUE(window_->play_button()->isEnabled());
        window_->play_button()->click();
        const QPointer<PlayerWindow> player = shown_player_window();
        ASSERT_FALSE(player.isNull());
        // The page has given its title and been reloaded once, as every player page is.
        const QString title =
            QString::fromStdString(site_.items().at(program_->state().current_index - 1).title);
        ASSERT_TRUE(wait_until([&] {
            return player->browser()->tag() == QStringLiteral("1") &&
                   player->browser()->title() == title;
        })) << player->browser()->title().toStdString();
        if (check_grab) {
            // The check below would pass vacuously if it could not see the player's grab.
            EXPECT_GT(player->hot_key_id(), 0);
            EXPECT_FALSE(another_client_can_grab_escape());
        }
        player->close();
        ASSERT_TRUE(wait_until([&] { return player.isNull(); }));
        ASSERT_TRUE(window_->next_button()->isEnabled());
    }

    void soak(int refreshes, int players) {
        const int warm_refreshes = refreshes / 10;
        const int refreshes_per_player = refreshes / players;
        SoakFigures figures;
        for (int n = 1; n <= refreshes; ++n) {
            ASSERT_NO_FATAL_FAILURE(page_once()) << "refresh " << n;
            if (n % refreshes_per_player == 0) {
                ASSERT_NO_FATAL_FAILURE(play_once(n == refreshes_per_player)) << "refresh " << n;
            }
            if (n == warm_refreshes) {
                figures.warm_kib = resident_kib();
                figures.warm_threads = thread_count();
            }
            if (n % warm_refreshes == 0) {
                // The curve, to see whether it levels off.
                std::printf("soak: after %d refreshes VmRSS %.1f MiB, %d threads\n", n,
                            resident_kib() / 1024.0, thread_count());
            }
        }
        figures.end_kib = resident_kib();

        // Threads that end take a moment to leave /proc; pooled ones (Qt's and the
        // browser's) may stay, so the end is compared with the warm count, with room for pools
        // that grew a little. A leak per refresh or per player would be hundreds.
        [[maybe_unused]] const bool settled =
            wait_until([&] { return thread_count() <= figures.warm_threads + 8; });
        figures.end_threads = thread_count();
        EXPECT_LE(figures.end_threads, figures.warm_threads + 8);

        EXPECT_TRUE(another_client_can_grab_escape()) << "Esc is still grabbed";

        const double per_thousand_mib = static_cast<double>(figures.end_kib - figures.warm_kib) /
                                        1024.0 / ((refreshes - warm_refreshes) / 1000.0);
        std::printf("soak: %d refreshes, %d players; VmRSS %.1f MiB after warm-up, %.1f MiB at "
                    "the end: %+.2f MiB per thousand refreshes; threads %d -> %d\n",
                    refreshes, players, figures.warm_kib / 1024.0, figures.end_kib / 1024.0,
                    per_thousand_mib, figures.warm_threads, figures.end_threads);
        RecordProperty("rss_growth_MiB_per_thousand_refreshes", std::to_string(per_thousand_mib));
        EXPECT_LT(per_thousand_mib, 50.0);
    }

    demo::DemoSite site_;
    std::unique_ptr<testing_support::TestProgram> program_;
    QPointer<MainWindow> window_;
    int count_ = 0;
    bool forward_ = true;
};

TEST_F(Soak, PagingAndPlayingLevelOffAndLeaveNothingBehind) {
    soak(2000, 100);
}

TEST_F(Soak, DISABLED_LongPagingAndPlaying) {
    soak(10000, 200);
}

} // namespace
