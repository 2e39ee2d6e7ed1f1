#!/usr/bin/env bash
# Builds the Debian package and checks it (./package.sh --check). A Release
# build of its own takes minutes, so it runs only when asked:
#   KVELLIS_PACKAGE_TEST=1 ctest -L package
# and is reported as skipped otherwise.
set -euo pipefail
if [ "${KVELLIS_PACKAGE_TEST:-}" != 1 ]; then
  echo "skipped: set KVELLIS_PACKAGE_TEST=1 to build and check the package"
  exit 77
fi
exec "$(dirname "$0")/../../package.sh" --check
