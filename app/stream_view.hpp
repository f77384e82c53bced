#pragma once
// Showing the entry at current_index, and the start of each refresh.

#include <QString>

#include <cstdint>
#include <string_view>

namespace zantiv {

// Bumped on the GUI thread by each arrow press that starts a refresh. A refresh whose
// generation is no longer the latest stops before its next write, so an older entry's picture
// never replaces a newer one's.
std::uint64_t latest_refresh_generation();
std::uint64_t begin_refresh_generation();

// Runs on a worker thread: locks the buttons, writes counter and caption, downloads the
// preview and the author picture into their boxes and unlocks the buttons by position.
void show_current_stream(std::uint64_t generation);

// Starts a refresh on a new thread.
void start_refresh();

// What the loading label says when the list is empty, by the cause the load found.
QString empty_list_message();

// "Zantiv - " + the title (GB18030) for display.
QString main_caption_for(std::string_view title);

} // namespace zantiv
