// SPDX-License-Identifier: GPL-3.0-or-later
// The program driver's view of the X server (Screen), over a connection of its own; built only
// with X11 (see tests/support/CMakeLists.txt).
#include "tests/support/program_driver.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace zantiv::testing_support {

// ---- the X server ----

namespace {
// Deleter for xcb replies: libxcb hands each reply over as a malloc'd block that the caller must
// release with free, so Reply frees it when the pointer goes out of scope.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;
} // namespace

// Holds this Screen's own xcb connection to the display named by DISPLAY, and the values that the
// constructor reads once: the root window, the screen size and the interned atoms. When the
// connection fails they stay at their initial values, so root and the atoms are zero.
struct Screen::Connection {
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_connection_t, Disconnect> c{xcb_connect(nullptr, nullptr)};
    xcb_window_t root = 0;
    QSize size;
    xcb_atom_t client_list = 0;
    xcb_atom_t wm_pid = 0;
    xcb_atom_t wm_state = 0;
    xcb_atom_t maximized_vert = 0;
    xcb_atom_t maximized_horz = 0;

    // Returns 0 when no reply arrives. usable() then treats the screen as unusable, because it
    // checks the client-list and pid atoms for zero.
    xcb_atom_t atom(const char* name) const {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c.get(),
            xcb_intern_atom(c.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : 0;
    }
};

Screen::Screen() : x_(std::make_unique<Connection>()) {
    if (xcb_connection_has_error(x_->c.get()) != 0) {
        return;
    }
    // Only the first screen listed in the connection setup is used.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_->c.get())).data;
    x_->root = screen->root;
    x_->size = QSize(screen->width_in_pixels, screen->height_in_pixels);
    x_->client_list = x_->atom("_NET_CLIENT_LIST");
    x_->wm_pid = x_->atom("_NET_WM_PID");
    x_->wm_state = x_->atom("_NET_WM_STATE");
    x_->maximized_vert = x_->atom("_NET_WM_STATE_MAXIMIZED_VERT");
    x_->maximized_horz = x_->atom("_NET_WM_STATE_MAXIMIZED_HORZ");
}

Screen::~Screen() = default;

// True only when the root and both atoms exist and the root's _NET_CLIENT_LIST is present with
// type WINDOW.
bool Screen::usable() const {
    if (x_->root == 0 || x_->client_list == 0 || x_->wm_pid == 0) {
        return false;
    }
    xcb_connection_t* c = x_->c.get();
    // Interning creates the atom; only a window manager sets the property on the root.
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, xcb_get_property(c, 0, x_->root, x_->client_list, XCB_ATOM_WINDOW, 0, 0), nullptr));
    // A long_length of 0 fetches no data, but the reply still reports the property's type, which
    // is XCB_ATOM_NONE while the property is unset.
    return list && list->type == XCB_ATOM_WINDOW;
}

QSize Screen::size() const {
    return x_->size;
}

// Reads up to 4096 32-bit entries of the root's client list, so at most 4096 windows are looked
// at. Each window then costs two further round trips, one for its _NET_WM_PID and one for its map
// state.
std::vector<WindowId> Screen::viewable_windows(pid_t pid) const {
    std::vector<WindowId> found;
    xcb_connection_t* c = x_->c.get();
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, xcb_get_property(c, 0, x_->root, x_->client_list, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!list || list->format != 32) {
        return found;
    }
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    // The value length is counted in bytes, so 12 bytes of 32-bit data give 3 windows.
    const int count = xcb_get_property_value_length(list.get()) / 4;
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_property_reply_t> owner(xcb_get_property_reply(
            c, xcb_get_property(c, 0, windows[i], x_->wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // Skips windows whose pid property is missing, is not exactly 4 bytes long, or differs
        // from pid once pid is compared as an unsigned 32-bit value.
        if (!owner || xcb_get_property_value_length(owner.get()) != 4 ||
            *static_cast<const std::uint32_t*>(xcb_get_property_value(owner.get())) !=
                static_cast<std::uint32_t>(pid)) {
            continue;
        }
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windows[i]), nullptr));
        // VIEWABLE means the window and all its ancestors are mapped, so windows that are unmapped
        // or sit inside an unmapped parent are left out.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            found.push_back(windows[i]);
        }
    }
    return found;
}

// Translating the window's own origin (0,0) into root coordinates gives its on-screen position.
// get_geometry gives the inside width and height. If either reply fails, for example because the
// window is gone, the result is an empty QRect.
QRect Screen::client_area(WindowId window) const {
    xcb_connection_t* c = x_->c.get();
    Reply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, x_->root, 0, 0), nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!place || !geometry) {
        return {};
    }
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

