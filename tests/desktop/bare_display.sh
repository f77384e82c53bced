#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a program on an X server of its own with no window manager at all (the program may bring
# its own, such as tests/support/silent_window_manager.hpp); the server goes when it ends.
#   bare_display.sh WIDTHxHEIGHT PROGRAM [ARGS...]
# Listing the test cases needs no server.
set -euo pipefail
size=$1
shift
for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && exec "$@"
done
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -ac 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$fifo"' EXIT
n=""
read -r -t 20 n <"$fifo" || true
if [ -z "$n" ]; then
    echo "bare_display.sh: Xvfb did not start" >&2
    exit 1
fi
DISPLAY=":$n" "$@"
