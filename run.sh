#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kvellis. Without a display it runs
# the headless demo against the simulated NFC base instead.
#
#   ./run.sh [--simulated-base] [TEMPLATE.wt]
#
# --simulated-base starts the simulated NFC base beside the window, chooses its
# port in the port box and offers the test camera, so everything can be tried
# without hardware.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
kvellis_install_missing
kvellis_build
bin="${KVELLIS_BUILD_DIR:-build}/bin"

simulated=0
args=()
for a in "$@"; do
  if [ "$a" = "--simulated-base" ]; then simulated=1; else args+=("$a"); fi
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "No display found: running the headless demo."
  exec scripts/demo.sh "$bin"
fi

if [ "$simulated" -eq 0 ]; then
  exec "$bin/kvellis" ${args[@]+"${args[@]}"}
fi

work=$(mktemp -d)
received="$(cd "$bin/.." && pwd)/simulated-base"
mkdir -p "$received"
sim_pid=""
trap '[ -n "$sim_pid" ] && { kill -TERM "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }; rm -rf "$work"' EXIT
source scripts/basesim.sh
kvellis_start_basesim "$bin" "$received" "$work" || exit 1
echo "Simulated NFC base on $port; the badges it receives are saved in $received"
"$bin/kvellis" --port "$port" --test-camera ${args[@]+"${args[@]}"}
