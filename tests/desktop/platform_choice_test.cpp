// SPDX-License-Identifier: GPL-3.0-or-later
// Which platform the program starts on: X11 (also XWayland) when an X display answers, the
// user's own choice kept, and a plain refusal naming XWayland when only Wayland is there.
#include "app/platform_choice.hpp"
#include "tests/support/program_driver.hpp"

#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <string>

namespace {

using zantiv::testing_support::built_program;
using zantiv::testing_support::Program;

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

// The program itself, where no window can be opened: it says why and ends with -1, before Qt
// would abort.
TEST(PlatformChoice, TheProgramWithoutAnXDisplayEndsWithTheNoDisplayExit) {
    struct Case {
        const char* name;
        const char* wayland_display; // nullptr: unset
        const char* says;
    };
    const Case cases[] = {
        {"no display at all", nullptr, "display"},
        {"only Wayland", "wayland-zantiv-test", "XWayland"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing of the test's own environment (its QT_QPA_PLATFORM, DISPLAY) goes along.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
        if (c.wayland_display != nullptr) {
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"),
                               QString::fromLatin1(c.wayland_display));
        }
        Program program({built_program()}, environment);
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(program.wait_for_end()) << program.errors();
        ASSERT_TRUE(program.ended_normally()) << program.errors();
        EXPECT_EQ(program.exit_code(), 255) << program.errors(); // -1
        EXPECT_NE(program.errors().find(c.says), std::string::npos) << program.errors();
    }
}

} // namespace
