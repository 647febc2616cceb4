#!/bin/sh
# Draws the eight PNG frames that the animations here are made from: a red
# square moving over a white field with a fixed blue bar, 24x16 pixels.
set -e
for i in 0 1 2 3 4 5 6 7; do
    x=$((i * 2 + 1))
    /usr/bin/convert -size 24x16 xc:white -fill blue -draw "rectangle 0,12 23,15" \
        -fill red -draw "rectangle $x,3 $((x + 5)),8" "frame$i.png"
done
