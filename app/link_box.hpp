// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hyperlink box: a one-line caption that opens its web address in the user's browser on a
// press of the left mouse button, or of Enter or Space once it has the keyboard focus (Tab).
// Screen readers see a link, named by its caption, with a press action.

#include <QLabel>
#include <QUrl>

namespace zantiv {

class LinkBox : public QLabel {
    Q_OBJECT
public:
    LinkBox(const QUrl& address, const QString& caption, QWidget* parent = nullptr);

    QUrl address() const { return address_; }
    bool visited() const { return visited_; }
    QColor caption_colour() const;

    // Opens the address with the desktop's handler for web addresses, without waiting for it,
    // in the user's environment rather than the player's. Returns whether a handler was started.
    static bool open_address(const QUrl& address);

    // What a press does: opens the address and, when that worked, takes the visited colour.
    void activate();

signals:
    void opened(bool success);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void update_colour();

    QUrl address_;
    bool visited_ = false;
    bool hovered_ = false;
};

} // namespace zantiv
