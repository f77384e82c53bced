// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which of the main window's buttons an entry on show leaves enabled. Pure: the arrow handlers
// and the end of a refresh both ask it.

namespace zantiv {

struct ButtonStates {
    bool previous = false;
    bool next = false;
    bool play = false;

    friend bool operator==(const ButtonStates&, const ButtonStates&) = default;
};

// Entry `index` (1-based) of `count` on show: "previous" unless at the first entry, "next" unless
// at the last, "play" whenever an entry is on show at all.
constexpr ButtonStates buttons_at(int index, int count) {
    return {index != 1, index != count, index >= 1 && index <= count};
}

} // namespace zantiv
