/*
 * Keeps one process-wide stream list under a mutex, with an atomic copy of its size for lock-free
 * reads, beside the shown position and the load's status. create_stream_list empties all three;
 * load_stream_list then fetches, parses and appends, writes the counter, sets the position to 1
 * and shows the stream; release_stream_list frees the entries and makes later appends no-ops.
 */
#include "directory/stream_list.hpp"

#include "directory/fetch.hpp"

namespace zantiv {

StreamList stream_list;
std::atomic<int> current_index{0};
std::atomic<PageStatus> load_status{PageStatus::empty_download};

void StreamList::reset() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
    count_ = 0;
    released_ = false;
}

void StreamList::append(StreamEntry entry) {
    const std::lock_guard lock(mutex_);
    if (released_) {
        return;
    }
    entries_.push_back(std::move(entry));
    // count_ mirrors the vector's size so that count() can read it without taking the mutex.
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
    // Position 1 maps to index 0.
    return entries_[static_cast<std::size_t>(position - 1)];
}

void StreamList::release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    count_ = 0;
    // Swapping with an empty vector also frees the capacity, which clear() would keep.
    std::vector<StreamEntry>().swap(entries_);
}

bool StreamList::released() const {
    const std::lock_guard lock(mutex_);
    return released_;
}

void create_stream_list() {
    stream_list.reset();
    current_index = 0;
    load_status = PageStatus::empty_download;
}

void release_stream_list() {
    stream_list.release();
}

void load_stream_list(const std::string& directory_host, const LoaderSeam& seam) {
    DirectoryPage page = parse_directory_page(fetch_url(directory_page_address(directory_host)));
    for (StreamEntry& entry : page.entries) {
        stream_list.append(std::move(entry));
    }
    // Recorded before the counter is written, so the refresh that follows can say why the
    // list is empty.
    load_status = page.status;
    if (seam.write_counter) {
        // With 12 entries appended the caption reads "1/12".
        seam.write_counter(text_join({"1/", number_to_text(stream_list.count())}));
    }
    current_index = 1;
    if (seam.show_current_stream) {
        seam.show_current_stream();
    }
}

} // namespace zantiv
