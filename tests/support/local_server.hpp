// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An HTTP server of a test's own on 127.0.0.1 and a port the system picks, serving on its own
// thread for as long as the object lives.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace zantiv::testing_support {

class LocalServer {
public:
    // `routes` adds the handlers, before the server starts listening.
    explicit LocalServer(const std::function<void(httplib::Server&)>& routes) {
        routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that is not listening yet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    ~LocalServer() {
        server_.stop();
        thread_.join();
    }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace zantiv::testing_support
