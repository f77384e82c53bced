#include "app/gui_channel.hpp"

#include <QThread>

#include <memory>

namespace zantiv {

GuiChannel& GuiChannel::instance() {
    // Leaked on purpose: workers that outlive main() must still find a valid (closed) channel.
    static GuiChannel* channel = new GuiChannel;
    return *channel;
}

void GuiChannel::open(QObject* context) {
    context_ = context;
    open_ = true;
}

bool GuiChannel::is_open() const {
    return open_;
}

void GuiChannel::set_observer(Observer observer) {
    observer_ = std::move(observer);
}

void GuiChannel::apply_now(std::string_view what, const std::function<void()>& apply) {
    apply();
    if (observer_) {
        observer_(what);
    }
}

bool GuiChannel::write(std::string_view what, const std::function<void()>& apply) {
    if (!open_ || context_.isNull()) {
        return false;
    }
    QObject* const context = context_.data();
    if (QThread::currentThread() == context->thread()) {
        // A blocking invoke from the GUI thread onto itself would deadlock.
        apply_now(what, apply);
        return true;
    }

    struct Pending {
        bool done = false;
        bool applied = false;
    };
    auto pending = std::make_shared<Pending>();
    const std::string name(what);
    bool posted = false;
    {
        // Posting under our own lock, and taking it again before the write runs, makes what
        // the worker prepared visible to the GUI thread through a lock of ours, which
        // ThreadSanitizer can see (Qt's own queue lock it cannot).
        const std::lock_guard post_lock(mutex_);
        posted = QMetaObject::invokeMethod(
            context,
            [this, pending, name, apply] {
                { const std::lock_guard handover(mutex_); }
                bool applied = false;
                if (open_) {
                    apply_now(name, apply);
                    applied = true;
                }
                {
                    const std::lock_guard done_lock(mutex_);
                    pending->done = true;
                    pending->applied = applied;
                }
                applied_.notify_all();
            },
            Qt::QueuedConnection);
    }
    if (!posted) {
        return false;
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
