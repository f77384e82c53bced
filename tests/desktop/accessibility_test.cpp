// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as a screen reader reads it: a real AT-SPI client (pyatspi, on the private
// session bus and accessibility bus of the test's own desktop) reads the labels, finds the link,
// turns a page with the "next" button's action and reads the counter again.
#include "app/link_box.hpp"
#include "app/main_window.hpp"
#include "tests/support/program.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/wait.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using zantiv::testing_support::TestProgram;
using zantiv::testing_support::wait_until;

TEST(ScreenReader, ReadsTheCounterAfterAPageTurnAndFindsTheLink) {
    zantiv::demo::DemoSite site;
    ASSERT_TRUE(site.start());
    TestProgram program(site.host());
    zantiv::MainWindow* w = program.window();
    const QString count = QString::number(site.items().size());
    ASSERT_TRUE(program.shows(QStringLiteral("1/") + count));

    // The client asks this process over D-Bus: keep the event loop running while it works.
    QProcess reader;
    // Debian's Python, which has python3-pyatspi, whatever python3 comes first on PATH.
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZANTIV_SCREEN_READER),
                  QString::number(QCoreApplication::applicationPid())});
    ASSERT_TRUE(wait_until([&] { return reader.state() == QProcess::NotRunning; }, 60000));
    const QByteArray out = reader.readAllStandardOutput();
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(out).object();
    ASSERT_FALSE(seen.isEmpty()) << out.toStdString();

    EXPECT_EQ(seen["counter"].toString(), QStringLiteral("1/") + count);
    EXPECT_EQ(seen["credit"].toString(), w->credit_label()->text());
    EXPECT_EQ(seen["link"].toString(), w->link_box()->text());
    EXPECT_TRUE(seen["link_is_link"].toBool()) << seen["link_role"].toString().toStdString();
    EXPECT_TRUE(seen["link_focusable"].toBool());
    EXPECT_TRUE(seen["link_actions"].toVariant().toStringList().contains(QStringLiteral("Press")))
        << out.toStdString();
    // The page turn that the client asked for, as the program shows it.
    ASSERT_TRUE(program.shows(QStringLiteral("2/") + count));
    EXPECT_EQ(seen["counter_after_next"].toString(), QStringLiteral("2/") + count)
        << out.toStdString();
    // The status label is read as its text too (the refresh's last status, the same after both).
    EXPECT_EQ(seen["status"].toString(), w->loading_label()->text());
}

} // namespace
