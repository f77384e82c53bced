// SPDX-License-Identifier: GPL-3.0-or-later
// Full screen as the user, the window manager and the page race for it. Built twice: under the
// real openbox of the test display (each command landing while a border change is pending, and
// a seeded storm of commands), and with ZANTIV_SILENT_WINDOW_MANAGER on a bare X server whose
// window manager claims the screen and never answers (the same storm).
//
// Whatever the interleaving, the window ends in the state of the last command: full screen
// (border-less over the whole screen, the hint shown, the screen saver held off) or framed at
// 515 x 360 centred without them.
#include "player/browser.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/local_server.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/player_window_access.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/server_screen_saver.hpp"
#include "tests/support/wait.hpp"

#ifndef ZANTIV_SILENT_WINDOW_MANAGER
#define ZANTIV_SILENT_WINDOW_MANAGER 0
#endif
#include "tests/support/silent_window_manager.hpp"

#include <QAbstractNativeEventFilter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <QtGui/qguiapplication_platform.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace {

using zantiv::Border;
using zantiv::PlayerWindow;
using zantiv::WindowPosition;
using zantiv::testing_support::PlayerWindowAccess;
using zantiv::testing_support::ServerScreenSaver;
using zantiv::testing_support::wait_until;

constexpr int wait_ms = 20'000;
const QRect opened(254, 204, 515, 360); // on the 1024 x 768 screen of the test display
const QRect whole_screen(0, 0, 1024, 768);

// The player page: the key f asks for the page's own full screen (a key press is the user
// activation a page needs for it), leave() leaves it. The title tells the page's full-screen
// state and how its latest request ended: "z <1 in full screen, else 0> <requests settled>
// <how the last one ended>".
constexpr const char* page = R"html(<html><head><title>z</title></head>
<body style='margin:0;background:#080'>player
<script>
var n = 0, last = '';
function show() {
  document.title = 'z ' + (document.fullscreenElement ? 1 : 0) + ' ' + n + ' ' + last;
}
function done(result) { n++; last = result; show(); }
document.addEventListener('fullscreenchange', show);
document.addEventListener('keydown', function (e) {
  if (e.key === 'f')
    document.documentElement.requestFullscreen().then(function () { done('on'); },
                                                        function () { done('refused'); });
});
function leave() {
  document.exitFullscreen().then(function () { done('off'); }, function () { done('not-in'); });
}
show();
</script></body></html>)html";

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char* name) {
    xcb_connection_t* c = connection();
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t root() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// A request to the window manager about `window`, as a pager or the user's key would send it.
void send_to_window_manager(xcb_window_t window, const char* type,
                            std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    int i = 0;
    for (const std::uint32_t v : data) {
        event.data.data32[i++] = v;
    }
    xcb_send_event(connection(), 0, root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection());
}

// The window manager's unmaximize: what its key or menu entry does.
[[maybe_unused]] void unmaximize_by_window_manager(PlayerWindow* w) {
    constexpr std::uint32_t remove = 0;
    constexpr std::uint32_t source_user = 2;
    send_to_window_manager(static_cast<xcb_window_t>(w->winId()), "_NET_WM_STATE",
                           {remove, atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                            atom("_NET_WM_STATE_MAXIMIZED_HORZ"), source_user, 0});
}

// Waits until the window manager has handled everything sent to it so far and Qt has seen what
// it did about it: a window of the test's own asks for its frame extents, and the answer comes
// after everything the window manager did before, on the same connection as Qt's events.
class WindowManagerSync : public QAbstractNativeEventFilter {
public:
    WindowManagerSync() : window_(xcb_generate_id(connection())) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection(), XCB_COPY_FROM_PARENT, window_, root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        extents_ = atom("_NET_FRAME_EXTENTS");
        qApp->installNativeEventFilter(this);
    }
    ~WindowManagerSync() override {
        qApp->removeNativeEventFilter(this);
        xcb_destroy_window(connection(), window_);
        xcb_flush(connection());
    }
    ::testing::AssertionResult operator()() {
        answered_ = false;
        send_to_window_manager(window_, "_NET_REQUEST_FRAME_EXTENTS", {});
        return wait_until([&] { return answered_; }, 5000);
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            answered_ = answered_ || (notify->window == window_ && notify->atom == extents_);
        }
        return false;
    }

private:
    xcb_window_t window_;
    xcb_atom_t extents_ = XCB_ATOM_NONE;
    bool answered_ = false;
};

