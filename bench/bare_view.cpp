// SPDX-License-Identifier: GPL-3.0-or-later
// A bare QWebEngineView full screen on one address: the yardstick of the same Qt for the
// full-screen video benchmark (video_bench). The process is prepared the way the program
// prepares itself (the same rendering choice, the sandbox off only as root), and the page may
// play without a click, as in the program's player; nothing else of the program is there: no
// player window, no caption, no cookie store, no hot key.
//   bare_view ADDRESS

#include "platform/engine_platform.hpp"

#include <QApplication>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bare_view ADDRESS\n", stderr);
        return 2;
    }
    zantiv::prepare_process();
    QApplication application(argc, argv);
    QWebEngineView view;
    view.settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    view.load(QUrl(QString::fromUtf8(argv[1])));
    view.showFullScreen();
    return QApplication::exec();
}
