#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
kvellis_install_missing
kvellis_build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${KVELLIS_BUILD_DIR:-build}" --output-on-failure --parallel "$(nproc)" "$@"
