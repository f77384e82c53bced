// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for tests that need Qt: one QApplication for the whole executable.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        // Listing needs no display: ctest lists the cases while building.
        return RUN_ALL_TESTS();
    }
    if (geteuid() == 0) {
        // Chromium refuses to start its sandbox as root.
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    // As the program does: without a session bus of the test's own, no D-Bus client starts one
    // (it would leave files in the home folder and a daemon behind).
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
