// SPDX-License-Identifier: GPL-3.0-or-later
// The play action and the player window under Xvfb with openbox: the real browser, a real HTTP
// server on 127.0.0.1, the real window manager, and xdotool/xev as the user and another program.
#include "directory/cookie_store.hpp"
#include "player/browser.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/cookies.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/player_window_access.hpp"
#include "tests/support/window_search.hpp"

#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <httplib.h>
#include <ostream>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Readable values in failure messages.
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}
inline void PrintTo(const QPoint& p, std::ostream* os) {
    *os << p.x() << "," << p.y();
}
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << l.join(QLatin1Char(' ')).toStdString();
}

// Qt's QTRY macros report to Qt Test, not to GoogleTest: wait with qWaitFor, then check.
#define WAIT_EQ(actual, expected)                                                                  \
    do {                                                                                           \
        [[maybe_unused]] const bool settled =                                                      \
            QTest::qWaitFor([&] { return (actual) == (expected); }, wait_ms);                      \
        EXPECT_EQ(actual, expected);                                                               \
    } while (0)
#define WAIT_TRUE(condition)                                                                       \
    EXPECT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, wait_ms)) << #condition

namespace {

using zantiv::testing_support::PlayerAccess;
using Access = zantiv::testing_support::PlayerWindowAccess;

constexpr int wait_ms = 20'000;
const QRect opened(254, 204, 515, 360); // on the 1024 x 768 screen of the test display

// A site with a channel page that sets a cookie and a player page with a title.
class Site {
public:
    Site() {
        server_.Get("/channel", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "zsid=abc; Path=/");
            res.set_content("channel", "text/html");
        });
        server_.Get(R"(/s/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                const std::lock_guard lock(mutex_);
                player_cookies_.push_back(req.get_header_value("Cookie"));
            }
            res.set_header("Set-Cookie", "from_player=1; Path=/");
            res.set_content("<html><head><title>Player page</title></head>"
                            "<body style='background:#080'>player</body></html>",
                            "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> player_cookies() const {
        const std::lock_guard lock(mutex_);
        return player_cookies_;
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        player_cookies_.clear();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> player_cookies_;
};

int run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args);
}

QRect real_frame(const QWidget* w) {
    return w->windowHandle()->frameGeometry();
}

bool browser_fills(const zantiv::PlayerWindow* w) {
    return w->browser()->geometry() == QRect(QPoint(0, 0), w->size());
}

// Another X client with the keyboard focus, reporting the keys it receives.
class OtherClient {
public:
    OtherClient() {
        process_.start("stdbuf",
                       {"-oL", "xev", "-name", "zantiv-other-client", "-event", "keyboard"});
        process_.waitForStarted();
        id_ = zantiv::testing_support::search_window({"--name", "zantiv-other-client"}, wait_ms);
    }
    ~OtherClient() {
        process_.kill();
        process_.waitForFinished();
    }
    void focus() { run("xdotool", {"windowactivate", "--sync", id_}); }
    bool saw(const QString& keysym) {
        output_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        return output_.contains(keysym);
    }

private:
    QProcess process_;
    QString id_;
    QString output_;
};

class PlayerWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { site = std::make_unique<Site>(); }
    static void TearDownTestSuite() { site.reset(); }

    void SetUp() override {
        entry = zantiv::StreamEntry{"\xD6\xB1\xB2\xA5 abc", "http://127.0.0.1:1/p.jpg",
                                    "http://" + site->host() +
                                        "/channel?gameId=1&channel=123&subChannel=456&v=lol",
                                    "http://127.0.0.1:1/a.jpg"};
    }

    void TearDown() override {
        if (zantiv::PlayerWindow* w = PlayerAccess::window(player)) {
            w->close();
        }
        WAIT_TRUE(PlayerAccess::window(player) == nullptr);
    }

    // The play action on `entry`; counts the times the window says it goes.
    zantiv::PlayerWindow* play() {
        zantiv::PlayerWindow* w = player.open_player(entry, site->host());
        EXPECT_EQ(w, PlayerAccess::window(player));
        if (w && w != counted) {
            // A window brought forward again is counted already.
            counted = w;
            QObject::connect(w, &QObject::destroyed, [this] { ++enabled; });
        }
        return w;
    }

    zantiv::PlayerWindow* open() {
        zantiv::PlayerWindow* w = play();
        if (w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w, wait_ms));
        }
        return w;
    }

    static std::unique_ptr<Site> site;
    zantiv::StreamEntry entry;
    QPointer<zantiv::PlayerWindow> counted;
    int enabled = 0;
    // The play action's owner: holds the one player window.
    zantiv::Player player;
};

