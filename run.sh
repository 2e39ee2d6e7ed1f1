#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kvellis. Without a display it runs
# the headless demo against the simulated NFC base instead.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
kvellis_install_missing
kvellis_build
bin="${KVELLIS_BUILD_DIR:-build}/bin"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/kvellis" "$@"
fi
echo "No display found: running the headless demo."
exec scripts/demo.sh "$bin"
