// SPDX-License-Identifier: GPL-3.0-or-later
// zantiv_test_maximize WINDOW_ID: asks the window manager to maximize the window, the way its
// maximize box does, so a test can maximize a window of the program from outside.

#include "platform/window_manager.hpp"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zantiv_test_maximize WINDOW_ID\n");
        return 2;
    }
    bool ok = false;
    const WId window = QByteArray(argv[1]).toULongLong(&ok, 0);
    if (!ok) {
        std::fprintf(stderr, "zantiv_test_maximize: not a window id: %s\n", argv[1]);
        return 2;
    }
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);
    if (!zantiv::x11::has_window_manager()) {
        std::fprintf(stderr, "zantiv_test_maximize: no window manager\n");
        return 1;
    }
    zantiv::x11::ask_window_manager_to_maximize(window);
    return 0;
}
