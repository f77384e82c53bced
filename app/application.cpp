// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.hpp"

#include "app/button_rules.hpp"
#include "app/gui_channel.hpp"
#include "app/load_stream_list.hpp"
#include "app/main_window.hpp"
#include "app/refresh.hpp"
#include "app/workers.hpp"
#include "common/log.hpp"
#include "directory/fetch.hpp"
#include "player/player_module.hpp"

#include <QApplication>

namespace zantiv {

namespace {

// Downloads say why they failed in the log; the program itself shows no error.
void log_fetch(const FetchOutcome& outcome) {
    const QString address = QString::fromStdString(std::string(outcome.address));
    if (outcome.curl_code != 0 || outcome.bytes == 0) {
        qCInfo(log::directory).noquote()
            << "GET" << address << "gave" << outcome.bytes << "bytes: curl" << outcome.curl_code
            << QString::fromUtf8(outcome.curl_message.data(),
                                 static_cast<qsizetype>(outcome.curl_message.size()))
            << "HTTP" << outcome.http_status;
    } else {
        qCDebug(log::directory).noquote()
            << "GET" << address << "HTTP" << outcome.http_status << outcome.bytes << "bytes";
    }
}

} // namespace

Application::Application(Site site)
    : site_(std::move(site)), state_(std::make_shared<StreamState>()) {
    GuiChannel::instance().open();
    set_fetch_observer(log_fetch);
}

Application::~Application() {
    shutdown();
}

void Application::open_main_window() {
    // The window deletes itself when closed; the program ends when the last window (main or
    // player) has gone.
    auto* window = new MainWindow(main_window_site(QString::fromStdString(site_.directory_host)));
    main_window_ = window;
    connect(window, &MainWindow::previous_pressed, this, &Application::previous_pressed);
    connect(window, &MainWindow::next_pressed, this, &Application::next_pressed);
    connect(window, &MainWindow::play_pressed, this, &Application::play_pressed);
    window->place_centred();
}

void Application::start() {
    open_main_window();
    on_created();
    if (MainWindow* window = main_window()) {
        window->show();
        window->activateWindow();
    }
}

void Application::on_created() {
    main_window_->place_indicator();
    // Nothing is reported when the loader cannot start: the window keeps its start state.
    // The worker gets copies of what it needs and never reads this object, which may be gone
    // before a slow download returns.
    start_worker([state = state_, window = main_window_, host = site_.directory_host,
                  ratio = main_window_->devicePixelRatioF()] {
        load_stream_list(state, window, host, ratio);
    });
}

bool Application::start_refresh() {
    const std::uint64_t generation = state_->refresh_generation.load() + 1;
    const bool started = start_worker([state = state_, window = main_window_, generation,
                                       ratio = main_window_->devicePixelRatioF()] {
        Refresh(state, window, generation, ratio).run();
    });
    // Published only once the worker exists, and on the GUI thread, where every write checks
    // it: the new refresh's first write cannot be checked before this line has run, and a
    // refresh that never started overtakes nothing.
    if (started) {
        state_->refresh_generation = generation;
    }
    return started;
}

void Application::previous_pressed() {
    MainWindow* window = main_window();
    std::atomic<int>& index = state_->current_index;
    if (index != 1) {
        window->set_previous_enabled(true);
        window->set_next_enabled(true);
        index = index - 1;
        start_refresh();
    }
    if (!buttons_at(index, state_->stream_list.count()).previous) {
        window->set_previous_enabled(false);
    }
}

void Application::next_pressed() {
    MainWindow* window = main_window();
    std::atomic<int>& index = state_->current_index;
    if (state_->stream_list.count() != index) {
        window->set_previous_enabled(true);
        window->set_next_enabled(true);
        index = index + 1;
        start_refresh();
    }
    if (!buttons_at(index, state_->stream_list.count()).next) {
        window->set_next_enabled(false);
    }
}

void Application::play_pressed() {
    MainWindow* window = main_window();
    window->set_buttons({false, false, false});
    const std::optional<StreamEntry> entry = state_->stream_list.at(state_->current_index);
    if (!entry) {
        return;
    }
    // The browser engine comes with the player room, loaded here on the first play.
    PlayerModule* player_room = player_library_.module();
    if (player_room == nullptr) {
        // The program goes on without a player: the buttons come back as the position allows,
        // the status line says why nothing opens (the log says why in full), and the next press
        // tries to load the player again.
        window->set_buttons(buttons_at(state_->current_index, state_->stream_list.count()));
        window->set_status(QStringLiteral("播放器无法加载"));
        window->set_status_visible(true);
        return;
    }
    if (QWidget* player = player_room->open_player(*entry, site_.player_host)) {
        // The player window's type lives in the player room; any QObject says when it goes. A
        // window brought forward again is connected already.
        connect(player, &QObject::destroyed, this, &Application::player_closed,
                Qt::UniqueConnection);
    }
}

void Application::player_closed() {
    if (MainWindow* window = main_window()) {
        window->set_buttons({true, true, true});
    }
}

void Application::shutdown() {
    if (shut_down_) {
        return;
    }
    shut_down_ = true;
    // No worker may write a control from here on; ones waiting are released.
    GuiChannel::instance().close();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        delete top;
    }
    set_fetch_observer({});
    // release_stream_list: workers still running find an empty, released list.
    state_->stream_list.release();
}

} // namespace zantiv
