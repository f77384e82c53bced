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

namespace testing_support {
class PlayerWindowAccess;
}

class PlayerWindow : public FramedWindow {
    Q_OBJECT
public:
    static constexpr int outer_width_at_creation = 515;
    static constexpr int outer_height_at_creation = 360;

    PlayerWindow();
    ~PlayerWindow() override;

    Browser* browser() const { return browser_; }
    QLabel* hint() const { return hint_; }
    // 0 when Esc could not be taken.
    int hot_key_id() const;

    // A new window through its opening: created, position-changed and size-changed, each only
    // while the window exists, then the first show. Null when a handler closed it. Player
    // (player.hpp) keeps it the only one.
    static PlayerWindow* open_new();

protected:
    void position_changed() override;
    void size_changed() override;

private:
    friend class testing_support::PlayerWindowAccess;

    void created();
    void enter_full_screen();
    // Esc (the hot key) and the page's own exit: back to the recorded size, centred, with frame.
    void leave_full_screen();
    // What both ways out of full screen end with: the frame back, no hint, the screen saver
    // free, the page out of its own full screen.
    void end_full_screen();
    void title_changed();
    // The page's own full-screen button: entering maximizes as the maximize box does, leaving
    // is the Esc path.
    void page_full_screen(QWebEngineFullScreenRequest request);

    Browser* browser_;
    QLabel* hint_;
    std::unique_ptr<HotKey> hot_key_;
    std::unique_ptr<IdleInhibitor> idle_inhibitor_; // held while in full screen
    // Full screen set up and not yet left: border-less over the screen, the hint shown.
    bool full_screen_ = false;
    // The page is in its own full screen, by its request; an exit that we asked for ourselves
    // clears it first, so that its echo is not taken for the page's own.
    bool page_full_screen_ = false;
    // The outer size as read by the latest position-changed handler: what Esc goes back to.
    int saved_width_ = 0;
    int saved_height_ = 0;
};

} // namespace zantiv
