// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memory that picture decodes may hold at once, for the whole process. A decode near the
// pixel limit holds a few hundred MB for a moment, and every refresh decodes on a thread of its
// own: without a shared bound, a few overlapping refreshes would hold gigabytes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace zantiv {

class DecodeBudget {
public:
    // Bytes taken from a budget, given back when the reservation ends.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation();

        long long bytes() const { return bytes_; }
        // Up to `bytes` of this reservation as one of its own, to be held longer than the rest.
        Reservation split(long long bytes);

    private:
        friend class DecodeBudget;
        Reservation(DecodeBudget* budget, long long bytes) : budget_(budget), bytes_(bytes) {}
        void release();

        DecodeBudget* budget_ = nullptr;
        long long bytes_ = 0;
    };

    // A decode waits at most `patience` for its bytes to be free.
    DecodeBudget(long long total_bytes, std::chrono::milliseconds patience);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // Any thread. Waits, in the order of asking, until `bytes` are free; nothing when they never
    // can be (more than the whole budget) or the patience runs out first.
    std::optional<Reservation> reserve(long long bytes);

    long long total() const { return total_; }
    long long available() const;
    int waiting() const; // decodes waiting for their bytes now

private:
    void give_back(long long bytes);

    const long long total_;
    const std::chrono::milliseconds patience_;
    mutable std::mutex mutex_;      // guards everything below
    std::condition_variable freed_; // bytes came back, or the first in line left
    long long available_;
    std::deque<std::uint64_t> line_; // the waiting decodes, first come first
    std::uint64_t next_ticket_ = 0;
};

// The process's budget: room for the largest decode the pixel limit lets through (a GIF of 40 Mpx
// frames reckons 458 MiB, a 40 Mpx still picture 305 MiB), so that no picture within the limit
// is refused for its size, but two such decodes never overlap, while ordinary pictures (a
// 1920 x 1080 photo reckons 16 MiB) decode side by side.
inline constexpr long long decode_budget_bytes = 512LL * 1024 * 1024;
// Long enough for a queue of five of the largest decodes on a slow machine; a decode still
// waiting then is refused like a picture beyond the limit.
inline constexpr std::chrono::seconds decode_patience{30};

DecodeBudget& process_decode_budget();

} // namespace zantiv
