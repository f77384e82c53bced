// SPDX-License-Identifier: GPL-3.0-or-later
// Test main for tests that need Qt: the program's own preparation of the process, then one
// QApplication for the whole executable.
#include "platform/engine_platform.hpp"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        // Listing needs no display: ctest lists the cases while building.
        return RUN_ALL_TESTS();
    }
    // Where main() would refuse to start without a display, a test runs on the offscreen
    // platform.
    zantiv::prepare_process(zantiv::WithoutDisplay::offscreen);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
