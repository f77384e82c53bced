// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way worker threads write controls. Each write names a control and one of its settings
// (a Qt property), runs on the GUI thread in the order issued, and write() returns once it has
// been applied. Once the program is ending the channel refuses writes at once and releases
// every waiting worker, so a worker can neither deadlock on a stopped event loop nor touch a
// window that is being destroyed.

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zantiv {

// One control setting to write: `property` of the control called `target` inside `window`
// (the window itself when `target` is empty) becomes `value`.
struct ControlWrite {
    QPointer<QWidget> window;
    QString target;
    QByteArray property;
    QVariant value;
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
    bool write(ControlWrite write);

    // GUI thread, after the event loop has ended: refuse new writes, drop queued ones and
    // release the workers that wait for them.
    void close();
    bool is_open() const;
    // Workers waiting for their write right now.
    int waiting() const { return waiting_; }

    // A write on its way to the GUI thread, delivered to the channel's receiver there. Its type
    // is public so that a test's event filter can follow the writes as they are applied.
    class WriteEvent : public QEvent {
    public:
        static QEvent::Type event_type();
        const ControlWrite& write() const { return write_; }

    private:
        friend class GuiChannel;
        WriteEvent(ControlWrite write, std::function<void(bool)> done);
        ControlWrite write_;
        std::function<void(bool)> done_;
    };

    GuiChannel(const GuiChannel&) = delete;
    GuiChannel& operator=(const GuiChannel&) = delete;

private:
    GuiChannel() = default;
    class Receiver;
    static bool apply(const ControlWrite& write);

    Receiver* receiver_ = nullptr; // lives on the GUI thread for the rest of the process
    std::atomic<bool> open_{false};
    std::atomic<int> waiting_{0};
    std::mutex mutex_; // makes each write's data visible across threads and wakes waiting workers
    std::condition_variable applied_;
};

} // namespace zantiv
