// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding a window on the test display with xdotool's search.

#include <QProcess>
#include <QStringList>
#include <QTest>

#include <chrono>

namespace zantiv::testing_support {

// The first window that xdotool's search `conditions` (its own words, e.g. {"--name", "x"})
// find; empty when none appears before the deadline.
//
// xdotool's search walks every window on the screen and dies on the X error when one of them
// goes away during the walk (another test's window closing, say), printing nothing. So no
// --sync, which would end with that death: each search is a fresh walk, repeated until a match
// or the deadline.
inline QString search_window(const QStringList& conditions, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        QProcess search;
        search.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + conditions);
        if (!search.waitForFinished(timeout_ms)) {
            search.kill();
            search.waitForFinished();
        }
        const QString found = QString::fromLocal8Bit(search.readAllStandardOutput()).trimmed();
        if (!found.isEmpty()) {
            return found.split(QLatin1Char('\n')).value(0);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        QTest::qWait(50);
    }
}

} // namespace zantiv::testing_support
