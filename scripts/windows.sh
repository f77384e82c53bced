# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by scripts/run and scripts/package-test: what the program shows on $DISPLAY, seen from
# outside through the window manager (xprop, from x11-utils).

# The id of the first window of process $1 (its main window while no player window is open), or
# nothing while there is none.
zantiv_main_window() {
    local id
    for id in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
        if xprop -id "$id" _NET_WM_PID 2>/dev/null | grep -qx "_NET_WM_PID(CARDINAL) = $1"; then
            echo "$id"
            return 0
        fi
    done
    return 0
}

# The title (_NET_WM_NAME, UTF-8) of window $1, without xprop's quoting.
window_title() {
    xprop -id "$1" _NET_WM_NAME 2>/dev/null |
        sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p' | sed 's/\\\(["\\]\)/\1/g'
}

# The title of the first live stream on the directory page at $1, as the program cuts it: the
# first item marked live, its title attribute as it stands in the page.
first_live_title() {
    curl -s --max-time 10 "$1" | perl -0777 -ne '
        my @items = split /<li><a target="duowan_gamelive_main" href="/;
        shift @items;
        for (@items) {
            next unless /<b>直播<\/b>/;
            print /\btitle="(.*?)">/s ? $1 : "";
            last;
        }'
    return 0
}

# Waits up to $3 seconds until the title of process $1's main window is $2; prints the last title
# seen and fails when it never was.
wait_for_main_title() {
    local pid=$1 wanted=$2 deadline=$((SECONDS + $3)) id title=""
    while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
        id=$(zantiv_main_window "$pid")
        if [ -n "$id" ]; then
            title=$(window_title "$id")
            if [ "$title" = "$wanted" ]; then
                echo "$title"
                return 0
            fi
        fi
        sleep 0.2
    done
    echo "$title"
    return 1
}

# Waits up to $2 seconds until the preview picture of main window $1 is no longer blank (the box is
# black until its picture arrives; the demo site's pictures are not); saves the last look at the
# window to $3. Needs ImageMagick.
wait_for_preview() {
    local window=$1 deadline=$((SECONDS + $2)) shot=$3 deviation
    while [ "$SECONDS" -lt "$deadline" ]; do
        import -window "$window" "$shot"
        deviation=$(convert "$shot" -crop 700x460+5+5 +repage \
            -format '%[fx:int(1000*standard_deviation)]' info:)
        [ "$deviation" -gt 20 ] && return 0
        sleep 0.2
    done
    return 1
}
