// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the demo site, timed from outside as a user would see it:
//   BM_Start:  process start to the main window mapped, and to the first preview painted; the
//              program's resident memory with the first entry shown, and whether the browser
//              engine's library is mapped by then (engine_mapped, 0 or 1).
//   BM_Idle:   wake-ups of the program while its main window sits idle with the first entry
//              shown and nothing animating: context switches of all its threads (wakeups_per_s)
//              and of the GUI thread alone (gui_wakeups_per_s), over 5 s.
//   BM_Play:   Enter (play) to the first paint of the player page; the resident memory of the
//              whole process tree (the program and its browser processes) with the player open,
//              as a sum of VmRSS (tree_MiB), of PSS (tree_pss_MiB, shared pages counted once,
//              split with every process that maps them, other programs' too) and of USS
//              (tree_uss_MiB, the pages only the tree's processes map).
//   BM_FullScreenVideo: the CPU that full-screen playback of a 1280 x 720, 30 fps clip costs, in
//              the player (the whole process tree) and in mpv (--vo=x11 --hwdec=no --fs) on the
//              same clip and screen, one after the other in each repetition, and their ratio.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-release --target start_bench
//   source scripts/display.sh; start_display; build-release/bin/start_bench
//
// Needs an X server with a window manager (scripts/display.sh) and the program's built-in site
// port free: the program talks to the demo site, which this benchmark runs, on that address.
// Each case runs as repetitions of one start; the median lines are the figures to quote.
//
// How the moments are seen: "mapped" when a window whose _NET_WM_PID is the program's is
// viewable on the server (polled every millisecond); "preview painted" when the program logs
// the first paint of 图片框1 under the Qt logging category zantiv.pictures.paint, switched on with
// Qt's own QT_LOGGING_RULES; "player painted" when the page's red LIVE badge shows up in the
// player window's area of the screen.

#include "tools/demo_site/demo_site.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace demo = zantiv::demo;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --- /proc ---

// The first "Name: N kB" line of a /proc file, in KiB; 0 when the file (the process) or the
// line is gone.
long proc_kib(const std::string& path, std::string_view name) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(name, 0) == 0) {
            return std::strtol(line.c_str() + name.size(), nullptr, 10);
        }
    }
    return 0;
}

std::string proc_path(pid_t pid, const char* file) {
    return "/proc/" + std::to_string(pid) + "/" + file;
}

// Resident memory of one process in KiB.
long rss_kib(pid_t pid) {
    return proc_kib(proc_path(pid, "status"), "VmRSS:");
}

// Proportional set size in KiB: shared pages split among the processes that map them. The
// browser's processes are forked from one zygote and share most of their pages, which a sum
// of VmRSS counts once per process.
long pss_kib(pid_t pid) {
    return proc_kib(proc_path(pid, "smaps_rollup"), "Pss:");
}

// Unique set size in KiB: the pages only this process maps. Unlike PSS it does not change when
// other programs on the machine map the same libraries (other browser engines do).
long uss_kib(pid_t pid) {
    const std::string rollup = proc_path(pid, "smaps_rollup");
    return proc_kib(rollup, "Private_Clean:") + proc_kib(rollup, "Private_Dirty:");
}

// `root` and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // The command name in parentheses may hold spaces; the parent follows the state.
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        children.emplace(parent, std::stoi(name));
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) {
            tree.push_back(it->second);
        }
    }
    return tree;
}

// User plus system CPU time of one process (all its threads) in clock ticks; 0 when it is gone.
long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // After the command name: state (field 3) ... utime (14), stime (15).
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int number = 3; number <= 15 && rest >> field; ++number) {
        if (number == 14) {
            utime = std::strtol(field.c_str(), nullptr, 10);
        } else if (number == 15) {
            stime = std::strtol(field.c_str(), nullptr, 10);
        }
    }
    return utime + stime;
}

