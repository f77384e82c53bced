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

std::optional<DecodeBudget::Reservation> DecodeBudget::reserve(long long bytes) {
    if (bytes > total_) {
        return std::nullopt;
    }
    bytes = std::max(bytes, 0LL);
    std::unique_lock lock(mutex_);
    // First come, first served: a large decode is not overtaken for ever by small ones.
    const std::uint64_t ticket = next_ticket_++;
    line_.push_back(ticket);
    const bool got = freed_.wait_for(
        lock, patience_, [&] { return line_.front() == ticket && available_ >= bytes; });
    line_.erase(std::find(line_.begin(), line_.end(), ticket));
    if (got) {
        available_ -= bytes;
    }
    lock.unlock();
    // The next in line may fit into what is left.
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
