// SPDX-License-Identifier: GPL-3.0-or-later
// The player window as a desktop sees it, under Xvfb with openbox and against the demo site:
// the video of the player page plays with sound by itself, in the window and in full screen;
// the page's own full-screen button goes through the maximize and Esc paths; full screen keeps
// the screensaver away (a fake session-bus service on a private bus); and an ordinary user keeps
// the browser's sandbox.
#include "player/browser.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/player_access.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using zantiv::testing_support::PlayerAccess;

constexpr int wait_ms = 20'000;
const QRect opened(254, 204, 515, 360); // on the 1024 x 768 screen of the test display
const QRect whole_screen(0, 0, 1024, 768);

// The page's script result, waited for.
QVariant evaluate(QWebEnginePage* page, const QString& script) {
    auto result = std::make_shared<std::pair<bool, QVariant>>();
    page->runJavaScript(script, [result](const QVariant& v) { *result = {true, v}; });
    // On a time-out the empty QVariant fails the caller's check.
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return result->first; }, wait_ms);
    return result->second;
}

struct VideoState {
    bool found = false;
    double time = 0;
    bool paused = true;
    bool muted = true;
    QString source;
    bool page_full_screen = false;
    QString detail; // ready and network state, error
    QString text() const {
        return QStringLiteral(
                   "found=%1 time=%2 paused=%3 muted=%4 source=%5 page_full_screen=%6 %7")
            .arg(found)
            .arg(time)
            .arg(paused)
            .arg(muted)
            .arg(source)
            .arg(page_full_screen)
            .arg(detail);
    }
};

VideoState video_state(zantiv::PlayerWindow* w) {
    const QVariantMap m = evaluate(w->browser()->page(), QStringLiteral(R"js(
        (function () {
          var v = document.getElementById('live');
          if (!v) return {found: false};
          return {found: true, time: v.currentTime, paused: v.paused, muted: v.muted,
                  source: v.currentSrc, page_full_screen: !!document.fullscreenElement,
                  detail: 'ready=' + v.readyState + ' network=' + v.networkState +
                          ' error=' + (v.error ? v.error.code + ' ' + v.error.message : 'none')};
        })())js"))
                              .toMap();
    VideoState s;
    s.found = m.value("found").toBool();
    s.time = m.value("time").toDouble();
    s.paused = m.value("paused").toBool();
    s.muted = m.value("muted").toBool();
    s.source = m.value("source").toString();
    s.page_full_screen = m.value("page_full_screen").toBool();
    s.detail = m.value("detail").toString();
    return s;
}

// Waits for a condition that asks the page: every question runs the event loop until the page
// answers, so ask a few times a second rather than as fast as qWaitFor would.
bool poll(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(wait_ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(250);
    }
    return true;
}

// Playing: not paused and its time moves on between two looks (the clip loops, so only a
// change is asked for, not growth).
::testing::AssertionResult video_advances(zantiv::PlayerWindow* w) {
    VideoState first;
    if (!poll([&] {
            first = video_state(w);
            return first.found && !first.paused && first.time > 0;
        })) {
        return ::testing::AssertionFailure() << "not playing: " << first.text().toStdString();
    }
    VideoState later;
    if (!poll([&] {
            later = video_state(w);
            return !later.paused && later.time != first.time;
        })) {
        return ::testing::AssertionFailure() << "time stands still: " << later.text().toStdString();
    }
    return ::testing::AssertionSuccess();
}

QRect real_frame(const QWidget* w) {
    return w->windowHandle()->frameGeometry();
}

int run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args);
}