// Context switches of one thread: each one is the thread going to sleep and being woken again
// (or being preempted), so over an idle stretch they count its wake-ups.
long context_switches(const std::filesystem::path& status_file) {
    std::ifstream status(status_file);
    std::string line;
    long sum = 0;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            sum += std::strtol(line.c_str() + 24, nullptr, 10);
        } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            sum += std::strtol(line.c_str() + 27, nullptr, 10);
        }
    }
    return sum;
}

struct Wakeups {
    long all_threads = 0;
    long gui_thread = 0; // the main thread, whose id is the process id
};

Wakeups wakeups(pid_t pid) {
    Wakeups counted;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        const long n = context_switches(task.path() / "status");
        counted.all_threads += n;
        if (task.path().filename() == std::to_string(pid)) {
            counted.gui_thread = n;
        }
    }
    return counted;
}

// Whether the process has the browser engine's library mapped.
bool maps_engine(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libQt6WebEngineCore") != std::string::npos) {
            return true;
        }
    }
    return false;
}

long tree_sum(pid_t root, long (*of)(pid_t)) {
    long sum = 0;
    for (const pid_t pid : process_tree(root)) {
        sum += of(pid);
    }
    return sum;
}

// --- the program as a child process ---

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A child process; its stderr is read line by line. Ending it ends the processes below it too.
// By default the built program with the paint log switched on.
class Program {
public:
    Program() : Program({ZANTIV_BINARY}) {}
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        // Close-on-exec: only the copy made stderr in the child survives the exec.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        FdCloser write_end{fds[1]};
        err_.fd = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);

        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "QT_LOGGING_RULES=", 17) != 0) {
                env_strings.emplace_back(*e);
            }
        }
        // The paint lines, under zantiv.pictures.paint (zantiv.pictures in older builds).
        env_strings.emplace_back("QT_LOGGING_RULES=zantiv.pictures*.debug=true");
        std::vector<char*> env;
        for (std::string& s : env_strings) {
            env.push_back(s.data());
        }
        env.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        started_ = Clock::now();
        if (posix_spawnp(&pid_, args.front().c_str(), &actions, nullptr, argv.data(), env.data()) !=
            0) {
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { end(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }

    // Waits up to `wait_ms` for output; true when a line holding `text` has arrived so far.
    bool said(const std::string& text, int wait_ms) {
        pollfd p{err_.fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[4096];
            const ssize_t n = read(err_.fd, buffer, sizeof buffer);
            if (n > 0) {
                output_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return output_.find(text) != std::string::npos;
    }

    // SIGTERM to the program, then SIGKILL to whatever of its tree is left.
    void end() {
        if (pid_ <= 0) {
            return;
        }
        const std::vector<pid_t> tree = process_tree(pid_);
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const pid_t pid : tree) {
            kill(pid, SIGKILL);
        }
        waitpid(pid_, &status, WNOHANG);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    FdCloser err_;
    std::string output_;
    Clock::time_point started_;
};

// --- the X server ---

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

class Screen {
public:
    Screen() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_.get()) != 0) {
            return;
        }
        const xcb_screen_t* screen =
            xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        client_list_ = atom("_NET_CLIENT_LIST");
        wm_pid_ = atom("_NET_WM_PID");
        wm_state_ = atom("_NET_WM_STATE");
        maximized_vert_ = atom("_NET_WM_STATE_MAXIMIZED_VERT");
        maximized_horz_ = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
    }
    bool usable() const { return root_ != 0 && client_list_ != 0 && wm_pid_ != 0; }

    // The viewable top-level windows of `pid` that the window manager manages.
    std::vector<xcb_window_t> viewable_windows(pid_t pid) {
        std::vector<xcb_window_t> found;
        xcb_connection_t* c = connection_.get();
        Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root_, client_list_, XCB_ATOM_WINDOW, 0, 4096), nullptr));
        if (!list || list->format != 32) {
            return found;
        }
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / 4;
        for (int i = 0; i < count; ++i) {
            Reply<xcb_get_property_reply_t> owner(xcb_get_property_reply(
                c, xcb_get_property(c, 0, windows[i], wm_pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
            if (!owner || xcb_get_property_value_length(owner.get()) != 4 ||
                *static_cast<const std::uint32_t*>(xcb_get_property_value(owner.get())) !=
                    static_cast<std::uint32_t>(pid)) {
                continue;
            }
            Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, windows[i]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                found.push_back(windows[i]);
            }
        }
        return found;
    }

    // Asks the window manager to maximize `window`, as its maximize box would.
    void maximize(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = wm_state_;
        event.data.data32[0] = 1; // add
        event.data.data32[1] = maximized_vert_;
        event.data.data32[2] = maximized_horz_;
        event.data.data32[3] = 1; // from an application
        xcb_send_event(connection_.get(), 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_.get());
    }

    // True when the client area of `window` covers the whole screen.
    bool covers_screen(xcb_window_t window) {
        xcb_connection_t* c = connection_.get();
        Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root_, 0, 0), nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        return place && geometry && place->dst_x == 0 && place->dst_y == 0 &&
               geometry->width == width_ && geometry->height == height_;
    }

    // True when a strongly red pixel shows in the `width` x `height` rectangle at the top left
    // of `window`'s client area, as the screen shows it.
    bool shows_red(xcb_window_t window, int width, int height) {
        xcb_connection_t* c = connection_.get();
        Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root_, 0, 0), nullptr));
        if (!place) {
            return false;
        }
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, place->dst_x,
                                              place->dst_y, static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), ~0u),
                                nullptr));
        if (!image || image->depth != 24) {
            return false;
        }
        const std::uint8_t* pixels = xcb_get_image_data(image.get());
        const int length = xcb_get_image_data_length(image.get());
        for (int i = 0; i + 3 < length; i += 4) { // B, G, R, unused
            if (pixels[i + 2] > 150 && pixels[i + 1] < 90 && pixels[i] < 90) {
                return true;
            }
        }
        return false;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_connection_t* c = connection_.get();
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : 0;
    }

    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t client_list_ = 0;
    xcb_atom_t wm_pid_ = 0;
    xcb_atom_t wm_state_ = 0;
    xcb_atom_t maximized_vert_ = 0;
    xcb_atom_t maximized_horz_ = 0;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
};

