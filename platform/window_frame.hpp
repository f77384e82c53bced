// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window-frame layer: a top-level window described by its OUTER rectangle (frame and title bar
// included), with a logical maximized state, a border that can be removed and restored without
// unmapping, and two events, position-changed and size-changed.
//
// The events are raised for the program's own writes before the write returns (so handlers nest
// inside handlers' writes), and for changes made by the user or the window manager when Qt hears
// of them. A write that changes nothing raises nothing; that is what ends the nesting.

#include <QMargins>
#include <QRect>
#include <QWidget>

#include <optional>

namespace zantiv {

// The window manager counts a frame in device pixels; Qt places windows in device-independent
// pixels, `ratio` device pixels each (2 on a screen scaled to 200 %). Rounded as Qt rounds the
// frame margins it reports itself, so that an outer rectangle made with these margins is the one
// Qt reports once the window is shown.
QMargins device_independent(const QMargins& device, qreal ratio);

// The frame the window manager is going to put around `window`, asked before its first show
// (this makes the native window), in Qt's units. nullopt without a window manager or answer.
std::optional<QMargins> frame_before_show(QWidget& window);

enum class Border { none, resizable };
enum class WindowPosition { normal, minimized, maximized };

class FramedWindow : public QWidget {
    Q_OBJECT
public:
    explicit FramedWindow(Qt::WindowFlags flags);

    int outer_left() const { return outer_rect().left(); }
    int outer_top() const { return outer_rect().top(); }
    int outer_width() const { return outer_rect().width(); }
    int outer_height() const { return outer_rect().height(); }
    QRect outer_rect() const;
    void set_outer_left(int left);
    void set_outer_top(int top);
    void set_outer_width(int width);
    void set_outer_height(int height);

    WindowPosition position() const;
    // Restores a minimized or maximized window to where it was before, then centres it on the
    // whole primary screen (truncating division). Only while the window is visible.
    void centre();

    Border border() const { return border_; }
    void set_border(Border border);

    int client_width() const { return width(); }
    int client_height() const { return height(); }
    // The whole primary screen, task bar included. "The screen" is always the primary one, with
    // its own origin: on two monitors it need not start at the desktop's 0,0.
    static QRect screen_rect();

    // Before the first show: places the window so that its outer rectangle will be `outer`,
    // asking the window manager how large its frame is going to be.
    void place_before_show(const QRect& outer);
    // The first show, normal and active. The geometry events were raised by the caller already.
    void show_first_time();
    // Asks the window manager to maximize the window, as its maximize box does.
    void ask_window_manager_to_maximize();

protected:
    virtual void position_changed() {}
    virtual void size_changed() {}

    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The frame around the client area now, in Qt's units.
    QMargins margins() const;
    bool x_maximized() const { return windowState().testFlag(Qt::WindowMaximized); }
    // Moves and sizes the window so that its outer rectangle becomes `outer`.
    void apply_outer(const QRect& outer);
    // Changes Qt's and the window manager's state without raising our events for it.
    void set_state_quietly(Qt::WindowStates state);
    // Takes the window out of Qt's and the window manager's maximized state.
    void leave_x_maximized();
    void note_normal_rect();
    // The position- and size-changed handlers, or, while a border change waits for the window
    // manager, a note to raise them once it is done.
    void raise_position_changed();
    void raise_size_changed();
    void raise_owed_events();

    Border border_ = Border::resizable;
    bool has_wm_ = false;
    QMargins normal_extents_;        // the frame of a normal, decorated window, device pixels
    bool maximized_ = false;         // the logical state: stays set in full screen
    QRect restore_rect_;             // outer rectangle from before maximizing
    QRect normal_rect_;              // latest outer rectangle seen in the normal state
    int quiet_ = 0;                  // > 0 while our own state changes must not raise events
    bool expect_unmaximize_ = false; // the WM will confirm an unmaximize that we asked for
    int waiting_for_border_ = 0;     // > 0 while a border change waits for the window manager
    bool owe_position_changed_ = false;
    bool owe_size_changed_ = false;
    bool owe_close_ = false; // a close asked for while a border change waited
};

} // namespace zantiv
