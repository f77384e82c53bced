// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/program_driver.hpp"

#include "tests/support/window_search.hpp"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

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
#include <map>
#include <set>
#include <sstream>

namespace zantiv::testing_support {

// ---- the program this build made ----

std::string built_program() {
    return ZANTIV_BINARY;
}

int built_site_port() {
    return ZANTIV_SITE_PORT;
}

std::string site_port_taken() {
    const std::string port = std::to_string(built_site_port());
    return "port " + port +
           " on 127.0.0.1 is taken by another program (see which: ss -ltnp 'sport = :" + port +
           "'). The program under test was built to talk to the demo site there " +
           "(ZANTIV_DIRECTORY_HOST 127.0.0.1:" + port + "), so this test serves its site on it. " +
           "Stop that program, or build the tests for a free port: " +
           "cmake -B build -DZANTIV_DIRECTORY_HOST=127.0.0.1:N -DZANTIV_PLAYER_HOST=127.0.0.1:N " +
           "(scripts/test builds for one that scripts/run does not use)";
}

// ---- a program as a child process ----

Program::Program(std::vector<std::string> command, const QProcessEnvironment& environment,
                 StandardOutput output) {
    if (command.empty()) {
        return;
    }
    int fds[2];
    // Close-on-exec: only the copy made the child's stderr survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    if (output == StandardOutput::discard) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }

    std::vector<std::string> variables;
    for (const QString& variable : environment.toStringList()) {
        variables.push_back(variable.toStdString());
    }
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& arg : command) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    started_at_ = Clock::now();
    if (posix_spawnp(&pid_, argv.front(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (pid_ <= 0) {
        ::close(fds[0]);
        return;
    }
    reader_ = std::thread([this, fd = fds[0]] { collect(fd); });
}

Program::~Program() {
    end();
    {
        const std::lock_guard lock(mutex_);
        stop_reading_ = true;
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

void Program::collect(int fd) {
    // Until every holder of the pipe (the program and what it started) has closed it, or the
    // object goes: the poll time-out lets the thread see that.
    pollfd readable{fd, POLLIN, 0};
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stop_reading_) {
                break;
            }
        }
        if (poll(&readable, 1, 50) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            const std::lock_guard lock(mutex_);
            all_read_ = true;
            more_said_.notify_all();
            break;
        }
        const std::lock_guard lock(mutex_);
        said_.append(buffer, static_cast<std::size_t>(n));
        more_said_.notify_all();
    }
    ::close(fd);
}

bool Program::said(std::string_view text, int timeout_ms) {
    std::unique_lock lock(mutex_);
    return more_said_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return said_.find(text) != std::string::npos; });
}

std::string Program::errors() const {
    const std::lock_guard lock(mutex_);
    return said_;
}

bool Program::reap(int options) {
    if (reaped_) {
        return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, options) != pid_) {
        return false;
    }
    reaped_ = true;
    ended_normally_ = WIFEXITED(status);
    exit_code_ = ended_normally_ ? WEXITSTATUS(status) : -1;
    return true;
}

bool Program::wait_for_end(int timeout_ms) {
    if (pid_ <= 0) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reap(WNOHANG)) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Its last words may still be in the pipe: the reader has them once it finds the pipe
    // closed, unless a process the program started holds it open, hence the bound.
    std::unique_lock lock(mutex_);
    more_said_.wait_for(lock, std::chrono::seconds(2), [this] { return all_read_; });
    return true;
}

