// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the picture fuzz targets share: quiet Qt logging and the checks every decoded picture
// must pass.

#include "fuzz_support.hpp"
#include "pictures/picture.hpp"

#include <QImage>
#include <QtGlobal>

namespace zantiv::fuzz {

// Refusals are logged at debug level, and Qt's image plugins warn about every broken file;
// millions of such lines would cost more time than the decoding itself.
inline void silence_qt_messages() {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// A decoded picture is either empty or a list of paint-ready frames, each within the pixel
// limit, with one delay per frame; an animation played as it decodes holds its first frame and
// the delays of all.
inline void check_picture(const Picture& picture) {
    if (picture.stream ? picture.delays_ms.size() < picture.frames.size()
                       : picture.frames.size() != picture.delays_ms.size()) {
        disagree("frames and delays differ in count");
    }
    for (const QImage& frame : picture.frames) {
        if (frame.isNull() || frame.width() < 1 || frame.height() < 1) {
            disagree("a null or empty frame");
        }
        if (static_cast<long long>(frame.width()) * frame.height() > max_picture_pixels) {
            disagree("a frame beyond max_picture_pixels");
        }
        // Opaque frames are kept as RGB32, frames with transparency premultiplied.
        if (frame.format() != paint_format(frame) ||
            (frame.format() != QImage::Format_RGB32 &&
             frame.format() != QImage::Format_ARGB32_Premultiplied)) {
            disagree("a frame that is not paint-ready");
        }
    }
    for (const int delay : picture.delays_ms) {
        if (delay < 0) {
            disagree("a negative delay");
        }
    }
}

} // namespace zantiv::fuzz
