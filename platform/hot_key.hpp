// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A system-wide hot key: Esc without modifier keys, taken from every program on the desktop for
// as long as the object lives.

#include <QObject>

#include <memory>

namespace zantiv {

class HotKey : public QObject {
    Q_OBJECT
public:
    // Grabs the key. On a platform without X11, or when another client holds the key already,
    // nothing is grabbed and id() is 0.
    explicit HotKey(QObject* parent = nullptr);
    ~HotKey() override;

    // Positive while registered; 0 when the registration failed.
    int id() const;

signals:
    // On the GUI thread, at each press.
    void pressed();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zantiv