// A click of the user on an element of the page, through the X server.
void click_element(zantiv::PlayerWindow* w, const QString& id) {
    const QVariantList r =
        evaluate(w->browser()->page(),
                 QStringLiteral("(function () { var b = document.getElementById('%1')"
                                ".getBoundingClientRect(); return [b.left + b.width / 2, "
                                "b.top + b.height / 2]; })()")
                     .arg(id))
            .toList();
    ASSERT_EQ(r.size(), 2) << id.toStdString();
    const QPoint at = w->browser()->mapToGlobal(QPoint(r[0].toInt(), r[1].toInt()));
    // No --sync: xdotool then waits 15 s for the pointer to leave where it is, which it never
    // does when it is there already (the same button clicked twice). The server handles the move
    // and the click in the order they were sent, so the click lands where the move put it.
    run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

class PlayerDesktopTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        site = std::make_unique<zantiv::demo::DemoSite>();
        ASSERT_TRUE(site->start());
    }
    static void TearDownTestSuite() { site.reset(); }

    void SetUp() override {
        const auto item = site->all_items().front();
        entry = zantiv::StreamEntry{"demo", "", item.channel_url, ""};
    }

    void TearDown() override {
        if (zantiv::PlayerWindow* w = PlayerAccess::window(player)) {
            w->close();
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return PlayerAccess::window(player) == nullptr; }, wait_ms));
    }

    zantiv::PlayerWindow* open() {
        zantiv::PlayerWindow* w = player.open_player(entry, site->host());
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w, wait_ms));
            EXPECT_TRUE(QTest::qWaitFor([&] { return real_frame(w) == opened; }, wait_ms));
        }
        return w;
    }

    static bool full_screen(zantiv::PlayerWindow* w) {
        return real_frame(w) == whole_screen && w->border() == zantiv::Border::none &&
               w->hint()->isVisible() && w->browser()->geometry() == QRect(QPoint(), w->size());
    }
    static bool normal(zantiv::PlayerWindow* w) {
        return real_frame(w) == opened && w->border() == zantiv::Border::resizable &&
               !w->hint()->isVisible() && w->position() == zantiv::WindowPosition::normal;
    }

    static std::unique_ptr<zantiv::demo::DemoSite> site;
    zantiv::StreamEntry entry;
    // The play action's owner: holds the one player window.
    zantiv::Player player;
};

std::unique_ptr<zantiv::demo::DemoSite> PlayerDesktopTest::site;

TEST_F(PlayerDesktopTest, TheClipPlaysWithSoundByItselfInTheWindowAndInFullScreen) {
    zantiv::PlayerWindow* w = open();
    ASSERT_NE(w, nullptr);
    // Nobody clicks into the page: the video must start on its own, not muted.
    ASSERT_TRUE(video_advances(w));
    const VideoState playing = video_state(w);
    EXPECT_FALSE(playing.muted);
    // WebM comes first and plays; H.264 is only a fallback for engines built with it.
    EXPECT_TRUE(playing.source.endsWith(QStringLiteral("/clip/demo.webm")))
        << playing.text().toStdString();
    RecordProperty("plays_h264", evaluate(w->browser()->page(),
                                          QStringLiteral("document.createElement('video')."
                                                         "canPlayType('video/mp4; codecs=\"avc1."
                                                         "42E01E, mp4a.40.2\"')"))
                                     .toString()
                                     .toStdString());

    w->ask_window_manager_to_maximize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return full_screen(w); }, wait_ms));
    EXPECT_EQ(w->browser()->size(), QSize(1024, 768));
    EXPECT_TRUE(video_advances(w));
}

