// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/link_box.hpp"

#include "platform/environment.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace zantiv {

namespace {
const QColor normal_colour(0, 0, 255);
const QColor visited_colour(128, 0, 0);
const QColor hover_colour(51, 153, 255);

bool is_press_key(const QKeyEvent* event) {
    if (event->modifiers() & ~Qt::KeypadModifier) {
        return false;
    }
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

// What a screen reader sees: a link named by its caption (a label would be read as plain text
// and offer nothing to do), with the press action that a click or Enter gives.
class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkBox* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && own.isEmpty()) {
            return link()->text();
        }
        if (t == QAccessible::Value) {
            return link()->address().toString();
        }
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        s.traversed = link()->visited();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            link()->activate();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) {
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        }
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    LinkBox* link() const { return static_cast<LinkBox*>(widget()); }
};

QAccessibleInterface* link_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(LinkBox::staticMetaObject.className()) && object &&
        object->isWidgetType()) {
        return new LinkAccessible(static_cast<LinkBox*>(object));
    }
    return nullptr;
}

} // namespace

LinkBox::LinkBox(const QUrl& address, const QString& caption, QWidget* parent)
    : QLabel(caption, parent), address_(address) {
    static const bool factory_installed = (QAccessible::installFactory(link_accessible), true);
    Q_UNUSED(factory_installed);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    // Reached with Tab only: the window's Enter stays the play key until the user moves here.
    setFocusPolicy(Qt::TabFocus);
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
    // xdg-open follows the desktop's choice of web browser. It and the browser get the user's
    // environment: this process's own settings for its browser engine (software rendering, no
    // sandbox as root, no session bus) would make the user's browser run the same way.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        QProcess process;
        process.setProgram(opener);
        process.setArguments({address.toString(QUrl::FullyEncoded)});
        process.setProcessEnvironment(user_environment());
        if (process.startDetached()) {
            return true;
        }
    }
    // Without xdg-open, Qt's own search ($BROWSER, the desktop's opener, known browsers).
    return QDesktopServices::openUrl(address);
}

void LinkBox::activate() {
    const bool success = open_address(address_);
    if (success) {
        visited_ = true;
        update_colour();
    }
    emit opened(success);
}

bool LinkBox::event(QEvent* event) {
    // The window's Enter shortcut (play) would take the key before the focused link saw it.
    if (event->type() == QEvent::ShortcutOverride && is_press_key(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLabel::event(event);
}

void LinkBox::keyPressEvent(QKeyEvent* event) {
    if (is_press_key(event) && !event->isAutoRepeat()) {
        activate();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    activate();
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

void LinkBox::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    // The keyboard user sees where Enter goes.
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

} // namespace zantiv
