// SPDX-License-Identifier: GPL-3.0-or-later
// Full-screen video, side by side: the same 1280 x 720, 30 fps VP8 clip on the same page, full
// screen on the same X screen, played one after the other in one run by
//   zantiv:   the real program against the demo site; Enter opens the player, and maximizing
//             the player window is what makes it full screen;
//   chromium: Debian's Chromium, --kiosk, own temporary profile, software compositing;
//   firefox:  Debian's Firefox ESR, --kiosk, own temporary profile;
//   mpv:      the clip file itself, --vo=x11 --hwdec=no --fs: the floor.
// For each, once the picture covers the screen and has settled: the CPU time of the whole
// process tree over the window (share of one core, <name>_cpu_pct), and the PSS of the tree at
// its end (<name>_pss_MiB, /proc/<pid>/smaps_rollup summed over the tree; USS beside it), and
// beside them the X server's CPU over the same window (<name>_xserver_cpu_pct: what putting the
// pictures on the screen costs outside the tree; not part of the comparison). Then
// zantiv's ratio to each (cpu_vs_<name>, pss_vs_<name>): those ratios, taken within one run,
// are the figures to compare, since the machine's load moves all shares together.
//
//   cmake --build build --target video_bench
//   source scripts/display.sh; start_display; build/bin/video_bench
//   build/bin/video_bench --seconds=10 --only=zantiv,chromium --benchmark_repetitions=3
//
// Needs an X server with a window manager (scripts/display.sh), the program's built-in site
// port free (the benchmark serves the demo site there, for all four), chromium, firefox-esr,
// mpv and xdotool. A player that is not installed is left out of the run.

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
#include <functional>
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

// --- /proc (as in start_bench) ---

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

// Proportional set size in KiB: shared pages split among the processes that map them.
long pss_kib(pid_t pid) {
    return proc_kib(proc_path(pid, "smaps_rollup"), "Pss:");
}

// Unique set size in KiB: the pages only this process maps.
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
    std::ifstream stat(proc_path(pid, "stat"));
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

long tree_sum(pid_t root, long (*of)(pid_t)) {
    long sum = 0;
    for (const pid_t pid : process_tree(root)) {
        sum += of(pid);
    }
    return sum;
}

// Ticks of the processes of a tree, by process: a process that ends inside the window takes
// its ticks with it, and one that starts inside it counts from zero.
std::map<pid_t, long> tree_ticks(pid_t root) {
    std::map<pid_t, long> ticks;
    for (const pid_t pid : process_tree(root)) {
        ticks[pid] = cpu_ticks(pid);
    }
    return ticks;
}

// The X server of $DISPLAY on this machine: the process holding the display's listening
// socket; 0 when it cannot be found (another machine, or no access to its /proc entries).
pid_t x_server_pid() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] != ':') {
        return 0;
    }
    const std::string number(display + 1, std::strcspn(display + 1, "."));
    const std::string path = "/tmp/.X11-unix/X" + number;
    // /proc/net/unix: Num RefCount Protocol Flags Type St Inode Path; listening: flags 00010000.
    std::ifstream unix_sockets("/proc/net/unix");
    std::string line;
    std::set<std::string> inodes;
    while (std::getline(unix_sockets, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, name;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name;
        if (flags == "00010000" && (name == path || name == "@" + path)) {
            inodes.insert("socket:[" + inode + "]");
        }
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code fd_error;
        for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", fd_error)) {
            std::error_code link_error;
            const auto target = std::filesystem::read_symlink(fd.path(), link_error);
            if (!link_error && inodes.count(target.string()) != 0) {
                return std::stoi(pid);
            }
        }
    }
    return 0;
}

