#!/usr/bin/env bash
# kvellis-cli against ImageMagick, side by side in one run on this machine;
# prints ratios, not absolute times.
#
#   bench/cli-vs-imagemagick.sh [RUNS]
#
# Dithering an 800 × 480 photo-like picture onto the seven colours of the
# 7.3" badge: `kvellis-cli encode … --dither` and `kvellis-cli render …
# --dither` against `convert photo.png -dither FloydSteinberg -remap
# palette.png out.png` (ImageMagick 6; goal: at least 10 times faster and at
# most a fifth of its peak memory, whole process each).
#
# Installs hyperfine, ImageMagick and GNU time with apt-get when missing, builds
# the programs it needs in ${KVELLIS_BUILD_DIR:-build}. Wall times are the
# medians of hyperfine's runs, CPU times (user + system, the steadier on a busy
# machine) their means. Peak memory is the largest resident set of three runs.
set -euo pipefail

cd "$(dirname "$0")/.."
runs=${1:-20}
build=${KVELLIS_BUILD_DIR:-build}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/convert-im6.q16 ] || [ -x /usr/bin/convert ] || need+=(imagemagick)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${need[@]}"
fi
# The distribution's own ImageMagick 6, not whatever else is called convert.
convert=/usr/bin/convert-im6.q16
[ -x "$convert" ] || convert=/usr/bin/convert

[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kvellis-cli kvellis_bench_photo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/bin/kvellis-cli
type='7.3" 7-colour 800x480'
"$build/bench/kvellis_bench_photo" 800 480 "$work/photo.png"
# The badge's palette: black, white, green, blue, red, yellow, orange.
"$convert" -size 1x1 xc:'#000000' xc:'#FFFFFF' xc:'#00FF00' xc:'#0000FF' xc:'#FF0000' xc:'#FFFF00' xc:'#FF8000' +append "$work/palette.png"
export QT_QPA_PLATFORM=offscreen

# hyperfine: median wall time and mean user + system time, in ms (its CSV has no
# median of the CPU time). Columns are found by their names in the header.
measure() { # name runs command...
  local csv="$work/$1.csv" n=$2
  shift 2
  hyperfine -N --style none --warmup 3 --runs "$n" --export-csv "$csv" "$@" >/dev/null 2>&1
  awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
           { printf "%.2f %.2f\n", $col["median"] * 1000, ($col["user"] + $col["system"]) * 1000 }' "$csv"
}
peak_kib() { # command... ; largest of three runs
  local best=0 m
  for _ in 1 2 3; do
    /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1
    m=$(tail -1 "$work/peak")
    [ "$m" -gt "$best" ] && best=$m
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v goal="$2" -v dir="$3" 'BEGIN { ok = dir == "max" ? r <= goal : r >= goal; print ok ? "ok" : "MISSED" }'; }

echo "Dithering 800 x 480 onto seven colours against ImageMagick's Floyd-Steinberg remap"
echo "(goal: at least 10 times faster, at most a fifth of the peak memory), $runs runs each"
im=("$convert" "$work/photo.png" -dither FloydSteinberg -remap "$work/palette.png" "$work/im.png")
enc=("$cli" encode --type "$type" --image "$work/photo.png" --dither -o "$work/out.bin")
ren=("$cli" render --type "$type" --image "$work/photo.png" --dither -o "$work/out.png")
q() { printf '%q ' "$@"; }
read -r -a t <<<"$(measure dither "$runs" "$(q "${im[@]}")" "$(q "${enc[@]}")" "$(q "${ren[@]}")" | tr '\n' ' ')"
mim=$(peak_kib "${im[@]}")
printf '  %-22s %8s %8s %8s\n' "" "wall" "cpu" "memory"
for i in 1 2; do
  name=$([ "$i" = 1 ] && echo "kvellis-cli encode" || echo "kvellis-cli render")
  if [ "$i" = 1 ]; then m=$(peak_kib "${enc[@]}"); else m=$(peak_kib "${ren[@]}"); fi
  w=$(ratio "${t[0]}" "${t[$((2 * i))]}")
  c=$(ratio "${t[1]}" "${t[$((2 * i + 1))]}")
  mr=$(ratio "$m" "$mim")
  printf '  %-22s %7sx %7sx %7sx  time %s, memory %s\n' "$name" "$w" "$c" "$mr" "$(verdict "$w" 10 min)" "$(verdict "$mr" 0.2 max)"
done
echo "  (time: how many times faster than ImageMagick; memory: fraction of its peak)"
