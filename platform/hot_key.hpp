// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A system-wide hot key: Esc without modifier keys, taken from every program on the desktop for
// as long as the object lives.

#include <functional>
#include <memory>

namespace zantiv {

class HotKey {
public:
    // Grabs the key; `on_press` runs on the GUI thread at each press. On a platform without
    // X11, or when another client holds the key already, nothing is grabbed and id() is 0.
    explicit HotKey(std::function<void()> on_press);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    // Positive while registered; 0 when the registration failed.
    int id() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zantiv