constexpr auto start_deadline = std::chrono::seconds(20);

struct StartTimes {
    double mapped_ms = 0;
    double preview_ms = 0;
    xcb_window_t main_window = 0;
};

// Runs until the main window is mapped and both pictures of the first entry are painted.
std::optional<StartTimes> wait_for_first_entry(Program& program, Screen& screen) {
    StartTimes times;
    const auto deadline = program.started() + start_deadline;
    bool author_painted = false;
    while (Clock::now() < deadline &&
           (times.main_window == 0 || times.preview_ms == 0 || !author_painted)) {
        if (times.main_window == 0) {
            const auto windows = screen.viewable_windows(program.pid());
            if (!windows.empty()) {
                times.mapped_ms = ms_since(program.started());
                times.main_window = windows.front();
            }
        }
        if (times.preview_ms == 0 && program.said("painted 图片框1", 1)) {
            times.preview_ms = ms_since(program.started());
        }
        author_painted = author_painted || program.said("painted 作者图片框", 0);
    }
    if (times.main_window == 0 || times.preview_ms == 0 || !author_painted) {
        return std::nullopt;
    }
    return times;
}

demo::DemoSite* site() {
    static std::unique_ptr<demo::DemoSite> the_site = [] {
        auto s = std::make_unique<demo::DemoSite>(ZANTIV_SITE_PORT);
        return s->start() ? std::move(s) : nullptr;
    }();
    return the_site.get();
}