TEST_F(PlayerDesktopTest, ThePagesFullScreenButtonMaximizesAndItsExitIsTheEscPath) {
    zantiv::PlayerWindow* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(video_advances(w));

    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"the page leaves full screen",
         [&] { evaluate(w->browser()->page(), QStringLiteral("document.exitFullscreen()")); }},
        {"Esc",
         [&] {
             run("xdotool", {"key", "Escape"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        click_element(w, QStringLiteral("fullscreen"));
        ASSERT_TRUE(poll([&] { return full_screen(w) && video_state(w).page_full_screen; }))
            << video_state(w).text().toStdString();
        EXPECT_EQ(w->position(), zantiv::WindowPosition::maximized);
        EXPECT_TRUE(video_advances(w));

        c.leave();
        // Back at the size from before, centred, with frame; the page is out of full screen too.
        ASSERT_TRUE(poll([&] { return normal(w) && !video_state(w).page_full_screen; }))
            << video_state(w).text().toStdString();
        EXPECT_EQ(w->outer_rect(), opened);
        EXPECT_TRUE(video_advances(w));
    }
}

// A private session bus with a fake service from python3-dbusmock; the program finds the bus
// through DBUS_SESSION_BUS_ADDRESS, as on a desktop.
class FakeSessionBus {
public:
    explicit FakeSessionBus(const QString& template_file) {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForReadyRead(wait_ms)) {
            return;
        }
        address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toLocal8Bit());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
        mock_.setProcessEnvironment(env);
        mock_.setProcessChannelMode(QProcess::MergedChannels);
        mock_.start("/usr/bin/python3", {"-m", "dbusmock", "--template",
                                         QStringLiteral(ZANTIV_TEST_DIR "/") + template_file});
        QDBusConnection probe = QDBusConnection::connectToBus(address_, "zantiv-test-probe");
        const QString service = template_file.contains("portal")
                                    ? QStringLiteral("org.freedesktop.portal.Desktop")
                                    : QStringLiteral("org.freedesktop.ScreenSaver");
        ready_ = QTest::qWaitFor(
            [&] { return probe.interface()->isServiceRegistered(service).value(); }, wait_ms);
        QDBusConnection::disconnectFromBus("zantiv-test-probe");
    }
    ~FakeSessionBus() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        mock_.kill();
        mock_.waitForFinished();
        daemon_.kill();
        daemon_.waitForFinished();
    }
    bool ready() const { return ready_; }
    // The calls the service received, one a line: "<time> Inhibit ..." and so on.
    QString calls() {
        log_ += QString::fromLocal8Bit(mock_.readAll());
        return log_;
    }
    int count(const QString& method) {
        const QStringList lines = calls().split('\n');
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.section(' ', 1, 1) == method;
        }));
    }

private:
    QProcess daemon_;
    QProcess mock_;
    QString address_;
    QString log_;
    bool ready_ = false;
};

TEST_F(PlayerDesktopTest, FullScreenKeepsTheScreenAwakeUntilEscOrClose) {
    struct Case {
        const char* service;
        const char* template_file;
        const char* inhibit;     // the call that takes the inhibition
        const char* release;     // the call that gives it back
        const char* release_arg; // what the release must carry ("" for nothing)
    };
    const Case cases[] = {
        {"desktop portal", "mock_portal_inhibit.py", "Inhibit", "Close", ""},
        {"screensaver service only", "mock_screensaver.py", "Inhibit", "UnInhibit", "4242"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        FakeSessionBus bus(c.template_file);
        ASSERT_TRUE(bus.ready()) << bus.calls().toStdString();
        zantiv::PlayerWindow* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(bus.count(c.inhibit), 0);

        // Maximize, then Esc; maximize, then close.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            w->ask_window_manager_to_maximize();
            ASSERT_TRUE(QTest::qWaitFor([&] { return full_screen(w); }, wait_ms));
            ASSERT_TRUE(QTest::qWaitFor([&] { return bus.count(c.inhibit) == round; }, wait_ms))
                << bus.calls().toStdString();
            EXPECT_EQ(bus.count(c.release), round - 1);
            if (round == 1) {
                run("xdotool", {"key", "Escape"});
                ASSERT_TRUE(QTest::qWaitFor([&] { return normal(w); }, wait_ms));
            } else {
                w->close();
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return bus.count(c.release) == round; }, wait_ms))
                << bus.calls().toStdString();
        }
        EXPECT_TRUE(bus.calls().contains(QStringLiteral("Inhibit \"x11:")) ||
                    bus.calls().contains(QStringLiteral("Inhibit \"Zantiv\"")))
            << bus.calls().toStdString();
        if (*c.release_arg) {
            EXPECT_TRUE(bus.calls().contains(QStringLiteral("%1 %2").arg(c.release, c.release_arg)))
                << bus.calls().toStdString();
        }
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return PlayerAccess::window(player) == nullptr; }, wait_ms));
    }
}

