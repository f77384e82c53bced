// SPDX-License-Identifier: GPL-3.0-or-later
// Which platform the program starts on: X11 (also XWayland) when an X display answers, the
// user's own choice kept, and a plain refusal naming XWayland when only Wayland is there.
#include "app/platform_choice.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace {

TEST(PlatformChoice, PrefersX11AndKeepsTheUsersChoice) {
    struct Case {
        const char* name;
        zantiv::DisplayFacts facts;
        std::string set_platform;
        const char* refusal_mentions; // nullptr: no refusal
    };
    const Case cases[] = {
        {"X11 session", {"", true, false}, "xcb", nullptr},
        {"Wayland session with XWayland", {"", true, true}, "xcb", nullptr},
        {"Wayland only", {"", false, true}, "", "XWayland"},
        {"nothing", {"", false, false}, "", "DISPLAY"},
        {"user chose X11, reachable", {"xcb", true, true}, "", nullptr},
        {"user chose X11, unreachable", {"xcb", false, true}, "", "DISPLAY"},
        {"user chose Wayland", {"wayland", true, true}, "", nullptr},
        {"user chose offscreen", {"offscreen", false, false}, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const zantiv::PlatformChoice choice = zantiv::choose_platform(c.facts);
        EXPECT_EQ(choice.set_platform, c.set_platform);
        ASSERT_EQ(choice.refusal.has_value(), c.refusal_mentions != nullptr);
        if (c.refusal_mentions) {
            EXPECT_NE(choice.refusal->find(c.refusal_mentions), std::string::npos)
                << *choice.refusal;
        }
    }
}

TEST(PlatformChoice, TheProgramWithOnlyWaylandEndsWithTheNoDisplayExit) {
    const std::string command = std::string("env -i PATH=/usr/bin:/bin HOME=/tmp "
                                            "WAYLAND_DISPLAY=wayland-zantiv-test ") +
                                ZANTIV_BINARY + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buffer[512];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) {
        text.append(buffer, n);
    }
    const int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << text;
    EXPECT_EQ(WEXITSTATUS(status), 255) << text; // -1
    EXPECT_NE(text.find("XWayland"), std::string::npos) << text;
}

} // namespace
