// SPDX-License-Identifier: GPL-3.0-or-later
// The decode budget: decodes that together need more than it holds take turns, a decode that
// can never fit or waits too long is refused, and a streamed animation keeps its share while it
// plays.

#include "pictures/decode_budget.hpp"
#include "pictures/picture.hpp"
#include "tests/support/picture_fixtures.hpp"
#include "tests/support/wait.hpp"

#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace zantiv {
namespace {

using namespace std::chrono_literals;
using testing_support::wait_until;

constexpr long long mib = 1024 * 1024;

// A 1000 x 1000 JPEG: its decode takes 8 MB of a budget (the reader's image and our copy).
std::string megapixel_jpeg() {
    QImage image(1000, 1000, QImage::Format_RGB32);
    image.fill(qRgb(30, 120, 200));
    return test::qt_encoded(image, "JPG", 90);
}

TEST(DecodeBudget, ASecondDecodeWaitsWhileTheFirstHoldsItsShareAndGoesOnOnceItIsBack) {
    const std::string jpeg = megapixel_jpeg();
    DecodeBudget budget(10 * mib, 60s);
    // What a first decode holds while it runs.
    std::optional<DecodeBudget::Reservation> first = budget.reserve(6 * mib);
    ASSERT_TRUE(first);

    std::atomic<bool> done{false};
    Picture second;
    std::thread worker([&] {
        second = decode_picture(jpeg, budget);
        done = true;
    });
    const bool waited = static_cast<bool>(wait_until([&] { return budget.waiting() == 1; }));
    // It cannot have decoded while the first holds its share: it is still in line.
    EXPECT_TRUE(waited);
    EXPECT_FALSE(done);
    first.reset();
    worker.join();
    ASSERT_EQ(second.frames.size(), 1U);
    EXPECT_EQ(second.frames.front().size(), QSize(1000, 1000));
    EXPECT_EQ(budget.available(), budget.total());
}

TEST(DecodeBudget, ADecodeThatCannotHaveItsShareIsRefusedAndAnotherLaterGoesThrough) {
    const std::string jpeg = megapixel_jpeg();
    const struct {
        const char* name;
        long long total;
        std::chrono::milliseconds patience;
        long long held; // by another decode meanwhile
    } cases[] = {
        // Asked to wait an hour, it must not wait at all: no wait could make room.
        {"more than the whole budget", 6 * mib, 3600s, 0},
        {"waited longer than its patience", 10 * mib, 100ms, 6 * mib},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeBudget budget(c.total, c.patience);
        std::optional<DecodeBudget::Reservation> other = budget.reserve(c.held);
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(decode_picture(jpeg, budget).empty());
        EXPECT_LT(clock.elapsed(), 10'000);
        other.reset();
        EXPECT_EQ(budget.available(), c.total);
    }
    DecodeBudget roomy(10 * mib, 100ms);
    EXPECT_EQ(decode_picture(jpeg, roomy).frames.size(), 1U);
}

// Decodes waiting for the budget are served by priority (a refresh asks with its number, so the
// newest first), and in the order of asking among equal priorities; only the first in line takes.
TEST(DecodeBudget, WaitingDecodesAreServedNewestRefreshFirstThenInTheOrderOfAsking) {
    DecodeBudget budget(10 * mib, 3600s);
    std::optional<DecodeBudget::Reservation> holder = budget.reserve(10 * mib);
    ASSERT_TRUE(holder);

    // In the order of asking: each joins the line before the next asks.
    const std::uint64_t priorities[] = {1, 2, 1, 3};
    std::mutex mutex;
    std::vector<int> served; // indices into priorities
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&, i] {
            // Each needs more than half the budget, so they take it one after the other.
            std::optional<DecodeBudget::Reservation> got =
                budget.reserve(8 * mib, {priorities[i], {}});
            const std::lock_guard lock(mutex);
            served.push_back(got ? i : -1);
        });
        EXPECT_TRUE(wait_until([&] { return budget.waiting() == i + 1; }));
    }
    holder.reset();
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(served, (std::vector<int>{3, 1, 0, 2}));
    EXPECT_EQ(budget.available(), budget.total());
}

// A decode that nobody wants any more leaves the line at once, however long its patience, takes
// nothing, and the one behind it goes on.
TEST(DecodeBudget, AStoppedWaiterLeavesAtOnceAndTheNextInLineGoesOn) {
    DecodeBudget budget(10 * mib, 3600s);
    std::optional<DecodeBudget::Reservation> holder = budget.reserve(8 * mib);
    std::stop_source stop;
    std::atomic<int> first_result{0}; // 0 waiting, 1 served, -1 refused
    std::atomic<int> second_result{0};
    // The first needs more than is free and blocks the line; the second would fit but waits
    // behind it.
    std::thread first([&] {
        first_result = budget.reserve(6 * mib, {2, stop.get_token()}) ? 1 : -1;
    });
    EXPECT_TRUE(wait_until([&] { return budget.waiting() == 1; }));
    std::optional<DecodeBudget::Reservation> second_reservation;
    std::thread second([&] {
        second_reservation = budget.reserve(2 * mib, {1, {}});
        second_result = second_reservation ? 1 : -1;
    });
    EXPECT_TRUE(wait_until([&] { return budget.waiting() == 2; }));
    EXPECT_EQ(second_result, 0);

    stop.request_stop();
    const bool both_left = wait_until([&] { return first_result != 0 && second_result != 0; });
    EXPECT_TRUE(both_left) << "first " << first_result << ", second " << second_result;
    EXPECT_EQ(budget.waiting(), 0);
    EXPECT_EQ(budget.available(), 0);
    // Lets a first waiter that did not leave through, so that the threads end either way.
    holder.reset();
    first.join();
    second.join();
    EXPECT_EQ(first_result, -1);
    EXPECT_EQ(second_result, 1);
    second_reservation.reset();
    EXPECT_EQ(budget.available(), budget.total());

    // Stopped before it asks: refused without joining the line, also through the decoder.
    EXPECT_FALSE(budget.reserve(1, {0, stop.get_token()}));
    EXPECT_TRUE(decode_picture(megapixel_jpeg(), budget, {0, stop.get_token()}).empty());
    EXPECT_EQ(budget.available(), budget.total());
}

// 20 frames of 1024 x 1024 (80 MiB decoded) are too many to hold: they play from a stream, whose
// thread keeps its share of the budget until the stream is gone.
TEST(DecodeBudget, AStreamedAnimationKeepsItsShareWhileItLives) {
    constexpr int side = 1024;
    test::GifPlan plan{side, side, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, {}, true, 0, {}};
    for (int f = 0; f < 20; ++f) {
        plan.frames.push_back(
            test::GifFrame{std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side,
                                                     static_cast<std::uint8_t>(f % 2)),
                           1});
    }
    const std::string gif = test::gif_bytes(plan);
    DecodeBudget budget(decode_budget_bytes, 60s);
    std::optional<Picture> picture = decode_picture(gif, budget);
    ASSERT_TRUE(picture->stream);
    // The reader's canvas, the frame it decodes and the look-ahead.
    EXPECT_EQ(budget.total() - budget.available(), 2 * 4 * mib + stream_lookahead_bytes);
    picture.reset();
    EXPECT_EQ(budget.available(), budget.total());
}

} // namespace
} // namespace zantiv
