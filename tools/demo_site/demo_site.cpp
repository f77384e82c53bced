// SPDX-License-Identifier: GPL-3.0-or-later
#include "demo_site.hpp"

#include "catalog.hpp"
#include "clips.hpp"
#include "pages.hpp"
#include "pictures.hpp"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace zantiv::demo {

namespace {

using namespace std::chrono_literals;

// Pairs a directory mode with the name that /mode/ addresses and the index page use for it.
struct ModeName {
    DirectoryMode mode;
    std::string_view name;
};

// The order here is the order all_directory_modes returns. Names use underscores only, because
// directory_mode_from_name turns '-' into '_' before comparing.
constexpr ModeName mode_names[] = {
    {DirectoryMode::normal, "normal"},
    {DirectoryMode::invalid_utf8, "invalid_utf8"},
    {DirectoryMode::with_nul, "with_nul"},
    {DirectoryMode::no_item_marker, "no_item_marker"},
    {DirectoryMode::no_live_item, "no_live_item"},
    {DirectoryMode::end_marker_inside, "end_marker_inside"},
    {DirectoryMode::huge, "huge"},
    {DirectoryMode::server_error, "server_error"},
    {DirectoryMode::empty_body, "empty_body"},
    {DirectoryMode::drip, "drip"},
    {DirectoryMode::reset_midway, "reset_midway"},
    {DirectoryMode::endless, "endless"},
    {DirectoryMode::redirect_loop, "redirect_loop"},
    {DirectoryMode::redirect_to_file, "redirect_to_file"},
};

// The loader's end marker "*￥@（&%", as the UTF-8 page carries it.
constexpr const char* end_marker_utf8 = "*\xEF\xBF\xA5@\xEF\xBC\x88&%";

// httplib adds the peer's address to the headers; it is not something the client sent.
bool is_pseudo_header(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Returns 32 lowercase hex digits from two 64-bit draws; each is padded to 16 digits, and text
// holds the 32 digits plus the terminating NUL. The engine is per thread, so concurrent handlers
// never share its state, and each thread seeds it once from random_device.
std::string random_token() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(engine()),
                  static_cast<unsigned long long>(engine()));
    return text;
}

// Builds head, then every item in order with `insert` placed just before the item at index
// items_before, then foot. If items_before is not below the item count, `insert` is never written:
// join_parts relies on this. Example: with 25 items and items_before 12, the insert follows the
// twelfth item; a huge page with fewer than 12 items carries no insert at all.
std::string live_page_cut(const DirectoryPageParts& parts, std::size_t items_before,
                          std::string_view insert) {
    std::string body = parts.head;
    for (std::size_t i = 0; i < parts.items.size(); ++i) {
        if (i == items_before) {
            body += insert;
        }
        body += parts.items[i];
    }
    return body + parts.foot;
}

// The whole page with nothing inserted: passing the item count as the index means the insert
// branch never matches.
std::string join_parts(const DirectoryPageParts& parts) {
    return live_page_cut(parts, parts.items.size(), {});
}

} // namespace

// A value missing from the table reads as "normal".
std::string_view directory_mode_name(DirectoryMode mode) {
    for (const ModeName& entry : mode_names) {
        if (entry.mode == mode) {
            return entry.name;
        }
    }
    return "normal";
}

// Accepts dashed names, so "end-marker-inside" finds end_marker_inside; the comparison is
// case-sensitive and unknown names give nothing.
std::optional<DirectoryMode> directory_mode_from_name(std::string_view name) {
    std::string wanted(name);
    for (char& c : wanted) {
        if (c == '-') {
            c = '_';
        }
    }
    for (const ModeName& entry : mode_names) {
        if (entry.name == wanted) {
            return entry.mode;
        }
    }
    return std::nullopt;
}

std::vector<DirectoryMode> all_directory_modes() {
    std::vector<DirectoryMode> modes;
    for (const ModeName& entry : mode_names) {
        modes.push_back(entry.mode);
    }
    return modes;
}

// Asks the kernel for a free loopback port by binding to port 0, reads the chosen port back, then
// closes the socket without listening, so connecting to it is refused. If socket, bind or
// getsockname fails, port 9 is kept.
std::string refused_host() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 9; // discard: nothing listens there on a test machine
    if (fd >= 0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(fd); // bound but never listening: connections are refused
    }
    return "127.0.0.1:" + std::to_string(port);
}

