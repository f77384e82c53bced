// SPDX-License-Identifier: GPL-3.0-or-later
// The window-frame layer on Qt. Qt's own geometry is the CLIENT rectangle and Qt learns the
// frame only after the first show, so the outer rectangle is the client rectangle plus the frame
// that the window manager told us about. The maximized state is kept here as well: full screen
// clears the window manager's maximized state (a maximized window cannot cover the task bar),
// but the window still reads as maximized until it is restored.
#include "platform/window_frame.hpp"

#include "platform/window_manager.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <utility>

namespace zantiv {

QMargins device_independent(const QMargins& device, qreal ratio) {
    if (ratio <= 0) {
        return device;
    }
    return QMargins(qRound(device.left() / ratio), qRound(device.top() / ratio),
                    qRound(device.right() / ratio), qRound(device.bottom() / ratio));
}

std::optional<QMargins> frame_before_show(QWidget& window) {
    const WId id = window.winId(); // the window manager answers for an existing window only
    const auto extents = x11::request_frame_extents(id);
    if (!extents) {
        return std::nullopt;
    }
    return device_independent(*extents, window.windowHandle()->devicePixelRatio());
}

FramedWindow::FramedWindow(Qt::WindowFlags flags) : QWidget(nullptr, flags) {
    has_wm_ = x11::has_window_manager();
}

QRect FramedWindow::screen_rect() {
    return QGuiApplication::primaryScreen()->geometry();
}

QMargins FramedWindow::margins() const {
    if (!has_wm_ || border_ == Border::none) {
        return {};
    }
    // The window manager draws a different frame around a maximized window (no side borders).
    if (x_maximized() && windowHandle() && isVisible()) {
        return windowHandle()->frameMargins();
    }
    return device_independent(normal_extents_,
                              windowHandle() ? windowHandle()->devicePixelRatio() : 1.0);
}

QRect FramedWindow::outer_rect() const {
    return geometry().marginsAdded(margins());
}

void FramedWindow::set_outer_left(int left) {
    QRect r = outer_rect();
    r.moveLeft(left);
    apply_outer(r);
}

void FramedWindow::set_outer_top(int top) {
    QRect r = outer_rect();
    r.moveTop(top);
    apply_outer(r);
}

void FramedWindow::set_outer_width(int width) {
    QRect r = outer_rect();
    r.setWidth(width);
    apply_outer(r);
}

void FramedWindow::set_outer_height(int height) {
    QRect r = outer_rect();
    r.setHeight(height);
    apply_outer(r);
}

WindowPosition FramedWindow::position() const {
    if (windowState().testFlag(Qt::WindowMinimized)) {
        return WindowPosition::minimized;
    }
    if (maximized_) {
        return WindowPosition::maximized;
    }
    return WindowPosition::normal;
}

void FramedWindow::set_state_quietly(Qt::WindowStates state) {
    ++quiet_;
    setWindowState(state);
    --quiet_;
}

void FramedWindow::leave_x_maximized() {
    if (x_maximized()) {
        expect_unmaximize_ = true;
        set_state_quietly(windowState() & ~Qt::WindowMaximized);
    }
    // Qt 6.8 can lose the maximized state that the window manager gave the window (its
    // maximize box, or ours) and then sends no request to leave it: the window would stay
    // maximized there. Ask the window manager directly when it says so; the request goes out
    // before the new geometry, and a restored window ignores it.
    if (has_wm_ && isVisible() && x11::server_says_maximized(winId())) {
        x11::ask_window_manager_to_restore(winId());
    }
}

void FramedWindow::apply_outer(const QRect& outer) {
    if (outer == outer_rect()) {
        return;
    }
    // The window manager keeps a maximized window at its maximized size: take the window out of
    // that state first. The logical state stays maximized, and the restore rectangle stays the
    // one from before maximizing.
    leave_x_maximized();
    const QRect before = geometry();
    const QRect client = outer.marginsRemoved(margins());
    // A visible window gets its move and resize events from Qt before setGeometry returns; a
    // hidden one only at its show, where they are not raised again, so raise them here.
    setGeometry(client);
    if (!isVisible()) {
        if (client.topLeft() != before.topLeft()) {
            raise_position_changed();
        }
        if (client.size() != before.size()) {
            raise_size_changed();
        }
    }
}

void FramedWindow::raise_position_changed() {
    if (waiting_for_border_ > 0) {
        owe_position_changed_ = true;
    } else {
        position_changed();
    }
}

void FramedWindow::raise_size_changed() {
    if (waiting_for_border_ > 0) {
        owe_size_changed_ = true;
    } else {
        size_changed();
    }
}

void FramedWindow::raise_owed_events() {
    if (waiting_for_border_ > 0) {
        return;
    }
    if (std::exchange(owe_position_changed_, false)) {
        position_changed();
    }
    if (std::exchange(owe_size_changed_, false)) {
        size_changed();
    }
    // Once the handlers that are running now have returned: a window deleted on close must not
    // go while they still use it.
    if (std::exchange(owe_close_, false)) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void FramedWindow::centre() {
    if (!isVisible()) {
        return;
    }
    if (windowState().testFlag(Qt::WindowMinimized)) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    if (maximized_) {
        maximized_ = false;
        expect_unmaximize_ = false;
        leave_x_maximized();
        if (restore_rect_.isValid()) {
            apply_outer(restore_rect_);
        }
    }
    const QRect outer = outer_rect();
    const QRect screen = screen_rect();
    const QPoint centred(screen.x() + (screen.width() - outer.width()) / 2,
                         screen.y() + (screen.height() - outer.height()) / 2);
    if (centred != outer.topLeft()) {
        apply_outer(QRect(centred, outer.size()));
    }
}

void FramedWindow::set_border(Border border) {
    if (border == border_) {
        return;
    }
    const QRect outer = outer_rect();
    border_ = border;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, border == Border::none);
    // setWindowFlags() would unmap and remap the window, which makes the window manager place
    // it anew; changing the flags underneath keeps the window mapped and the frame where it is.
    overrideWindowFlags(flags);
    if (QWindow* handle = windowHandle()) {
        handle->setFlags(flags);
    }
    // The window manager applies the new decorations on its own time, keeping the client where
    // it is; placing the client before it has done so lets it undo the placement. Wait for it.
    // It reports device pixels: the frame is none or the normal one (a border comes back only
    // once the window is out of the window manager's maximized state). The wait runs the event
    // loop; what the window manager reports meanwhile (the steps of a maximize, say) raises its
    // events once the border is in place, so that no handler places the window before then.
    if (has_wm_ && isVisible()) {
        ++waiting_for_border_;
        x11::wait_for_frame_extents(winId(), border == Border::none ? QMargins() : normal_extents_,
                                    500);
        --waiting_for_border_;
    }
    // The window may have moved while waiting: it goes where it was asked to be.
    const QRect client = outer.marginsRemoved(margins());
    const QRect now = geometry();
    if (client != now) {
        setGeometry(client);
        if (!isVisible()) {
            if (client.topLeft() != now.topLeft()) {
                raise_position_changed();
            }
            if (client.size() != now.size()) {
                raise_size_changed();
            }
        }
    }
    raise_owed_events();
}

void FramedWindow::place_before_show(const QRect& outer) {
    if (has_wm_) {
        winId(); // the window manager answers for an existing (not yet mapped) window only
        if (const auto extents = x11::request_frame_extents(winId())) {
            normal_extents_ = *extents; // device pixels, converted where they meet Qt's geometry
        }
    }
    setGeometry(outer.marginsRemoved(margins()));
    normal_rect_ = outer;
}

void FramedWindow::show_first_time() {
    // show() delivers the move and resize events that piled up while the window was hidden; the
    // caller raised them in their own order already.
    ++quiet_;
    show();
    --quiet_;
    activateWindow();
    raise();
}

void FramedWindow::ask_window_manager_to_maximize() {
    if (has_wm_) {
        x11::ask_window_manager_to_maximize(winId());
    } else {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void FramedWindow::note_normal_rect() {
    if (maximized_ || !isVisible() || windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        return;
    }
    // The window manager may send the maximized size before Qt has seen the maximized state;
    // the server already knows it, and that size must not become the size to restore.
    if (has_wm_ && x11::server_says_maximized(winId())) {
        return;
    }
    normal_rect_ = outer_rect();
}

void FramedWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (quiet_ > 0) {
        return;
    }
    note_normal_rect();
    raise_position_changed();
}

void FramedWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (quiet_ > 0) {
        return;
    }
    note_normal_rect();
    raise_size_changed();
}

void FramedWindow::closeEvent(QCloseEvent* event) {
    // The wait for the window manager runs the event loop, and a window deleted on close would
    // be deleted there, under the border change (and the handler) that waits. It closes after.
    if (waiting_for_border_ > 0) {
        owe_close_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void FramedWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || quiet_ > 0) {
        return;
    }
    const auto old_state = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const auto new_state = windowState();
    const bool was_max = old_state.testFlag(Qt::WindowMaximized);
    const bool is_max = new_state.testFlag(Qt::WindowMaximized);
    if (is_max && !was_max && !maximized_) {
        maximized_ = true;
        restore_rect_ = normal_rect_;
    } else if (was_max && !is_max) {
        // Either the confirmation of our own unmaximize, or the user restored the window.
        if (expect_unmaximize_) {
            expect_unmaximize_ = false;
        } else if (!new_state.testFlag(Qt::WindowMinimized)) {
            maximized_ = false;
        }
    }
    if (old_state != new_state) {
        raise_position_changed();
    }
}

} // namespace zantiv
