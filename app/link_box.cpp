#include "app/link_box.hpp"

#include <QDesktopServices>
#include <QMouseEvent>

namespace zantiv {

namespace {
const QColor normal_colour(0, 0, 255);
const QColor visited_colour(128, 0, 0);
const QColor hover_colour(51, 153, 255);
} // namespace

LinkBox::LinkBox(const QUrl& address, const QString& caption, QWidget* parent)
    : QLabel(caption, parent), address_(address) {
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    update_colour();
}

QColor LinkBox::caption_colour() const {
    if (hovered_) {
        return hover_colour;
    }
    return visited_ ? visited_colour : normal_colour;
}

void LinkBox::update_colour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, caption_colour());
    setPalette(p);
}

bool LinkBox::open_address(const QUrl& address) {
    // Qt knows the desktop's rules for the default web browser (xdg-open, the desktop's own
    // opener, the portal in a sandbox) and starts it detached, without waiting for it.
    return QDesktopServices::openUrl(address);
}

void LinkBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    const bool success = open_address(address_);
    if (success) {
        visited_ = true;
        update_colour();
    }
    emit opened(success);
}

void LinkBox::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update_colour();
    QLabel::enterEvent(event);
}

void LinkBox::leaveEvent(QEvent* event) {
    hovered_ = false;
    update_colour();
    QLabel::leaveEvent(event);
}

} // namespace zantiv
