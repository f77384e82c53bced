// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the write channel keeps to itself, for the test that closes it while a worker is known
// to wait for its write.

#include "app/gui_channel.hpp"

namespace zantiv::testing_support {

class GuiChannelAccess {
public:
    // Workers waiting for their write right now.
    static int waiting(const GuiChannel& channel) { return channel.waiting_; }
};

} // namespace zantiv::testing_support
