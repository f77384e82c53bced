// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window-frame layer: a top-level window described by its OUTER rectangle (frame and title bar
// included), with a logical maximized state, a border that can be removed and restored without
// unmapping, and two events, position-changed and size-changed.
//
// The model:
// - Writes of the position and size change the outer rectangle as it reads back at once and
//   raise their events before they return, so handlers nest inside handlers' writes; a write
//   that changes nothing raises nothing, which is what ends the nesting.
// - A border change is a pending state of the window, never a wait: set_border() changes the
//   window's decoration hints, records the outer rectangle to keep and returns. The window
//   manager redraws the frame on its own time (placing the client before it has done so lets it
//   undo the placement), then reports the new frame (_NET_FRAME_EXTENTS); that notice, seen by
//   a native event filter of this window, or else a 500 ms timer (a window manager that never
//   answers), completes the change: the window is placed at its latest target and the events
//   the change owes are raised.
// - While a change is pending, the outer rectangle reads as its target: writes of the position
//   and size update the target (and raise their events at once, as above), and a newer border
//   change replaces the pending one, keeping the target. What Qt reports of the window
//   manager's intermediate moves and sizes meanwhile is owed and raised once the change is
//   complete. State changes (maximize, restore, minimize) are raised when they arrive: the
//   handlers act on the state the window is in at that moment, so that every interleaving of
//   the user, the window manager and the program ends in the state of the last command.
// - Input is never held and a close is never refused: a window closed while a change is pending
//   simply goes, and the change with it.

#include <QMargins>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>

class QTimer;

namespace zantiv {

namespace x11 {
class FrameExtentsWatch;
}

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
    ~FramedWindow() override;

    int outer_width() const { return outer_rect().width(); }
    int outer_height() const { return outer_rect().height(); }
    QRect outer_rect() const;
    void set_outer_left(int left);
    void set_outer_top(int top);
    void set_outer_width(int width);
    void set_outer_height(int height);

    WindowPosition position() const;
    // The outer rectangle the window had before it was last maximized: where a restore goes.
    QRect restore_rect() const { return restore_rect_; }
    // Restores a minimized or maximized window to where it was before, then centres it on the
    // whole primary screen (truncating division). Only while the window is visible.
    void centre();

    // The border asked for last; the window manager may still be redrawing the frame.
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

private:
    struct PendingBorder {
        QRect outer; // where the window goes once the frame is in place
        int generation = 0;
        bool owe_position_changed = false;
        bool owe_size_changed = false;
    };

    // The frame around the client area now, in Qt's units.
    QMargins margins() const;
    bool x_maximized() const { return windowState().testFlag(Qt::WindowMaximized); }
    // Moves and sizes the window so that its outer rectangle becomes `outer`: the pending target
    // while a border change is pending, the window itself otherwise.
    void apply_outer(const QRect& outer);
    void place(const QRect& outer);
    // Changes Qt's and the window manager's state without raising our events for it.
    void set_state_quietly(Qt::WindowStates state);
    // Asks the window manager itself to leave its maximized state when the server still reports
    // it, which Qt 6.8 may not do after it lost that state.
    void leave_server_maximized();
    void note_normal_rect();
    void frame_reported(const std::optional<QMargins>& extents);
    void finish_border_change();

    Border border_ = Border::resizable;
    bool has_wm_ = false;
    QMargins normal_extents_; // the frame of a normal, decorated window, device pixels
    bool maximized_ = false;  // the logical state: stays set in full screen
    QRect restore_rect_;      // outer rectangle from before maximizing
    QRect normal_rect_;       // latest outer rectangle seen in the normal state
    int quiet_ = 0;           // > 0 while our own state changes must not raise events
    std::optional<PendingBorder> pending_;
    int generation_ = 0; // of border changes, so that a late answer completes only its own
    QTimer* border_deadline_;
    std::unique_ptr<x11::FrameExtentsWatch> extents_watch_; // made at the first border change
};

} // namespace zantiv