std::unique_ptr<Site> PlayerWindowTest::site;

TEST_F(PlayerWindowTest, OpensCentredWithTheBrowserFillingTheClientArea) {
    zantiv::PlayerWindow* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->outer_rect(), opened);
    WAIT_EQ(real_frame(w), opened);
    EXPECT_EQ(Access::saved_width(*w), 515);
    EXPECT_EQ(Access::saved_height(*w), 360);
    EXPECT_TRUE(browser_fills(w));
    EXPECT_LT(w->width(), 515); // a frame is around the client area
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("直播 abc"));
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_FALSE(w->isModal());
    EXPECT_GT(w->hot_key_id(), 0);

    auto* hint = w->findChild<QLabel*>(QStringLiteral("提示"));
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(hint->text(), QString::fromUtf8("按下 Esc 可以退出全屏！"));
    EXPECT_EQ(hint->geometry(), QRect(0, 0, 160, 20));
    EXPECT_EQ(w->findChild<zantiv::Browser*>(QStringLiteral("超文本浏览框1")), w->browser());
    EXPECT_EQ(w->browser()->tag(), QString());
    EXPECT_EQ(enabled, 0);
}

TEST_F(PlayerWindowTest, OpeningAgainReusesTheWindowAndRestoresIt) {
    zantiv::PlayerWindow* first = open();
    ASSERT_NE(first, nullptr);
    const int hot_key = first->hot_key_id();
    run("xdotool", {"windowminimize", "--sync", QString::number(first->winId())});
    WAIT_TRUE(first->position() == zantiv::WindowPosition::minimized);

    entry = zantiv::StreamEntry{"second", "", "x&channel=9&subChannel=8&", ""};
    play();
    EXPECT_EQ(PlayerAccess::window(player), first);
    EXPECT_EQ(first->hot_key_id(), hot_key); // no created event: no new registration
    EXPECT_EQ(first->windowTitle(), QStringLiteral("second"));
    WAIT_TRUE(first->position() == zantiv::WindowPosition::normal);
    WAIT_TRUE(first->browser()->url().path() == "/s/9/8/jsscene.swf");
}

TEST_F(PlayerWindowTest, MaximizeGivesFullScreenAndEscFromAnotherClientLeavesIt) {
    zantiv::PlayerWindow* w = open();
    ASSERT_NE(w, nullptr);
    WAIT_EQ(real_frame(w), opened);

    w->ask_window_manager_to_maximize();
    WAIT_EQ(real_frame(w), QRect(0, 0, 1024, 768));
    WAIT_TRUE(w->size() == QSize(1024, 768) && browser_fills(w));
    EXPECT_EQ(w->position(), zantiv::WindowPosition::maximized);
    EXPECT_EQ(w->border(), zantiv::Border::none);
    EXPECT_TRUE(w->hint()->isVisible());
    EXPECT_TRUE(browser_fills(w));
    EXPECT_EQ(Access::saved_width(*w), 1024);
    EXPECT_EQ(Access::saved_height(*w), 768);

    OtherClient other;
    other.focus();
    run("xdotool", {"key", "Escape"});
    WAIT_TRUE(w->position() == zantiv::WindowPosition::normal);
    WAIT_EQ(real_frame(w), opened);
    WAIT_TRUE(browser_fills(w) && w->width() < 515);
    EXPECT_EQ(w->outer_rect(), opened);
    EXPECT_EQ(w->border(), zantiv::Border::resizable);
    EXPECT_FALSE(w->hint()->isVisible());

    // Keys reach the other client in order: once it has the x, it would have had the Esc.
    run("xdotool", {"key", "x"});
    WAIT_TRUE(other.saw("(keysym 0x78, x)"));
    EXPECT_FALSE(other.saw("Escape"));

    // Without a player window Esc is not taken.
    w->close();
    WAIT_TRUE(PlayerAccess::window(player) == nullptr);
    other.focus();
    run("xdotool", {"key", "Escape"});
    WAIT_TRUE(other.saw("Escape"));
}

