// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/load_stream_list.hpp"

#include "app/gui_channel.hpp"
#include "app/refresh.hpp"
#include "directory/directory_page.hpp"
#include "directory/text.hpp"

namespace zantiv {

void load_stream_list(const std::shared_ptr<StreamState>& state, const QPointer<MainWindow>& window,
                      const std::string& directory_host, qreal device_pixel_ratio) {
    // The first refresh's turn, taken before the long download: a refresh begun meanwhile
    // overtakes it.
    const RefreshTurns::Turn turn = state->refresh_turns.latest();
    DirectoryPage page = load_directory_page(directory_host);
    for (StreamEntry& entry : page.entries) {
        state->stream_list.append(std::move(entry));
    }
    // Recorded before the counter is written, so the refresh that follows can say why the list
    // is empty.
    state->load_status = page.status;
    const Text counter = text_join({"1/", number_to_text(state->stream_list.count())});
    GuiChannel::instance().write(window, &MainWindow::set_counter,
                                 QString::fromLatin1(counter.c_str()));
    state->current_index = 1;
    Refresh(state, window, turn, device_pixel_ratio).run();
}

} // namespace zantiv
