// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform_choice.hpp"

#include "platform/display_check.hpp"
#include "platform/environment.hpp"

#include <cstdlib>

namespace zantiv {

namespace {
const char* const no_x_display = "zantiv: cannot open a window: no display could be reached "
                                 "(is DISPLAY set and the X server running?)";
const char* const wayland_only =
    "zantiv: cannot open a window: only a Wayland display was found. Zantiv needs an X11 "
    "display; under Wayland, enable XWayland (DISPLAY must name it).";

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}
} // namespace

PlatformChoice choose_platform(const DisplayFacts& facts) {
    if (!facts.qt_platform.empty()) {
        // The user chose; only for X11 can we tell beforehand that Qt would abort.
        if (starts_with(facts.qt_platform, "xcb") && !facts.x11_reachable) {
            return {{}, no_x_display};
        }
        return {};
    }
    // Qt would pick Wayland in a Wayland session, where the frame and Esc layers do nothing.
    if (facts.x11_reachable) {
        return {"xcb", std::nullopt};
    }
    if (facts.wayland_set) {
        return {{}, wayland_only};
    }
    return {{}, no_x_display};
}

std::optional<std::string> settle_platform() {
    DisplayFacts facts;
    if (const char* p = std::getenv("QT_QPA_PLATFORM")) {
        facts.qt_platform = p;
    }
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    facts.wayland_set = wayland != nullptr && *wayland != '\0';
    // Asking the X server costs a connection; only when the answer matters.
    const bool other_platform =
        !facts.qt_platform.empty() && !starts_with(facts.qt_platform, "xcb");
    facts.x11_reachable = !other_platform && x11_display_reachable();
    const PlatformChoice choice = choose_platform(facts);
    if (!choice.set_platform.empty()) {
        set_own_variable("QT_QPA_PLATFORM", QByteArray::fromStdString(choice.set_platform));
    }
    return choice.refusal;
}

} // namespace zantiv