TEST_F(PlayerWindowTest, EscInTheNormalStateGoesBackToTheSizeOfTheLastMoveCentred) {
    struct Case {
        const char* name;
        QStringList user_action; // xdotool arguments; the window id is appended
        QSize size_after_action; // outer size
        bool moves;
    };
    const Case cases[] = {
        {"drag", {"windowmove", "--sync"}, QSize(515, 360), true},
        {"widen by the right edge", {"windowsize", "--sync"}, QSize(715, 360), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zantiv::PlayerWindow* w = open();
        ASSERT_NE(w, nullptr);
        WAIT_EQ(real_frame(w), opened);
        const QString id = QString::number(w->winId());
        if (c.moves) {
            run("xdotool", c.user_action + QStringList{id, "40", "50"});
        } else {
            run("xdotool", c.user_action + QStringList{id, QString::number(w->width() + 200),
                                                       QString::number(w->height())});
        }
        WAIT_TRUE(real_frame(w).topLeft() != opened.topLeft() ||
                  real_frame(w).size() != opened.size());
        WAIT_EQ(w->outer_rect().size(), c.size_after_action);
        EXPECT_EQ(w->outer_rect().topLeft() != opened.topLeft(), c.moves);
        EXPECT_TRUE(browser_fills(w));
        EXPECT_EQ(Access::saved_width(*w), 515);

        run("xdotool", {"key", "Escape"});
        WAIT_EQ(real_frame(w), opened);
        EXPECT_TRUE(browser_fills(w));
        w->close();
        WAIT_TRUE(PlayerAccess::window(player) == nullptr);
    }
}

TEST_F(PlayerWindowTest, FirstTitleChangeReloadsOnceAndCookiesAreShared) {
    zantiv::testing_support::forget_fetch_cookies();
    site->forget();
    for (int window = 1; window <= 2; ++window) {
        SCOPED_TRACE(window);
        zantiv::PlayerWindow* w = play();
        ASSERT_NE(w, nullptr);
        QSignalSpy loads(w->browser(), &QWebEngineView::loadFinished);
        // The first load may be cut short by the reload without a finish of its own.
        WAIT_TRUE(site->player_cookies().size() == 2u * window && !loads.isEmpty() &&
                  w->browser()->title() == QStringLiteral("Player page"));
        EXPECT_EQ(w->browser()->tag(), QStringLiteral("1"));
        w->close();
        WAIT_TRUE(PlayerAccess::window(player) == nullptr);
        // The reload's own title changes started nothing more.
        EXPECT_EQ(site->player_cookies().size(), 2u * window);
    }
    // The channel page's cookie went with the very first request for the player.
    const auto cookies = site->player_cookies();
    ASSERT_FALSE(cookies.empty());
    EXPECT_NE(cookies.front().find("zsid=abc"), std::string::npos);
    // And the player page's cookie reached fetch_url's store.
    const auto known = zantiv::CookieStore::instance().list();
    EXPECT_TRUE(std::any_of(known.begin(), known.end(),
                            [](const zantiv::Cookie& c) { return c.name == "from_player"; }));
    EXPECT_EQ(enabled, 2);
}

TEST_F(PlayerWindowTest, ClosingEnablesTheMainButtonsAndTheNextWindowStartsAfresh) {
    zantiv::PlayerWindow* w = open();
    ASSERT_NE(w, nullptr);
    w->ask_window_manager_to_maximize();
    WAIT_TRUE(w->hint()->isVisible());
    w->close();
    WAIT_TRUE(PlayerAccess::window(player) == nullptr);
    EXPECT_EQ(enabled, 1);

    zantiv::PlayerWindow* again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->hint()->isVisible());
    EXPECT_EQ(again->border(), zantiv::Border::resizable);
    WAIT_EQ(real_frame(again), opened);
    EXPECT_GT(again->hot_key_id(), 0);
    again->ask_window_manager_to_maximize();
    WAIT_EQ(real_frame(again), QRect(0, 0, 1024, 768));
    run("xdotool", {"key", "Escape"});
    WAIT_EQ(real_frame(again), opened);
    EXPECT_EQ(enabled, 1);
}

