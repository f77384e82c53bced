// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/workers.hpp"

#include "common/log.hpp"

#include <QLoggingCategory>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace zantiv {

namespace {
std::atomic<int> running{0};
}

bool start_worker(std::function<void()> work) {
    // Counted before the thread exists, so running_workers() never reads 0 while a thread is about
    // to start.
    ++running;
    try {
        std::thread([work = std::move(work)] {
            try {
                work();
            } catch (const std::exception& e) {
                qCWarning(log::app) << "worker ended by an exception:" << e.what();
            } catch (...) {
                qCWarning(log::app) << "worker ended by an unknown exception";
            }
            // Both catches let the thread reach this line, so every started worker is counted down
            // once.
            --running;
        }).detach();
    } catch (const std::system_error& e) {
        // The std::thread constructor threw, so no thread will decrement; undo the count here.
        --running;
        qCWarning(log::app) << "cannot start a thread:" << e.what();
        return false;
    }
    return true;
}

int running_workers() {
    return running;
}

} // namespace zantiv