void Program::end() {
    if (pid_ <= 0 || reaped_) {
        return;
    }
    const std::vector<pid_t> tree = process_tree(pid_);
    kill(pid_, SIGTERM);
    if (!wait_for_end(10'000)) {
        kill(pid_, SIGKILL);
        reap(0);
    }
    // The browser's helper processes may outlive their parent for a moment.
    for (const pid_t pid : tree) {
        if (pid != pid_) {
            kill(pid, SIGKILL);
        }
    }
}

bool installed(std::string_view command) {
    if (command.empty()) {
        return false;
    }
    const auto executable = [](const std::filesystem::path& file) {
        std::error_code error;
        return std::filesystem::is_regular_file(file, error) && access(file.c_str(), X_OK) == 0;
    };
    if (command.find('/') != std::string_view::npos) {
        return executable(command);
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (executable(std::filesystem::path(folder.empty() ? "." : folder) / command)) {
            return true;
        }
    }
    return false;
}

const char* command_of(InstalledBrowser browser) {
    return browser == InstalledBrowser::chromium ? "chromium" : "firefox-esr";
}

namespace {

// Chromium takes its settings from the profile too. Its offer to translate the Chinese page
// would sit over the picture, and --disable-features=Translate does not stop it (Chromium 156):
// the new profile's own preferences switch translation off.
std::vector<std::string> chromium_command(const std::string& profile, const std::string& page) {
    std::filesystem::create_directories(profile + "/Default");
    std::ofstream(profile + "/Default/Preferences") << R"({"translate":{"enabled":false}})";
    std::vector<std::string> command = {
        "chromium", "--kiosk", "--user-data-dir=" + profile, "--no-first-run",
        "--no-default-browser-check", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--disable-quic",
        // What the program has here: no GPU, the compositor in software.
        "--disable-gpu",
        // The program's player plays without a click in the page; so must the browser.
        "--autoplay-policy=no-user-gesture-required", "--password-store=basic"};
    if (geteuid() == 0) {
        command.emplace_back("--no-sandbox"); // it refuses to start as root otherwise
    }
    command.push_back(page);
    return command;
}

// Firefox takes its settings from the profile: a new one that plays without a click and asks
// nobody on the network for anything.
std::vector<std::string> firefox_command(const std::string& profile, const std::string& page) {
    std::ofstream prefs(profile + "/user.js");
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
    return {"firefox-esr", "--kiosk", "--no-remote", "--profile", profile, page};
}

// The command for the browser, with its profile prepared; empty without a profile, so that
// nothing starts.
std::vector<std::string> kiosk_command(InstalledBrowser browser, const QTemporaryDir& profile,
                                       const std::string& page) {
    if (!profile.isValid()) {
        return {};
    }
    const std::string folder = profile.path().toStdString();
    return browser == InstalledBrowser::chromium ? chromium_command(folder, page)
                                                 : firefox_command(folder, page);
}

QProcessEnvironment kiosk_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A crash would otherwise open the reporter's window over the page.
    environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    return environment;
}

QString profile_template(InstalledBrowser browser) {
    return QDir::tempPath() + QStringLiteral("/kiosk_") + QString::fromLatin1(command_of(browser)) +
           QStringLiteral(".XXXXXX");
}

} // namespace

KioskBrowser::KioskBrowser(InstalledBrowser browser, const std::string& page, KioskProfile profile)
    : profile_(profile_template(browser)), program_(kiosk_command(browser, profile_, page),
                                                    kiosk_environment(), StandardOutput::discard) {
    profile_.setAutoRemove(profile == KioskProfile::remove);
}

std::string KioskBrowser::profile_path() const {
    return profile_.isValid() ? profile_.path().toStdString() : std::string();
}

// ---- /proc ----

namespace {

std::string proc_path(pid_t pid, const char* file) {
    return "/proc/" + std::to_string(pid) + "/" + file;
}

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

// The fields of /proc/PID/stat after the command name, which may hold spaces and parentheses:
// the first one is the state (field 3).
std::vector<std::string> stat_fields(const std::string& stat_file) {
    std::ifstream stat(stat_file);
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) {
        return fields;
    }
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    while (rest >> field) {
        fields.push_back(field);
    }
    return fields;
}

long context_switches(const std::filesystem::path& status_file) {
    return proc_kib(status_file, "voluntary_ctxt_switches:") +
           proc_kib(status_file, "nonvoluntary_ctxt_switches:");
}

} // namespace

std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto fields = stat_fields(entry.path() / "stat");
        if (fields.size() > 1) { // state, parent
            children.emplace(std::stoi(fields[1]), std::stoi(name));
        }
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

