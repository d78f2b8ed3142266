#!/bin/sh
# Converts the bitmaps that the driver wrote for review into PNG beside them.
#   pictures_to_png.sh PICTURES_DIR CONVERT
pictures=$1 convert=$2
for bitmap in "$pictures"/*.bmp; do
  [ -e "$bitmap" ] || continue
  "$convert" "$bitmap" "${bitmap%.bmp}.png" || exit 1
done
