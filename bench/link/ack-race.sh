#!/usr/bin/env bash
# The doubled-acknowledgement and acknowledgement-storm cases against the link
# over a pseudo-terminal, RUNS times each (default 50), while busy loops keep
# every core busy. Reports, per case, how many runs ran ahead (a chunk
# written before the previous one was acknowledged); goal: none.
#
#   bench/link/ack-race.sh [RUNS]
#
# Builds ack_race_tests in ${KVELLIS_BUILD_DIR:-build}.
set -euo pipefail

cd "$(dirname "$0")/../.."
runs=${1:-50}
build=${KVELLIS_BUILD_DIR:-build}
cores=$(nproc)

cmake --build "$build" --target ack_race_tests >/dev/null

# The load: a busy loop per core, stopped when this script ends.
spinners=()
for _ in $(seq "$cores"); do
  ( while :; do :; done ) &
  spinners+=($!)
done
trap 'kill "${spinners[@]}" 2>/dev/null || true' EXIT

log=$(mktemp)
status=0
start=$(date +%s)
KVELLIS_ACK_RACE_RUNS=$runs QT_QPA_PLATFORM=offscreen "$build/tests/ack_race_tests" >"$log" 2>&1 || status=$?
end=$(date +%s)

echo "ack race: $runs runs per case, $cores cores kept busy, $((end - start)) s"
grep '^\[ack-race\]' "$log" | sed 's/^\[ack-race\] /  /'
failed=$(grep -c '^\[  FAILED  \] Cases/' "$log" || true)
ahead=$(grep '^\[ack-race\]' "$log" | awk '{ s += $3 } END { print s + 0 }')
echo "runs that ran ahead: $ahead; failed cases: $failed"
if [ "$status" -ne 0 ]; then
  echo "--- failures ---"
  grep -B2 -A8 'Failure' "$log" | head -60
fi
rm -f "$log"
exit "$status"
