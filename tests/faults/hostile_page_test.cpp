// SPDX-License-Identifier: GPL-3.0-or-later
// A page in the player that tries everything a page can to reach outside the browser: alerts,
// a new window, mailto: and file: links, a file chooser and a colour dialog, both from its own
// script and from real clicks. None of it may show a window, start a program or leave http.

#include "player/browser.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/qt_print.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QApplication>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace zantiv;

namespace {

using zantiv::testing_support::PlayerAccess;

constexpr int wait_ms = 20'000;

// Stand-ins for the programs that Qt and Chromium hand outside addresses to. They are found
// first in PATH and only record that they were called.
struct FakeOpeners {
    QTemporaryDir dir;
    QString log;

    FakeOpeners() {
        log = dir.filePath(QStringLiteral("calls.log"));
        for (const char* name : {"xdg-open", "xdg-email", "x-www-browser", "sensible-browser",
                                 "gio", "kde-open", "gnome-open"}) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QFile script(path);
            if (!script.open(QIODevice::WriteOnly)) {
                continue;
            }
            script.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" >> '%1'\n").arg(log).toUtf8());
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = dir.path().toLocal8Bit() + ':' + qgetenv("PATH");
        setenv("PATH", path.constData(), 1);
        unsetenv("BROWSER");
    }

    QString calls() const {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }
};

// In place before the QApplication of the test main exists.
FakeOpeners& fake_openers() {
    static FakeOpeners openers;
    return openers;
}
const bool openers_installed = (fake_openers(), true);

QVariant run_script(QWebEnginePage* page, const QString& script) {
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    [[maybe_unused]] const bool finished = QTest::qWaitFor([&] { return done; }, wait_ms);
    return result;
}

QSet<QWidget*> visible_top_level_widgets() {
    QSet<QWidget*> set;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            set.insert(w);
        }
    }
    return set;
}

QSet<QWindow*> visible_top_level_windows() {
    QSet<QWindow*> set;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible()) {
            set.insert(w);
        }
    }
    return set;
}

int requests_for(const demo::DemoSite& site, const std::string& prefix) {
    const auto requests = site.requests();
    return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const auto& r) {
        return r.target.rfind(prefix, 0) == 0;
    }));
}

TEST(HostilePage, CannotReachOutsideTheBrowser) {
    ASSERT_TRUE(openers_installed);
    demo::DemoSite site;
    ASSERT_TRUE(site.start());

    // The player address is built from the link's channel values without checking them, so a
    // directory page can steer the player anywhere on the player host: here, through dot
    // segments, to the hostile page (the '#' keeps the rest of the address out of the request).
    const StreamEntry entry{
        "hostile", "",
        "http://" + site.host() + "/channel?gameId=1&channel=..&subChannel=hostile#&v=lol", ""};

    const QSet<QWidget*> widgets_before = visible_top_level_widgets();
    const QSet<QWindow*> windows_before = visible_top_level_windows();
    int enabled = 0;
    Player room;
    PlayerWindow* player = room.open_player(entry, site.host());
    ASSERT_NE(player, nullptr);
    QObject::connect(player, &QObject::destroyed, [&] { ++enabled; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(player, wait_ms));
    Browser* browser = player->browser();

    // The page runs its attempts on load and then sets its title; the first title change
    // reloads it once, so wait for the second copy to finish its attempts too.
    const bool finished = QTest::qWaitFor(
        [&] {
            return requests_for(site, "/hostile") >= 2 && browser->tag() == QStringLiteral("1") &&
                   browser->title() == QStringLiteral("hostile: done");
        },
        wait_ms);
    ASSERT_TRUE(finished) << "title: " << browser->title().toStdString() << ", requests: " << [&] {
        std::string all;
        for (const auto& r : site.requests()) {
            all += r.target + " ";
        }
        return all;
    }();
    // The title alone does not say which copy set it: without a first placeholder title (Qt
    // 6.8) the reload can follow the first copy's last title, which stays until the second copy
    // sets its own. Until then the second copy's log may still say it is running.
    QString tried;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            tried = run_script(browser->page(),
                               QStringLiteral("document.getElementById('log').textContent"))
                        .toString();
            return !tried.isEmpty() && tried != QStringLiteral("running");
        },
        wait_ms))
        << tried.toStdString();
    for (const char* attempt :
         {"alert", "confirm", "prompt", "open", "mailto", "file", "picker", "colour"}) {
        EXPECT_TRUE(tried.contains(QString::fromLatin1(attempt))) << tried.toStdString();
    }

    // Now as a user would: real clicks on the links and the two inputs. The page counts the
    // clicks that reach it, so we know each one arrived as a trusted click.
    run_script(browser->page(), QStringLiteral(R"js(
        window.zantivClicks = 0;
        document.addEventListener('click', function (e) { if (e.isTrusted) ++window.zantivClicks; }, true);
    )js"));
    int clicks = 0;
    for (const char* id : {"picker", "colour", "mail", "file"}) {
        const QVariantList centre =
            run_script(browser->page(),
                       QStringLiteral("(function () { var r = document.getElementById('%1')"
                                      ".getBoundingClientRect(); return [r.left + r.width / 2, "
                                      "r.top + r.height / 2]; })()")
                           .arg(QString::fromLatin1(id)))
                .toList();
        ASSERT_EQ(centre.size(), 2) << id;
        const QPoint at(centre[0].toInt(), centre[1].toInt());
        ASSERT_TRUE(browser->rect().contains(at)) << id << " is outside the view";
        QTest::mouseClick(browser->focusProxy(), Qt::LeftButton, {}, at);
        ++clicks;
        const bool arrived = QTest::qWaitFor(
            [&] {
                return run_script(browser->page(), QStringLiteral("window.zantivClicks")).toInt() >=
                       clicks;
            },
            wait_ms);
        // The mail and file links are refused before any navigation, so the page stays.
        EXPECT_TRUE(arrived) << "the click on " << id << " did not reach the page";
    }

    // Whatever escaped would show within this time: a dialog, a window, a started program or a
    // navigation away from http.
    const auto escaped = [&] {
        return QApplication::activeModalWidget() != nullptr ||
               QApplication::activePopupWidget() != nullptr ||
               visible_top_level_widgets().size() > widgets_before.size() + 1 ||
               visible_top_level_windows().size() > windows_before.size() + 1 ||
               !fake_openers().calls().isEmpty() || !browser->address().startsWith("http://");
    };
    EXPECT_FALSE(QTest::qWaitFor(escaped, 2000));

    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(visible_top_level_widgets() - widgets_before, QSet<QWidget*>{player});
    EXPECT_EQ(visible_top_level_windows() - windows_before, QSet<QWindow*>{player->windowHandle()});
    EXPECT_EQ(fake_openers().calls(), QString());
    EXPECT_TRUE(browser->address().startsWith(QStringLiteral("http://") +
                                              QString::fromStdString(site.host()) +
                                              QStringLiteral("/hostile")))
        << browser->address().toStdString();
    EXPECT_EQ(requests_for(site, "/hostile?popup=1"), 0) << "the page opened a second window";
    EXPECT_EQ(requests_for(site, "/channel"), 1);

    player->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return PlayerAccess::window(room) == nullptr; }, wait_ms));
    EXPECT_EQ(enabled, 1);
}

} // namespace
