// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One refresh of the main window for the entry at current_index (show_current_stream): counter,
// caption, preview and author picture, with the loading indicator and its status texts while the
// pictures download. Runs on a worker thread; every control write goes through the write channel.

#include "app/gui_channel.hpp"
#include "app/main_window.hpp"
#include "app/stream_state.hpp"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>

namespace zantiv {

class Refresh {
public:
    // `generation` is the number this refresh was started under; once state->refresh_generation
    // has moved past it, the refresh stops at its next write. `device_pixel_ratio` is the main
    // window's, read on the GUI thread: pictures are fitted to the boxes' device pixels here.
    Refresh(std::shared_ptr<StreamState> state, QPointer<MainWindow> main_window,
            std::uint64_t generation, qreal device_pixel_ratio);

    // show_current_stream: every step in order, each write applied before the next step.
    void run();

private:
    // Calls one setter of the window through the write channel; false when the refresh must
    // stop (the program is ending, the window is gone, or a newer refresh has started).
    template <typename Parameter, typename Value>
    bool write(void (MainWindow::*setter)(Parameter), Value value) {
        // Compared on the GUI thread, where the arrow handlers bump the number, so "still the
        // latest" cannot change between the check and the write.
        return GuiChannel::instance().write(
            window_, setter, std::move(value), [state = state_, generation = generation_] {
                return state->refresh_generation.load() == generation;
            });
    }
    std::optional<StreamEntry> entry() const;
    bool show_empty_list();

    std::shared_ptr<StreamState> state_;
    QPointer<MainWindow> window_;
    std::uint64_t generation_;
    qreal device_pixel_ratio_;
};

// What the loading label says when the list is empty, by the cause the load found; for a list
// that a download limit cut short, also when it is not empty.
QString empty_list_message(PageStatus status);

// "Zantiv - " + the title (GB18030) for display.
QString main_caption_for(std::string_view title);

} // namespace zantiv
