// SPDX-License-Identifier: GPL-3.0-or-later
// The main window against the demo site, in this process and as the real program.

#include "app/main_window.hpp"
#include "app/picture_box.hpp"
#include "directory/encoding.hpp"
#include "tests/support/program.hpp"
#include "tests/support/qt_print.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace zantiv;

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site_.start());
        program_ = std::make_unique<testing_support::TestProgram>(site_.host());
        window_ = program_->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    }
    void TearDown() override { program_.reset(); }

    // The refresh has ended with the counter starting with `counter_prefix`.
    ::testing::AssertionResult settled_at(const QString& counter_prefix) {
        return testing_support::wait_until(
            [&] {
                return !window_->loading_label()->isVisible() &&
                       window_->counter_label()->text().startsWith(counter_prefix);
            },
            15000,
            [&] {
                return window_->counter_label()->text().toStdString() + ", status " +
                       window_->loading_label()->text().toStdString();
            });
    }

    void expect_entry_shown(int index, int count) {
        const auto items = site_.items();
        const auto& item = items.at(static_cast<std::size_t>(index - 1));
        EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("%1/%2").arg(index).arg(count));
        EXPECT_EQ(window_->windowTitle().toStdString(), "Zantiv - " + item.title);
        EXPECT_TRUE(window_->author_box()->has_picture()) << item.author_image_url;
        const auto entry = program_->state().stream_list.at(index);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(gb18030_to_utf8(entry->preview_url), item.preview_url);
    }

    demo::DemoSite site_;
    std::unique_ptr<testing_support::TestProgram> program_;
    QPointer<MainWindow> window_;
};

TEST_F(EndToEnd, StartsOnTheFirstStreamAndPages) {
    const int count = static_cast<int>(site_.items().size());
    ASSERT_GT(count, 2);
    ASSERT_TRUE(settled_at(QStringLiteral("1/")));
    EXPECT_EQ(program_->state().stream_list.count(), count);
    expect_entry_shown(1, count);
    EXPECT_TRUE(window_->preview_box()->has_picture());
    EXPECT_FALSE(window_->previous_button()->isEnabled());
    EXPECT_TRUE(window_->next_button()->isEnabled());
    EXPECT_TRUE(window_->play_button()->isEnabled());

    QTest::mouseClick(window_->next_button(), Qt::LeftButton);
    ASSERT_TRUE(settled_at(QStringLiteral("2/")));
    expect_entry_shown(2, count);
    EXPECT_TRUE(window_->previous_button()->isEnabled());

    QTest::mouseClick(window_->previous_button(), Qt::LeftButton);
    ASSERT_TRUE(settled_at(QStringLiteral("1/")));
    expect_entry_shown(1, count);
    EXPECT_FALSE(window_->previous_button()->isEnabled());
}

// Whether the browser engine's library is mapped into this process.
bool browser_engine_mapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The main window starts, loads and pages without the browser engine; the first play loads it,
// and the player window it opens gives the buttons back when it goes.
TEST_F(EndToEnd, BrowserEngineLoadsOnlyAtTheFirstPlay) {
    ASSERT_TRUE(settled_at(QStringLiteral("1/")));
    QTest::mouseClick(window_->next_button(), Qt::LeftButton);
    ASSERT_TRUE(settled_at(QStringLiteral("2/")));
    EXPECT_FALSE(browser_engine_mapped()) << "the engine came before the first play";

    QTest::mouseClick(window_->play_button(), Qt::LeftButton);
    QPointer<QWidget> player;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top != window_.data() && top->isVisible()) {
                    player = top;
                }
            }
            return !player.isNull();
        },
        15000))
        << "no player window";
    EXPECT_TRUE(browser_engine_mapped());
    EXPECT_FALSE(window_->play_button()->isEnabled());

    player->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isNull(); }, 10000));
    EXPECT_TRUE(window_->play_button()->isEnabled());
    EXPECT_TRUE(window_->previous_button()->isEnabled());
    EXPECT_TRUE(window_->next_button()->isEnabled());
}

TEST(Program, WithoutADisplayItSaysSoAndEndsWithMinusOne) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZANTIV_BINARY), {});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 255); // -1 as a process exit status
    EXPECT_TRUE(program.readAllStandardError().contains("display"));
}

TEST(Program, ClosingTheMainWindowEndsWithZero) {
    demo::DemoSite site(ZANTIV_SITE_PORT);
    ASSERT_TRUE(site.start()) << "port " << ZANTIV_SITE_PORT
                              << " is taken by another program; the built program talks to it, "
                                 "so this test cannot run";
    QProcess program;
    program.start(QStringLiteral(ZANTIV_BINARY), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // Wait until the program has asked for the pictures of the first entry, then close it
    // through the window manager, as a user would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool pictures_requested = false;
    while (!pictures_requested && std::chrono::steady_clock::now() < deadline) {
        for (const auto& request : site.requests()) {
            pictures_requested |= request.target.find("/author/") != std::string::npos;
        }
        if (!pictures_requested) {
            QTest::qWait(50);
        }
    }
    ASSERT_TRUE(pictures_requested) << "the program never asked for the first author picture";
    QProcess close;
    close.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("id=$(xdotool search --all --sync --pid %1 --name 'Zantiv' | head -1); "
                        "xdotool windowactivate --sync $id key alt+F4")
             .arg(program.processId())});
    ASSERT_TRUE(close.waitForFinished(20000));
    ASSERT_TRUE(program.waitForFinished(20000)) << "the program did not end";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// A web browser started from the link gets the user's environment, not the one the program
// set up for its own browser engine (software rendering, no sandbox as root, no session bus,
// the X11 platform). A fake xdg-open on PATH writes down the environment it was started with.
TEST(Program, TheLinkStartsTheBrowserInTheUsersEnvironment) {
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

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : own) {
            env.remove(name);
        }
        for (auto it = c.users.begin(); it != c.users.end(); ++it) {
            env.insert(it.key(), it.value());
        }
        env.insert(QStringLiteral("PATH"), bin.path() + ':' + env.value(QStringLiteral("PATH")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZANTIV_BINARY), {});
        ASSERT_TRUE(program.waitForStarted(10000));

        // A click on the middle of the link (523, 490, 190 x 20 in the client area).
        QProcess click;
        click.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("id=$(xdotool search --all --sync --pid %1 --name 'Zantiv' | "
                                    "head -1); xdotool windowactivate --sync $id mousemove "
                                    "--window $id --sync 618 500 click 1")
                         .arg(program.processId())});
        ASSERT_TRUE(click.waitForFinished(20000));
        const bool reported =
            testing_support::wait_until([&] { return QFile::exists(report); }, 20000);
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(20000));
        ASSERT_TRUE(reported) << "xdg-open was not started; "
                              << click.readAllStandardError().toStdString();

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
