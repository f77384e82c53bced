// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/stream_state.hpp"

#include <utility>

namespace zantiv {

// Appends after release are dropped. count_ is updated under the lock so that count() can read it
// without the lock.
void StreamList::append(StreamEntry entry) {
    const std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    entries_.push_back(std::move(entry));
    count_ = static_cast<int>(entries_.size());
}

// Reads only the atomic, without the mutex; it is 0 after release.
int StreamList::count() const {
    return count_.load();
}

// Positions are 1-based: position 1 reads entries_[0], and 0 or count+1 give nullopt.
std::optional<StreamEntry> StreamList::at(int position) const {
    const std::lock_guard lock(mutex_);
    if (released_ || position < 1 || position > static_cast<int>(entries_.size())) {
        return std::nullopt;
    }
    return entries_[static_cast<std::size_t>(position - 1)];
}

void StreamList::release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    count_ = 0;
    // Swapping with an empty vector gives up the storage too, which clear() would keep.
    std::vector<StreamEntry>().swap(entries_);
}

RefreshTurns::Turn RefreshTurns::latest() const {
    const std::lock_guard lock(mutex_);
    return {number_, stop_.get_token()};
}

// number_ is not changed here. Two calls before a begin() both get number_ + 1.
RefreshTurns::Next RefreshTurns::next() const {
    const std::lock_guard lock(mutex_);
    Next next;
    next.turn_ = {number_ + 1, next.stop_.get_token()};
    return next;
}

void RefreshTurns::begin(Next next) {
    std::stop_source overtaken;
    {
        const std::lock_guard lock(mutex_);
        number_ = next.turn_.number;
        overtaken = std::exchange(stop_, std::move(next.stop_));
    }
    // Wakes the overtaken refresh where it waits for the decode budget.
    overtaken.request_stop();
}

} // namespace zantiv
