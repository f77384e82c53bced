// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way worker threads write the main window. Each write is a call of one of the window's
// setters; it runs on the GUI thread in the order issued, and write() returns once it has been
// applied. Once the program is ending the channel refuses writes at once and releases every
// waiting worker, so a worker can neither deadlock on a stopped event loop nor touch a window
// that is being destroyed.

#include "app/main_window.hpp"

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zantiv {

namespace testing_support {
class GuiChannelAccess;
}

// One write: `apply` calls a setter of `window` (never run once the window has gone).
struct WindowWrite {
    QPointer<MainWindow> window;
    std::function<void(MainWindow&)> apply;
    // Asked on the GUI thread right before the write; false drops it (a newer refresh has
    // started). Empty: always wanted.
    std::function<bool()> still_wanted;
};

class GuiChannel {
public:
    // The process's channel. Never destroyed: detached workers may still call it at exit.
    static GuiChannel& instance();

    // GUI thread, once the QApplication exists: opens the channel for writes.
    void open();

    // Applies `write` on the GUI thread and returns true once it has; returns false without
    // applying it when the channel is closed or closes while the write waits, when the window
    // is gone, or when the write is no longer wanted. From the GUI thread the write runs at once.
    bool write(WindowWrite write);

    // The setter `setter` of `window` with `value`, as one write.
    template <typename Parameter, typename Value>
    bool write(const QPointer<MainWindow>& window, void (MainWindow::*setter)(Parameter),
               Value value, std::function<bool()> still_wanted = {}) {
        return write({window,
                      [setter, value = std::move(value)](MainWindow& target) mutable {
                          (target.*setter)(std::move(value));
                      },
                      std::move(still_wanted)});
    }

    // GUI thread, after the event loop has ended: refuse new writes, drop queued ones and
    // release the workers that wait for them.
    void close();

    GuiChannel(const GuiChannel&) = delete;
    GuiChannel& operator=(const GuiChannel&) = delete;

private:
    // Tests see how many workers wait (tests/support/gui_channel_access.hpp), to close the
    // channel while one is known to wait.
    friend class testing_support::GuiChannelAccess;
    GuiChannel() = default;
    class Receiver;
    class WriteEvent;
    static bool apply(const WindowWrite& write);

    Receiver* receiver_ = nullptr; // lives on the GUI thread for the rest of the process
    std::atomic<bool> open_{false};
    std::atomic<int> waiting_{0}; // workers waiting for their write right now
    std::mutex mutex_; // makes each write's data visible across threads and wakes waiting workers
    std::condition_variable applied_;
};

} // namespace zantiv
