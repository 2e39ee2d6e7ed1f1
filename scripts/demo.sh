#!/usr/bin/env bash
# Headless demo: starts the simulated NFC base on a pseudo-terminal and talks to it
# with kvellis-cli, printing what happens.
set -euo pipefail
bin=${1:-build/bin}
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$bin/kvellis-basesim" >"$work/basesim.out" 2>"$work/basesim.err" &
sim_pid=$!
port=""
for _ in $(seq 1 50); do
  port=$(sed -n 's/^Serving on \(.*\)$/\1/p' "$work/basesim.out" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "The simulated base did not start:" >&2
  cat "$work/basesim.err" >&2
  exit 1
fi
echo "Simulated NFC base serving on $port"
echo "\$ kvellis-cli version --port $port"
"$bin/kvellis-cli" version --port "$port"
