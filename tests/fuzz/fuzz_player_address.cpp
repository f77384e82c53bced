// SPDX-License-Identifier: GPL-3.0-or-later
// The player address against a plain model built from its rules: eleven pieces, the two
// values cut out of the link with the unit-by-unit search of the text model.
//
// The first input byte picks the mode. Even: the rest is the player host, a newline, then the
// link. Odd: the rest drives a generator that strings the link together from the parameter
// names, "&", two-byte units and random bytes, where plain mutation would rarely spell them.

#include "fuzz_support.hpp"
#include "player/player_address.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool starts_unit_of_two(char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
}

// 0-based index of the first match at or after `from`, trying only where a unit begins
// (units counted from `from`); npos when there is none.
std::size_t find_at_unit(std::string_view text, std::string_view needle, std::size_t from) {
    std::size_t p = from;
    while (p < text.size() && text.size() - p >= needle.size()) {
        bool match = true;
        for (std::size_t i = 0; i < needle.size(); ++i) {
            if (text[p + i] != needle[i]) {
                match = false;
                break;
            }
        }
        if (match) {
            return p;
        }
        p += starts_unit_of_two(text[p]) ? 2 : 1;
    }
    return std::string_view::npos;
}

// The text between the first `name` and the next "&" after it; empty when either is missing.
std::string parameter(std::string_view link, std::string_view name) {
    const std::size_t at = find_at_unit(link, name, 0);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t value = at + name.size();
    const std::size_t end = find_at_unit(link, "&", value);
    if (end == std::string_view::npos) {
        return {};
    }
    return std::string(link.substr(value, end - value));
}

std::string model_address(std::string_view link, std::string_view host) {
    const std::string channel = parameter(link, "&channel=");
    const std::string sub_channel = parameter(link, "&subChannel=");
    std::string address = "http://";
    address += host;
    address += "/s/";
    address += channel;
    address += "/";
    address += sub_channel;
    address += "/jsscene.swf?topSid=";
    address += channel;
    address += "&subSid=";
    address += sub_channel;
    address += "&type=jsscene&_mkLrxj=38";
    return address;
}

std::string generated_link(FuzzedDataProvider& input) {
    std::string link;
    while (input.remaining_bytes() > 0 && link.size() < 4096) {
        switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0:
            link += "&channel=";
            break;
        case 1:
            link += "&subChannel=";
            break;
        case 2:
            link += "&";
            break;
        case 3: // a marker cut short, or spelled in another case
            link += input.PickValueInArray({"&channel", "channel=", "&subchannel=", "&Channel="});
            break;
        case 4: // a two-byte unit whose second byte may look like "&"
            link += static_cast<char>(input.ConsumeIntegralInRange(0x81, 0xFE));
            link += input.ConsumeBool() ? '&' : static_cast<char>(input.ConsumeIntegral<char>());
            break;
        default:
            link += input.ConsumeRandomLengthString(12);
            break;
        }
    }
    return link;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string host;
    std::string link;
    if (data[0] % 2 == 0) {
        const std::size_t newline = rest.find('\n');
        host = rest.substr(0, newline);
        link = newline == std::string_view::npos ? std::string()
                                                 : std::string(rest.substr(newline + 1));
    } else {
        FuzzedDataProvider input(data + 1, size - 1);
        host = input.ConsumeRandomLengthString(24);
        link = generated_link(input);
    }

    const std::string address = zantiv::make_player_address(link, host);
    const std::string expected = model_address(link, host);
    if (address != expected) {
        zantiv::fuzz::print_bytes("link", link);
        zantiv::fuzz::print_bytes("host", host);
        zantiv::fuzz::print_bytes("address", address);
        zantiv::fuzz::print_bytes("expected", expected);
        zantiv::fuzz::disagree("make_player_address");
    }
    return 0;
}
