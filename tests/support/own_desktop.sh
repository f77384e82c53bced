#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on a desktop of its own: an Xvfb server of the given size with openbox, and
# a private session bus (dbus-run-session), both gone when the program ends.
#   own_desktop.sh WIDTHxHEIGHT PROGRAM [ARGS...]
# Listing the test cases needs neither.
set -euo pipefail
size=$1
shift
for arg in "$@"; do
    [ "$arg" = --gtest_list_tests ] && exec "$@"
done
# shellcheck source=../../scripts/display.sh
source "$(dirname "$0")/../../scripts/display.sh"
start_display "$size"
dbus-run-session -- "$@"
