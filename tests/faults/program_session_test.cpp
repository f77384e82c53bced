// SPDX-License-Identifier: GPL-3.0-or-later
// The real program, started and ended as a user would: against a failing directory it still
// closes with exit code 0 at once, a whole session writes no file in the user's folders, and the
// browser its link starts gets the user's environment.

#include "tests/support/program_driver.hpp"
#include "tests/support/qt_print.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>

using namespace zantiv;
using namespace zantiv::testing_support;

namespace {

// Far less than the program's own stall and total limits for a download (30 s and 120 s),
// so an end within it shows that the end did not wait for the download.
constexpr int prompt_end_ms = 15'000;

struct FaultCase {
    const char* name;
    demo::DirectoryMode mode;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const FaultCase fault_cases[] = {
    // No fault: the first refresh runs or has ended.
    {"working_site", demo::DirectoryMode::normal},
    {"server_error", demo::DirectoryMode::server_error},
    {"invalid_utf8", demo::DirectoryMode::invalid_utf8},
    // The download is still running when the window closes.
    {"endless", demo::DirectoryMode::endless},
    {"drip", demo::DirectoryMode::drip},
};

class ProgramUnderFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ProgramUnderFault, ClosesWithExitCodeZero) {
    demo::DemoSite site(built_site_port());
    ASSERT_TRUE(site.start()) << site_port_taken();
    site.set_directory_mode(GetParam().mode);
    Program program({built_program()});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_for_request(site, std::string(demo::directory_path)));
    const QString window = find_window(program.pid(), QStringLiteral("^Zantiv"));
    ASSERT_FALSE(window.isEmpty()) << "no main window appeared";

    const auto closed_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(press(window, QStringLiteral("alt+F4")));
    ASSERT_TRUE(program.wait_for_end(prompt_end_ms))
        << "the program did not end after its window closed";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - closed_at);
    EXPECT_TRUE(program.ended_normally()) << program.errors();
    EXPECT_EQ(program.exit_code(), 0) << program.errors();
    RecordProperty("end_ms", static_cast<int>(took.count()));
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramUnderFault, ::testing::ValuesIn(fault_cases),
                         [](const ::testing::TestParamInfo<FaultCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

std::string all_targets(const demo::DemoSite& site) {
    std::string all;
    for (const auto& request : site.requests()) {
        all += request.target + " ";
    }
    return all;
}

// Every file and folder below `root`, relative to it.
QStringList everything_below(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(root).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

TEST(Session, WritesNothingInTheUsersFolders) {
    demo::DemoSite site(built_site_port());
    ASSERT_TRUE(site.start()) << site_port_taken();
    const auto items = site.items();
    ASSERT_GE(items.size(), 3u);

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QStringList user_folders = {QStringLiteral("home"), QStringLiteral("config"),
                                      QStringLiteral("cache"), QStringLiteral("data")};
    for (const QString& name : user_folders + QStringList{QStringLiteral("runtime")}) {
        ASSERT_TRUE(QDir(root.path()).mkdir(name));
    }
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    // Qt insists on a runtime folder that only its owner may enter.
    ASSERT_TRUE(
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

    Program program({built_program()}, environment);
    ASSERT_TRUE(program.started());
    const QString main_window = find_window(program.pid(), QStringLiteral("^Zantiv"));
    ASSERT_FALSE(main_window.isEmpty()) << "no main window appeared";

    // Load: the first entry's pictures are asked for at the end of the first refresh.
    ASSERT_TRUE(wait_for_request(site, target_of(items[0].author_image_url)))
        << target_of(items[0].author_image_url)
        << " never asked for; asked for: " << all_targets(site)
        << "; the program said: " << program.errors();
    // Page: Right shows the second entry.
    ASSERT_TRUE(press_until_requested(site, main_window, QStringLiteral("Right"),
                                      target_of(items[1].author_image_url)))
        << "window " << main_window.toStdString() << "; asked for: " << all_targets(site)
        << "; the program said: " << program.errors();
    // Play: Return asks for the channel page of the entry on show and opens the player.
    std::size_t played = items.size();
    const auto channel_requested = [&] {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (requested(site, target_of(items[i].channel_url))) {
                played = i;
                return true;
            }
        }
        return false;
    };
    for (int attempt = 0; attempt < 10 && !channel_requested(); ++attempt) {
        press(main_window, QStringLiteral("Return"));
        [[maybe_unused]] const bool seen = QTest::qWaitFor(channel_requested, 2000);
    }
    ASSERT_LT(played, items.size()) << "the play key opened nothing";
    EXPECT_EQ(played, 1u);
    const QString player =
        find_window(program.pid(), QStringLiteral("^") +
                                       regex_literal(QString::fromStdString(items[played].title)) +
                                       QStringLiteral("$"));
    ASSERT_FALSE(player.isEmpty()) << "no player window with the stream's title";
    // The browser has asked for the player page: the web engine has run in this session.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto requests = site.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const auto& r) { return r.target.rfind("/s/", 0) == 0; });
        },
        wait_ms))
        << "asked for: " << all_targets(site);
    const QRect opened = window_geometry(player);

    // Full screen through the window manager's maximize, then back with Esc.
    const QRect screen(0, 0, 1024, 768);
    // A maximize that reaches the window manager while the new window is still being placed can
    // be undone by that placement: ask again, as a user would click again.
    bool full_screen = false;
    for (int attempt = 0; attempt < 5 && !full_screen; ++attempt) {
        Screen().maximize(player.toUInt());
        full_screen = QTest::qWaitFor([&] { return window_geometry(player) == screen; }, 4000);
    }
    EXPECT_TRUE(full_screen) << "the player did not go full screen";
    EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("Escape")}),
              0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window_geometry(player).size() == opened.size(); }, wait_ms))
        << "Esc did not bring the player back";

    // Close the player, then the main window: the program ends normally.
    ASSERT_TRUE(press(player, QStringLiteral("alt+F4")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_geometry(player).isEmpty(); }, wait_ms));
    ASSERT_TRUE(press(main_window, QStringLiteral("alt+F4")));
    ASSERT_TRUE(program.wait_for_end(prompt_end_ms)) << "the program did not end";
    EXPECT_TRUE(program.ended_normally()) << program.errors();
    EXPECT_EQ(program.exit_code(), 0) << program.errors();

    for (const QString& name : user_folders) {
        EXPECT_EQ(everything_below(root.filePath(name)), QStringList()) << name.toStdString();
    }
    // The runtime folder (in memory, emptied at logout) is where Qt and the browser may keep
    // sockets while they run; only the sound system's client folder, which every program that
    // plays sound through PulseAudio makes there, may stay behind.
    QStringList runtime_left = everything_below(runtime);
    runtime_left.removeAll(QStringLiteral("pulse"));
    EXPECT_EQ(runtime_left, QStringList());
}

