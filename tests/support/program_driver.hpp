// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Driving a real program from outside, as a user (or a measuring user) would, for tests and
// benchmarks alike. Four parts:
//   - Program:        start a program with an environment of your choosing, read what it says on
//                     standard error, end it with every process below it;
//   - /proc readers:  a process tree, its CPU time and its memory (RSS, PSS, USS), wake-ups,
//                     mapped libraries;
//   - Screen:         the X server as another client sees it: a process's windows, maximize,
//                     full screen, a screenshot of any region;
//   - xdotool and the demo site: windows by name, keys, and how far the program has got by the
//                     requests the site has seen.
// Typical use in a benchmark:
//   QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
//   env.insert("QT_LOGGING_RULES", "zantiv.pictures*.debug=true");
//   Program program({ZANTIV_BINARY}, env);
//   Screen screen;
//   ... screen.viewable_windows(program.pid()), screen.grab(rect) ...
//   const double cpu = tree_cpu_percent(program.pid(), std::chrono::seconds(10));
//   const Memory memory = tree_memory(program.pid());
// In CMake: link zantiv_program_driver (there when tests or benchmarks are built with X11).

#include "tools/demo_site/demo_site.hpp"

#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zantiv::testing_support {

using Clock = std::chrono::steady_clock;
inline constexpr int wait_ms = 20'000;

// ---- a program as a child process ----

// A started program. Its standard error is collected by a thread of its own, so a talkative
// program never blocks on a full pipe. The program (and every process below it) is ended at the
// latest when this object goes.
class Program {
public:
    // command[0] is looked up in PATH when it holds no slash.
    explicit Program(
        std::vector<std::string> command,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    Clock::time_point started_at() const { return started_at_; }

    // Waits up to `timeout_ms` for `text` on standard error; true once it has been said.
    bool said(std::string_view text, int timeout_ms);
    // Everything said on standard error so far, for failure messages.
    std::string errors() const;

    // True when the program ended by itself within `timeout_ms`.
    bool wait_for_end(int timeout_ms = wait_ms);
    // After wait_for_end: the exit code, and whether it exited rather than died of a signal.
    int exit_code() const { return exit_code_; }
    bool ended_normally() const { return ended_normally_; }

    // SIGTERM to the program; after up to 10 s SIGKILL to whatever of its tree is left.
    void end();

private:
    void collect(int fd);
    bool reap(int options);

    pid_t pid_ = 0;
    Clock::time_point started_at_;
    bool reaped_ = false;
    int exit_code_ = -1;
    bool ended_normally_ = false;

    mutable std::mutex mutex_;
    std::condition_variable more_said_;
    std::string said_;
    bool stop_reading_ = false;
    std::thread reader_;
};

// ---- /proc ----

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root);

// User plus system CPU time of one process (all its threads), in seconds; 0 when it is gone.
double cpu_seconds(pid_t pid);
// Percent of one core that `root` and every process below it used over the next `window`
// (this call sleeps for it).
double tree_cpu_percent(pid_t root, std::chrono::milliseconds window);

// Memory in KiB. RSS counts shared pages once per process; PSS splits each shared page among the
// processes that map it (other programs' too), so a tree's sum is its fair share; USS counts
// only the pages no other process maps.
struct Memory {
    long rss_kib = 0;
    long pss_kib = 0;
    long uss_kib = 0;
};
Memory memory_of(pid_t pid);
Memory tree_memory(pid_t root);
inline double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

// Context switches (each is a sleep and a wake-up, or a preemption), summed over all threads and
// for the main (GUI) thread alone.
struct Wakeups {
    long all_threads = 0;
    long gui_thread = 0;
};
Wakeups wakeups(pid_t pid);

// Whether the process maps a file whose path holds `library` (e.g. "libQt6WebEngineCore").
bool maps_library(pid_t pid, std::string_view library);

// ---- the X server ----

using WindowId = std::uint32_t;

// A connection of its own to the X server named by DISPLAY.
class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Connected, and a window manager that lists its clients (_NET_CLIENT_LIST) runs.
    bool usable() const;
    QSize size() const;

    // The viewable top-level windows the window manager manages whose _NET_WM_PID is `pid`.
    std::vector<WindowId> viewable_windows(pid_t pid) const;
    // The window's client area in screen coordinates; empty when it is gone.
    QRect client_area(WindowId window) const;
    bool covers_screen(WindowId window) const { return client_area(window) == QRect({}, size()); }
    // Asks the window manager to maximize the window, as its maximize box would.
    void maximize(WindowId window) const;
    // What the screen shows in `region` (screen coordinates), as RGB32; null on failure.
    QImage grab(const QRect& region) const;

private:
    struct Connection;
    std::unique_ptr<Connection> x_;
};

// ---- xdotool and the demo site (running the Qt event loop while they wait) ----

// Runs a program to its end (killing it at the deadline) and returns its trimmed output.
QString output_of(const QString& program, const QStringList& args, int timeout_ms = wait_ms);

// The first visible window of process `pid` whose name matches the regular expression; empty
// when none appears before the deadline.
QString find_window(qint64 pid, const QString& name_regex, int timeout_ms = wait_ms);
// A literal text as a regular expression for xdotool's --name.
QString regex_literal(const QString& text);
// The window's outer position and size as X reports them; empty when the window is gone.
QRect window_geometry(const QString& window);
// Activates the window and types `keys` (xdotool key syntax, e.g. "alt+F4") into it.
bool press(const QString& window, const QString& keys);

// The path and query of an absolute address: what the site logs as the request target.
std::string target_of(const std::string& address);
bool requested(const demo::DemoSite& site, const std::string& target);
// Waits (running the event loop) until the site has seen a request for `target`.
bool wait_for_request(const demo::DemoSite& site, const std::string& target,
                      int timeout_ms = wait_ms);
// Presses `keys` until the site sees a request for `target`: a key sent while the program
// still has its buttons locked does nothing, so it is sent again.
bool press_until_requested(const demo::DemoSite& site, const QString& window, const QString& keys,
                           const std::string& target);

} // namespace zantiv::testing_support
