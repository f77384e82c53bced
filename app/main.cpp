// Zantiv: start, main window, event loop, end.

#include "app/config.hpp"
#include "app/gui_channel.hpp"
#include "app/main_window.hpp"
#include "app/platform_choice.hpp"
#include "app/workers.hpp"
#include "directory/fetch.hpp"
#include "directory/stream_list.hpp"
#include "player/player.hpp"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPointer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Qt aborts when it cannot reach a display; say so plainly and end with -1 instead.
    if (const auto refusal = zantiv::settle_platform()) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return -1;
    }
    zantiv::fetch_global_init();
    zantiv::prepare_player_platform();

    // The program reads no command line: Qt gets only the program name.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zantiv"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zantiv/zantiv.png")));
    QApplication::setQuitOnLastWindowClosed(true);
    {
        // Chinese text falls back to a plain sans-serif CJK face, not to whichever face
        // fontconfig happens to rank first (on Debian often a Kai, meant for the counter only).
        QFont font = QApplication::font();
        font.setFamilies({font.family(), QStringLiteral("Noto Sans CJK SC"),
                          QStringLiteral("Noto Sans CJK TC"), QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Droid Sans Fallback")});
        QApplication::setFont(font);
    }

    QObject channel_context;
    zantiv::GuiChannel::instance().open(&channel_context);

    zantiv::create_stream_list();

    // The main window deletes itself when closed; the program ends when the last window
    // (main or player) has gone.
    QPointer<zantiv::MainWindow> window = new zantiv::MainWindow(
        zantiv::main_window_site(QString::fromUtf8(zantiv::config::directory_host)));
    window->place_centred();
    window->on_created(zantiv::config::directory_host);
    if (window) {
        window->show();
        window->activateWindow();
    }

    const int loop_result = QApplication::exec();
    (void)loop_result;

    // No worker may write a control from here on; ones waiting are released.
    zantiv::GuiChannel::instance().close();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        delete top;
    }
    zantiv::release_stream_list();

    if (zantiv::running_workers() > 0) {
        // A worker may still be blocked in a download; it must not run into the teardown of
        // libraries below it. End the process without running static destructors.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0;
}
