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

#include <memory>
#include <string_view>

namespace zantiv {

class Refresh {
public:
    // `turn` is the one this refresh was started under; once a later refresh has begun, it stops
    // before its next write, download or decode, and a decode of its waiting for the decode
    // budget gives up. `device_pixel_ratio` is the main window's, read on the GUI thread:
    // pictures are fitted to the boxes' device pixels here.
    Refresh(std::shared_ptr<StreamState> state, QPointer<MainWindow> main_window,
            RefreshTurns::Turn turn, qreal device_pixel_ratio);

    // show_current_stream: every step in order, each write applied before the next step.
    void run();

private:
    // Calls one setter of the window through the write channel; false when the refresh must
    // stop (the program is ending, the window is gone, or a newer refresh has started).
    template <typename Parameter, typename Value>
    bool write(void (MainWindow::*setter)(Parameter), Value value) {
        // Asked on the GUI thread, where a newer refresh begins, so "still the latest" cannot
        // change between the check and the write.
        return GuiChannel::instance().write(window_, setter, std::move(value),
                                            [stop = turn_.stop] { return !stop.stop_requested(); });
    }
    // Downloads the picture at `address`, decodes it and writes it with `setter`, fitted to a box
    // of `box_size`; false when the refresh must stop.
    bool show_picture(void (MainWindow::*setter)(Picture), const Text& address, QSize box_size);
    bool overtaken() const { return turn_.stop.stop_requested(); }
    std::optional<StreamEntry> entry() const;
    bool show_empty_list();

    std::shared_ptr<StreamState> state_;
    QPointer<MainWindow> window_;
    RefreshTurns::Turn turn_;
    qreal device_pixel_ratio_;
};

// What the loading label says when the list is empty, by the cause the load found; for a list
// that a download limit cut short, also when it is not empty.
QString empty_list_message(PageStatus status);

// "Zantiv - " + the title (GB18030) for display.
QString main_caption_for(std::string_view title);

} // namespace zantiv
