#pragma once
// Starts the main window in the test process as the program does, against `directory_host`:
// short download limits, the write channel on the test's application, an empty list, the
// window placed, its created handler run (which starts the loader) and shown.

#include "app/gui_channel.hpp"
#include "app/main_window.hpp"
#include "directory/fetch.hpp"
#include "directory/stream_list.hpp"

#include <QApplication>
#include <QString>

#include <chrono>
#include <string>

namespace zantiv::testing_support {

inline FetchLimits short_fetch_limits() {
    return {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 16,
            std::chrono::milliseconds(5000), std::size_t{8} << 20};
}

inline MainWindow* start_main_window(const std::string& directory_host) {
    set_fetch_limits(short_fetch_limits());
    GuiChannel::instance().open(qApp);
    create_stream_list();
    auto* window = new MainWindow(main_window_site(QString::fromStdString(directory_host)));
    window->place_centred();
    window->on_created(directory_host);
    window->show();
    return window;
}

} // namespace zantiv::testing_support
