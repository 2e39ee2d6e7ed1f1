#!/usr/bin/env bash
# Whole-process time from starting kvellis to its first painted window, on the
# offscreen platform: `--screenshot` saves the first painted frame and quits.
# Prints the median of nine runs. Usage: bench/app/start-time.sh [build/bin]
set -euo pipefail
bin=${1:-build/bin}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
times=()
for i in $(seq 1 9); do
  start=$(date +%s%N)
  QT_QPA_PLATFORM=offscreen "$bin/kvellis" --screenshot "$out/shot.png" >/dev/null 2>&1
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 5p)
echo "kvellis start to first paint: median ${median} ms of 9 runs (target: under 500 ms)"
