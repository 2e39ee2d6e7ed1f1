#!/usr/bin/env bash
# A 60-row list written by one, two and four simulated bases that each take
# 2 s to write a badge (kvellis-basesim --write-delay-ms 2000), with
# `kvellis-cli send --data LIST --port A [--port B …] --no-wait`.
#
#   bench/bases/several-bases.sh [ROWS] [WRITE_MS]
#
# Prints the wall time of each run and its share of the one-base time (goal:
# four bases at most 30 %), and checks that the record beside the list has
# each row sent exactly once. Builds kvellis-cli and kvellis-basesim in
# ${KVELLIS_BUILD_DIR:-build}.
set -euo pipefail

cd "$(dirname "$0")/../.."
rows=${1:-60}
write_ms=${2:-2000}
build=${KVELLIS_BUILD_DIR:-build}
[ -n "${KVELLIS_SKIP_BUILD:-}" ] || cmake --build "$build" -j2 --target kvellis-cli kvellis-basesim >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

start_base() { # start_base N: prints the port of a new simulated base
  "$build/bin/kvellis-basesim" --write-delay-ms "$write_ms" >"$work/base$1.out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    port=$(sed -n 's/^Serving on //p' "$work/base$1.out")
    [ -n "$port" ] && { echo "$port"; return; }
    sleep 0.1
  done
  echo "kvellis-basesim did not start" >&2
  exit 1
}

one_base_ms=0
for bases in 1 2 4; do
  list="$work/list$bases.csv"
  { echo "Name,Company,Badge"; for i in $(seq "$rows"); do echo "Guest $i,Firm $i,G-$i"; done; } >"$list"
  args=()
  for n in $(seq "$bases"); do args+=(--port "$(start_base "$bases-$n")"); done
  began=$(date +%s%N)
  "$build/bin/kvellis-cli" send resources/samples/visitor-list.wt --config resources/config.xml --data "$list" \
    --no-wait "${args[@]}" >"$work/run$bases.out" 2>&1 || { cat "$work/run$bases.out"; exit 1; }
  ms=$(( ($(date +%s%N) - began) / 1000000 ))
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pids=()
  # Each row exactly once: the record's sent lines, by row number.
  record="$work/list$bases.visitor-list.record.csv"
  sent=$(grep -c ',sent' "$record" || true)
  distinct=$(grep ',sent' "$record" | cut -d, -f1 | sort -u | wc -l)
  [ "$bases" -eq 1 ] && one_base_ms=$ms
  share=$(( ms * 100 / one_base_ms ))
  printf '%d base(s): %6.1f s, %3d %% of one base; record: %d rows sent, %d distinct of %d\n' \
    "$bases" "$(echo "$ms / 1000" | bc -l)" "$share" "$sent" "$distinct" "$rows"
  if [ "$sent" -ne "$rows" ] || [ "$distinct" -ne "$rows" ]; then
    echo "the record does not hold each row exactly once" >&2
    exit 1
  fi
done
