// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/gui_channel.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <memory>

namespace zantiv {

// A write on its way to the GUI thread, delivered to the channel's receiver there.
class GuiChannel::WriteEvent : public QEvent {
public:
    static QEvent::Type event_type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    WriteEvent(WindowWrite write, std::function<void(bool)> done)
        : QEvent(event_type()), write_(std::move(write)), done_(std::move(done)) {}

    const WindowWrite& write() const { return write_; }
    void done(bool applied) const { done_(applied); }

private:
    WindowWrite write_;
    std::function<void(bool)> done_;
};

// Applies the writes that arrive as events, on the thread it lives on (the GUI thread).
class GuiChannel::Receiver : public QObject {
public:
    explicit Receiver(GuiChannel& channel) : channel_(channel) {}

    bool event(QEvent* event) override {
        if (event->type() != WriteEvent::event_type()) {
            return QObject::event(event);
        }
        auto* write_event = static_cast<WriteEvent*>(event);
        // Taken once before the write runs: what the worker prepared becomes visible through a
        // lock of ours, which ThreadSanitizer can see (Qt's own queue lock it cannot).
        { const std::lock_guard handover(channel_.mutex_); }
        const bool applied = channel_.open_ && GuiChannel::apply(write_event->write());
        write_event->done(applied);
        return true;
    }

private:
    GuiChannel& channel_;
};

GuiChannel& GuiChannel::instance() {
    // Leaked on purpose: workers that outlive main() must still find a valid (closed) channel.
    static GuiChannel* channel = new GuiChannel;
    return *channel;
}

void GuiChannel::open() {
    if (receiver_ == nullptr) {
        // Leaked with the channel; it has no parent, so no window's teardown takes it along.
        receiver_ = new Receiver(*this);
    }
    open_ = true;
}

bool GuiChannel::apply(const WindowWrite& write) {
    if (write.window.isNull() || (write.still_wanted && !write.still_wanted())) {
        return false;
    }
    write.apply(*write.window);
    return true;
}

bool GuiChannel::write(WindowWrite write) {
    if (!open_ || receiver_ == nullptr) {
        return false;
    }
    if (QThread::currentThread() == receiver_->thread()) {
        // A blocking wait from the GUI thread on itself would deadlock.
        return apply(write);
    }

    struct Pending {
        bool done = false;
        bool applied = false;
    };
    auto pending = std::make_shared<Pending>();
    {
        const std::lock_guard post_lock(mutex_);
        QCoreApplication::postEvent(receiver_,
                                    new WriteEvent(std::move(write), [this, pending](bool applied) {
                                        {
                                            const std::lock_guard done_lock(mutex_);
                                            pending->done = true;
                                            pending->applied = applied;
                                        }
                                        applied_.notify_all();
                                    }));
    }

    ++waiting_;
    std::unique_lock lock(mutex_);
    applied_.wait(lock, [&] { return pending->done || !open_; });
    --waiting_;
    return pending->applied;
}

void GuiChannel::close() {
    {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    applied_.notify_all();
}

} // namespace zantiv
