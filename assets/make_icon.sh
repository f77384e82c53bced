#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the application icon, zantiv.png (256 x 256): a rounded square in a violet-to-blue
# gradient with a soft shadow, a white play triangle and a red "live" dot in the top-right
# corner. Needs ImageMagick 6 (convert). Run from anywhere: assets/make_icon.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/zantiv.png}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Gradient tile clipped to a rounded square.
convert -size 224x224 gradient:'#7b3fe4'-'#2f6fe8' "$tmp/gradient.png"
convert -size 224x224 xc:none -fill white -draw 'roundrectangle 0,0 223,223 48,48' "$tmp/mask.png"
convert "$tmp/gradient.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/tile.png"

# A light sheen on the upper half.
convert -size 224x224 xc:none -fill 'rgba(255,255,255,0.10)' \
    -draw 'roundrectangle 0,0 223,112 48,48' "$tmp/sheen.png"
convert "$tmp/tile.png" "$tmp/sheen.png" -compose SrcAtop -composite "$tmp/tile.png"

# The play triangle, slightly right of centre so it looks centred.
convert "$tmp/tile.png" -fill white -stroke white -strokewidth 10 -draw \
    "stroke-linejoin round polygon 86,62 86,162 170,112" "$tmp/tile.png"

# Shadow under the tile, then the live dot with a white ring.
convert -size 256x256 xc:none \
    \( "$tmp/tile.png" -background black -shadow 45x6+0+5 \) -geometry +10+10 -composite \
    "$tmp/tile.png" -geometry +16+16 -composite \
    -fill white -draw 'circle 206,50 206,24' \
    -fill '#ff3b30' -draw 'circle 206,50 206,31' \
    -strip "PNG32:$out"
