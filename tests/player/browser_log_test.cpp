// SPDX-License-Identifier: GPL-3.0-or-later
// What the player's browser says in the log when a page does not load, and what it does when its
// page renderer dies: a warning naming the address, and one reload of the page.
#include "player/browser.hpp"
#include "player/player.hpp"
#include "tests/support/local_server.hpp"
#include "tests/support/wait.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <signal.h>

namespace {

// Upper bound in milliseconds for each wait below, here 20 seconds.
constexpr int wait_ms = 20'000;

// Every message of the zantiv.player category while it lives (and still printed as usual).
class PlayerLog {
public:
    // instance points at the newest PlayerLog and is reset to null when one is destroyed, so only
    // one should live at a time.
    PlayerLog() {
        instance = this;
        previous_ = qInstallMessageHandler(&PlayerLog::handle);
    }
    ~PlayerLog() {
        qInstallMessageHandler(previous_);
        instance = nullptr;
    }
    // Returns a copy taken under the lock, so callers can iterate while the handler keeps
    // appending from other threads.
    std::vector<std::pair<QtMsgType, QString>> messages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }
    // The warnings that contain `text`.
    int warnings_with(const QString& text) const {
        // Each matching warning adds true, which counts as 1.
        int n = 0;
        for (const auto& [type, message] : messages()) {
            n += type == QtWarningMsg && message.contains(text);
        }
        return n;
    }
    // Used as the failure text of the waits. The message type is printed as its enum's integer
    // value.
    std::string text() const {
        std::string all;
        for (const auto& [type, message] : messages()) {
            all += std::to_string(type) + ": " + message.toStdString() + "\n";
        }
        return all;
    }

private:
    // Records only zantiv.player messages, but hands every message on to the previous handler, so
    // output is printed as before.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // context.category can be null and is checked first.
        if (instance && context.category && QLatin1String(context.category) == "zantiv.player") {
            const std::lock_guard lock(instance->mutex_);
            instance->messages_.emplace_back(type, message);
        }
        if (instance && instance->previous_) {
            instance->previous_(type, context, message);
        }
    }
    // Static so that the plain function-pointer handler can reach the live object.
    static inline PlayerLog* instance = nullptr;
    QtMessageHandler previous_ = nullptr;
    // Mutable so that the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<std::pair<QtMsgType, QString>> messages_;
};

// Covers two failures, a refused connection and an HTTP 500. Each must give exactly one warning
// that contains the whole address, query included.
TEST(BrowserLog, APageThatDoesNotLoadIsLoggedWithItsAddress) {
    zantiv::testing_support::LocalServer server([](httplib::Server& s) {
        s.Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    });
    struct Case {
        const char* name;
        std::string address;
    };
    const Case cases[] = {
        {"nothing listens", "http://" + zantiv::demo::refused_host() + "/s/1/2/jsscene.swf?x=1"},
        {"the server fails the request", server.url("/broken")},
    };
    // One browser is reused, so the second case also runs after an earlier failed load.
    zantiv::Browser browser(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log per case starts the count at zero. It is made before set_address so the
        // warning cannot be missed.
        PlayerLog log;
        const QString address = QString::fromStdString(c.address);
        browser.set_address(address);
        EXPECT_TRUE(zantiv::testing_support::wait_until(
            [&] { return log.warnings_with(address) == 1; }, wait_ms, [&] { return log.text(); }));
    }
}

TEST(BrowserLog, ACrashedRendererIsLoggedAndThePageLoadedAgainOnce) {
    // Atomic because the server thread increments it while the test thread reads it.
    std::atomic<int> requests{0};
    zantiv::testing_support::LocalServer server([&](httplib::Server& s) {
        s.Get("/player", [&](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content("<html><title>player</title><body>stream</body></html>", "text/html");
        });
    });
    zantiv::Browser browser(nullptr);
    browser.resize(320, 240);
    browser.show();
    const QString address = QString::fromStdString(server.url("/player"));
    {
        // Scoped so this spy is gone before the crash cases run.
        QSignalSpy loaded(browser.page(), &QWebEnginePage::loadFinished);
        browser.set_address(address);
        ASSERT_TRUE(loaded.wait(wait_ms));
        ASSERT_TRUE(loaded.first().first().toBool());
    }
    // The baseline against which requests_after is counted.
    ASSERT_EQ(requests, 1);

    struct Case {
        const char* name;
        const char* logged;
        int requests_after;
    };
    // requests_after is cumulative: 1 before the crashes, plus one reload after the first, plus
    // none after the second, gives 2 in both rows.
    const Case cases[] = {
        {"first crash: loaded again", "); loading the page again", 2},
        {"second crash: left alone", "); not loading the page again", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerLog log;
        // Read again in each round, because after the reload the page is drawn by a new renderer
        // process.
        const qint64 pid = browser.page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        // SIGKILL ends the renderer at once. kill returns 0 on success.
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        ASSERT_TRUE(zantiv::testing_support::wait_until(
            [&] {
                // Both warnings must appear exactly once: one naming the address, and one with
                // this case's ending.
                return log.warnings_with(QStringLiteral("renderer of ") + address) == 1 &&
                       log.warnings_with(QLatin1String(c.logged)) == 1;
            },
            wait_ms, [&] { return log.text(); }));
        // A reload asks the server again at once; give one that should not come a while.
        QTest::qWait(1000);
        // In the second case an unwanted reload would raise the count to 3 during the second of
        // waiting, so the count is not only seen at 2 before any reload could arrive.
        EXPECT_TRUE(zantiv::testing_support::wait_until(
            [&] { return requests == c.requests_after; }, wait_ms,
            [&] { return std::to_string(requests) + " requests"; }));
    }
    // The page is back, drawn by a new renderer.
    EXPECT_GT(requests, 1);
}

} // namespace
