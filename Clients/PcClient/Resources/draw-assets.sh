#!/usr/bin/env bash
# Draws the program's own tray icons and logo with ImageMagick. Run from
# this folder; the PNG files it writes are committed beside it.
#
# The picture: a display (a rounded teal screen on a small stand) with a
# white share arrow on it. The three tray icon states share one picture.
set -euo pipefail
cd "$(dirname "$0")"

# draw <size> <output>: the picture on a transparent square of that size.
draw() {
  local s=$1 out=$2
  local m=$((s / 16))                 # margin
  local sx0=$m sy0=$((s / 8)) sx1=$((s - m - 1)) sy1=$((s * 11 / 16))
  local r=$((s / 10))                 # corner radius
  local cx=$((s / 2))
  local stand_w=$((s / 8)) stand_y1=$((s * 13 / 16))
  local foot_w=$((s * 3 / 8)) foot_y1=$((s * 14 / 16))
  local a=$((s / 6))                  # arrow size
  local ay=$(((sy0 + sy1) / 2))
  convert -size "${s}x${s}" xc:none \
    -fill '#0b7a75' -stroke none \
    -draw "roundrectangle $sx0,$sy0 $sx1,$sy1 $r,$r" \
    -draw "rectangle $((cx - stand_w / 2)),$sy1 $((cx + stand_w / 2)),$stand_y1" \
    -draw "roundrectangle $((cx - foot_w / 2)),$stand_y1 $((cx + foot_w / 2)),$foot_y1 $((s / 32 + 1)),$((s / 32 + 1))" \
    -fill white \
    -draw "polygon $((cx - a)),$((ay + a / 2)) $cx,$((ay - a)) $((cx + a)),$((ay + a / 2)) $((cx + a / 3)),$((ay + a / 2)) $((cx + a / 3)),$((ay + a)) $((cx - a / 3)),$((ay + a)) $((cx - a / 3)),$((ay + a / 2))" \
    -strip "PNG32:$out"
}

mkdir -p TrayIcons images
for i in 1 2 3; do
  draw 32 "TrayIcons/icon_$i.png"
done
draw 244 images/vantorra-logo_dpi4.png
