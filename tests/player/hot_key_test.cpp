// SPDX-License-Identifier: GPL-3.0-or-later
// The Esc hot key with more than one Escape key on the keyboard: every key that produces Escape
// is taken from the other programs, also a key that becomes Escape while the hot key lives, and
// a key that stops being Escape is given back.
#include "platform/hot_key.hpp"
#include "tests/support/window_search.hpp"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int wait_ms = 10'000;
constexpr xcb_keysym_t escape = 0xff1b;

// The test's own X connection: it changes the keyboard mapping (as xmodmap would) and asks
// whether a key is grabbed by trying to grab it itself.
class Keyboard {
public:
    Keyboard() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(c_.get());
        root_ = xcb_setup_roots_iterator(setup).data->root;
        min_ = setup->min_keycode;
        count_ = setup->max_keycode - setup->min_keycode + 1;
    }
    ~Keyboard() {
        // The keys this test turned into something go back to producing nothing.
        const std::vector<xcb_keycode_t> changed = std::move(changed_);
        for (const xcb_keycode_t k : changed) {
            set_keysym(k, 0);
        }
    }

    // A key that produces nothing, to turn into a second Escape key.
    xcb_keycode_t unused_key() {
        const auto map = mapping();
        for (int k = count_ - 1; k >= 0; --k) {
            bool empty = true;
            for (int col = 0; col < per_; ++col) {
                empty = empty && keysyms(map.get())[k * per_ + col] == 0;
            }
            if (empty) {
                return static_cast<xcb_keycode_t>(min_ + k);
            }
        }
        return 0;
    }

    void set_keysym(xcb_keycode_t key, xcb_keysym_t sym) {
        mapping(); // learns keysyms per keycode
        std::vector<xcb_keysym_t> syms(static_cast<std::size_t>(per_), 0);
        syms[0] = sym;
        xcb_change_keyboard_mapping(c_.get(), 1, key, static_cast<std::uint8_t>(per_), syms.data());
        std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
        changed_.push_back(key);
    }

    // True when another client holds a grab of `key` without modifiers.
    bool grabbed_elsewhere(xcb_keycode_t key) {
        const std::unique_ptr<xcb_generic_error_t, Free> error(xcb_request_check(
            c_.get(), xcb_grab_key_checked(c_.get(), 1, root_, 0, key, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC)));
        if (error) {
            return true;
        }
        xcb_ungrab_key(c_.get(), key, root_, 0);
        xcb_flush(c_.get());
        return false;
    }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, Free> mapping() {
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, Free> map(xcb_get_keyboard_mapping_reply(
            c_.get(), xcb_get_keyboard_mapping(c_.get(), min_, static_cast<std::uint8_t>(count_)),
            nullptr));
        per_ = map ? map->keysyms_per_keycode : 0;
        return map;
    }
    static const xcb_keysym_t* keysyms(const xcb_get_keyboard_mapping_reply_t* map) {
        return xcb_get_keyboard_mapping_keysyms(map);
    }

    std::unique_ptr<xcb_connection_t, Disconnect> c_;
    xcb_window_t root_ = 0;
    xcb_keycode_t min_ = 0;
    int count_ = 0;
    int per_ = 0;
    std::vector<xcb_keycode_t> changed_;
};

// Another X client with the keyboard focus, reporting the keys it receives.
class OtherClient {
public:
    OtherClient() {
        process_.start("stdbuf",
                       {"-oL", "xev", "-name", "zantiv-hot-key-other", "-event", "keyboard"});
        process_.waitForStarted();
        const QString id =
            zantiv::testing_support::search_window({"--name", "zantiv-hot-key-other"}, wait_ms);
        QProcess::execute("xdotool", {"windowactivate", "--sync", id});
    }
    ~OtherClient() {
        process_.kill();
        process_.waitForFinished();
    }
    // Presses `key` (a keycode), then x: once the x has arrived, so would have the key.
    QString receives(xcb_keycode_t key) {
        QProcess::execute("xdotool", {"key", QString::number(key), "x"});
        static_cast<void>(QTest::qWaitFor(
            [&] {
                output_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
                return output_.contains("(keysym 0x78, x)");
            },
            wait_ms));
        const QString seen = output_;
        output_.clear();
        return seen;
    }

private:
    QProcess process_;
    QString output_;
};

TEST(HotKey, TakesEveryEscapeKeyAlsoOnesMappedWhileItLives) {
    Keyboard keyboard;
    const xcb_keycode_t before = keyboard.unused_key();
    ASSERT_NE(before, 0) << "no free keycode to map";
    keyboard.set_keysym(before, escape);
    const xcb_keycode_t later = keyboard.unused_key();
    ASSERT_NE(later, 0);

    int presses = 0;
    {
        const zantiv::HotKey key;
        QObject::connect(&key, &zantiv::HotKey::pressed, [&] { ++presses; });
        ASSERT_GT(key.id(), 0);
        OtherClient other;

        // A second Escape key that existed when the key was taken.
        EXPECT_TRUE(keyboard.grabbed_elsewhere(before));
        EXPECT_FALSE(other.receives(before).contains("Escape"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, wait_ms)) << presses;

        // One that becomes Escape while the key lives.
        keyboard.set_keysym(later, escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return keyboard.grabbed_elsewhere(later); }, wait_ms));
        EXPECT_FALSE(other.receives(later).contains("Escape"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, wait_ms)) << presses;

        // One that stops being Escape is given back.
        keyboard.set_keysym(before, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !keyboard.grabbed_elsewhere(before); }, wait_ms));
        EXPECT_TRUE(keyboard.grabbed_elsewhere(later));
    }
    // The hot key is gone: nothing is held any more.
    EXPECT_FALSE(keyboard.grabbed_elsewhere(later));
    OtherClient other;
    EXPECT_TRUE(other.receives(later).contains("Escape"));
    EXPECT_EQ(presses, 2);
}

} // namespace