// State shared by all server worker threads and the controlling thread. Fields that handlers read
// while the owner changes them are atomics or sit behind their own mutex.
struct DemoSite::Impl {
    explicit Impl(int wanted) : wanted_port(wanted) {}

    int wanted_port;
    httplib::Server server;
    std::thread thread;
    // Zero until start() binds; base() and every generated address read it.
    std::atomic<int> port{0};
    std::atomic<DirectoryMode> mode{DirectoryMode::normal};
    // Used only while the mode is huge.
    std::atomic<int> huge_count{1000};
    // Increments on each fresh JPEG preview and on truncated.jpg, and each value goes to
    // draw_preview, so repeated views draw differently.
    std::atomic<long> views{0};

    mutable std::mutex log_mutex; // guards log and listener
    std::vector<LoggedRequest> log;
    std::function<void(const LoggedRequest&)> listener;

    // Slow answers wait on this, so that stop() ends them at once.
    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    bool stopping = false;

    std::mutex clip_mutex; // guards webm_clip
    std::optional<std::string> webm_clip;

    std::mutex cache_mutex; // guards cache: pictures that need not change between views
    std::map<std::string, std::string> cache;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port.load()); }

    // False when the site is stopping.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(stop_mutex);
        // wait_for with a predicate returns true once stopping is set. Negating it gives true only
        // when the whole duration passed; a stopping site returns false at once.
        return !stop_cv.wait_for(lock, duration, [this] { return stopping; });
    }

    bool is_stopping() {
        const std::lock_guard lock(stop_mutex);
        return stopping;
    }

    // Checks under the lock, draws outside it, then inserts. emplace keeps whatever entry another
    // thread stored first, so after the first insert every caller gets the same bytes. The result
    // is returned by value.
    template <typename Make> std::string cached(const std::string& key, Make make) {
        {
            const std::lock_guard lock(cache_mutex);
            if (const auto found = cache.find(key); found != cache.end()) {
                return found->second;
            }
        }
        std::string bytes = make(); // drawn outside the lock; a second thread may draw it too
        const std::lock_guard lock(cache_mutex);
        return cache.emplace(key, std::move(bytes)).first->second;
    }

    // Drops httplib's pseudo headers so the log holds only what the client sent. The listener is
    // copied under the lock and called after releasing it, so a listener may call requests() or
    // set_request_listener on the same non-recursive mutex without deadlock. It runs on the
    // server's worker thread.
    void record(const httplib::Request& request) {
        LoggedRequest entry;
        entry.method = request.method;
        entry.target = request.target;
        entry.version = request.version;
        for (const auto& [name, value] : request.headers) {
            if (!is_pseudo_header(name)) {
                entry.headers.emplace_back(name, value);
            }
        }
        std::function<void(const LoggedRequest&)> listener_copy;
        {
            const std::lock_guard lock(log_mutex);
            log.push_back(entry);
            listener_copy = listener;
        }
        if (listener_copy) {
            listener_copy(entry);
        }
    }

    // Returns a fresh vector on each call; for huge it regenerates huge_count streams each time.
    std::vector<Stream> page_streams() const {
        return mode.load() == DirectoryMode::huge ? huge_streams(huge_count.load())
                                                  : demo_streams();
    }

    // --- answers shared by the directory modes and the fault paths ---

    void answer_drip(httplib::Response& response, std::string body) {
        // Two bytes every half second; no length, so the client cannot tell how far it is.
        auto shared = std::make_shared<const std::string>(std::move(body));
        // No length is given, so the body is sent chunked. The first call writes two bytes at once
        // and each later call first pauses 500 ms. Example: a 10 KB page needs 5120 writes, about
        // 43 minutes. Returning false once the site stops makes httplib drop the connection.
        response.set_content_provider("text/html; charset=utf-8",
                                      [this, shared](std::size_t offset, httplib::DataSink& sink) {
                                          if (offset >= shared->size()) {
                                              sink.done();
                                              return true;
                                          }
                                          if (offset > 0 && !pause(500ms)) {
                                              return false;
                                          }
                                          const std::size_t n =
                                              std::min<std::size_t>(2, shared->size() - offset);
                                          return sink.write(shared->data() + offset, n);
                                      });
    }

    void answer_reset(httplib::Response& response, std::string body, std::size_t cut) {
        // The full length is announced, then the connection closes after `cut` bytes.
        auto shared = std::make_shared<const std::string>(std::move(body));
        // Clamping to one below the size keeps the last byte unsent even when cut reaches past the
        // body, so the announced length is never met.
        cut = std::min(cut, shared->size() - 1);
        response.set_content_provider(
            shared->size(), "text/html; charset=utf-8",
            [shared, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                // Returning false after `cut` bytes makes httplib close the connection short of
                // the announced Content-Length.
                if (offset >= cut) {
                    return false;
                }
                return sink.write(shared->data() + offset, cut - offset);
            });
    }

    // The first call sends `start` whole; every later call sends the 16 KiB filler again.
    // sink.done() is never called, so the body keeps growing until the client stops reading or the
    // site stops.
    void answer_endless(httplib::Response& response, std::string start) {
        auto first = std::make_shared<const std::string>(std::move(start));
        auto filler = std::make_shared<std::string>();
        // Repeats the comment line until the filler holds at least 16 KiB.
        while (filler->size() < 16 * 1024) {
            *filler +=
                "<!-- 直播数据加载中 loading live data ................................ -->\n";
        }
        response.set_content_provider(
            "text/html; charset=utf-8",
            [this, first, filler](std::size_t offset, httplib::DataSink& sink) {
                if (is_stopping() || !sink.is_writable()) {
                    return false;
                }
                // Once `start` is written the offset is past zero, so it goes out only once; an
                // empty start goes straight to filler.
                if (offset == 0 && !first->empty()) {
                    return sink.write(first->data(), first->size());
                }
                return sink.write(filler->data(), filler->size());
            });
    }

    void answer_error(httplib::Response& response) {
        response.status = 500;
        response.set_content(error_page(500, "Internal Server Error"), "text/html; charset=utf-8");
    }

    // Modes that return early fill the response themselves; the rest build `body` and share the
    // final set_content.
    void answer_directory(httplib::Response& response) {
        const DirectoryMode current = mode.load();
        const std::string address = base();
        const auto parts = [&](ItemStyle style) {
            return directory_page_parts(page_streams(), address, style);
        };
        std::string body;
        switch (current) {
        case DirectoryMode::normal:
        case DirectoryMode::huge:
            body = join_parts(parts(ItemStyle::normal));
            break;
        case DirectoryMode::invalid_utf8: {
            DirectoryPageParts p = parts(ItemStyle::normal);
            // Near the very end, where a converter that skips bad bytes would not be noticed.
            p.foot.insert(p.foot.rfind("</body>"), "\xFF");
            body = join_parts(p);
            break;
        }
        case DirectoryMode::with_nul:
            // The explicit length of 1 is needed: built from "\0" alone the view would be empty
            // and nothing would be inserted.
            body = live_page_cut(parts(ItemStyle::normal), page_cut_after_items,
                                 std::string_view("\0", 1));
            break;
        case DirectoryMode::no_item_marker:
            body = join_parts(parts(ItemStyle::without_marker));
            break;
        case DirectoryMode::no_live_item:
            body = join_parts(parts(ItemStyle::all_replays));
            break;
        case DirectoryMode::end_marker_inside:
            body = live_page_cut(parts(ItemStyle::normal), page_cut_after_items,
                                 std::string("<!-- ") + end_marker_utf8 + " -->\n");
            break;
        case DirectoryMode::server_error:
            answer_error(response);
            return;
        case DirectoryMode::empty_body:
            response.set_content(std::string(), "text/html; charset=utf-8");
            return;
        case DirectoryMode::drip:
            answer_drip(response, join_parts(parts(ItemStyle::normal)));
            return;
        case DirectoryMode::reset_midway: {
            const DirectoryPageParts p = parts(ItemStyle::normal);
            // Head plus the first page_cut_after_items items, so the connection closes exactly
            // where with_nul and end_marker_inside place their faults, matching what items()
            // reports for these modes.
            std::size_t cut = p.head.size();
            for (int i = 0; i < page_cut_after_items; ++i) {
                cut += p.items[static_cast<std::size_t>(i)].size();
            }
            answer_reset(response, join_parts(p), cut);
            return;
        }
        case DirectoryMode::endless:
            // Only the head goes out, then filler forever; no item ever arrives.
            answer_endless(response, parts(ItemStyle::normal).head);
            return;
        case DirectoryMode::redirect_loop:
            // /fault/redirect-loop redirects to redirect-loop-b, which redirects back, so the
            // chain never ends.
            response.set_redirect(address + "/fault/redirect-loop");
            return;
        case DirectoryMode::redirect_to_file:
            response.set_redirect("file:///etc/passwd");
            return;
        }
        response.set_content(body, "text/html; charset=utf-8");
    }

    void answer_preview(const httplib::Request& request, httplib::Response& response) {
        // The route allows at most seven digits, so stoi here cannot overflow an int.
        const int id = std::stoi(request.matches[1]);
        const std::string format = request.matches[2];
        const std::optional<Stream> stream = find_stream(id);
        if (!stream) {
            response.status = 404;
            return;
        }
        response.set_header("Cache-Control", "no-store");
        // GIF and PNG previews are drawn once per id and cached; the JPEG below is drawn anew on
        // every request.
        if (format == "gif") {
            response.set_content(
                cached(
                    "preview-gif-" + std::to_string(id),
                    [&] { return encode_gif(draw_animation(stream->title, id, 320, 180, 8), 12); }),
                "image/gif");
            return;
        }
        if (format == "png") {
            response.set_content(cached("preview-png-" + std::to_string(id),
                                        [&] {
                                            return encode_with_qt(
                                                draw_preview(stream->title, id, 640, 360, 0),
                                                "PNG");
                                        }),
                                 "image/png");
            return;
        }
        const std::string size = request.get_param_value("size");
        // size=small gives 320, tiny 160, anything else or missing 640; height is width*9/16, so
        // 640x360, 320x180 or 160x90.
        const int width = size == "small" ? 320 : size == "tiny" ? 160 : 640;
        response.set_content(
            encode_with_qt(draw_preview(stream->title, id, width, width * 9 / 16, ++views), "JPEG",
                           80),
            "image/jpeg");
    }

    void answer_author(const httplib::Request& request, httplib::Response& response) {
        const int id = std::stoi(request.matches[1]);
        const std::string variant = request.matches[2];
        const std::string format = request.matches[3];
        if (!find_stream(id)) {
            response.status = 404;
            return;
        }
        // The variant is part of the key, for example "author-7-anim.gif", so a variant that
        // changes nothing for a format is still cached separately.
        const std::string key = "author-" + std::to_string(id) + variant + "." + format;
        std::string type = "application/octet-stream";
        const std::string bytes = cached(key, [&]() -> std::string {
            const QImage avatar = draw_avatar(id, 180, 135);
            if (format == "jpg") {
                return encode_with_qt(avatar, "JPEG", 85);
            }
            if (format == "bmp") {
                return encode_with_qt(avatar, "BMP");
            }
            if (format == "gif") {
                // "-anim" changes only GIFs and "-24" only PCX; the other formats ignore the
                // variant.
                return variant == "-anim"
                           ? encode_gif(
                                 draw_animation("主播 " + std::to_string(id), id, 120, 90, 6), 20)
                           : encode_gif({avatar}, 0);
            }
            if (format == "ico" || format == "cur") {
                const QImage small = draw_avatar(id, 64, 64);
                // .cur gets the hotspot values 8 and 4; .ico gets none.
                return format == "ico" ? encode_icon(small, IconKind::ico)
                                       : encode_icon(small, IconKind::cur, 8, 4);
            }
            // Only pcx reaches this line, because the route's pattern admits no other format.
            return encode_pcx(avatar, variant == "-24" ? PcxDepth::rgb24 : PcxDepth::palette8);
        });
        // The type is chosen outside the drawing lambda because that lambda does not run when the
        // bytes come from the cache.
        if (format == "jpg") {
            type = "image/jpeg";
        } else if (format == "bmp") {
            type = "image/bmp";
        } else if (format == "gif") {
            type = "image/gif";
        } else if (format == "ico" || format == "cur") {
            type = "image/x-icon";
        } else if (format == "pcx") {
            type = "image/x-pcx";
        }
        response.set_content(bytes, type);
    }

    void answer_fault(const httplib::Request& request, httplib::Response& response) {
        const std::string fault = request.matches[1];
        const std::string address = base();
        if (fault == "drip") {
            answer_drip(response, error_page(200, "drip: this page arrives two bytes at a time"));
        } else if (fault == "reset") {
            std::string body =
                join_parts(directory_page_parts(demo_streams(), address, ItemStyle::normal));
            // Half of the full normal page with the default streams, whatever the current mode is.
            const std::size_t cut = body.size() / 2;
            answer_reset(response, std::move(body), cut);
        } else if (fault == "endless") {
            answer_endless(response, {});
        } else if (fault == "redirect-loop") {
            response.set_redirect(address + "/fault/redirect-loop-b");
        } else if (fault == "redirect-loop-b") {
            response.set_redirect(address + "/fault/redirect-loop");
        } else if (fault == "redirect-file") {
            response.set_redirect("file:///etc/passwd");
        } else if (fault == "500") {
            answer_error(response);
        } else if (fault == "bomb.jpg") {
            // Both picture fault types are built once and cached, since they never change between
            // requests.
            response.set_content(cached("bomb.jpg", jpeg_bomb), "image/jpeg");
        } else if (fault == "bomb.gif") {
            response.set_content(cached("bomb.gif", gif_bomb), "image/gif");
        } else if (fault == "truncated.jpg") {
            const std::string jpeg =
                encode_with_qt(draw_preview("truncated", 99, 640, 360, ++views), "JPEG", 80);
            // Not cached: each request draws a new preview with the next view number and sends its
            // first half.
            response.set_content(jpeg.substr(0, jpeg.size() / 2), "image/jpeg");
        } else if (fault == "truncated.gif") {
            const std::string gif = cached("truncated.gif", [] {
                const std::string whole =
                    encode_gif(draw_animation("truncated", 98, 320, 180, 8), 12);
                // Cached once, keeping the first three fifths of an eight-frame animation.
                return whole.substr(0, whole.size() * 3 / 5);
            });
            response.set_content(gif, "image/gif");
        }
    }

    void answer_player(const httplib::Request& request, httplib::Response& response) {
        const std::string channel = request.matches[1];
        const std::string sub_channel = request.matches[2];
        std::optional<Stream> stream;
        try {
            // stol throws invalid_argument on empty or non-numeric segments and out_of_range on
            // overflow; both land in the empty catch below.
            stream = find_stream_by_channel(std::stol(channel), std::stol(sub_channel));
        } catch (const std::exception&) {
            // An address with empty or odd segments still gets a player, just no known stream.
        }
        const std::string title = stream ? stream->title : "直播间 " + channel + "/" + sub_channel;
        // True when the request carries the session cookie that /channel sets.
        const bool cookie =
            request.get_header_value("Cookie").find("zantiv_session=") != std::string::npos;
        response.set_header("Cache-Control", "no-store");
        response.set_content(player_page(title, channel, sub_channel, cookie),
                             "text/html; charset=utf-8");
    }

    void answer_channel(const httplib::Request& request, httplib::Response& response) {
        const std::string channel = request.get_param_value("channel");
        const std::string sub_channel = request.get_param_value("subChannel");
        std::optional<Stream> stream;
        try {
            stream = find_stream_by_channel(std::stol(channel), std::stol(sub_channel));
        } catch (const std::exception&) {
        }
        // An unknown channel gets a generic title built from the raw query value.
        const std::string title = stream ? stream->title : "直播间 " + channel;
        // Every visit to /channel issues a new random session value for the whole site path.
        response.set_header("Set-Cookie", "zantiv_session=" + random_token() + "; Path=/");
        response.set_header("Cache-Control", "no-store");
        // Points the page at the /s/ route, which answer_player serves, passing the same channel
        // values both as path segments and as query parameters.
        response.set_content(channel_page(title, base() + "/s/" + channel + "/" + sub_channel +
                                                     "/jsscene.swf?topSid=" + channel + "&subSid=" +
                                                     sub_channel + "&type=jsscene&_mkLrxj=38"),
                             "text/html; charset=utf-8");
    }

    void install_routes() {
        // Logs every request before routing, unmatched ones included, then returns Unhandled so
        // the normal routes still answer it.
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            record(request);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // No exception may leave a handler into the server's thread.
        server.set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
                // The exception itself is dropped; the client sees only a generic 500 page.
                response.status = 500;
                response.set_content(error_page(500, "Internal Server Error"),
                                     "text/html; charset=utf-8");
            });
        server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            // Fills in only bodiless error answers, so handlers that set their own content, such
            // as the 404 routes, keep it.
            if (response.body.empty() && response.status >= 400) {
                response.set_content(
                    error_page(response.status, response.status == 404 ? "Not Found" : "Error"),
                    "text/html; charset=utf-8");
            }
        });
        server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(index_page(base(), std::string(directory_mode_name(mode.load()))),
                                 "text/html; charset=utf-8");
        });
        server.Get("/index.php", [this](const httplib::Request&, httplib::Response& response) {
            answer_directory(response);
        });
        // Changes the shared mode for every later /index.php request and for items(), until set
        // again.
        server.Get(R"(/mode/([A-Za-z_\-]+))", [this](const httplib::Request& request,
                                                     httplib::Response& response) {
            const auto wanted = directory_mode_from_name(request.matches[1].str());
            if (!wanted) {
                response.status = 404;
                return;
            }
            mode = *wanted;
            response.set_content(mode_page(base(), std::string(directory_mode_name(*wanted))),
                                 "text/html; charset=utf-8");
        });
        // Answers 404 with an HTML body for every id: the preview address that leads to an error
        // page.
        server.Get(R"(/preview/gone/(\d+)\.jpg)", [](const httplib::Request&,
                                                     httplib::Response& response) {
            response.status = 404;
            response.set_content(error_page(404, "Not Found"), "text/html; charset=utf-8");
        });
        // One to seven digits; longer ids match no route and get the error handler's 404.
        server.Get(R"(/preview/(\d{1,7})\.(jpg|gif|png))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       answer_preview(request, response);
                   });
        server.Get(R"(/author/(\d{1,7})(-anim|-24)?\.(jpg|gif|bmp|ico|cur|pcx))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       answer_author(request, response);
                   });
        server.Get("/channel",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       answer_channel(request, response);
                   });
        server.Get(R"(/s/([^/]*)/([^/]*)/jsscene\.swf)",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       answer_player(request, response);
                   });
        // A clip set with set_webm_clip overrides the compiled-in ones: webm serves it and mp4
        // then answers 404. The lock is released before demo_clip, which takes its own lock.
        server.Get(R"(/clip/demo\.(webm|mp4))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       {
                           const std::lock_guard lock(clip_mutex);
                           if (webm_clip) {
                               if (request.matches[1].str() == "webm") {
                                   response.set_content(*webm_clip, "video/webm");
                               } else {
                                   response.status = 404;
                               }
                               return;
                           }
                       }
                       auto clip = demo_clip(request.matches[1].str());
                       if (!clip) {
                           response.status = 404;
                           return;
                       }
                       // httplib answers Range requests, which media elements send, from this.
                       response.set_content(std::move(clip->bytes), clip->content_type);
                   });
        server.Get("/hostile", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(hostile_page(), "text/html; charset=utf-8");
        });
        // The alternatives list exactly the names answer_fault handles, so no accepted address
        // leaves the response empty.
        server.Get(R"(/fault/(drip|reset|endless|redirect-loop|redirect-loop-b|redirect-file|500|)"
                   R"(bomb\.jpg|bomb\.gif|truncated\.jpg|truncated\.gif))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       answer_fault(request, response);
                   });
    }
};

