// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/application.hpp"

#include "app/gui_channel.hpp"
#include "app/load_stream_list.hpp"
#include "app/main_window.hpp"
#include "app/workers.hpp"
#include "common/log.hpp"
#include "directory/fetch.hpp"

#include <QApplication>

namespace zantiv {

namespace {

// Downloads say why they failed in the log; the program itself shows no error.
void log_fetch(const FetchOutcome& outcome) {
    const QString address = QString::fromStdString(std::string(outcome.address));
    if (outcome.cut != FetchCut::none) {
        const std::string_view limit = fetch_cut_name(outcome.cut);
        qCInfo(log::directory).noquote()
            << "GET" << address << "cut by the" << QLatin1String(limit.data(), limit.size())
            << "limit after" << outcome.bytes << "bytes, HTTP" << outcome.http_status;
    } else if (outcome.curl_code != 0 || outcome.bytes == 0) {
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