// --- a child process (as in start_bench) ---

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// A child process with its stderr read line by line, and `extra_env` added to this process's
// environment. Ending it ends the processes below it too.
class Program {
public:
    explicit Program(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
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
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

        std::vector<std::string> env_strings;
        for (char** e = environ; *e != nullptr; ++e) {
            env_strings.emplace_back(*e);
        }
        env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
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
    // Reading also keeps a talkative child from filling the pipe and blocking.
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
            said("", 5);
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

// --- the X server (as in start_bench) ---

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
    // of the screen: the demo player page's LIVE badge.
    bool shows_red(int width, int height) {
        xcb_connection_t* c = connection_.get();
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0,
                                              static_cast<std::uint16_t>(width),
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

// --- the run ---

constexpr auto start_deadline = std::chrono::seconds(30);
// From full screen to the first reading: the page's first frames, the decoder's start.
constexpr auto settle = std::chrono::seconds(3);

struct Options {
    int seconds = 20;           // the measuring window
    std::string only;           // comma-separated names; empty: all four
    bool keep_profiles = false; // the browsers' temporary profiles, for a look afterwards
};
Options options;

demo::DemoSite* site() {
    static std::unique_ptr<demo::DemoSite> the_site = [] {
        auto s = std::make_unique<demo::DemoSite>(ZANTIV_SITE_PORT);
        return s->start() ? std::move(s) : nullptr;
    }();
    return the_site.get();
}

// The player page of the first stream on the directory page: the page the program opens on
// Enter, for the browsers to open directly.
std::string player_page_address() {
    const auto items = site()->items();
    if (items.empty()) {
        return {};
    }
    const std::string& channel_url = items.front().channel_url;
    const auto value = [&](const std::string& key) {
        const auto at = channel_url.find("&" + key + "=");
        if (at == std::string::npos) {
            return std::string();
        }
        const auto start = at + key.size() + 2;
        return channel_url.substr(start, channel_url.find('&', start) - start);
    };
    const std::string channel = value("channel");
    const std::string sub = value("subChannel");
    return site()->address("/s/" + channel + "/" + sub + "/jsscene.swf?topSid=" + channel +
                           "&subSid=" + sub + "&type=jsscene&_mkLrxj=38");
}

// A temporary directory, removed with everything in it at the end of the scope.
class TempDir {
public:
    explicit TempDir(const char* stem) {
        std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty() && !options.keep_profiles) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct Reading {
    double cpu_pct = 0;
    double x_server_cpu_pct = -1; // the X server over the same window; -1: not found
    double pss_mib = 0;
    double uss_mib = 0;
    int processes = 0;
};

// Waits for `ready`, polled every 10 ms, until the deadline after `since`.
bool wait_for(const std::function<bool()>& ready, Clock::time_point since) {
    while (Clock::now() < since + start_deadline) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True once a window of `program` covers the screen and the page's badge is on it (the badge
// check is skipped for mpv, which shows only the clip).
bool full_screen_shown(Program& program, Screen& screen, bool page) {
    return wait_for(
        [&] {
            program.said("", 0);
            bool covers = false;
            for (const xcb_window_t window : screen.viewable_windows(program.pid())) {
                covers = covers || screen.covers_screen(window);
            }
            return covers && (!page || screen.shows_red(160, 48));
        },
        program.started());
}

// The CPU share of the tree over the window, and its memory at the end.
Reading measure(Program& program) {
    std::this_thread::sleep_for(settle);
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    const pid_t x_server = x_server_pid();
    const long x_before = x_server != 0 ? cpu_ticks(x_server) : 0;
    const std::map<pid_t, long> before = tree_ticks(program.pid());
    const auto start = Clock::now();
    while (Clock::now() < start + std::chrono::seconds(options.seconds)) {
        program.said("", 100);
    }
    const std::map<pid_t, long> after = tree_ticks(program.pid());
    const long x_after = x_server != 0 ? cpu_ticks(x_server) : 0;
    const double seconds = ms_since(start) / 1000.0;
    long ticks = 0;
    for (const auto& [pid, now] : after) {
        const auto then = before.find(pid);
        ticks += now - (then == before.end() ? 0 : then->second);
    }
    Reading reading;
    reading.cpu_pct =
        100.0 * static_cast<double>(ticks) / static_cast<double>(ticks_per_second) / seconds;
    if (x_server != 0) {
        reading.x_server_cpu_pct = 100.0 * static_cast<double>(x_after - x_before) /
                                   static_cast<double>(ticks_per_second) / seconds;
    }
    reading.pss_mib = static_cast<double>(tree_sum(program.pid(), pss_kib)) / 1024.0;
    reading.uss_mib = static_cast<double>(tree_sum(program.pid(), uss_kib)) / 1024.0;
    reading.processes = static_cast<int>(after.size());
    return reading;
}

using Outcome = std::optional<Reading>;

Outcome play_zantiv(Screen& screen, const char** why) {
    // The paint log says when the first entry is shown (see start_bench).
    Program program({ZANTIV_BINARY}, {"QT_LOGGING_RULES=zantiv.pictures*.debug=true"});
    xcb_window_t main_window = 0;
    if (!wait_for(
            [&] {
                const auto windows = screen.viewable_windows(program.pid());
                main_window = windows.empty() ? 0 : windows.front();
                return program.said("painted 作者图片框", 0) && main_window != 0;
            },
            program.started())) {
        *why = "zantiv did not show its first entry in time";
        return std::nullopt;
    }
    // The refresh enables the play button a moment after the author picture is painted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (std::system("xdotool key Return") != 0) {
        *why = "xdotool failed";
        return std::nullopt;
    }
    xcb_window_t player = 0;
    if (!wait_for(
            [&] {
                program.said("", 0);
                for (const xcb_window_t window : screen.viewable_windows(program.pid())) {
                    player = window != main_window ? window : player;
                }
                return player != 0;
            },
            Clock::now())) {
        *why = "zantiv did not open its player window in time";
        return std::nullopt;
    }
    // Maximizing the player window is what makes it full screen.
    screen.maximize(player);
    if (!full_screen_shown(program, screen, true)) {
        *why = "zantiv's player did not go full screen with the page shown";
        return std::nullopt;
    }
    return measure(program);
}

bool running_as_root() {
    return geteuid() == 0;
}

Outcome play_chromium(Screen& screen, const std::string& page, const char** why) {
    TempDir profile("video_bench_chromium.");
    std::vector<std::string> args = {
        "chromium", "--kiosk", "--user-data-dir=" + profile.path(), "--no-first-run",
        "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-quic",
        // What the program has here: no GPU, the compositor in software.
        "--disable-gpu",
        // The program's player plays without a click in the page; so must the browser.
        "--autoplay-policy=no-user-gesture-required", "--password-store=basic",
        // Its offer to translate the Chinese page would sit over the picture.
        "--disable-features=Translate"};
    if (running_as_root()) {
        args.emplace_back("--no-sandbox"); // it refuses to start as root otherwise
    }
    args.push_back(page);
    Program program(args);
    if (program.pid() <= 0 || !full_screen_shown(program, screen, true)) {
        *why = "chromium did not show the page full screen in time";
        return std::nullopt;
    }
    return measure(program);
}

Outcome play_firefox(Screen& screen, const std::string& page, const char** why) {
    TempDir profile("video_bench_firefox.");
    // A new profile that plays without a click and asks nobody on the network for anything.
    std::ofstream prefs(profile.path() + "/user.js");
    for (const char* pref : {
             R"(user_pref("media.autoplay.default", 0);)",
             R"(user_pref("media.autoplay.blocking_policy", 0);)",
             R"(user_pref("browser.shell.checkDefaultBrowser", false);)",
             R"(user_pref("browser.aboutwelcome.enabled", false);)",
             R"(user_pref("browser.startup.homepage_override.mstone", "ignore");)",
             R"(user_pref("datareporting.policy.dataSubmissionEnabled", false);)",
             R"(user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);)",
             R"(user_pref("app.update.enabled", false);)",
             R"(user_pref("extensions.update.enabled", false);)",
             R"(user_pref("network.captive-portal-service.enabled", false);)",
             R"(user_pref("network.connectivity-service.enabled", false);)",
             R"(user_pref("browser.safebrowsing.update.enabled", false);)",
             R"(user_pref("browser.safebrowsing.malware.enabled", false);)",
             R"(user_pref("browser.safebrowsing.phishing.enabled", false);)",
             R"(user_pref("browser.safebrowsing.downloads.enabled", false);)",
             R"(user_pref("services.settings.server", "http://127.0.0.1:1/");)",
             R"(user_pref("browser.newtabpage.enabled", false);)",
         }) {
        prefs << pref << '\n';
    }
    prefs.close();
    Program program({"firefox-esr", "--kiosk", "--no-remote", "--profile", profile.path(), page},
                    {"MOZ_CRASHREPORTER_DISABLE=1"});
    if (program.pid() <= 0 || !full_screen_shown(program, screen, true)) {
        *why = "firefox-esr did not show the page full screen in time";
        return std::nullopt;
    }
    return measure(program);
}

Outcome play_mpv(Screen& screen, const char** why) {
    Program program({"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--fs", "--ao=null",
                     "--loop-file=inf", "--no-terminal", ZANTIV_BENCH_CLIP});
    if (program.pid() <= 0 || !full_screen_shown(program, screen, false)) {
        *why = "mpv did not show the clip full screen in time";
        return std::nullopt;
    }
    return measure(program);
}

bool installed(const char* command) {
    const std::string check = std::string("command -v ") + command + " >/dev/null 2>&1";
    return std::system(check.c_str()) == 0;
}

bool wanted(const std::string& name) {
    if (options.only.empty()) {
        return true;
    }
    return ("," + options.only + ",").find("," + name + ",") != std::string::npos;
}

void BM_FullScreenVideo(benchmark::State& state) {
    Screen screen;
    std::ifstream clip_file(ZANTIV_BENCH_CLIP, std::ios::binary);
    if (site() == nullptr || !screen.usable() || !clip_file) {
        state.SkipWithError("needs the program's site port free, an X server with a window "
                            "manager and the clip (made with ffmpeg at build time)");
        return;
    }
    site()->set_webm_clip(std::string(std::istreambuf_iterator<char>(clip_file), {}));
    const std::string page = player_page_address();

    struct Contender {
        std::string name;
        const char* command;
        std::function<Outcome(const char**)> play;
    };
    const std::vector<Contender> contenders = {
        {"zantiv", ZANTIV_BINARY, [&](const char** why) { return play_zantiv(screen, why); }},
        {"chromium", "chromium",
         [&](const char** why) { return play_chromium(screen, page, why); }},
        {"firefox", "firefox-esr",
         [&](const char** why) { return play_firefox(screen, page, why); }},
        {"mpv", "mpv", [&](const char** why) { return play_mpv(screen, why); }},
    };

    for (auto _ : state) {
        std::map<std::string, Reading> readings;
        for (const Contender& contender : contenders) {
            if (!wanted(contender.name) || !installed(contender.command)) {
                continue;
            }
            const char* why = "";
            const Outcome reading = contender.play(&why);
            if (!reading) {
                state.SkipWithError(why);
                return;
            }
            readings[contender.name] = *reading;
            state.counters[contender.name + "_cpu_pct"] = reading->cpu_pct;
            state.counters[contender.name + "_pss_MiB"] = reading->pss_mib;
            state.counters[contender.name + "_uss_MiB"] = reading->uss_mib;
            state.counters[contender.name + "_procs"] = reading->processes;
            if (reading->x_server_cpu_pct >= 0) {
                state.counters[contender.name + "_xserver_cpu_pct"] = reading->x_server_cpu_pct;
            }
        }
        state.SetIterationTime(options.seconds * static_cast<double>(readings.size()));
        const auto zantiv = readings.find("zantiv");
        if (zantiv == readings.end()) {
            continue;
        }
        for (const auto& [name, reading] : readings) {
            if (name != "zantiv" && reading.cpu_pct > 0 && reading.pss_mib > 0) {
                state.counters["cpu_vs_" + name] = zantiv->second.cpu_pct / reading.cpu_pct;
                state.counters["pss_vs_" + name] = zantiv->second.pss_mib / reading.pss_mib;
            }
        }
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0) {
        state.counters["load_1min"] = load[0];
    }
}

BENCHMARK(BM_FullScreenVideo)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// --seconds=N, --only=a,b and --keep-profiles are this benchmark's own; the rest is
// Google Benchmark's.
void take_own_options(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--seconds=", 0) == 0) {
            options.seconds = std::max(1, std::atoi(argv[i] + 10));
        } else if (arg.rfind("--only=", 0) == 0) {
            options.only = std::string(arg.substr(7));
        } else if (arg == "--keep-profiles") {
            options.keep_profiles = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    take_own_options(argc, argv);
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
