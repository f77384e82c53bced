#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the screenshots in the AppStream file, with the real program against the local demo site
# on a private 1024 x 768 X server:
#   main-window.png  scripts/run's screenshot mode; the main window (715 x 540 with its frame,
#                    centred by the program) is cut out of the screen;
#   player.png       the player window, with its frame, once the demo site's clip plays in it
#                    (the play button pressed in the main window).
# Uses scripts/run's build folder (ZANTIV_RUN_BUILD_DIR, default build-run/), which talks to the
# default site, 127.0.0.1:8470; that port must be free.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${ZANTIV_RUN_BUILD_DIR:-$root/build-run}
screen=$(mktemp --suffix=.png)
trap 'rm -f "$screen"' EXIT
env -u DISPLAY ZANTIV_SCREENSHOT="$screen" "$root/scripts/run"
convert "$screen" -crop 715x540+154+114 +repage -strip "$here/main-window.png"
echo "Wrote $here/main-window.png"

# shellcheck source=../../scripts/display.sh
source "$root/scripts/display.sh"
# shellcheck source=../../scripts/windows.sh
source "$root/scripts/windows.sh"
host=$(sed -n 's/^ZANTIV_DIRECTORY_HOST:STRING=//p' "$build/CMakeCache.txt")
site_pid=""
zantiv_pid=""
finish() {
    [ -n "$zantiv_pid" ] && kill "$zantiv_pid" 2>/dev/null
    [ -n "$site_pid" ] && kill "$site_pid" 2>/dev/null
    stop_display
    rm -f "$screen"
}
start_display 1024x768
trap finish EXIT
"$build/bin/zantiv-demo-site" --port "${host#127.0.0.1:}" --quiet >/dev/null 2>&1 &
site_pid=$!
directory="http://$host/index.php?m=Game&do=hot&gameId=1&v=lol"
for _ in $(seq 1 100); do
    curl -s -o /dev/null --max-time 2 "$directory" && break
    sleep 0.1
done
"$build/bin/zantiv" >/dev/null 2>&1 &
zantiv_pid=$!
wait_for_main_title "$zantiv_pid" "Zantiv - $(first_live_title "$directory")" 60 >/dev/null
window=$(zantiv_main_window "$zantiv_pid")
wait_for_preview "$window" 20 "$screen"
xdotool windowactivate --sync "$window" key --clearmodifiers Return
player=""
for _ in $(seq 1 100); do
    for id in $(xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*'); do
        [ "$id" != "$(printf '0x%x' "$window")" ] || continue
        xprop -id "$id" _NET_WM_PID | grep -qx "_NET_WM_PID(CARDINAL) = $zantiv_pid" && player=$id
    done
    [ -n "$player" ] && break
    sleep 0.1
done
[ -n "$player" ] || { echo "no player window opened" >&2; exit 1; }
# The clip's test picture has hundreds of colours; the page around it is black.
for _ in $(seq 1 60); do
    import -window "$player" "$screen"
    [ "$(convert "$screen" -format '%k' info:)" -gt 100 ] && break
    sleep 0.5
done
# Once more a moment later, with the frame the window manager draws.
sleep 1
import -frame -window "$player" -strip "$here/player.png"
echo "Wrote $here/player.png ($(identify -format '%wx%h' "$here/player.png"))"