double cpu_seconds(pid_t pid) {
    // utime and stime are fields 14 and 15, so 11 and 12 counted from the state.
    const auto fields = stat_fields(proc_path(pid, "stat"));
    if (fields.size() < 13) {
        return 0;
    }
    const long ticks =
        std::strtol(fields[11].c_str(), nullptr, 10) + std::strtol(fields[12].c_str(), nullptr, 10);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double tree_cpu_percent(pid_t root, std::chrono::milliseconds window) {
    // Per process, so that a process that ends meanwhile does not subtract its whole life.
    std::map<pid_t, double> before;
    for (const pid_t pid : process_tree(root)) {
        before[pid] = cpu_seconds(pid);
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(window);
    double used = 0;
    for (const pid_t pid : process_tree(root)) {
        const double now = cpu_seconds(pid);
        const auto it = before.find(pid);
        used += now - (it == before.end() ? 0.0 : std::min(it->second, now));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return 100.0 * used / seconds;
}

Memory memory_of(pid_t pid) {
    const std::string rollup = proc_path(pid, "smaps_rollup");
    Memory memory;
    memory.rss_kib = proc_kib(proc_path(pid, "status"), "VmRSS:");
    memory.pss_kib = proc_kib(rollup, "Pss:");
    memory.uss_kib = proc_kib(rollup, "Private_Clean:") + proc_kib(rollup, "Private_Dirty:");
    return memory;
}

Memory tree_memory(pid_t root) {
    Memory sum;
    for (const pid_t pid : process_tree(root)) {
        const Memory one = memory_of(pid);
        sum.rss_kib += one.rss_kib;
        sum.pss_kib += one.pss_kib;
        sum.uss_kib += one.uss_kib;
    }
    return sum;
}

Wakeups wakeups(pid_t pid) {
    Wakeups counted;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc_path(pid, "task"), error)) {
        const long n = context_switches(task.path() / "status");
        counted.all_threads += n;
        if (task.path().filename() == std::to_string(pid)) {
            counted.gui_thread = n;
        }
    }
    return counted;
}

bool maps_library(pid_t pid, std::string_view library) {
    std::ifstream maps(proc_path(pid, "maps"));
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// ---- xdotool and the demo site ----

QString output_of(const QString& program, const QStringList& args, int timeout_ms) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

QString find_window(qint64 pid, const QString& name_regex, int timeout_ms) {
    // Without --all xdotool takes any one of the conditions, so the pid alone would match every
    // window.
    return search_window({QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                          name_regex},
                         timeout_ms);
}

QString regex_literal(const QString& text) {
    return QRegularExpression::escape(text);
}

QRect window_geometry(const QString& window) {
    const QString shell = output_of(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                QStringLiteral("--shell"), window});
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X")) {
            x = value;
        } else if (key == QLatin1String("Y")) {
            y = value;
        } else if (key == QLatin1String("WIDTH")) {
            width = value;
        } else if (key == QLatin1String("HEIGHT")) {
            height = value;
        }
    }
    return QRect(x, y, width, height);
}

namespace {

// Activates the window, then does `action` (xdotool's words) there; false, with xdotool's
// words in the log, when either failed.
bool in_window(const QString& window, const QStringList& action) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync"), window} +
                      action);
    const bool done = xdotool.waitForFinished(wait_ms) && xdotool.exitCode() == 0;
    if (!done) {
        qWarning("xdotool windowactivate %s %s: %s", qPrintable(window),
                 qPrintable(action.join(QLatin1Char(' '))),
                 xdotool.readAllStandardError().constData());
    }
    return done;
}

} // namespace

bool press(const QString& window, const QString& keys) {
    return in_window(window, {QStringLiteral("key"), keys});
}

bool click(const QString& window, const QPoint& point) {
    // No --sync: xdotool then waits 15 s for the pointer to leave where it is, which it never
    // does when it is there already (the same button clicked again). The server handles the
    // move and the click in the order they were sent.
    return in_window(window, {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                              QString::number(point.x()), QString::number(point.y()),
                              QStringLiteral("click"), QStringLiteral("1")});
}

demo::DemoSite* lasting_site() {
    static const std::unique_ptr<demo::DemoSite> site = [] {
        auto started = std::make_unique<demo::DemoSite>(built_site_port());
        return started->start() ? std::move(started) : nullptr;
    }();
    return site.get();
}

std::string target_of(const std::string& address) {
    const auto scheme = address.find("://");
    const auto path = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return path == std::string::npos ? std::string("/") : address.substr(path);
}

bool requested(const demo::DemoSite& site, const std::string& target) {
    const auto requests = site.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const demo::LoggedRequest& r) { return r.target == target; });
}

bool wait_for_request(const demo::DemoSite& site, const std::string& target, int timeout_ms) {
    return QTest::qWaitFor([&] { return requested(site, target); }, timeout_ms);
}

bool press_until_requested(const demo::DemoSite& site, const QString& window, const QString& keys,
                           const std::string& target) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        press(window, keys);
        if (wait_for_request(site, target, 2000)) {
            return true;
        }
    }
    return false;
}

} // namespace zantiv::testing_support