// A web browser started from the link gets the user's environment, not the one the program
// set up for its own browser engine (software rendering, no sandbox as root, no session bus,
// the X11 platform). A fake xdg-open on PATH writes down the environment it was started with.
// No site is needed: the link opens whatever the directory does.
TEST(Session, TheLinkStartsTheBrowserInTheUsersEnvironment) {
    const QStringList own = {"QT_QUICK_BACKEND",
                             "QT_XCB_GL_INTEGRATION",
                             "QT_DISABLE_SHADER_DISK_CACHE",
                             "QTWEBENGINE_DISABLE_SANDBOX",
                             "DBUS_SESSION_BUS_ADDRESS",
                             "QT_QPA_PLATFORM"};
    struct Case {
        const char* name;
        QMap<QString, QString> users; // the user's values of the variables above; others unset
    };
    const Case cases[] = {
        {"the user set none of them", {}},
        {"the user set them all",
         {{"QT_QUICK_BACKEND", "opengl"},
          {"QT_XCB_GL_INTEGRATION", "xcb_egl"},
          {"QT_DISABLE_SHADER_DISK_CACHE", "0"},
          {"QTWEBENGINE_DISABLE_SANDBOX", "0"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zantiv-test-bus"},
          {"QT_QPA_PLATFORM", "xcb"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bin;
        const QString report = bin.filePath(QStringLiteral("environment"));
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nenv > '%1.part' && mv '%1.part' '%1'\n")
                         .arg(report)
                         .toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : own) {
            environment.remove(name);
        }
        for (auto it = c.users.begin(); it != c.users.end(); ++it) {
            environment.insert(it.key(), it.value());
        }
        environment.insert(QStringLiteral("PATH"),
                           bin.path() + ':' + environment.value(QStringLiteral("PATH")));
        Program program({built_program()}, environment);
        ASSERT_TRUE(program.started());
        const QString window = find_window(program.pid(), QStringLiteral("^Zantiv"));
        ASSERT_FALSE(window.isEmpty()) << "no main window appeared; " << program.errors();

        // The middle of the link (523, 490, 190 x 20 in the client area).
        ASSERT_TRUE(click(window, QPoint(618, 500)));
        const bool reported = QTest::qWaitFor([&] { return QFile::exists(report); }, wait_ms);
        program.end();
        ASSERT_TRUE(reported) << "xdg-open was not started; the program said: " << program.errors();

        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QMap<QString, QString> seen;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromLocal8Bit(line);
            const QString name = text.section(QLatin1Char('='), 0, 0);
            if (own.contains(name)) {
                seen.insert(name, text.section(QLatin1Char('='), 1));
            }
        }
        const auto text = [](const QMap<QString, QString>& values) {
            QStringList pairs;
            for (auto it = values.begin(); it != values.end(); ++it) {
                pairs << it.key() + '=' + it.value();
            }
            return pairs.join(' ').toStdString();
        };
        EXPECT_EQ(text(seen), text(c.users));
    }
}

} // namespace
