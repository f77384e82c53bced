# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/run and scripts/package-test: what the program shows on $DISPLAY, seen from
# outside through the window manager (xprop, from x11-utils).

# The id of Zantiv's main window (window class "Zantiv"), or nothing while there is none.
zantiv_main_window() {
    local id
    for id in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
        if xprop -id "$id" WM_CLASS 2>/dev/null | grep -q '"Zantiv"$'; then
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
}

# Waits up to $2 seconds until the main window's title is $1; prints the last title seen and
# fails when it never was.
wait_for_main_title() {
    local wanted=$1 deadline=$((SECONDS + $2)) id title=""
    while [ "$SECONDS" -lt "$deadline" ]; do
        id=$(zantiv_main_window)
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
