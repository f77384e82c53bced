// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/decode_budget.hpp"

#include <algorithm>
#include <utility>

namespace zantiv {

DecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeBudget::Reservation& DecodeBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

DecodeBudget::Reservation::~Reservation() {
    release();
}

DecodeBudget::Reservation DecodeBudget::Reservation::split(long long bytes) {
    const long long moved = std::clamp(bytes, 0LL, bytes_);
    bytes_ -= moved;
    return Reservation(budget_, moved);
}

void DecodeBudget::Reservation::release() {
    if (budget_ != nullptr && bytes_ > 0) {
        budget_->give_back(bytes_);
    }
    budget_ = nullptr;
    bytes_ = 0;
}

DecodeBudget::DecodeBudget(long long total_bytes, std::chrono::milliseconds patience)
    : total_(total_bytes), patience_(patience), available_(total_bytes) {}

std::optional<DecodeBudget::Reservation> DecodeBudget::reserve(long long bytes,
                                                               const DecodeRequest& request) {
    if (bytes > total_ || request.stop.stop_requested()) {
        return std::nullopt;
    }
    bytes = std::max(bytes, 0LL);
    std::unique_lock lock(mutex_);
    // Only the first in line may take its bytes, even where a later one would fit: a large
    // decode is not overtaken for ever by small ones of the same priority.
    const Waiter me{request.priority, next_ticket_++};
    line_.insert(std::find_if(line_.begin(), line_.end(),
                              [&](const Waiter& other) { return other.priority < me.priority; }),
                 me);
    bool got = freed_.wait_for(lock, request.stop, patience_,
                               [&] { return line_.front() == me && available_ >= bytes; });
    // Asked to stop just as the bytes came free: nobody wants this decode any more.
    got = got && !request.stop.stop_requested();
    line_.erase(std::find(line_.begin(), line_.end(), me));
    if (got) {
        available_ -= bytes;
    }
    lock.unlock();
    // The next in line may fit into what is left, or is first now.
    freed_.notify_all();
    if (!got) {
        return std::nullopt;
    }
    return Reservation(this, bytes);
}

long long DecodeBudget::available() const {
    const std::lock_guard lock(mutex_);
    return available_;
}

int DecodeBudget::waiting() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(line_.size());
}

void DecodeBudget::give_back(long long bytes) {
    {
        const std::lock_guard lock(mutex_);
        available_ += bytes;
    }
    freed_.notify_all();
}

DecodeBudget& process_decode_budget() {
    static DecodeBudget budget(decode_budget_bytes, decode_patience);
    return budget;
}

} // namespace zantiv