// The program talks to the demo site on its built-in port and is watched on the X server.
bool can_measure(benchmark::State& state, const Screen& screen) {
    if (site() == nullptr || !screen.usable()) {
        static const std::string why = "needs the program's site port (" +
                                       std::to_string(ZANTIV_SITE_PORT) +
                                       ") free and an X server with a window manager";
        state.SkipWithError(why.c_str());
        return false;
    }
    return true;
}

void BM_Start(benchmark::State& state) {
    Screen screen;
    if (!can_measure(state, screen)) {
        return;
    }
    for (auto _ : state) {
        Program program;
        const auto times = wait_for_first_entry(program, screen);
        if (!times) {
            state.SkipWithError("the program did not show its first entry in time");
            break;
        }
        state.SetIterationTime(times->preview_ms / 1000.0);
        state.counters["mapped_ms"] = times->mapped_ms;
        state.counters["preview_ms"] = times->preview_ms;
        state.counters["rss_MiB"] = static_cast<double>(rss_kib(program.pid())) / 1024.0;
        state.counters["engine_mapped"] = maps_engine(program.pid()) ? 1 : 0;
    }
}

void BM_Idle(benchmark::State& state) {
    Screen screen;
    if (!can_measure(state, screen)) {
        return;
    }
    for (auto _ : state) {
        Program program;
        if (!wait_for_first_entry(program, screen)) {
            state.SkipWithError("the program did not show its first entry in time");
            break;
        }
        // The refresh hides the loading indicator a moment after the author picture is
        // painted; then nothing on screen moves.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Wakeups before = wakeups(program.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const Wakeups after = wakeups(program.pid());
        const double seconds = ms_since(start) / 1000.0;
        state.SetIterationTime(seconds);
        state.counters["wakeups_per_s"] =
            static_cast<double>(after.all_threads - before.all_threads) / seconds;
        state.counters["gui_wakeups_per_s"] =
            static_cast<double>(after.gui_thread - before.gui_thread) / seconds;
    }
}