// Asks the window manager, through an EWMH _NET_WM_STATE message, to add both maximized states.
// The message is sent to the root with the substructure masks, which is where a window manager
// listens for such requests.
void Screen::maximize(WindowId window) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x_->wm_state;
    event.data.data32[0] = 1; // add
    event.data.data32[1] = x_->maximized_vert;
    event.data.data32[2] = x_->maximized_horz;
    event.data.data32[3] = 1; // from an application
    xcb_send_event(x_->c.get(), 0, x_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // No reply is awaited, so without this flush the request could stay in xcb's output buffer.
    xcb_flush(x_->c.get());
}

// The region is first clipped to the screen: (-10,0) 50x20 becomes (0,0) 40x20, which needs
// 40*20*4 = 3200 bytes. The plane mask ~0u requests every bit plane. The result is an empty QImage
// when nothing is left after clipping, when there is no root, or when the reply is missing, not
// depth 24 or too short.
QImage Screen::grab(const QRect& region) const {
    const QRect inside = region.intersected(QRect({}, x_->size));
    if (x_->root == 0 || inside.isEmpty()) {
        return {};
    }
    xcb_connection_t* c = x_->c.get();
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_->root, static_cast<std::int16_t>(inside.x()),
                      static_cast<std::int16_t>(inside.y()),
                      static_cast<std::uint16_t>(inside.width()),
                      static_cast<std::uint16_t>(inside.height()), ~0u),
        nullptr));
    // Depth 24 comes as 32-bit pixels, B G R x: QImage's RGB32 on a little-endian machine.
    const qsizetype bytes = qsizetype(inside.width()) * inside.height() * 4;
    if (!image || image->depth != 24 || xcb_get_image_data_length(image.get()) < bytes) {
        return {};
    }
    QImage picture(inside.size(), QImage::Format_RGB32);
    // One flat copy works because the rows are width*4 bytes long both in the X reply and in an
    // RGB32 QImage, so neither has padding between rows.
    std::memcpy(picture.bits(), xcb_get_image_data(image.get()), static_cast<std::size_t>(bytes));
    return picture;
}

// Only the local form ":N[.S]" of DISPLAY is handled; ":1.0" gives "/tmp/.X11-unix/X1". The
// function collects the inodes of listening sockets with that path, then returns the first /proc
// process that has an open fd linked to "socket:[inode]". It returns 0 when nothing matches.
pid_t Screen::server_pid() const {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] != ':') {
        return 0;
    }
    const std::string number(display + 1, std::strcspn(display + 1, "."));
    const std::string path = "/tmp/.X11-unix/X" + number;
    // /proc/net/unix: Num RefCount Protocol Flags Type St Inode Path; listening: flags 00010000.
    // The abstract socket of the same name ("@" + path) counts too.
    std::ifstream unix_sockets("/proc/net/unix");
    std::string line;
    std::set<std::string> inodes;
    while (std::getline(unix_sockets, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, name;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> name;
        if (flags == "00010000" && (name == path || name == "@" + path)) {
            inodes.insert("socket:[" + inode + "]");
        }
    }
    std::error_code error;
    // These are the error_code overloads: a /proc or fd directory that cannot be read ends that
    // loop instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code fd_error;
        for (const auto& fd : std::filesystem::directory_iterator(entry.path() / "fd", fd_error)) {
            std::error_code link_error;
            const auto target = std::filesystem::read_symlink(fd.path(), link_error);
            if (!link_error && inodes.count(target.string()) != 0) {
                return std::stoi(pid);
            }
        }
    }
    return 0;
}

// Grabs at most a 160x48 area at the page's top-left corner and returns true at the first strongly
// red pixel. For example (200,40,40) counts, while (200,100,50) fails the green limit. An empty
// grab yields false.
bool shows_live_badge(const Screen& screen, const QRect& page) {
    if (page.isEmpty()) {
        return false;
    }
    // The badge lies within the page's first 160 x 48 pixels whatever the window's size.
    const QImage picture = screen.grab(QRect(page.topLeft(), QSize(160, 48)).intersected(page));
    for (int y = 0; y < picture.height(); ++y) {
        // grab() returns Format_RGB32, so each scanline can be read as an array of QRgb values.
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qRed(line[x]) > 150 && qGreen(line[x]) < 90 && qBlue(line[x]) < 90) {
                return true;
            }
        }
    }
    return false;
}

} // namespace zantiv::testing_support