// The frame layer's writes of position and size raise their events before they return; writes
// that change nothing raise nothing; a border change returns at once, keeps the outer rectangle
// and raises its events once the window manager has drawn the new frame.
class EventLog : public zantiv::FramedWindow {
public:
    EventLog() : FramedWindow(Qt::Window) {}
    QStringList log;

protected:
    void position_changed() override { log << "position"; }
    void size_changed() override { log << "size"; }
};

TEST(FramedWindow, WritesRaiseTheirEventsAndBorderChangesKeepTheOuterRectangle) {
    EventLog w;
    w.place_before_show(QRect(100, 100, 400, 300));
    EXPECT_EQ(w.outer_rect(), QRect(100, 100, 400, 300));
    w.show_first_time();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, wait_ms));
    WAIT_EQ(real_frame(&w), QRect(100, 100, 400, 300));
    w.log.clear();

    struct Case {
        const char* name;
        std::function<void()> write;
        QStringList events;
        bool at_once; // raised before the write returns, or only once the frame is drawn
        QRect outer;
    };
    const Case cases[] = {
        {"width", [&] { w.set_outer_width(420); }, {"size"}, true, QRect(100, 100, 420, 300)},
        {"same width", [&] { w.set_outer_width(420); }, {}, true, QRect(100, 100, 420, 300)},
        {"left", [&] { w.set_outer_left(30); }, {"position"}, true, QRect(30, 100, 420, 300)},
        {"no border",
         [&] { w.set_border(zantiv::Border::none); },
         {"position", "size"},
         false,
         QRect(30, 100, 420, 300)},
        {"no border again",
         [&] { w.set_border(zantiv::Border::none); },
         {},
         true,
         QRect(30, 100, 420, 300)},
        {"border back",
         [&] { w.set_border(zantiv::Border::resizable); },
         {"position", "size"},
         false,
         QRect(30, 100, 420, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.log.clear();
        c.write();
        // The rectangle reads as written (for a border change: as kept) at once.
        EXPECT_EQ(w.outer_rect(), c.outer);
        if (c.at_once) {
            // Qt may add a position event to a pure resize of a top-level window; the events
            // that the write must raise are there before it returns.
            for (const QString& event : c.events) {
                EXPECT_TRUE(w.log.contains(event)) << event.toStdString();
            }
        }
        WAIT_EQ(real_frame(&w), c.outer);
        // The client area follows the new frame (its events come from Qt's own report of it).
        WAIT_TRUE(std::all_of(c.events.begin(), c.events.end(),
                              [&](const QString& event) { return w.log.contains(event); }));
        if (c.events.isEmpty()) {
            EXPECT_TRUE(w.log.isEmpty()) << w.log.join(' ').toStdString();
        }
        EXPECT_EQ(w.outer_rect(), c.outer);
    }
}

} // namespace
