// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Driving a real program from outside, as a user (or a measuring user) would, for tests and
// benchmarks alike. Four parts:
//   - Program:        start a program with an environment of your choosing, read what it says on
//                     standard error, end it with every process below it; KioskBrowser starts
//                     the machine's Chromium or Firefox on a page, full screen, from a fresh
//                     profile;
//   - /proc readers:  a process tree, its CPU time and its memory (RSS, PSS, USS), wake-ups,
//                     mapped libraries;
//   - Screen:         the X server as another client sees it: a process's windows, maximize,
//                     full screen, a screenshot of any region, the server's own process;
//   - xdotool and the demo site: windows by name, keys, how far the program has got by the
//                     requests the site has seen, and whether the player page is painted.
// Typical use in a benchmark:
//   QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
//   env.insert("QT_LOGGING_RULES", "zantiv.pictures*.debug=true");
//   Program program({built_program()}, env);
//   Screen screen;
//   ... screen.viewable_windows(program.pid()), screen.grab(rect) ...
//   const double cpu = tree_cpu_percent(program.pid(), std::chrono::seconds(10));
//   const Memory memory = tree_memory(program.pid());
// and the same for a browser on the demo site's player page:
//   KioskBrowser chromium(InstalledBrowser::chromium, page);
//   ... shows_live_badge(screen, QRect({}, screen.size())) ...
//   tree_cpu_percent(chromium.program().pid(), std::chrono::seconds(10));
// In CMake: link zantiv_program_driver (there when tests or benchmarks are built; Screen and
// shows_live_badge only with X11).

#include "tools/demo_site/demo_site.hpp"

#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

// ---- the program this build made ----

// The program's path in the build tree.
std::string built_program();
// The port of the local demo site the program talks to: its directory host's, fixed when it was
// built (ZANTIV_DIRECTORY_HOST). scripts/test builds for a port that no run command uses, so that
// its tests can run while scripts/run serves the demo site on the default one.
int built_site_port();
// Why a test could not serve the site on built_site_port(): the port is taken, which program has
// it and what to do; for the failure message of a site that did not start.
std::string site_port_taken();

// ---- a program as a child process ----

// Where a program's standard output goes: to this process's (a test's log), or nowhere (a
// benchmark whose own output is its table, beside a chatty browser).
enum class StandardOutput { inherit, discard };

// A started program. Its standard error is collected by a thread of its own, so a talkative
// program never blocks on a full pipe. The program (and every process below it) is ended at the
// latest when this object goes.
class Program {
public:
    // command[0] is looked up in PATH when it holds no slash.
    explicit Program(
        std::vector<std::string> command,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        StandardOutput output = StandardOutput::inherit);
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

    // True when the program ended by itself within `timeout_ms`; what it said to the end is
    // then in errors() (unless a process it started keeps its standard error open).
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
    bool all_read_ = false; // every holder of the pipe has closed it
    std::thread reader_;
};

// Whether `command` can be started: an executable file at that path when it holds a slash, else
// one of that name in PATH.
bool installed(std::string_view command);

// The browsers of the machine (the Debian packages chromium and firefox-esr).
enum class InstalledBrowser { chromium, firefox };
// The browser's command name, for installed().
const char* command_of(InstalledBrowser browser);

// What happens to a KioskBrowser's profile when it ends: removed, or kept for a look afterwards.
enum class KioskProfile { remove, keep };

// A browser showing `page` in kiosk mode (full screen, none of its own controls), from a fresh
// profile of its own in the temporary folder, as a user of that browser would see the page:
// media plays without a click in the page, no first-run pages, nothing asked of the network but
// the page itself, no GPU (as on these machines). Its standard output is discarded.
class KioskBrowser {
public:
    KioskBrowser(InstalledBrowser browser, const std::string& page,
                 KioskProfile profile = KioskProfile::remove);

    Program& program() { return program_; }
    // Empty when the temporary profile could not be made (the browser then did not start).
    std::string profile_path() const;

private:
    // Declared first: made before the browser starts, removed after it has ended.
    QTemporaryDir profile_;
    Program program_;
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
    // The X server's process, when it runs on this machine and its /proc entries can be read
    // (found as the holder of the display's listening socket); 0 otherwise.
    pid_t server_pid() const;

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
// Activates the window and clicks the left button at `point` of its client area.
bool click(const QString& window, const QPoint& point);

// The demo site on built_site_port(), for a benchmark that runs the program many times, started
// on first use and kept until the process ends; null when the port is taken.
demo::DemoSite* lasting_site();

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

// Whether the demo player page's red LIVE badge shows in the top-left corner of `page` (a
// window's client area on the screen, or the whole screen): the sign that the page is painted.
bool shows_live_badge(const Screen& screen, const QRect& page);

} // namespace zantiv::testing_support
