// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bare HTTP server on a raw socket: it records each request head byte for byte, exactly as
// the client sent it, and lets a test answer in ways no well-behaved server library would
// (cut bodies, silence, endless bodies).

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zantiv::testing {

// One accepted connection, handed to the test's handler on the server thread.
class RawConnection {
public:
    RawConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    // False once the client has gone away.
    bool send(std::string_view bytes);
    // Returns when the client hangs up or the server shuts down; true for a hang-up.
    bool wait_for_hang_up();
    // Like wait_for_hang_up but gives up after `milliseconds`; true for a hang-up.
    bool wait_for_hang_up(int milliseconds);

private:
    int fd_;
    const std::atomic<bool>& stopping_;
};

class RawServer {
public:
    // Gets each request's head (request line and headers up to the blank line).
    using Handler = std::function<void(RawConnection&, const std::string& head)>;

    explicit RawServer(Handler handler);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string authority() const;
    std::vector<std::string> heads() const;
    std::size_t connections() const { return connections_; }

private:
    void run();

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex heads_mutex_;
    std::vector<std::string> heads_;
    std::thread thread_;
};

// The request line of a head, and its header lines, in the order they came.
struct ParsedHead {
    std::string request_line;
    std::vector<std::string> header_lines;
};
ParsedHead parse_head(const std::string& head);

// The value of the first header called `name` (any case), or empty.
std::string header_value(const std::string& head, std::string_view name);

// The request target of a head's request line ("/path?query").
std::string request_target(const std::string& head);

} // namespace zantiv::testing
