// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program started in the test process through the application object, exactly as main()
// starts it, against a test site; with short download limits that are put back, and the ordered
// end of the application object, when the test is done.

#include "app/application.hpp"
#include "app/main_window.hpp"
#include "app/workers.hpp"
#include "directory/fetch.hpp"
#include "tests/support/application_access.hpp"
#include "tests/support/fetch_limits.hpp"
#include "tests/support/wait.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace zantiv::testing_support {

class TestProgram {
public:
    // load: the program's own start (created handler, loader, first refresh). window_only: the
    // main window in its start state and no loader, for tests that fill the list themselves.
    enum class Start { load, window_only };

    explicit TestProgram(const std::string& directory_host, Start start = Start::load,
                         const FetchLimits& limits = short_fetch_limits())
        : limits_(limits),
          app_(std::make_unique<Application>(Application::Site{directory_host, directory_host})) {
        if (start == Start::load) {
            app_->start();
        } else {
            ApplicationAccess::open_main_window(*app_);
            app_->main_window()->show();
        }
    }

    // Waits (bounded) for the workers, so that none writes into the next test's state, then
    // ends the program as main() does.
    ~TestProgram() {
        EXPECT_TRUE(workers_ended(20000));
        app_.reset();
    }
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    Application& app() const { return *app_; }
    MainWindow* window() const { return app_->main_window(); }
    StreamState& state() const { return ApplicationAccess::state(*app_); }
    // A refresh of the entry at current_index, as the arrow buttons start one.
    bool start_refresh() const { return ApplicationAccess::start_refresh(*app_); }

    ::testing::AssertionResult workers_ended(int timeout_ms = 10000) const {
        return wait_until([] { return running_workers() == 0; }, timeout_ms,
                          [] { return std::to_string(running_workers()) + " workers running"; });
    }

    // The refresh has ended (no worker left, indicator hidden) with the counter at `counter`.
    ::testing::AssertionResult shows(const QString& counter, int timeout_ms = 15000) const {
        return wait_until(
            [&] {
                return running_workers() == 0 && !window()->loading_label()->isVisible() &&
                       window()->counter_label()->text() == counter;
            },
            timeout_ms,
            [&] {
                return window()->counter_label()->text().toStdString() + ", status " +
                       window()->loading_label()->text().toStdString() + ", " +
                       std::to_string(running_workers()) + " workers";
            });
    }

private:
    ScopedFetchLimits limits_;
    std::unique_ptr<Application> app_;
};

} // namespace zantiv::testing_support
