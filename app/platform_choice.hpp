// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which GUI platform the program runs on, decided before Qt starts. The frame and Esc layers
// speak X11: under a Wayland session the program must run on XWayland, or not at all.

#include <optional>
#include <string>

namespace zantiv {

struct DisplayFacts {
    std::string qt_platform; // QT_QPA_PLATFORM, empty when not set
    bool x11_reachable = false;
    bool wayland_set = false; // WAYLAND_DISPLAY names a compositor
};

struct PlatformChoice {
    // QT_QPA_PLATFORM to set; empty: leave the environment as it is.
    std::string set_platform;
    // When set: no window can be opened; print this and end with -1.
    std::optional<std::string> refusal;
};

// Pure: the user's own QT_QPA_PLATFORM is kept; otherwise an X display is preferred.
PlatformChoice choose_platform(const DisplayFacts& facts);

// Reads the environment, asks the X server, applies the choice. The refusal, if any.
std::optional<std::string> settle_platform();

} // namespace zantiv