// Only configures the server; nothing binds or listens until start().
DemoSite::DemoSite(int port) : impl_(std::make_unique<Impl>(port)) {
    // Slow and endless answers hold a worker each; keep enough for the browser alongside them.
    // httplib takes ownership of the queue it is given.
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    // httplib's default also sets SO_REUSEPORT, which lets a second site bind a port that is
    // already served and share its connections: for the fixed port the program talks to, a
    // taken port must fail to bind instead.
    impl_->server.set_socket_options([](int sock) {
        // Only SO_REUSEADDR is set, so a port that another live socket serves fails to bind.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // The values are in seconds. Short timeouts free workers held by idle keep-alive or stalled
    // connections quickly.
    impl_->server.set_keep_alive_timeout(1);
    impl_->server.set_read_timeout(2);
    impl_->server.set_write_timeout(2);
    impl_->install_routes();
}

DemoSite::~DemoSite() {
    stop();
}

// Calling it again while running returns true and binds nothing. stopping is cleared first so that
// after a restart the slow answers wait again instead of quitting.
bool DemoSite::start() {
    if (impl_->thread.joinable()) {
        return true;
    }
    {
        const std::lock_guard lock(impl_->stop_mutex);
        impl_->stopping = false;
    }
    int bound = -1;
    if (impl_->wanted_port == 0) {
        // bind_to_any_port returns the chosen port or a negative value, which the check below
        // treats as failure.
        bound = impl_->server.bind_to_any_port("127.0.0.1");
    } else if (impl_->server.bind_to_port("127.0.0.1", impl_->wanted_port)) {
        bound = impl_->wanted_port;
    }
    if (bound <= 0) {
        return false;
    }
    impl_->port = bound;
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // The socket already listens; wait until the accept loop runs, because httplib's stop()
    // does nothing before that and the thread would then never end.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls every millisecond for at most ten seconds.
    while (!impl_->server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // False when the loop has not started within the deadline; the thread stays joinable and
    // stop() still joins it.
    return impl_->server.is_running();
}

// The flag is set and waiters woken before httplib's stop(), so drip and endless providers give up
// and their workers finish, which lets the join below return.
void DemoSite::stop() {
    if (!impl_->thread.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(impl_->stop_mutex);
        impl_->stopping = true;
    }
    impl_->stop_cv.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

int DemoSite::port() const {
    return impl_->port.load();
}

std::string DemoSite::host() const {
    return "127.0.0.1:" + std::to_string(port());
}

std::string DemoSite::address(std::string_view path) const {
    return impl_->base() + std::string(path);
}

void DemoSite::set_directory_mode(DirectoryMode mode) {
    impl_->mode = mode;
}

void DemoSite::set_webm_clip(std::string bytes) {
    const std::lock_guard lock(impl_->clip_mutex);
    impl_->webm_clip = std::move(bytes);
}

DirectoryMode DemoSite::directory_mode() const {
    return impl_->mode.load();
}

void DemoSite::set_huge_item_count(int count) {
    // Negative counts become zero.
    impl_->huge_count = std::max(0, count);
}

std::vector<LoggedRequest> DemoSite::requests() const {
    const std::lock_guard lock(impl_->log_mutex);
    return impl_->log;
}

void DemoSite::clear_requests() {
    const std::lock_guard lock(impl_->log_mutex);
    impl_->log.clear();
}

void DemoSite::set_request_listener(std::function<void(const LoggedRequest&)> listener) {
    const std::lock_guard lock(impl_->log_mutex);
    impl_->listener = std::move(listener);
}

// The live items a client should find on the page the current mode serves: all of them for normal
// and huge, only those among the first page_cut_after_items streams for the modes that cut the
// page there, and none for the rest. The limit counts streams, live or not.
std::vector<DemoSite::Item> DemoSite::items() const {
    const DirectoryMode current = impl_->mode.load();
    std::size_t limit = 0;
    switch (current) {
    case DirectoryMode::normal:
    case DirectoryMode::huge:
        limit = SIZE_MAX;
        break;
    case DirectoryMode::with_nul:
    case DirectoryMode::end_marker_inside:
    case DirectoryMode::reset_midway:
        limit = page_cut_after_items;
        break;
    default:
        return {};
    }
    const std::string base = impl_->base();
    std::vector<Item> result;
    const std::vector<Stream> streams = impl_->page_streams();
    for (std::size_t i = 0; i < streams.size() && i < limit; ++i) {
        if (streams[i].live) {
            result.push_back(make_item(streams[i], base));
        }
    }
    return result;
}

// Every default stream with its item, live or replay, whatever the current mode.
std::vector<DemoSite::Item> DemoSite::all_items() const {
    std::vector<Item> result;
    for (const Stream& stream : demo_streams()) {
        result.push_back(make_item(stream, impl_->base()));
    }
    return result;
}

} // namespace zantiv::demo
