// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The demo site's HTML pages other than the directory page. All text is UTF-8.

#include <string>

namespace zantiv::demo {

// `base` is "http://127.0.0.1:PORT".
std::string index_page(const std::string& base, const std::string& mode_name);
std::string mode_page(const std::string& base, const std::string& mode_name);
std::string channel_page(const std::string& title, const std::string& player_address);
// An HTML5 stand-in for the site's Flash player: the looping test clip (WebM first, then MP4)
// with sound, a full-screen button, the title and whether the session cookie came with the request.
std::string player_page(const std::string& title, const std::string& channel,
                        const std::string& sub_channel, bool cookie_arrived);
// Tries every way a page can pop something up on the desktop.
std::string hostile_page();
std::string error_page(int status, const std::string& message);

} // namespace zantiv::demo
