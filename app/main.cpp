// SPDX-License-Identifier: GPL-3.0-or-later
// Zantiv: the display check, the application object, the event loop, the end.

#include "app/application.hpp"
#include "app/config.hpp"
#include "app/platform_choice.hpp"
#include "app/workers.hpp"
#include "assets/assets.hpp"
#include "directory/fetch.hpp"
#include "platform/engine_platform.hpp"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

namespace {

void prepare_gui() {
    QApplication::setApplicationName(QStringLiteral("Zantiv"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.zantiv.Zantiv"));
    QApplication::setWindowIcon(QIcon(zantiv::assets::icon_path()));
    QApplication::setQuitOnLastWindowClosed(true);
    // Chinese text falls back to a plain sans-serif CJK face, not to whichever face fontconfig
    // happens to rank first (on Debian often a Kai, meant for the counter only).
    QFont font = QApplication::font();
    font.setFamilies({font.family(), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Sans CJK TC"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Droid Sans Fallback")});
    QApplication::setFont(font);
}

} // namespace

int main(int argc, char** argv) {
    // Qt aborts when it cannot reach a display; say so plainly and end with -1 instead.
    if (const auto refusal = zantiv::settle_platform()) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return -1;
    }
    zantiv::prepare_process();
    zantiv::fetch_global_init();

    // The program reads no command line: Qt gets only the program name.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication qt(qt_argc, argv);
    prepare_gui();

    {
        zantiv::Application program({zantiv::config::directory_host, zantiv::config::player_host});
        program.start();
        QApplication::exec();
        program.shutdown();
    }

    if (zantiv::running_workers() > 0) {
        // A worker may still be blocked in a download; it must not run into the teardown of
        // libraries below it. End the process without running static destructors.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}
