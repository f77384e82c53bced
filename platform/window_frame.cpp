// SPDX-License-Identifier: GPL-3.0-or-later
// The window-frame layer on Qt. Qt's own geometry is the CLIENT rectangle and Qt learns the
// frame only after the first show, so the outer rectangle is the client rectangle plus the frame
// that the window manager told us about. The maximized state is kept here as well: full screen
// clears the window manager's maximized state (a maximized window cannot cover the task bar),
// but the window still reads as maximized until it is restored.
#include "platform/window_frame.hpp"

#include "platform/window_manager.hpp"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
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

// How long a border change waits for the window manager's report of the new frame before it is
// completed all the same. openbox answers in a few milliseconds; a window manager that never
// does costs this delay of the placement, not of the program.
constexpr int border_answer_limit_ms = 500;

FramedWindow::FramedWindow(Qt::WindowFlags flags)
    : QWidget(nullptr, flags), border_deadline_(new QTimer(this)) {
    has_wm_ = x11::has_window_manager();
    border_deadline_->setSingleShot(true);
    border_deadline_->setInterval(border_answer_limit_ms);
    connect(border_deadline_, &QTimer::timeout, this, &FramedWindow::finish_border_change);
}

FramedWindow::~FramedWindow() = default;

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
    if (pending_) {
        return pending_->outer;
    }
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

void FramedWindow::leave_server_maximized() {
    // Qt 6.8 can lose the maximized state that the window manager gave the window (its
    // maximize box, or ours) and then sends no request to leave it: the window would stay
    // maximized there. Ask the window manager directly when it says so, at once, before the new
    // geometry: a restored window ignores it. Only here, where the user left full screen: a
    // border change that completes later must not undo a maximize that came meanwhile.
    if (has_wm_ && isVisible() && x11::server_says_maximized(winId())) {
        x11::ask_window_manager_to_restore(winId());
    }
}

void FramedWindow::apply_outer(const QRect& outer) {
    if (pending_) {
        // The window goes there once its frame is in place; the handlers see the target now.
        const QRect before = pending_->outer;
        pending_->outer = outer;
        if (outer.topLeft() != before.topLeft()) {
            position_changed();
        }
        if (outer.size() != before.size()) {
            size_changed();
        }
        return;
    }
    place(outer);
}

void FramedWindow::place(const QRect& outer) {
    if (outer == outer_rect()) {
        return;
    }
    // The window manager keeps a maximized window at its maximized size: take the window out of
    // that state first. The logical state stays maximized, and the restore rectangle stays the
    // one from before maximizing. When the server says it is out of that state already, the
    // window manager restored it and Qt has yet to hear of it: that restore must reach the
    // handlers as one, so it is not made ours.
    if (x_maximized() && (!has_wm_ || x11::server_says_maximized(winId()))) {
        set_state_quietly(windowState() & ~Qt::WindowMaximized);
    }
    const QRect before = geometry();
    const QRect client = outer.marginsRemoved(margins());
    // A visible window gets its move and resize events from Qt before setGeometry returns; a
    // hidden one only at its show, where they are not raised again, so raise them here.
    setGeometry(client);
    if (!isVisible()) {
        if (client.topLeft() != before.topLeft()) {
            position_changed();
        }
        if (client.size() != before.size()) {
            size_changed();
        }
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
        if (x_maximized()) {
            set_state_quietly(windowState() & ~Qt::WindowMaximized);
        } else {
            leave_server_maximized();
        }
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
    const QRect outer = outer_rect(); // the pending target, if a change is pending
    border_ = border;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, border == Border::none);
    // setWindowFlags() would unmap and remap the window, which makes the window manager place
    // it anew; changing the flags underneath keeps the window mapped and the frame where it is.
    overrideWindowFlags(flags);
    if (QWindow* handle = windowHandle()) {
        handle->setFlags(flags);
    }
    if (!has_wm_ || !isVisible()) {
        // Nobody redraws a frame: the window is placed at once.
        const std::optional<PendingBorder> replaced = std::exchange(pending_, std::nullopt);
        border_deadline_->stop();
        place(outer);
        if (replaced && replaced->owe_position_changed) {
            position_changed();
        }
        if (replaced && replaced->owe_size_changed) {
            size_changed();
        }
        return;
    }
    if (!extents_watch_) {
        extents_watch_ = x11::watch_frame_extents(
            winId(), [this](const std::optional<QMargins>& extents) { frame_reported(extents); });
    }
    if (!pending_) {
        pending_ = PendingBorder{outer};
    }
    pending_->generation = ++generation_;
    border_deadline_->start();
    // A change back to the frame the window manager still draws (the newer change replaced one
    // it has not made yet) has nothing to wait for.
    frame_reported(x11::frame_extents(winId()));
}

void FramedWindow::frame_reported(const std::optional<QMargins>& extents) {
    if (!pending_ || !extents) {
        return;
    }
    // No frame for no border; a frame, whichever the window manager draws (a maximized window's
    // lacks the side borders), for the resizable one.
    if (extents->isNull() != (border_ == Border::none)) {
        return;
    }
    // After Qt has handled the same notice (its frame margins follow it), and only if no newer
    // change has replaced this one meanwhile.
    const int generation = pending_->generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (pending_ && pending_->generation == generation) {
                finish_border_change();
            }
        },
        Qt::QueuedConnection);
}

void FramedWindow::finish_border_change() {
    if (!pending_) {
        return;
    }
    const PendingBorder done = *std::exchange(pending_, std::nullopt);
    border_deadline_->stop();
    const QRect before = geometry();
    place(done.outer);
    // What the window manager did meanwhile, unless placing the window raised it just now.
    if (done.owe_position_changed && geometry().topLeft() == before.topLeft()) {
        position_changed();
    }
    if (done.owe_size_changed && geometry().size() == before.size()) {
        size_changed();
    }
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
    if (pending_ || maximized_ || !isVisible() ||
        windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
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
    if (pending_) {
        pending_->owe_position_changed = true;
        return;
    }
    note_normal_rect();
    position_changed();
}

void FramedWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (quiet_ > 0) {
        return;
    }
    if (pending_) {
        pending_->owe_size_changed = true;
        return;
    }
    note_normal_rect();
    size_changed();
}

void FramedWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || quiet_ > 0) {
        return;
    }
    // Without a window manager only the program changes the window's state; what the platform
    // reports of it afterwards (Qt's offscreen platform does) is the echo of a change handled
    // already, which must not undo a later one.
    if (!has_wm_ && event->spontaneous()) {
        return;
    }
    // Our own unmaximize (quiet) never comes back here: Qt's state has it already when the
    // window manager confirms it. A restore seen here is the user's or the window manager's.
    const auto old_state = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const auto new_state = windowState();
    const bool was_max = old_state.testFlag(Qt::WindowMaximized);
    const bool is_max = new_state.testFlag(Qt::WindowMaximized);
    if (is_max && !was_max && !maximized_) {
        maximized_ = true;
        restore_rect_ = normal_rect_;
    } else if (was_max && !is_max && !new_state.testFlag(Qt::WindowMinimized)) {
        maximized_ = false;
    }
    if (old_state != new_state) {
        position_changed();
    }
}

} // namespace zantiv