// The window manager of this display, stopped and let go again (SIGSTOP, SIGCONT): while it is
// stopped, a border change of the program stays pending and the commands sent to the window
// manager wait in its queue, in order. Found as the openbox process started for this display.
class WindowManagerProcess {
public:
    WindowManagerProcess() {
        const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile comm("/proc/" + pid + "/comm");
            QFile environ("/proc/" + pid + "/environ");
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "openbox" ||
                !environ.open(QIODevice::ReadOnly)) {
                continue;
            }
            if (environ.readAll().split('\0').contains(display)) {
                pid_ = pid.toInt();
            }
        }
    }
    ~WindowManagerProcess() { resume(); }
    WindowManagerProcess(const WindowManagerProcess&) = delete;
    WindowManagerProcess& operator=(const WindowManagerProcess&) = delete;

    bool found() const { return pid_ > 0; }
    void stop() {
        ::kill(pid_, SIGSTOP);
        stopped_ = true;
        // Stopped for sure before the program goes on: its state in /proc says so.
        QElapsedTimer clock;
        clock.start();
        while (state() != 'T' && clock.elapsed() < 1000) {
        }
    }
    void resume() {
        if (std::exchange(stopped_, false)) {
            ::kill(pid_, SIGCONT);
        }
    }

private:
    char state() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
        if (!stat.open(QIODevice::ReadOnly)) {
            return '?';
        }
        const QByteArray line = stat.readAll();
        const int end = line.lastIndexOf(')');
        return end > 0 && end + 2 < line.size() ? line[end + 2] : '?';
    }
    int pid_ = 0;
    bool stopped_ = false;
};

