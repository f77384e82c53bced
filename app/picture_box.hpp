// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture box control: a background colour and, over it, a picture drawn stretched over
// the whole box or at natural size at the top-left corner. Animated pictures play while the
// box is visible, each frame with its own delay (0 counts as 50 ms), looping; hidden, the box
// runs no timer and, shown again, goes on from the frame and the time left where it stopped.
// A long animation plays from its FrameStream, which decodes on its own thread ahead of the
// box. A still picture runs no timer at all. A stretching box keeps a still picture only as
// scaled to its device pixels, not as decoded.

#include "pictures/picture.hpp"

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace zantiv {

enum class DisplayMode { stretch, natural };

class PictureBox : public QWidget {
    Q_OBJECT
    // The frames on show (decoded, and fitted, on a worker). Readable by name, as the debug log
    // of the writes names it; set_picture() is the one way to write it.
    Q_PROPERTY(zantiv::Picture picture READ picture)
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void set_display_mode(DisplayMode mode);
    DisplayMode display_mode() const { return mode_; }
    void set_background(const QColor& colour);
    QColor background() const { return background_; }

    // GUI thread only: installs frames decoded elsewhere. An empty picture empties the box. The
    // picture it had is let go without waiting: a large one, or a long animation whose decoding
    // thread is still busy with a frame, goes on a worker thread (app/workers.hpp).
    void set_picture(Picture picture);
    const Picture& picture() const { return picture_; }
    int current_frame() const { return frame_; }
    // The frame on show; null when the box is empty.
    const QImage& current_image() const;
    bool has_picture() const { return !picture_.empty(); }
    // How long the current frame stays up; 0 while nothing animates (also while hidden).
    int frame_interval_ms() const { return timer_.isActive() ? timer_.interval() : 0; }

    // What a frame's stored delay plays as: 0 means 50 ms, and nothing runs faster than 10 ms.
    static int effective_delay_ms(int delay_ms);

signals:
    // The animation moved on to another frame.
    void frame_changed(int frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // How soon a streamed animation looks again for a frame its decoder has not finished.
    static constexpr int starved_retry_ms = 5;

    void advance_frame();
    // Runs the timer for `ms` while the box is visible; otherwise keeps `ms` for the next show.
    void run_timer(int ms);
    void start_frame_timer();
    QRect picture_rect() const;
    // True when scaled_still_ is made for the box's present size and screen scale.
    bool fitted_to_box() const;
    // A stretched still picture that has its fitted copy lets go of the picture as decoded.
    void keep_only_fitted();

    DisplayMode mode_ = DisplayMode::stretch;
    QColor background_{Qt::black};
    // Destroyed with the box, waiting for a long animation's decoding thread (at most the frame
    // it is decoding), so that none outlives the window at the end of the program.
    Picture picture_;
    int frame_ = 0;
    QTimer timer_;
    // While hidden: how much of the current frame's time was left; -1 when nothing waits.
    int paused_ms_ = -1;
    // A still picture scaled to the box's device pixels once, not at every paint; null when out
    // of date. Normally the refresh's worker made it (Picture::fitted), so painting is a copy.
    QImage scaled_still_;
    bool painted_ = false; // the current picture has been painted at least once
};

} // namespace zantiv
