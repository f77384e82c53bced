// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loader step: the one download of the directory at start, then the first refresh. Runs on a
// worker thread; its one control write goes through the write channel.

#include "app/main_window.hpp"
#include "app/stream_state.hpp"

#include <QPointer>

#include <memory>
#include <string>

namespace zantiv {

// load_stream_list: the directory downloaded and cut, the entries appended to `state`, the
// counter of `window` written, current_index set to 1 and the first refresh run, on the
// caller's thread. `device_pixel_ratio` is the window's, read on the GUI thread.
void load_stream_list(const std::shared_ptr<StreamState>& state, const QPointer<MainWindow>& window,
                      const std::string& directory_host, qreal device_pixel_ratio);

} // namespace zantiv