void BM_Play(benchmark::State& state) {
    Screen screen;
    if (!can_measure(state, screen)) {
        return;
    }
    for (auto _ : state) {
        Program program;
        const auto times = wait_for_first_entry(program, screen);
        if (!times) {
            state.SkipWithError("the program did not show its first entry in time");
            break;
        }
        // The refresh enables the play button a moment after the author picture is painted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        const auto pressed = Clock::now();
        if (std::system("xdotool key Return") != 0) {
            state.SkipWithError("xdotool failed");
            break;
        }
        double painted_ms = 0;
        while (painted_ms == 0 && Clock::now() < pressed + start_deadline) {
            for (const xcb_window_t window : screen.viewable_windows(program.pid())) {
                if (window != times->main_window && screen.shows_red(window, 160, 48)) {
                    painted_ms = ms_since(pressed);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (painted_ms == 0) {
            state.SkipWithError("the player page was not painted in time");
            break;
        }
        const long at_paint = tree_sum(program.pid(), rss_kib);
        // With the page playing for a while, as someone watching it.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.SetIterationTime(painted_ms / 1000.0);
        state.counters["play_to_paint_ms"] = painted_ms;
        state.counters["tree_at_paint_MiB"] = static_cast<double>(at_paint) / 1024.0;
        state.counters["tree_MiB"] = static_cast<double>(tree_sum(program.pid(), rss_kib)) / 1024.0;
        state.counters["tree_pss_MiB"] =
            static_cast<double>(tree_sum(program.pid(), pss_kib)) / 1024.0;
        state.counters["tree_uss_MiB"] =
            static_cast<double>(tree_sum(program.pid(), uss_kib)) / 1024.0;
        state.counters["processes"] = static_cast<double>(process_tree(program.pid()).size());
    }
}

// --- full-screen video ---

constexpr auto video_settle = std::chrono::seconds(3);
constexpr auto video_window = std::chrono::seconds(10);

// Percent of one core that `root` and every process below it used over `window`.
double tree_cpu_percent(pid_t root, std::chrono::seconds window) {
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    const long before = tree_sum(root, cpu_ticks);
    const auto start = Clock::now();
    std::this_thread::sleep_for(window);
    const long after = tree_sum(root, cpu_ticks);
    const double seconds = ms_since(start) / 1000.0;
    return 100.0 * static_cast<double>(after - before) / static_cast<double>(ticks_per_second) /
           seconds;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program playing the clip in its player window at full screen; empty when it did not get
// there. `why` says where it stopped.
std::optional<double> player_cpu_percent(Screen& screen, const char** why) {
    Program program;
    const auto times = wait_for_first_entry(program, screen);
    if (!times) {
        *why = "the program did not show its first entry in time";
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (std::system("xdotool key Return") != 0) {
        *why = "xdotool failed";
        return std::nullopt;
    }
    xcb_window_t player = 0;
    const auto pressed = Clock::now();
    while (player == 0 && Clock::now() < pressed + start_deadline) {
        for (const xcb_window_t window : screen.viewable_windows(program.pid())) {
            if (window != times->main_window && screen.shows_red(window, 160, 48)) {
                player = window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (player == 0) {
        *why = "the player page was not painted in time";
        return std::nullopt;
    }
    // Maximizing the player window is what makes it full screen.
    screen.maximize(player);
    const auto maximized = Clock::now();
    bool full = false;
    while (!full && Clock::now() < maximized + start_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const xcb_window_t window : screen.viewable_windows(program.pid())) {
            full = full || (window != times->main_window && screen.covers_screen(window));
        }
    }
    if (!full) {
        *why = "the player window did not go full screen";
        return std::nullopt;
    }
    std::this_thread::sleep_for(video_settle);
    return tree_cpu_percent(program.pid(), video_window);
}

// mpv playing the same clip at full screen on the same X server, decoding in software and
// drawing through plain X11 as the browser does here.
std::optional<double> mpv_cpu_percent(Screen& screen, const std::string& clip, const char** why) {
    Program mpv({"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--fs", "--ao=null",
                 "--loop-file=inf", "--no-terminal", clip});
    if (mpv.pid() <= 0) {
        *why = "mpv could not be started";
        return std::nullopt;
    }
    bool shown = false;
    while (!shown && Clock::now() < mpv.started() + start_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const xcb_window_t window : screen.viewable_windows(mpv.pid())) {
            shown = shown || screen.covers_screen(window);
        }
    }
    if (!shown) {
        *why = "mpv did not show its window at full screen";
        return std::nullopt;
    }
    std::this_thread::sleep_for(video_settle);
    return tree_cpu_percent(mpv.pid(), video_window);
}

void BM_FullScreenVideo(benchmark::State& state) {
    Screen screen;
    if (!can_measure(state, screen)) {
        return;
    }
    const std::optional<std::string> clip = read_file(ZANTIV_BENCH_CLIP);
    if (!clip || std::system("command -v mpv >/dev/null 2>&1") != 0) {
        state.SkipWithError("needs mpv and the benchmark clip (made with ffmpeg at build time)");
        return;
    }
    site()->set_webm_clip(*clip);
    for (auto _ : state) {
        const char* why = "";
        const std::optional<double> player = player_cpu_percent(screen, &why);
        if (!player) {
            state.SkipWithError(why);
            break;
        }
        const std::optional<double> mpv = mpv_cpu_percent(screen, ZANTIV_BENCH_CLIP, &why);
        if (!mpv) {
            state.SkipWithError(why);
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(video_window).count());
        state.counters["player_cpu_pct"] = *player;
        state.counters["mpv_cpu_pct"] = *mpv;
        state.counters["ratio"] = *player / *mpv;
    }
}

BENCHMARK(BM_Start)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Play)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenVideo)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // The demo site draws its pictures with Qt; this process shows nothing itself.
    char platform_option[] = "-platform";
    char platform[] = "offscreen";
    char* qt_argv[] = {argv[0], platform_option, platform, nullptr};
    int qt_argc = 3;
    QGuiApplication app(qt_argc, qt_argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
