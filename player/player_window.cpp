// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_window.hpp"

#include "assets/assets.hpp"
#include "platform/caption.hpp"
#include "platform/hot_key.hpp"
#include "player/browser.hpp"
#include "player/idle_inhibitor.hpp"

#include <QIcon>
#include <QPalette>
#include <QPointer>

#include <utility>

namespace zantiv {

PlayerWindow::PlayerWindow()
    : FramedWindow(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(assets::icon_path()));

    browser_ = new Browser(this); // 超文本浏览框1
    browser_->setObjectName(QStringLiteral("超文本浏览框1"));
    // Larger than the client area on purpose: the size-changed handler fits it before the show.
    browser_->setGeometry(0, 0, 709, 470);
    connect(browser_, &QWebEngineView::titleChanged, this, &PlayerWindow::title_changed);
    connect(browser_->page(), &QWebEnginePage::fullScreenRequested, this,
            &PlayerWindow::page_full_screen);

    hint_ = new QLabel(QStringLiteral("按下 Esc 可以退出全屏！"), this); // 提示
    hint_->setObjectName(QStringLiteral("提示"));
    hint_->setGeometry(0, 0, 160, 20);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setAutoFillBackground(true);
    QPalette palette = hint_->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
    hint_->setPalette(palette);
    hint_->hide();
    hint_->raise(); // above the browser where they overlap

    const QRect screen = screen_rect();
    place_before_show(QRect(screen.x() + (screen.width() - outer_width_at_creation) / 2,
                            screen.y() + (screen.height() - outer_height_at_creation) / 2,
                            outer_width_at_creation, outer_height_at_creation));
    // The native window exists now (placing asked the window manager about it): no caption.
    set_caption(*this, QString());
}

PlayerWindow::~PlayerWindow() {
    hot_key_.reset();
    idle_inhibitor_.reset();
}

int PlayerWindow::hot_key_id() const {
    return hot_key_ ? hot_key_->id() : 0;
}

PlayerWindow* PlayerWindow::open_new() {
    // Owned by Qt: the window deletes itself when closed. Each handler may close it.
    QPointer<PlayerWindow> w = new PlayerWindow;
    w->created();
    if (w) {
        w->position_changed();
    }
    if (w) {
        w->size_changed();
    }
    if (w) {
        w->show_first_time();
    }
    return w.data();
}

void PlayerWindow::created() {
    hot_key_ = std::make_unique<HotKey>();
    connect(hot_key_.get(), &HotKey::pressed, this, &PlayerWindow::leave_full_screen);
}

void PlayerWindow::position_changed() {
    saved_height_ = outer_height();
    saved_width_ = outer_width();
    if (position() == WindowPosition::maximized) {
        enter_full_screen();
    } else if (full_screen_ && position() == WindowPosition::normal) {
        // The window manager restored the window (a key of its own, its menu) while it was in
        // full screen or on its way there: full screen ends where the window was before.
        full_screen_ = false;
        const QRect before = restore_rect();
        if (before.isValid()) {
            set_outer_top(before.y());
            set_outer_left(before.x());
            set_outer_height(before.height());
            set_outer_width(before.width());
        }
        // This run recorded the screen size on entry, and the nested runs of the moves above
        // came before the size was written: the window's latest move put it back at its size
        // from before, which is what a later Esc in the normal state must give it.
        saved_height_ = outer_height();
        saved_width_ = outer_width();
        end_full_screen();
    }
}

void PlayerWindow::enter_full_screen() {
    full_screen_ = true;
    // The whole primary screen from its own top-left corner, which is 0,0 on one monitor.
    const QRect screen = screen_rect();
    set_border(Border::none);
    set_outer_top(screen.y());
    set_outer_left(screen.x());
    set_outer_height(screen.height());
    set_outer_width(screen.width());
    hint_->setVisible(true);
    if (!idle_inhibitor_) {
        idle_inhibitor_ =
            std::make_unique<IdleInhibitor>(QStringLiteral("x11:%1").arg(winId(), 0, 16));
    }
    idle_inhibitor_->inhibit();
}

void PlayerWindow::leave_full_screen() {
    full_screen_ = false;
    set_outer_height(saved_height_);
    set_outer_width(saved_width_);
    centre();
    end_full_screen();
}

void PlayerWindow::end_full_screen() {
    set_border(Border::resizable);
    hint_->setVisible(false);
    if (idle_inhibitor_) {
        idle_inhibitor_->release();
    }
    if (std::exchange(page_full_screen_, false)) {
        browser_->page()->triggerAction(QWebEnginePage::ExitFullScreen);
    }
}

void PlayerWindow::page_full_screen(QWebEngineFullScreenRequest request) {
    request.accept();
    if (request.toggleOn()) {
        page_full_screen_ = true;
        if (position() != WindowPosition::maximized) {
            ask_window_manager_to_maximize();
        }
    } else if (std::exchange(page_full_screen_, false) && position() == WindowPosition::maximized) {
        leave_full_screen();
    }
}

void PlayerWindow::size_changed() {
    browser_->resize(browser_->width(), client_height());
    browser_->resize(client_width(), browser_->height());
}

void PlayerWindow::title_changed() {
    if (!browser_->tag().isEmpty()) {
        return;
    }
    const QString address = browser_->address();
    browser_->set_address(address);
    browser_->set_tag(QStringLiteral("1"));
}

} // namespace zantiv
