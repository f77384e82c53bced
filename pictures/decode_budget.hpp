// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memory that picture decodes may hold at once, for the whole process. A decode near the
// pixel limit holds a few hundred MB for a moment, and every refresh decodes on a thread of its
// own: without a shared bound, a few overlapping refreshes would hold gigabytes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace zantiv {

// Who asks the budget for bytes. Waiting decodes are served by priority, the highest first, and in
// the order of asking among equal ones: a refresh asks with its own number, so the one on show
// (the newest) is not queued behind refreshes that nobody looks at any more. A request whose
// stop is asked for leaves the line at once with nothing.
struct DecodeRequest {
    std::uint64_t priority = 0;
    std::stop_token stop;
};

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

    // Any thread. Waits until `bytes` are free and no request served before it (by priority, then
    // order of asking) is still waiting; nothing when they never can be (more than the whole
    // budget), when the patience runs out first, or once the request's stop is asked for. A
    // request that leaves the line takes nothing and lets the next in line go on.
    std::optional<Reservation> reserve(long long bytes, const DecodeRequest& request = {});

    long long total() const { return total_; }
    long long available() const;
    int waiting() const; // decodes waiting for their bytes now

private:
    void give_back(long long bytes);

    struct Waiter {
        std::uint64_t priority;
        std::uint64_t ticket; // order of asking
        bool operator==(const Waiter&) const = default;
    };

    const long long total_;
    const std::chrono::milliseconds patience_;
    mutable std::mutex mutex_; // guards everything below
    // Bytes came back, or the first in line left. The _any kind wakes a wait whose stop is asked.
    std::condition_variable_any freed_;
    long long available_;
    std::vector<Waiter> line_; // the waiting decodes, the next to be served first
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
