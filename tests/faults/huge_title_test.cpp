// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against a directory whose first live stream has an 18 MB title, larger than
// the biggest request the X server takes: the program shows it, pages away and back, plays it,
// and ends normally. The directory page comes from a server of the test's own on the program's
// port; everything else is passed on to a demo site.

#include "tests/support/program_driver.hpp"
#include "tests/support/wait.hpp"
#include "tools/demo_site/catalog.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QString>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace zantiv;
using namespace zantiv::testing_support;

namespace {

constexpr int prompt_end_ms = 15'000;

// Serves `page` as the directory page on the program's port and passes every other request on
// to `site`, cookies and all.
class DirectoryInFront {
public:
    DirectoryInFront(std::string page, const demo::DemoSite& site) : page_(std::move(page)) {
        const int site_port = site.port();
        server_.Get(
            ".*", [this, site_port](const httplib::Request& request, httplib::Response& response) {
                if (request.target == demo::directory_path) {
                    response.set_content(page_, "text/html; charset=utf-8");
                    return;
                }
                httplib::Client client("127.0.0.1", site_port);
                httplib::Headers headers;
                if (request.has_header("Cookie")) {
                    headers.emplace("Cookie", request.get_header_value("Cookie"));
                }
                const auto answer = client.Get(request.target, headers);
                if (!answer) {
                    response.status = 502;
                    return;
                }
                response.status = answer->status;
                for (const auto& [name, value] : answer->headers) {
                    if (name == "Set-Cookie" || name == "Location" || name == "Cache-Control") {
                        response.headers.emplace(name, value);
                    }
                }
                response.set_content(answer->body, answer->get_header_value("Content-Type"));
            });
        // As the demo site binds the port: a port left in TIME_WAIT by an earlier test is
        // taken again, one served by another program is not (httplib's SO_REUSEPORT would).
        server_.set_socket_options([](int sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
        bound_ = server_.bind_to_port("127.0.0.1", built_site_port());
        if (bound_) {
            thread_ = std::thread([this] { server_.listen_after_bind(); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
    }
    ~DirectoryInFront() {
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool bound() const { return bound_; }

private:
    std::string page_;
    httplib::Server server_;
    std::thread thread_;
    bool bound_ = false;
};

// xdotool gives up when a window goes away in the middle of its search (the program makes and
// drops windows of its own while it starts): ask again until the deadline.
QString find_window_again(qint64 pid, const QString& name_regex) {
    QString found;
    // The caller checks what was found.
    static_cast<void>(testing_support::wait_until(
        [&] {
            found = find_window(pid, name_regex, 2000);
            return !found.isEmpty();
        },
        wait_ms));
    return found;
}

TEST(HugeTitle, TheProgramShowsPagesPlaysAndEndsNormally) {
    demo::DemoSite site;
    ASSERT_TRUE(site.start());
    const std::string base = "http://127.0.0.1:" + std::to_string(built_site_port());
    std::vector<demo::Stream> streams = demo::demo_streams();
    std::string huge = "title ";
    for (int i = 0; i < 3'000'000; ++i) {
        huge += "直播";
    }
    ASSERT_GT(huge.size(), 18'000'000u);
    ASSERT_TRUE(streams[0].live && streams[1].live);
    streams[0].title = huge;
    const auto parts = demo::directory_page_parts(streams, base, demo::ItemStyle::normal);
    std::string page = parts.head;
    for (const std::string& item : parts.items) {
        page += item;
    }
    page += parts.foot;
    const DirectoryInFront front(std::move(page), site);
    ASSERT_TRUE(front.bound()) << site_port_taken();
    const auto first = demo::make_item(streams[0], base);
    const auto second = demo::make_item(streams[1], base);

    Program program({built_program()});
    ASSERT_TRUE(program.started());
    // The first entry, the huge one, is on show once its pictures are asked for.
    ASSERT_TRUE(wait_for_request(site, target_of(first.author_image_url)))
        << "the program said: " << program.errors();
    const QString main_window =
        find_window_again(program.pid(), QStringLiteral("^Zantiv - title "));
    ASSERT_FALSE(main_window.isEmpty())
        << "no main window with the title; the program said: " << program.errors();
    // Paging away and back.
    ASSERT_TRUE(press_until_requested(site, main_window, QStringLiteral("Right"),
                                      target_of(second.author_image_url)))
        << program.errors();
    site.clear_requests();
    ASSERT_TRUE(press_until_requested(site, main_window, QStringLiteral("Left"),
                                      target_of(first.author_image_url)))
        << program.errors();
    // Playing it: the player window opens with the title as its caption.
    ASSERT_TRUE(press_until_requested(site, main_window, QStringLiteral("Return"),
                                      target_of(first.channel_url)))
        << program.errors();
    const QString player = find_window_again(program.pid(), QStringLiteral("^title 直播直播"));
    ASSERT_FALSE(player.isEmpty()) << "no player window; the program said: " << program.errors();

    ASSERT_TRUE(press(player, QStringLiteral("alt+F4")));
    EXPECT_TRUE(
        testing_support::wait_until([&] { return window_geometry(player).isEmpty(); }, wait_ms));
    ASSERT_TRUE(press(main_window, QStringLiteral("alt+F4")));
    ASSERT_TRUE(program.wait_for_end(prompt_end_ms)) << "the program did not end";
    EXPECT_TRUE(program.ended_normally()) << program.errors();
    EXPECT_EQ(program.exit_code(), 0) << program.errors();
}

} // namespace
