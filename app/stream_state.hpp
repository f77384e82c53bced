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
#include <stop_token>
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

// The turns of the refreshes: each has a number, higher for later ones, and a stop that is asked
// for once a later refresh has begun.
class RefreshTurns {
public:
    struct Turn {
        std::uint64_t number = 0;
        std::stop_token stop;
    };
    // A refresh about to start: its turn comes after the latest, and is the latest once begun.
    class Next {
    public:
        const Turn& turn() const { return turn_; }

    private:
        friend class RefreshTurns;
        Turn turn_;
        std::stop_source stop_;
    };

    // Any thread: the latest refresh's turn (the loader's first refresh runs under it).
    Turn latest() const;
    // GUI thread.
    Next next() const;
    // GUI thread, once the refresh of `next` has started: it is the latest now, and the one
    // before it is asked to stop. A refresh that never started overtakes nothing.
    void begin(Next next);

private:
    mutable std::mutex mutex_; // guards both below, which change together
    std::uint64_t number_ = 0;
    std::stop_source stop_;
};

struct StreamState {
    StreamList stream_list;
    // 0 until the loader sets it to 1, then moved within 1..count by the arrow buttons.
    std::atomic<int> current_index{0};
    // What the one load found; read by the refresh when the list is empty.
    std::atomic<PageStatus> load_status{PageStatus::empty_download};
    // Which refresh is the latest. One that is no longer stops before its next write, download
    // or decode, so an older entry's picture never replaces a newer one's and nobody waits for
    // pictures that will not be shown.
    RefreshTurns refresh_turns;
};

} // namespace zantiv
