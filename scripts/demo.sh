#!/usr/bin/env bash
# Headless demo: starts the simulated NFC base on a pseudo-terminal and talks to it
# with kvellis-cli, printing what happens.
set -euo pipefail
bin=${1:-build/bin}
root=$(cd "$(dirname "$0")/.." && pwd)
# Kept after the demo so the picture can be looked at.
received=${KVELLIS_DEMO_DIR:-$(cd "$bin/.." && pwd)/demo}
mkdir -p "$received"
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

source "$root/scripts/basesim.sh"
kvellis_start_basesim "$bin" "$received" "$work" || exit 1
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

sample="$root/resources/samples/visitor-badge.wt"
echo "\$ kvellis-cli send resources/samples/visitor-badge.wt --port $port"
if "$bin/kvellis-cli" send "$sample" --port "$port"; then
  picture=""
  for _ in $(seq 1 50); do
    picture=$(sed -n 's/^Saved picture \(.*\)$/\1/p' "$work/basesim.out" | tail -n 1)
    [ -n "$picture" ] && break
    sleep 0.1
  done
  if [ -n "$picture" ]; then
    echo "The badge received this picture: $picture"
  else
    echo "The simulated base saved no picture:" >&2
    grep -h '^Cannot save picture' "$work/basesim.out" >&2 || true
    status=1
  fi
else
  status=1
fi

echo "What the simulated base received:"
sed 's/^/  /' "$work/basesim.err"
exit $status
