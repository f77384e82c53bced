// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A GUI heartbeat: a short timer on the GUI thread whose longest gap between two beats shows
// whether anything blocked the event loop while it ran.

#include <QTimer>

#include <algorithm>
#include <chrono>

namespace zantiv::testing_support {

class Heartbeat {
public:
    using Clock = std::chrono::steady_clock;

    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { beat(); });
    }

    // Starts afresh: the gaps of an earlier run are forgotten.
    void start() {
        last_ = Clock::now();
        longest_ = {};
        beats_ = 0;
        timer_.start();
    }

    void stop() {
        if (timer_.isActive()) {
            beat();
            timer_.stop();
        }
    }

    std::chrono::milliseconds longest_gap() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }
    double longest_gap_ms() const {
        return std::chrono::duration<double, std::milli>(longest_).count();
    }
    int beats() const { return beats_; }

private:
    void beat() {
        const Clock::time_point now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        ++beats_;
    }

    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
    int beats_ = 0;
};

} // namespace zantiv::testing_support
