#!/usr/bin/env bash
# Headless demo: starts the simulated NFC base on a pseudo-terminal and talks to it
# with kvellis-cli, printing what happens.
set -euo pipefail
bin=${1:-build/bin}
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/kvellis-basesim" --ped-version 1.8 --dev-version 2.1 --dev-type 5 >"$work/basesim.out" 2>"$work/basesim.err" &
sim_pid=$!
port=""
for _ in $(seq 1 100); do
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

status=0
echo "\$ kvellis-cli version --port $port"
if version=$("$bin/kvellis-cli" version --port "$port"); then
  echo "Base firmware version: $version"
else
  status=1
fi
echo "\$ kvellis-cli version --port $port --badge"
if version=$("$bin/kvellis-cli" version --port "$port" --badge); then
  echo "Badge firmware version: $version"
else
  status=1
fi

echo "What the simulated base received:"
sed 's/^/  /' "$work/basesim.err"
exit $status