// Runs `action` once, when the window manager's maximize reaches the window: before the window
// itself handles it, so `action` can stop the window manager before the window starts its border
// change.
class OnMaximize : public QObject {
public:
    OnMaximize(QWidget* window, std::function<void()> action)
        : window_(window), action_(std::move(action)) {
        window->installEventFilter(this);
    }
    ~OnMaximize() override {
        if (window_) {
            window_->removeEventFilter(this);
        }
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (action_ && event->type() == QEvent::WindowStateChange && event->spontaneous()) {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            if (!change->oldState().testFlag(Qt::WindowMaximized) &&
                window_->windowState().testFlag(Qt::WindowMaximized)) {
                std::exchange(action_, nullptr)();
            }
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> action_;
};

bool browser_fills(const PlayerWindow* w) {
    return w->browser()->geometry() == QRect(QPoint(0, 0), w->size());
}

QRect real_frame(const PlayerWindow* w) {
    return w->windowHandle()->frameGeometry();
}

std::string seen(const PlayerWindow* w) {
    return "frame " + testing::PrintToString(real_frame(w)) + ", border " +
           (w->border() == Border::none ? "none" : "resizable") + ", hint " +
           (w->hint()->isVisible() ? "shown" : "hidden") + ", position " +
           std::to_string(static_cast<int>(w->position())) + ", browser " +
           testing::PrintToString(w->browser()->geometry());
}

enum class State { framed, full_screen };

// The state the user sees, the screen saver aside (slow to show: checked once at the end).
bool in_state(const PlayerWindow* w, State state) {
    if (state == State::full_screen) {
        return real_frame(w) == whole_screen && w->border() == Border::none &&
               w->hint()->isVisible() && w->position() == WindowPosition::maximized &&
               browser_fills(w);
    }
    // A window manager that never answers draws no frame either.
    const bool frame_drawn = ZANTIV_SILENT_WINDOW_MANAGER ? true : w->width() < opened.width();
    return real_frame(w) == opened && w->border() == Border::resizable && !w->hint()->isVisible() &&
           w->position() == WindowPosition::normal && browser_fills(w) && frame_drawn;
}

// The screen saver: held off in full screen, free when framed. With the server blanking after
// one idle second, a held-off screen stays on for two.
::testing::AssertionResult screen_saver_in_state(ServerScreenSaver& saver, State state) {
    saver.wake();
    if (state == State::full_screen) {
        if (wait_until([&] { return saver.blanked(); }, 2000)) {
            return ::testing::AssertionFailure() << "the screen blanked in full screen";
        }
        return ::testing::AssertionSuccess();
    }
    return wait_until([&] { return saver.blanked(); }, wait_ms, [&] { return saver.state(); })
           << " (the screen saver stayed held off out of full screen)";
}

class FullScreen : public testing::Test {
public:
    void SetUp() override {
#if ZANTIV_SILENT_WINDOW_MANAGER
        window_manager_ = std::make_unique<zantiv::testing_support::SilentWindowManager>();
        ASSERT_TRUE(window_manager_->claimed()) << "another window manager runs on this display";
#endif
        site_ = std::make_unique<zantiv::testing_support::LocalServer>([](httplib::Server& s) {
            s.Get("/player", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(page, "text/html");
            });
        });
        w_ = player_.open_window();
        ASSERT_TRUE(w_);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w_, wait_ms));
        // The first title change (the address, as the load starts) loads the page again. The
        // engine reports that as one load, but the first document can show its title ("z 0 0",
        // as the second will) before the second replaces it: the page to drive is there once a
        // load has succeeded that ended after the second one was asked for.
        bool second_loaded = false;
        const QMetaObject::Connection loading =
            QObject::connect(w_->browser()->page(), &QWebEnginePage::loadingChanged, w_,
                             [&](const QWebEngineLoadingInfo& info) {
                                 second_loaded =
                                     info.status() == QWebEngineLoadingInfo::LoadSucceededStatus &&
                                     w_->browser()->tag() == QStringLiteral("1");
                             });
        w_->browser()->set_address(QString::fromStdString(site_->url("/player")));
        const bool ready = wait_until(
            [&] {
                return second_loaded && w_->browser()->title().startsWith(QStringLiteral("z 0 0"));
            },
            wait_ms, [&] { return w_->browser()->title().toStdString(); });
        // The flag lives on this stack frame.
        QObject::disconnect(loading);
        ASSERT_TRUE(ready);
        // The widget that takes the page's input exists once the page has been drawn.
        ASSERT_TRUE(wait_until([&] { return w_->browser()->focusProxy() != nullptr; }));
        ASSERT_TRUE(wait_until([&] { return in_state(w_, State::framed); }, wait_ms,
                               [&] { return seen(w_); }));
    }
    void TearDown() override {
        if (w_) {
            w_->close();
        }
        EXPECT_TRUE(wait_until(
            [&] { return zantiv::testing_support::PlayerAccess::window(player_) == nullptr; },
            wait_ms));
    }

    // The page's title, split: in its own full screen, requests settled, the last one's end.
    struct PageState {
        bool full_screen = false;
        int settled = 0;
        QString last;
    };
    PageState page_state() const {
        const QStringList parts = w_->browser()->title().split(QLatin1Char(' '));
        return {parts.value(1) == QStringLiteral("1"), parts.value(2).toInt(), parts.value(3)};
    }
    // The user's key f in the page: the page asks for its own full screen. A key that comes
    // before the page takes keys is lost; it is pressed again until the page has settled a
    // request.
    ::testing::AssertionResult press_f() {
        const int settled = page_state().settled;
        for (int attempt = 0; attempt < 5; ++attempt) {
            w_->activateWindow();
            w_->browser()->setFocus();
            QTest::keyClick(w_->browser()->focusProxy(), Qt::Key_F);
            if (wait_until([&] { return page_state().settled > settled; }, 2000)) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the page took no key f";
    }
    // The page's own script leaves its full screen, as a button in the page would. The engine
    // drops a script that meets the document being swapped (the load the first title change
    // starts) and answers it with no result: such a script is sent again.
    ::testing::AssertionResult page_leaves() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The answer can come after this function has given up waiting for it.
            const auto answer = std::make_shared<std::optional<bool>>();
            w_->browser()->page()->runJavaScript(
                QStringLiteral("leave(); true"),
                [answer](const QVariant& result) { *answer = result.toBool(); });
            if (!wait_until([&] { return answer->has_value(); }, wait_ms)) {
                return ::testing::AssertionFailure() << "the engine never answered the script";
            }
            if (**answer) {
                return ::testing::AssertionSuccess();
            }
            QTest::qWait(100);
        }
        return ::testing::AssertionFailure() << "the page never ran leave()";
    }

    std::unique_ptr<zantiv::testing_support::SilentWindowManager> window_manager_;
    std::unique_ptr<zantiv::testing_support::LocalServer> site_;
    zantiv::Player player_;
    QPointer<PlayerWindow> w_;
};

#if !ZANTIV_SILENT_WINDOW_MANAGER

