// SPDX-License-Identifier: GPL-3.0-or-later
// The Esc hot key on X11: a passive grab on the root window of every key that produces Escape
// (a second Escape key, such as Caps Lock remapped, must not leak Esc to the focused program),
// once for each combination of the lock modifiers (the grab matches the modifier state exactly,
// and NumLock or CapsLock being on must not disable the key), reported through a native event
// filter. When the keyboard mapping changes while the key lives, the grabs follow it.
#include "platform/hot_key.hpp"

#include "common/log.hpp"
#include "platform/xcb.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace zantiv {
namespace {

using namespace xcb;

constexpr xcb_keysym_t keysym_escape = 0xff1b;
constexpr xcb_keysym_t keysym_num_lock = 0xff7f;
constexpr std::uint16_t held_modifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL |
                                         XCB_MOD_MASK_1 /* Alt */ | XCB_MOD_MASK_4 /* Super */;
constexpr int bad_access = 10;

// Every keycode that produces `keysym` in any column of the keyboard mapping.
std::vector<xcb_keycode_t> keycodes_for(xcb_connection_t* c, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const Reply<xcb_get_keyboard_mapping_reply_t> map{xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr)};
    std::vector<xcb_keycode_t> result;
    if (!map || map->keysyms_per_keycode == 0) {
        return result;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k) {
        for (int col = 0; col < per; ++col) {
            if (syms[k * per + col] == keysym) {
                result.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + k));
                break;
            }
        }
    }
    return result;
}

// NumLock's modifier bit, which differs between keyboard set-ups (usually Mod2).
std::uint16_t num_lock_mask(xcb_connection_t* c) {
    const auto num_lock = keycodes_for(c, keysym_num_lock);
    const Reply<xcb_get_modifier_mapping_reply_t> mods{
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr)};
    if (!mods || num_lock.empty()) {
        return 0;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
    const int per = mods->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod) {
        for (int i = 0; i < per; ++i) {
            for (const xcb_keycode_t k : num_lock) {
                if (codes[mod * per + i] == k && k != 0) {
                    return static_cast<std::uint16_t>(1u << mod);
                }
            }
        }
    }
    return 0;
}

int next_id = 0; // GUI thread only

} // namespace

struct HotKey::Impl final : QAbstractNativeEventFilter {
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
    };
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::vector<xcb_keycode_t> keycodes; // every key that produces Escape, all grabbed
    std::vector<Grab> grabbed;
    HotKey* owner = nullptr;
    int id = 0;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const auto kind = event->response_type & 0x7f;
        if (kind == XCB_MAPPING_NOTIFY) {
            // A key may have become Escape or stopped being it, or NumLock moved: grab anew.
            // Qt needs the event as well, for its own keymap.
            if (static_cast<const xcb_mapping_notify_event_t*>(message)->request !=
                XCB_MAPPING_POINTER) {
                regrab();
            }
            return false;
        }
        if (kind != XCB_KEY_PRESS) {
            return false;
        }
        const auto* press = static_cast<const xcb_key_press_event_t*>(message);
        if (press->event != root ||
            std::find(keycodes.begin(), keycodes.end(), press->detail) == keycodes.end()) {
            return false;
        }
        if (press->state & held_modifiers) {
            return true; // our grab, but not our key combination
        }
        // A receiver's exception must not unwind into Qt's event dispatch.
        try {
            emit owner->pressed();
        } catch (const std::exception& e) {
            qCWarning(log::platform) << "hot key handler failed:" << e.what();
        } catch (...) {
            qCWarning(log::platform) << "hot key handler failed";
        }
        return true;
    }

    // Grabs every Escape key in every lock-modifier combination. A key that another client
    // holds in any combination is left out whole. False when some key was left out.
    bool grab_all() {
        keycodes.clear();
        const std::uint16_t num = num_lock_mask(conn);
        std::vector<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
        if (num != 0) {
            variants.push_back(num);
            variants.push_back(static_cast<std::uint16_t>(num | XCB_MOD_MASK_LOCK));
        }
        bool all = true;
        for (const xcb_keycode_t keycode : keycodes_for(conn, keysym_escape)) {
            std::vector<Grab> taken;
            bool held_elsewhere = false;
            for (const std::uint16_t mods : variants) {
                const Reply<xcb_generic_error_t> error{xcb_request_check(
                    conn, xcb_grab_key_checked(conn, 0, root, mods, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC))};
                if (error) {
                    qCInfo(log::platform)
                        << "Esc key" << keycode << "is taken by another client, X error"
                        << error->error_code << (error->error_code == bad_access);
                    held_elsewhere = true;
                    break;
                }
                taken.push_back({keycode, mods});
            }
            if (held_elsewhere) {
                // A half-taken key would be worse than none.
                for (const Grab& g : taken) {
                    xcb_ungrab_key(conn, g.keycode, root, g.modifiers);
                }
                all = false;
                continue;
            }
            keycodes.push_back(keycode);
            grabbed.insert(grabbed.end(), taken.begin(), taken.end());
        }
        xcb_flush(conn);
        return all && !keycodes.empty();
    }

    void ungrab_all() {
        for (const Grab& g : grabbed) {
            xcb_ungrab_key(conn, g.keycode, root, g.modifiers);
        }
        grabbed.clear();
        keycodes.clear();
        xcb_flush(conn);
    }

    void regrab() {
        ungrab_all();
        grab_all();
    }
};

HotKey::HotKey(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    xcb_connection_t* c = connection();
    if (!c) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) {
        return;
    }
    impl_->conn = c;
    impl_->root = screen->root;
    // Someone else holds an Escape key (or there is none): the registration fails as a whole.
    if (!impl_->grab_all()) {
        impl_->ungrab_all();
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(impl_.get());
    impl_->id = ++next_id;
}

HotKey::~HotKey() {
    if (impl_->id == 0) {
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(impl_.get());
    }
    impl_->ungrab_all();
}

int HotKey::id() const {
    return impl_->id;
}

} // namespace zantiv
