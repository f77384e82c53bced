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
#include <optional>
#include <string>
#include <thread>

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
