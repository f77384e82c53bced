// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player window: a framed top-level window holding the browser 超文本浏览框1 and the hint
// label 提示, with the handlers that give it full screen on maximize and leave it on Esc.

#include "platform/window_frame.hpp"

#include <QLabel>
#include <QWebEngineFullScreenRequest>

#include <memory>

namespace zantiv {

class Browser;
class HotKey;
class IdleInhibitor;

// A label whose feedback event is raised by the hot key.
class HintLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void feedback(int id, int zero);
};

class PlayerWindow : public FramedWindow {
    Q_OBJECT
public:
    static constexpr int outer_width_at_creation = 515;
    static constexpr int outer_height_at_creation = 360;

    PlayerWindow();
    ~PlayerWindow() override;

    Browser* browser() const { return browser_; }
    HintLabel* hint() const { return hint_; }
    // 0 when Esc could not be taken.
    int hot_key_id() const;
    // The outer size as read by the latest position-changed handler: what leaving full screen
    // goes back to.
    int saved_width() const { return saved_width_; }
    int saved_height() const { return saved_height_; }

    // A new window through its opening: created, position-changed and size-changed, each only
    // while the window exists, then the first show. Null when a handler closed it. Player
    // (player.hpp) keeps it the only one.
    static PlayerWindow* open_new();

protected:
    void position_changed() override;
    void size_changed() override;

private:
    void created();
    void leave_full_screen(); // feedback of 提示
    void title_changed();
    // The page's own full-screen button: entering maximizes as the maximize box does, leaving
    // is the Esc path.
    void page_full_screen(QWebEngineFullScreenRequest request);

    Browser* browser_;
    HintLabel* hint_;
    std::unique_ptr<HotKey> hot_key_;
    std::unique_ptr<IdleInhibitor> idle_inhibitor_; // held while in full screen
    bool page_full_screen_ = false;
    int saved_width_ = 0;
    int saved_height_ = 0;
};

} // namespace zantiv