// Each command lands while the window's border change towards full screen is pending: the
// window manager is stopped the moment its maximize reaches the window, the command is given,
// and the window manager goes on once the command has reached it or the program.
TEST_F(FullScreen, ACommandWhileEnteringEndsInItsOwnState) {
    WindowManagerProcess window_manager;
    ASSERT_TRUE(window_manager.found()) << "no openbox runs on this display";
    ServerScreenSaver saver;

    struct Case {
        const char* name;
        bool by_the_page; // full screen asked for by the page (else by the maximize box)
        // Gives the command; returns what says it has arrived.
        std::function<std::function<bool()>(FullScreen&)> command;
        std::optional<State> end; // nullopt: the window is gone
    };
    const Case cases[] = {
        {"the page leaves its full screen", true,
         [](FullScreen& t) {
             const int settled = t.page_state().settled;
             EXPECT_TRUE(t.page_leaves());
             return std::function<bool()>([&t, settled] {
                 return t.page_state().settled > settled && !t.page_state().full_screen;
             });
         },
         State::framed},
        {"the window manager unmaximizes", false,
         [](FullScreen& t) {
             unmaximize_by_window_manager(t.w_);
             return std::function<bool()>([] { return true; });
         },
         State::framed},
        {"Esc", false,
         [](FullScreen& t) {
             PlayerWindowAccess::press_esc(*t.w_);
             return std::function<bool()>([] { return true; });
         },
         State::framed},
        {"the window is closed", false,
         [](FullScreen& t) {
             EXPECT_TRUE(t.w_->close()) << "the close was refused";
             return std::function<bool()>([] { return true; });
         },
         std::nullopt},
        {"the session ends", false,
         [](FullScreen&) {
             // What the session manager's end of the session comes to in Qt: a Quit event,
             // refused if a window refuses its close (and with it the user's logout).
             QEvent quit(QEvent::Quit);
             QCoreApplication::sendEvent(qApp, &quit);
             EXPECT_TRUE(quit.isAccepted()) << "the end of the session was refused";
             return std::function<bool()>([] { return true; });
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!w_) {
            SetUp();
            ASSERT_FALSE(HasFatalFailure());
        }
        std::function<bool()> arrived;
        bool stopped = false;
        const OnMaximize hold(w_, [&] {
            window_manager.stop();
            stopped = true;
            // The command comes from the event loop, once the window has started its change.
            QTimer::singleShot(0, qApp, [&] { arrived = c.command(*this); });
        });
        if (c.by_the_page) {
            EXPECT_TRUE(press_f());
        } else {
            w_->ask_window_manager_to_maximize();
        }
        EXPECT_TRUE(wait_until([&] { return arrived && arrived(); }, wait_ms,
                               [&] { return "stopped " + std::to_string(stopped); }));
        window_manager.resume();
        if (!c.end) {
            EXPECT_TRUE(wait_until(
                [&] { return zantiv::testing_support::PlayerAccess::window(player_) == nullptr; },
                wait_ms));
            EXPECT_TRUE(screen_saver_in_state(saver, State::framed));
            continue;
        }
        ASSERT_TRUE(w_);
        EXPECT_TRUE(
            wait_until([&] { return in_state(w_, *c.end); }, wait_ms, [&] { return seen(w_); }));
        EXPECT_TRUE(screen_saver_in_state(saver, *c.end));
        w_->close();
        ASSERT_TRUE(wait_until(
            [&] { return zantiv::testing_support::PlayerAccess::window(player_) == nullptr; },
            wait_ms));
    }
}

#endif

#if ZANTIV_SILENT_WINDOW_MANAGER

// The window is restored while its border change towards full screen is pending (Qt's maximized
// flag is cleared once the window is placed at full screen, so the test's restore is one only on
// the way there; under openbox the window manager's own moves afterwards hid the fault). A later
// Esc in the normal state keeps the size the window was restored to and centres it.
TEST_F(FullScreen, EscAfterARestoreWhileEnteringKeepsTheRestoredSize) {
    w_->setWindowState(w_->windowState() | Qt::WindowMaximized);
    ASSERT_EQ(w_->position(), WindowPosition::maximized);
    w_->setWindowState(w_->windowState() & ~Qt::WindowMaximized);
    ASSERT_TRUE(
        wait_until([&] { return in_state(w_, State::framed); }, wait_ms, [&] { return seen(w_); }));
    bool esc_ran = false;
    PlayerWindowAccess::press_esc(*w_);
    QTimer::singleShot(0, w_, [&] { esc_ran = true; });
    ASSERT_TRUE(wait_until([&] { return esc_ran; }));
    // Where the window is going, before the border change that Esc started has completed.
    EXPECT_EQ(w_->outer_rect(), opened);
    EXPECT_TRUE(
        wait_until([&] { return in_state(w_, State::framed); }, wait_ms, [&] { return seen(w_); }));
}

#endif

// A storm of commands 0-50 ms apart from a seeded generator: maximize, unmaximize, Esc, the page's
// request and its exit. Each command is given once the one before has reached the window (the
// window manager has handled it and Qt has seen what it did; the page has settled its request),
// but not completed: the window's border change may still be pending. ZANTIV_STORM_SEED replays
// a seed.
TEST_F(FullScreen, AStormOfCommandsEndsInTheStateOfTheLastOne) {
    std::uint32_t seed = std::random_device{}();
    if (const char* given = std::getenv("ZANTIV_STORM_SEED")) {
        seed = static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
    }
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 " (replay with ZANTIV_STORM_SEED=" + std::to_string(seed) + ")");
    std::mt19937 random(seed);
    ServerScreenSaver saver;
#if !ZANTIV_SILENT_WINDOW_MANAGER
    WindowManagerSync sync_with_window_manager;
#endif

    // Restores by the window manager, as the window sees them.
    int restores = 0;
    class Restores : public QObject {
    public:
        explicit Restores(int& count) : count_(count) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::WindowStateChange && event->spontaneous()) {
                const auto* change = static_cast<QWindowStateChangeEvent*>(event);
                const auto now = static_cast<QWidget*>(watched)->windowState();
                if (change->oldState().testFlag(Qt::WindowMaximized) &&
                    !now.testFlag(Qt::WindowMaximized) && !now.testFlag(Qt::WindowMinimized)) {
                    ++count_;
                }
            }
            return false;
        }

    private:
        int& count_;
    } restore_watch(restores);
    w_->installEventFilter(&restore_watch);

    enum Command { maximize, unmaximize, esc, page_request, page_exit };
    const char* const names[] = {"maximize", "unmaximize", "Esc", "page request", "page exit"};
    State expected = State::framed;
    std::string history;
    for (int i = 0; i < 60; ++i) {
        const auto command = static_cast<Command>(random() % 5);
        const int gap_ms = static_cast<int>(random() % 51);
        history += std::string(i ? ", " : "") + names[command];
        SCOPED_TRACE(history);
        const int restores_before = restores;
        const int settled_before = page_state().settled;
        switch (command) {
        case maximize:
#if ZANTIV_SILENT_WINDOW_MANAGER
            w_->setWindowState(w_->windowState() | Qt::WindowMaximized);
#else
            w_->ask_window_manager_to_maximize();
#endif
            expected = State::full_screen;
            break;
        case unmaximize:
#if ZANTIV_SILENT_WINDOW_MANAGER
            if (w_->windowState().testFlag(Qt::WindowMaximized)) {
                expected = State::framed;
            }
            w_->setWindowState(w_->windowState() & ~Qt::WindowMaximized);
#else
            unmaximize_by_window_manager(w_);
#endif
            break;
        case esc:
            PlayerWindowAccess::press_esc(*w_);
            expected = State::framed;
            break;
        case page_request:
            ASSERT_TRUE(press_f());
            break;
        case page_exit:
            ASSERT_TRUE(page_leaves());
            break;
        }
        // Arrived: the page has settled what it was asked, the window manager has handled what
        // it was sent, and what the window had queued meanwhile (Esc) has run.
        if (command == page_request || command == page_exit) {
            ASSERT_TRUE(wait_until([&] { return page_state().settled > settled_before; }, wait_ms,
                                   [&] { return w_->browser()->title().toStdString(); }));
        }
#if !ZANTIV_SILENT_WINDOW_MANAGER
        ASSERT_TRUE(sync_with_window_manager());
#endif
        bool queue_ran = false;
        QTimer::singleShot(0, w_, [&] { queue_ran = true; });
        ASSERT_TRUE(wait_until([&] { return queue_ran; }));
        // The page's own full screen has caught up with the window (an exit the window asked
        // for is done), so that a late echo of it is no part of the next command.
        ASSERT_TRUE(wait_until(
            [&] { return page_state().full_screen == PlayerWindowAccess::page_full_screen(*w_); },
            wait_ms, [&] { return w_->browser()->title().toStdString(); }));
        const QString result = page_state().last;
        if (command == page_request && result == QStringLiteral("on")) {
#if !ZANTIV_SILENT_WINDOW_MANAGER
            // The window asks the window manager to maximize; the silent one never does.
            expected = State::full_screen;
#endif
        }
        if (command == page_exit && result == QStringLiteral("off")) {
            expected = State::framed;
        }
        if (command == unmaximize && restores > restores_before) {
            expected = State::framed;
        }
        QElapsedTimer gap;
        gap.start();
        ASSERT_TRUE(wait_until([&] { return gap.elapsed() >= gap_ms; }));
    }
    EXPECT_TRUE(
        wait_until([&] { return in_state(w_, expected); }, wait_ms, [&] { return seen(w_); }))
        << "expected " << (expected == State::full_screen ? "full screen" : "framed");
    EXPECT_TRUE(screen_saver_in_state(saver, expected));
}

} // namespace
