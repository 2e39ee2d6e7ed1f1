#!/usr/bin/env bash
# The long soak: a list of ROWS badges sent by `kvellis-cli send --data --no-wait`
# over four simulated bases that misbehave at random (kvellis-basesim --faults),
# kvellis-cli killed with SIGKILL at random moments and run again with --resume
# until the list is done. Then it checks and prints: every row in the record
# exactly once as sent (or failed/skipped with a reason), every sent row's
# picture received by a base and equal to its render, every row a kill cut off
# sent again or marked as possibly written, no badge over its watchdog, no
# crash or hang, and the memory of kvellis-cli (see README, "A long day at the desk").
#
#   bench/soak/soak.sh [ROWS] [KILLS] [SEED]          # default 1000 10 1
#   KVELLIS_SOAK_FAULTS=... bench/soak/soak.sh         # other fault rates
#   KVELLIS_BUILD_DIR=build-asan bench/soak/soak.sh   # a sanitizer build
#
# It takes a while (see the README for the time it took):
# run it with nice in the background. Exits non-zero when a check fails; the
# work folder (build/soak-long) keeps the record, the logs and the pictures.
set -euo pipefail

cd "$(dirname "$0")/../.."
rows=${1:-1000}
kills=${2:-10}
seed=${3:-1}
build=${KVELLIS_BUILD_DIR:-build}
faults=${KVELLIS_SOAK_FAULTS:-drop-ack=0.003,garbage=0.005,stall=0.003,unplug=0.03,lift=0.03,nak=0.003,late-ack=0.005,stall-ms=1500,late-ms=400,unplug-ms=800}
[ -n "${KVELLIS_SKIP_BUILD:-}" ] || cmake --build "$build" -j2 --target kvellis-cli kvellis-basesim kvellis-soak >/dev/null

exec "$build/bench/kvellis-soak" --cli "$build/bin/kvellis-cli" --basesim "$build/bin/kvellis-basesim" \
  --template resources/samples/visitor-list.wt --config resources/config.xml \
  --work "$build/soak-long" --rows "$rows" --bases 4 --kills "$kills" --seed "$seed" --timeout 1000 \
  --faults "$faults"
