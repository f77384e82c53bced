// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small live-streaming site on 127.0.0.1: the directory page of hot streams, live preview and
// streamer pictures, channel pages with a session cookie, an HTML5 web player, and the ways a
// real site fails. The program runs against it, and the end-to-end tests start one per test.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zantiv::demo {

struct LoggedRequest {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the directory page answers. The program fetches one fixed address, so its faults are
// switched on the site rather than chosen by path.
enum class DirectoryMode {
    normal,
    invalid_utf8,      // a stray 0xFF byte near the end
    with_nul,          // a NUL byte between two items
    no_item_marker,    // a listing whose links lack the item marker
    no_live_item,      // every item is a replay
    end_marker_inside, // the loader's end marker text appears between two items
    huge,              // set_huge_item_count items
    server_error,      // 500 with an HTML body
    empty_body,        // 200 with nothing in it
    drip,              // the page, a few bytes a second
    reset_midway,      // the connection closes halfway through the announced length
    endless,           // a body that never ends
    redirect_loop,     // two addresses that redirect to each other
    redirect_to_file,  // a redirect to a file: address
};

std::string_view directory_mode_name(DirectoryMode mode);
// Accepts the names above, with '-' for '_' too.
std::optional<DirectoryMode> directory_mode_from_name(std::string_view name);
std::vector<DirectoryMode> all_directory_modes();

// The directory page's path and query, as the program asks for it.
inline constexpr std::string_view directory_path = "/index.php?m=Game&do=hot&gameId=1&v=lol";

// "127.0.0.1:PORT" of a port that nothing listens on (bound once, then closed).
std::string refused_host();

class DemoSite {
public:
    // 0: a free port, chosen at start().
    explicit DemoSite(int port = 0);
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Listening when it returns true; false when the port cannot be bound.
    bool start();
    // Ends slow and endless answers at once and waits for the server thread.
    void stop();
    int port() const;
    std::string host() const; // "127.0.0.1:PORT"
    // "http://127.0.0.1:PORT" + path
    std::string address(std::string_view path) const;

    void set_directory_mode(DirectoryMode mode);
    DirectoryMode directory_mode() const;
    void set_huge_item_count(int count);
    // Serves `bytes` as the player page's WebM clip instead of the built one (a benchmark plays
    // a larger clip of its own); the MP4 is then not offered, so every browser plays this one.
    void set_webm_clip(std::string bytes);

    std::vector<LoggedRequest> requests() const;
    void clear_requests();
    // Called on the server's threads with each request as it arrives (for the executable's log).
    void set_request_listener(std::function<void(const LoggedRequest&)> listener);

    // One item of the directory page, UTF-8.
    struct Item {
        std::string title, preview_url, channel_url, author_image_url;
        bool live = false;
    };
    // What the directory page means in the current mode: the live items, in page order, that
    // a client with sane time and size limits finds in the answer. Empty for the modes whose
    // answer holds none (or never completes: drip, endless).
    std::vector<Item> items() const;
    // Every item the directory page lists in the normal mode, live or not, in page order.
    std::vector<Item> all_items() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zantiv::demo
