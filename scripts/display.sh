# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/test and scripts/run: a private X server (Xvfb, 1024 x 768) with openbox,
# for tests and for running the program where no desktop is at hand.
# start_display [WIDTHxHEIGHT] exports DISPLAY; the server and window manager stop when the
# calling shell exits.

start_display() {
    local size=${1:-1024x768}
    # Xvfb picks a free display number itself and writes it to the descriptor once it is
    # ready, so two scripts starting at once cannot end up on the same server.
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -ac 3>"$fifo" >/dev/null 2>&1 &
    ZANTIV_XVFB_PID=$!
    local n=""
    read -r -t 20 n <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$n" ] || ! kill -0 "$ZANTIV_XVFB_PID" 2>/dev/null; then
        echo "start_display: Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$n"
    local i

    # openbox without animations, so that minimize and maximize land at once.
    ZANTIV_OPENBOX_DIR=$(mktemp -d)
    cat > "$ZANTIV_OPENBOX_DIR/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><name>Clearlooks</name><animateIconify>no</animateIconify></theme>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
</openbox_config>
XML
    openbox --config-file "$ZANTIV_OPENBOX_DIR/rc.xml" >/dev/null 2>&1 &
    ZANTIV_OPENBOX_PID=$!
    for i in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
    done
    trap stop_display EXIT
}

stop_display() {
    [ -n "${ZANTIV_OPENBOX_PID:-}" ] && kill "$ZANTIV_OPENBOX_PID" 2>/dev/null
    [ -n "${ZANTIV_XVFB_PID:-}" ] && kill "$ZANTIV_XVFB_PID" 2>/dev/null
    [ -n "${ZANTIV_OPENBOX_DIR:-}" ] && rm -rf "$ZANTIV_OPENBOX_DIR"
    return 0
}
