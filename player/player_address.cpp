// SPDX-License-Identifier: GPL-3.0-or-later
// The player address is pure text work, kept apart from the window code so that it can be
// tested and fuzzed without the browser.
#include "player/player_address.hpp"
#include "directory/text.hpp"

namespace zantiv {

std::string make_player_address(std::string_view channel_url, std::string_view player_host) {
    const Text channel = text_between(channel_url, "&channel=", "&");
    const Text sub_channel = text_between(channel_url, "&subChannel=", "&");
    return text_join({"http://", player_host, "/s/", channel, "/", sub_channel,
                      "/jsscene.swf?topSid=", channel, "&subSid=", sub_channel,
                      "&type=jsscene&_mkLrxj=38"});
}

} // namespace zantiv
