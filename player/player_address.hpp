// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player window's address for a stream: pure text work, without Qt, so that it can be tested
// and fuzzed without the browser.

#include <string>
#include <string_view>

namespace zantiv {

// The player window's address for a stream link, from the "&channel=" and "&subChannel="
// values and the player host: eleven pieces, nothing encoded, trimmed or checked.
std::string make_player_address(std::string_view channel_url, std::string_view player_host);

} // namespace zantiv
