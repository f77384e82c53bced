// SPDX-License-Identifier: GPL-3.0-or-later
#include "raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zantiv::testing {

namespace {

// Polls in short slices so that a stopping server is noticed promptly.
constexpr int poll_slice_ms = 20;

// Owns a socket descriptor and closes it when it goes out of scope, so each accepted client is
// closed on every path out of an iteration of the accept loop; copying is disabled so the
// descriptor is never closed twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// True when `fd` became readable within `milliseconds`.
bool readable(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    // A timeout and a poll error both count as not readable.
    return ::poll(&entry, 1, milliseconds) > 0;
}

} // namespace

// Loops because send may accept only part of the buffer; for example, 10 bytes with 6 sent leaves
// 4 for the next call.
bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE in the test process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Waits in short bounded slices so that it returns false soon after the server starts stopping.
bool RawConnection::wait_for_hang_up() {
    while (!stopping_) {
        if (wait_for_hang_up(poll_slice_ms)) {
            return true;
        }
    }
    return false;
}

bool RawConnection::wait_for_hang_up(int milliseconds) {
    if (!readable(fd_, milliseconds)) {
        return false;
    }
    char buffer[4096];
    // The request was read whole before the handler ran, so anything readable now is the
    // end of the stream or an error.
    return ::recv(fd_, buffer, sizeof buffer, 0) <= 0;
}

// Binds to the loopback address on a port the kernel picks, then starts the accept thread, which
// uses handler_ and listener_, so both must be set first.
RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) {
        throw std::runtime_error("socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // getsockname reads back the port the kernel chose for port 0.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind/listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
    // The flag is set before join so that run and any waiting connection see it within one poll
    // slice and return.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string RawServer::authority() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RawServer::heads() const {
    const std::lock_guard lock(heads_mutex_);
    return heads_;
}

// Serves one connection at a time: the handler runs on this thread, so the next accept waits until
// it returns.
void RawServer::run() {
    while (!stopping_) {
        if (!readable(listener_, poll_slice_ms)) {
            continue;
        }
        const Fd client(::accept(listener_, nullptr, nullptr));
        if (client.get() < 0) {
            continue;
        }
        // Counts every accepted connection, including those closed before a full head arrived.
        ++connections_;
        std::string head;
        char buffer[4096];
        // Reads until the blank line ending the head arrives, the peer closes, a read fails, or
        // the server stops.
        while (!stopping_ && head.find("\r\n\r\n") == std::string::npos) {
            if (!readable(client.get(), poll_slice_ms)) {
                continue;
            }
            const ssize_t got = ::recv(client.get(), buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
            // Without a complete head the handler is skipped and the client is closed when it
            // leaves scope.
            continue;
        }
        // Keeps only the head; any body bytes read in the same chunk are dropped.
        head.resize(end + 4);
        {
            const std::lock_guard lock(heads_mutex_);
            heads_.push_back(head);
        }
        RawConnection connection(client.get(), stopping_);
        handler_(connection, head);
    }
}

ParsedHead parse_head(const std::string& head) {
    ParsedHead parsed;
    std::size_t start = 0;
    bool first = true;
    while (start < head.size()) {
        const auto end = head.find("\r\n", start);
        // An empty line is the blank line ending the head; a last line without CRLF is ignored.
        if (end == std::string::npos || end == start) {
            break;
        }
        std::string line = head.substr(start, end - start);
        if (first) {
            parsed.request_line = std::move(line);
            first = false;
        } else {
            parsed.header_lines.push_back(std::move(line));
        }
        start = end + 2;
    }
    return parsed;
}

std::string header_value(const std::string& head, std::string_view name) {
    for (const std::string& line : parse_head(head).header_lines) {
        // The colon check at the name's length rejects longer names that share the prefix, and the
        // match ignores case.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
            // Skips spaces only; for the line "Host:  a" and the name "Host", the value starts at
            // index 7 and is "a".
            const auto value = line.find_first_not_of(' ', name.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return {};
}

std::string request_target(const std::string& head) {
    const std::string line = parse_head(head).request_line;
    const auto first = line.find(' ');
    const auto last = line.rfind(' ');
    // Needs two distinct spaces; "GET /x HTTP/1.1" gives first 3 and last 6, so the target is
    // "/x".
    if (first == std::string::npos || last <= first) {
        return {};
    }
    return line.substr(first + 1, last - first - 1);
}

} // namespace zantiv::testing
