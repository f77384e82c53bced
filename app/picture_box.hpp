#pragma once
// The picture box control: a background colour and, over it, a picture drawn stretched over
// the whole box or at natural size at the top-left corner. Animated pictures play for as
// long as the box exists, each frame with its own delay (0 counts as 50 ms), looping.

#include "app/picture.hpp"

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace zantiv {

enum class DisplayMode { stretch, natural };

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void set_display_mode(DisplayMode mode);
    DisplayMode display_mode() const { return mode_; }
    void set_background(const QColor& colour);
    QColor background() const { return background_; }

    // GUI thread only: installs frames decoded elsewhere. An empty picture empties the box.
    void set_picture(Picture picture);
    const Picture& picture() const { return picture_; }
    int current_frame() const { return frame_; }
    bool has_picture() const { return !picture_.empty(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance_frame();

    DisplayMode mode_ = DisplayMode::stretch;
    QColor background_{Qt::black};
    Picture picture_;
    int frame_ = 0;
    QTimer timer_;
};

} // namespace zantiv
