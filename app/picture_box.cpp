// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/picture_box.hpp"

#include "app/workers.hpp"
#include "common/log.hpp"

#include <QLoggingCategory>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <optional>
#include <utility>

// Off unless switched on (QT_LOGGING_RULES="zantiv.pictures.paint.debug=true"): says when a
// box first paints a newly set picture, so start-up can be timed from outside the process.
namespace zantiv {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    // The background is painted in full at every paint, so Qt need not paint what lies below.
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &PictureBox::advance_frame);
}

int PictureBox::effective_delay_ms(int delay_ms) {
    // GIFs made for old viewers say 0 and mean "as fast as is sensible".
    if (delay_ms <= 0) {
        return 50;
    }
    return std::max(delay_ms, 10);
}

void PictureBox::set_display_mode(DisplayMode mode) {
    if (mode_ == mode) {
        return;
    }
    mode_ = mode;
    update();
}

void PictureBox::set_background(const QColor& colour) {
    if (background_ == colour) {
        return;
    }
    background_ = colour;
    update();
}

namespace {

// Frames near the pixel limit take tens of milliseconds to give back to the system, and a long
// animation's decoding thread is waited for until it has given up its frame: a picture like that
// is let go on a worker, so that the GUI thread never waits for it. A small one goes at once;
// starting a thread would cost more.
constexpr long long let_go_on_gui_thread_bytes = 4LL * 1024 * 1024;

void let_go(Picture picture) {
    long long bytes = 0;
    for (const QImage& frame : picture.frames) {
        bytes += frame.sizeInBytes();
    }
    if (!picture.stream && bytes <= let_go_on_gui_thread_bytes) {
        return;
    }
    // A counted worker: the end of the program knows that it still runs. Where none can start,
    // the picture goes here after all.
    start_worker([picture = std::move(picture)]() mutable { picture = Picture{}; });
}

} // namespace

void PictureBox::set_picture(Picture picture) {
    timer_.stop();
    paused_ms_ = -1;
    let_go(std::exchange(picture_, std::move(picture)));
    // A worker may have scaled the picture for this box already; paintEvent checks the size.
    scaled_still_ = std::exchange(picture_.fitted, QImage());
    keep_only_fitted();
    frame_ = 0;
    painted_ = false;
    start_frame_timer();
    update();
}

bool PictureBox::fitted_to_box() const {
    const qreal ratio = devicePixelRatioF();
    return !scaled_still_.isNull() && scaled_still_.size() == device_size(size(), ratio) &&
           scaled_still_.devicePixelRatio() == ratio;
}

void PictureBox::keep_only_fitted() {
    // The picture as decoded would serve only a later re-fit (a 640 x 360 preview holds 0.9 MiB
    // beside its fitted copy), and the boxes keep their size. Should the scale change (the
    // window moved to a screen of another scale), the copy is fitted again: a little softer
    // than a fit from the decoded picture, until the next picture comes.
    if (mode_ == DisplayMode::stretch && picture_.frames.size() == 1 && !picture_.animated() &&
        fitted_to_box()) {
        picture_.frames.front() = scaled_still_;
    }
}

void PictureBox::run_timer(int ms) {
    // A hidden animation would wake the program 20 times a second for nothing on screen.
    if (isVisible()) {
        paused_ms_ = -1;
        timer_.start(ms);
    } else {
        timer_.stop();
        paused_ms_ = ms;
    }
}

void PictureBox::start_frame_timer() {
    // A still picture or none needs no timer at all.
    if (!picture_.animated()) {
        return;
    }
    const auto at = static_cast<std::size_t>(frame_);
    run_timer(effective_delay_ms(at < picture_.delays_ms.size() ? picture_.delays_ms[at] : 0));
}

void PictureBox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (paused_ms_ >= 0 && picture_.animated()) {
        run_timer(paused_ms_);
    }
}

void PictureBox::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (timer_.isActive()) {
        paused_ms_ = std::max(timer_.remainingTime(), 0);
        timer_.stop();
    }
}

const QImage& PictureBox::current_image() const {
    static const QImage none;
    if (picture_.empty()) {
        return none;
    }
    // A streamed animation keeps only the frame on show.
    return picture_.stream ? picture_.frames.front()
                           : picture_.frames[static_cast<std::size_t>(frame_)];
}

QRect PictureBox::picture_rect() const {
    if (picture_.empty() || mode_ == DisplayMode::stretch) {
        return rect();
    }
    return QRect(QPoint(0, 0), current_image().size());
}

void PictureBox::advance_frame() {
    if (!picture_.animated()) {
        return;
    }
    const QRect before = picture_rect();
    if (picture_.stream) {
        std::optional<FrameStream::Frame> next = picture_.stream->take();
        if (!next) {
            // The decoder is behind: the frame stays up a moment longer. Frames are never
            // skipped, so a slow machine plays the animation slower, not in pieces.
            if (!picture_.stream->ended()) {
                run_timer(starved_retry_ms);
            }
            return;
        }
        picture_.frames.front() = std::move(next->image);
        frame_ = next->index;
    } else {
        // Loops for as long as the box exists, whatever repeat count the file asks for.
        frame_ = (frame_ + 1) % static_cast<int>(picture_.frames.size());
    }
    start_frame_timer();
    update((before | picture_rect()) & rect());
    emit frame_changed(frame_);
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), background_);
    if (picture_.empty()) {
        return;
    }
    const QImage& frame = current_image();
    if (mode_ == DisplayMode::stretch) {
        if (!picture_.animated()) {
            // Area-averaged scaling keeps a large photo sharp where painter filtering would
            // alias; doing it once per picture and size keeps later paints cheap. At the box's
            // device pixels, so that a scaled screen shows the picture sharp, not stretched.
            if (!fitted_to_box()) {
                scaled_still_ = fitted_image(frame, size(), devicePixelRatioF());
                keep_only_fitted();
            }
            painter.drawImage(QPoint(0, 0), scaled_still_);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect(), frame);
        }
    } else {
        painter.drawImage(QPoint(0, 0), frame);
    }
    if (!painted_) {
        painted_ = true;
        qCDebug(log::paint).noquote() << "painted" << objectName();
    }
}

} // namespace zantiv
