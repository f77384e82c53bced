// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the demo site: drawn with QPainter, written in every format the program shows
// (Qt writes JPEG, PNG and BMP; GIF, ICO, CUR and PCX are written here), and hostile ones.

#include <QImage>

#include <string>
#include <vector>

namespace zantiv::demo {

// A live preview: the stream's name, a ball that moves with the clock, the time and `view`,
// so two views of one stream never look the same.
QImage draw_preview(const std::string& title, int stream_id, int width, int height, long view);
// The frames of a short looping animation for GIF previews and the animated streamer picture.
std::vector<QImage> draw_animation(const std::string& label, int stream_id, int width, int height,
                                   int frame_count);
// A streamer's picture: a coloured card with a round face and the streamer's number.
QImage draw_avatar(int stream_id, int width, int height);

std::string encode_with_qt(const QImage& image, const char* format, int quality = -1);
// GIF89a with a fixed 256-colour palette; more than one frame loops forever.
std::string encode_gif(const std::vector<QImage>& frames, int delay_centiseconds);

enum class IconKind { ico = 1, cur = 2 };
// One 32-bit entry; for a cursor the hotspot sits where ICO keeps planes and bit count.
std::string encode_icon(const QImage& image, IconKind kind, int hotspot_x = 0, int hotspot_y = 0);

enum class PcxDepth { palette8, rgb24 };
std::string encode_pcx(const QImage& image, PcxDepth depth);

// Small valid pictures whose headers declare 60000 x 60000.
std::string jpeg_bomb();
std::string gif_bomb();

} // namespace zantiv::demo
