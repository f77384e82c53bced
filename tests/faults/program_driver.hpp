// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Driving the real program from outside, as a user would: xdotool for windows and keys, the
// demo site's request log to see how far the program has got.

#include "tools/demo_site/demo_site.hpp"

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace zantiv::test {

inline constexpr int wait_ms = 20'000;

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

// The real program, ended at the latest when this object goes.
class Program {
public:
    // `binary`: the built program, or a copy of it.
    explicit Program(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QString& binary = QStringLiteral(ZANTIV_BINARY));
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }
    // True when the program ended by itself before the deadline.
    bool wait_for_end(int timeout_ms = wait_ms);
    int exit_code() const { return process_.exitCode(); }
    bool ended_normally() const { return process_.exitStatus() == QProcess::NormalExit; }
    // Everything the program wrote to its standard error, for failure messages.
    std::string errors();

private:
    QProcess process_;
    bool started_ = false;
};

} // namespace zantiv::test
