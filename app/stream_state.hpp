// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's state that worker threads share with the GUI thread: the list of live streams,
// the position of the one on show, what the one load found, and which refresh is the latest.
// The application object holds it; every worker holds it too (shared), so a worker still
// running at the end finds it alive, released but never freed under it.

#include "directory/directory_page.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace zantiv {

// Appended to only by the loader, before the first refresh; read by refreshes and the play
// action afterwards. A mutex guards the vector so that the release at the end is safe even
// while a loader that was cut short is still appending.
class StreamList {
public:
    void append(StreamEntry entry);
    int count() const;
    // A copy of the entry at a 1-based position; nullopt outside 1..count or after release.
    std::optional<StreamEntry> at(int position) const;
    // Frees every entry; later appends are dropped and reads find nothing.
    void release();

private:
    mutable std::mutex mutex_;
    std::vector<StreamEntry> entries_;
    std::atomic<int> count_{0};
    bool released_ = false;
};

struct StreamState {
    StreamList stream_list;
    // 0 until the loader sets it to 1, then moved within 1..count by the arrow buttons.
    std::atomic<int> current_index{0};
    // What the one load found; read by the refresh when the list is empty.
    std::atomic<PageStatus> load_status{PageStatus::empty_download};
    // Bumped on the GUI thread once a new refresh's worker has started. A refresh whose number
    // is no longer the latest stops before its next write, so an older entry's picture never
    // replaces a newer one's.
    std::atomic<std::uint64_t> refresh_generation{0};
};

} // namespace zantiv
