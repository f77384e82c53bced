// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/faults/program_driver.hpp"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace zantiv::test {

// Runs the program and waits up to timeout_ms. On a missed deadline it kills the process and waits
// again so the process is reaped before its output is read.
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
    // --sync waits for a match without limit; the deadline comes from output_of. Without --all
    // xdotool takes any one of the conditions, so the pid alone would match every window.
    const QString found =
        output_of(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                   QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                   QStringLiteral("--name"), name_regex},
                  timeout_ms);
    // xdotool prints one window id a line and only the first is kept. Empty output splits into one
    // empty element, so no match gives an empty string.
    return found.split(QLatin1Char('\n')).value(0);
}

QString regex_literal(const QString& text) {
    return QRegularExpression::escape(text);
}

QRect window_geometry(const QString& window) {
    const QString shell = output_of(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                QStringLiteral("--shell"), window});
    // The fields start at zero, so when xdotool prints nothing for a window that is gone, the
    // result is QRect(0, 0, 0, 0), which isEmpty.
    int x = 0, y = 0, width = 0, height = 0;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        // Each --shell line is KEY=VALUE: "WIDTH=1024" gives key WIDTH and value 1024. Other keys,
        // such as the window id's, are ignored.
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

bool press(const QString& window, const QString& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                   QStringLiteral("key"), keys});
    // Counts only when xdotool finished within wait_ms and exited with 0. The --sync on
    // windowactivate makes the key go to the window only once it is active.
    const bool done = xdotool.waitForFinished(wait_ms) && xdotool.exitCode() == 0;
    if (!done) {
        qWarning("xdotool windowactivate %s key %s: %s", qPrintable(window), qPrintable(keys),
                 xdotool.readAllStandardError().constData());
    }
    return done;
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
    // Up to 10 presses, each followed by a 2 s wait for the request, so about 20 s at most.
    for (int attempt = 0; attempt < 10; ++attempt) {
        press(window, keys);
        if (wait_for_request(site, target, 2000)) {
            return true;
        }
    }
    return false;
}

Program::Program(const QProcessEnvironment& environment, const QString& binary) {
    process_.setProcessEnvironment(environment);
    process_.start(binary, {});
    // Records only whether the process started within wait_ms; no window is waited for here.
    started_ = process_.waitForStarted(wait_ms);
}

Program::~Program() {
    // A program still running is killed and reaped, so a failed assertion leaves no process
    // behind.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool Program::wait_for_end(int timeout_ms) {
    return process_.waitForFinished(timeout_ms);
}

std::string Program::errors() {
    // readAllStandardError consumes what it reads, so each call returns only what arrived since
    // the previous call.
    return process_.readAllStandardError().toStdString();
}

} // namespace zantiv::test
