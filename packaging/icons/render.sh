#!/usr/bin/env bash
# Renders the PNG sizes of the icon from kvellis.svg (needs rsvg-convert from
# librsvg2-bin). The PNGs are committed, so a build needs no renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" kvellis.svg -o "kvellis-$size.png"
done
