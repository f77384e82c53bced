// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every logging category of the program, with its default level. Messages go to standard error
// (or the journal, through Qt's default handler); QT_LOGGING_RULES raises or lowers them, e.g.
// QT_LOGGING_RULES="zantiv.*.debug=true".
//
// Header only, so every Qt room can log without linking a further library: each category is a
// function-local static, made once on first use.

#include <QLoggingCategory>

namespace zantiv::log {

#define ZANTIV_LOG_CATEGORY(function, name, level)                                                 \
    inline const QLoggingCategory& function() {                                                    \
        static const QLoggingCategory category(name, level);                                       \
        return category;                                                                           \
    }

// Downloads: what fetch_url got for each address when it got nothing useful.
ZANTIV_LOG_CATEGORY(directory, "zantiv.directory", QtInfoMsg)
// Picture decoding: refused and undecodable pictures.
ZANTIV_LOG_CATEGORY(pictures, "zantiv.pictures", QtInfoMsg)
// The first paint of each new picture in a box, so that start-up can be timed from outside.
ZANTIV_LOG_CATEGORY(paint, "zantiv.pictures.paint", QtInfoMsg)
// Window manager and X11: frames, grabs.
ZANTIV_LOG_CATEGORY(platform, "zantiv.platform", QtInfoMsg)
// The player window and its browser.
ZANTIV_LOG_CATEGORY(player, "zantiv.player", QtInfoMsg)
// Messages of the web page itself (console.log and the like): many, and rarely of interest.
ZANTIV_LOG_CATEGORY(page, "zantiv.player.page", QtWarningMsg)
// Start, threads and the end of the program.
ZANTIV_LOG_CATEGORY(app, "zantiv.app", QtInfoMsg)

#undef ZANTIV_LOG_CATEGORY

} // namespace zantiv::log
