#pragma once
// The one way worker threads write controls. Each write runs on the GUI thread, in the order
// issued, and write() returns once it has been applied. Once the program is ending the channel
// refuses writes at once and releases every waiting worker, so a worker can neither deadlock on
// a stopped event loop nor touch a window that is being destroyed.

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zantiv {

class GuiChannel {
public:
    // The process's channel. Never destroyed: detached workers may still call it at exit.
    static GuiChannel& instance();

    // GUI thread, once the QApplication exists: writes will run on `context`'s thread.
    void open(QObject* context);

    // Runs `apply` on the GUI thread and returns true once it has run; returns false without
    // running it when the channel is closed or closes while the write waits. From the GUI
    // thread itself the write runs at once. `what` names the write for the observer.
    bool write(std::string_view what, const std::function<void()>& apply);

    // GUI thread, after the event loop has ended: refuse new writes, drop queued ones and
    // release the workers that wait for them.
    void close();
    bool is_open() const;
    // Workers waiting for their write right now.
    int waiting() const { return waiting_; }

    // Sees the name of every write as it is applied, on the GUI thread. For tests.
    using Observer = std::function<void(std::string_view what)>;
    void set_observer(Observer observer);

    GuiChannel(const GuiChannel&) = delete;
    GuiChannel& operator=(const GuiChannel&) = delete;

private:
    GuiChannel() = default;
    void apply_now(std::string_view what, const std::function<void()>& apply);

    QPointer<QObject> context_;
    std::atomic<bool> open_{false};
    std::atomic<int> waiting_{0};
    std::mutex mutex_; // guards the completion counter and wakes waiting workers
    std::condition_variable applied_;
    unsigned long long completed_ = 0; // bumps on every finished or dropped queued write
    Observer observer_;                // GUI thread only
};

} // namespace zantiv
