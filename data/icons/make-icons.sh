#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the hicolor PNGs of Zantiv's icon from their drawings, for the install rules. The PNGs are
# kept in the repository, so building never needs this; run it after changing a drawing.
#   48 px and up: io.github.zantiv.Zantiv.svg (also installed as the scalable icon)
#   16, 22, 24, 32 px: small/N.svg, each drawn on its own pixel grid so that it stays sharp
# Needs rsvg-convert (librsvg2-bin). Run from anywhere: data/icons/make-icons.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
id=io.github.zantiv.Zantiv

for size in 16 22 24 32 48 64 128 256; do
    if [ -f "$here/small/$size.svg" ]; then
        src="$here/small/$size.svg"
    else
        src="$here/$id.svg"
    fi
    mkdir -p "$here/hicolor/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" --format png \
        --output "$here/hicolor/${size}x${size}/apps/$id.png" "$src"
done
