// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waiting in tests: the event loop keeps running while a condition is polled, and the outcome is
// a GoogleTest assertion result, so a wait that runs out fails the test and says what it saw.
//
//   ASSERT_TRUE(wait_until([&] { return done; }));
//   ASSERT_TRUE(wait_until([&] { return label->text() == "2/3"; }, 10000,
//                          [&] { return label->text().toStdString(); }));

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zantiv::testing_support {

// Unlike QTest::qWaitFor, which sleeps 10 ms between rounds, this answers each blocking write
// of a worker at once: with some twenty writes per refresh those sleeps would make up most of
// a long test's run time. Like qWaitFor it runs deferred deletes, which no other event loop of
// a test would run.
inline ::testing::AssertionResult wait_until(const std::function<bool()>& condition,
                                             int timeout_ms = 10000,
                                             const std::function<std::string()>& last_seen = {}) {
    QTimer tick; // wakes the wait below at least every millisecond
    tick.start(1);
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout_ms) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                                 << "condition still false after " << timeout_ms
                                                 << " ms";
            if (last_seen) {
                failure << "; last seen: " << last_seen();
            }
            return failure;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return ::testing::AssertionSuccess();
}

} // namespace zantiv::testing_support