// /proc/PID/status field, e.g. "Seccomp" -> "2".
QString status_field(const QString& pid, const QString& field) {
    QFile f("/proc/" + pid + "/status");
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field.toLatin1() + ":")) {
            return QString::fromLatin1(line.mid(field.size() + 1)).simplified();
        }
    }
    return {};
}

// The browser's helper processes of this test, by pid, with their command lines.
QMap<QString, QString> browser_processes() {
    QMap<QString, QString> found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile f("/proc/" + pid + "/cmdline");
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString cmdline = QString::fromLocal8Bit(f.readAll()).replace(QChar(0), ' ');
        if (cmdline.contains("QtWebEngineProcess") &&
            status_field(pid, "Uid").section(' ', 0, 0).toUInt() == getuid()) {
            found.insert(pid, cmdline);
        }
    }
    return found;
}

// As root (where the sandbox cannot start) the test runs itself again as the user nobody, on
// the same X server and demo site; as any other user it checks its own browser.
TEST_F(PlayerDesktopTest, AnOrdinaryUserKeepsTheSandboxAndThePlayerPlays) {
    if (geteuid() == 0) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QFile::setPermissions(home.path(), QFile::Permissions(0x7777));
        // The copy lies where nobody can read it; the build folder may not be.
        const QString copy = home.path() + "/player_desktop_test";
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess child;
        QProcessEnvironment env;
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        env.insert("HOME", home.path());
        env.insert("PATH", "/usr/bin:/bin");
        env.insert("ZANTIV_TEST_SITE_HOST", QString::fromStdString(site->host()));
        // A sanitizer build's settings go along, so the copy is checked as this run is.
        for (const char* name :
             {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS",
              "QT_XCB_GL_INTEGRATION", "QT_QUICK_BACKEND", "QT_QPA_OFFSCREEN_NO_GLX"}) {
            if (qEnvironmentVariableIsSet(name)) {
                env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
            }
        }
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // timeout ends the copy even if this process is killed first (by ctest's own limit, say)
        // and cannot take it along.
        child.start("setpriv",
                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "timeout", "-k",
                     "5", "100", copy, "--gtest_filter=*AnOrdinaryUserKeepsTheSandbox*"});
        ASSERT_TRUE(child.waitForFinished(120'000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"));
    const QByteArray host = qgetenv("ZANTIV_TEST_SITE_HOST");
    zantiv::PlayerWindow* w =
        player.open_player(entry, host.isEmpty() ? site->host() : host.toStdString());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(video_advances(w));
    const QMap<QString, QString> found = browser_processes();
    ASSERT_FALSE(found.isEmpty());
    // Renderers are forked from the zygote and keep its command line; the sandboxed one runs
    // under a seccomp filter (mode 2) in PID namespaces of its own (more than one number in
    // NSpid). Without the sandbox every process carries --no-sandbox and has neither.
    QString seen;
    bool sandboxed_renderer = false;
    for (auto it = found.begin(); it != found.end(); ++it) {
        const QString seccomp = status_field(it.key(), "Seccomp");
        const QString nspid = status_field(it.key(), "NSpid");
        seen += it.value().left(120) + " seccomp=" + seccomp + " nspid=" + nspid + "\n";
        EXPECT_FALSE(it.value().contains("--no-sandbox")) << it.value().toStdString();
        sandboxed_renderer |= seccomp == QStringLiteral("2") && nspid.split(' ').size() > 1;
    }
    EXPECT_TRUE(sandboxed_renderer) << seen.toStdString();
}

} // namespace
