// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/stream_state.hpp"

namespace zantiv {

void StreamList::append(StreamEntry entry) {
    const std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    entries_.push_back(std::move(entry));
    count_ = static_cast<int>(entries_.size());
}

int StreamList::count() const {
    return count_.load();
}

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
    std::vector<StreamEntry>().swap(entries_);
}

} // namespace zantiv
