#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes main-window.png, the screenshot in the AppStream file: scripts/run's screenshot mode runs
# the program against the local demo site on a private 1024 x 768 X server, and the main window
# (715 x 540 with its frame, centred by the program) is cut out of that screen. Use a build for the
# default site, 127.0.0.1:8470 (ZANTIV_BUILD_DIR as for scripts/run).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
screen=$(mktemp --suffix=.png)
trap 'rm -f "$screen"' EXIT
env -u DISPLAY ZANTIV_SCREENSHOT="$screen" "$here/../../scripts/run"
convert "$screen" -crop 715x540+154+114 +repage -strip "$here/main-window.png"
echo "Wrote $here/main-window.png"
