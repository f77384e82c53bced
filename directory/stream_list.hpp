#pragma once
// The program's list of live streams and the position of the one on show.

#include "directory/directory_page.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zantiv {

// Appended to only by the loader, before the first refresh; read by refreshes and the play
// action afterwards. A mutex guards the vector so that the release at the end is safe even
// while a loader that was cut short is still appending.
class StreamList {
public:
    // Empty again, not released; the creation at start.
    void reset();
    void append(StreamEntry entry);
    int count() const;
    // A copy of the entry at a 1-based position; nullopt outside 1..count or after release.
    std::optional<StreamEntry> at(int position) const;
    // Frees every entry; later appends are dropped and reads find nothing.
    void release();
    bool released() const;

private:
    mutable std::mutex mutex_;
    std::vector<StreamEntry> entries_;
    std::atomic<int> count_{0};
    bool released_ = false;
};

extern StreamList stream_list;
// 0 until the loader sets it to 1, then moved within 1..count by the arrow buttons.
extern std::atomic<int> current_index;
// What the one load found; read by the refresh when the list is empty.
extern std::atomic<PageStatus> load_status;

// Creation at start: an empty list, current_index 0.
void create_stream_list();
void release_stream_list();

// The GUI steps of the load, filled in by the main window.
struct LoaderSeam {
    std::function<void(const Text& counter_caption)> write_counter;
    std::function<void()> show_current_stream;
};

// Fetch the directory page from `directory_host`, append the live entries, write the counter,
// set current_index to 1 and run show_current_stream, on the calling thread.
void load_stream_list(const std::string& directory_host, const LoaderSeam& seam);

} // namespace zantiv
