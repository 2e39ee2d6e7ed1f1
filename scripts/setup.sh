#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only those missing),
# then configures and builds. Sourced by run.sh and test.sh.
set -euo pipefail

KVELLIS_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-multimedia-dev libgl-dev
  libzint-dev libfftw3-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  zbar-tools openssl fonts-dejavu-core fonts-wqy-microhei fonts-wqy-zenhei qt6-translations-l10n poppler-utils
  libzxing-dev imagemagick libquazip1-qt6-dev
)

# What ./package.sh needs besides: the package tools (dpkg-shlibdeps, fakeroot)
# and the checkers of ./package.sh --check.
KVELLIS_PACKAGING_PACKAGES=(
  dpkg-dev fakeroot file lintian desktop-file-utils appstream shared-mime-info libglib2.0-bin
)

kvellis_install_missing() {
  local missing=()
  for p in "${KVELLIS_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

kvellis_build() {
  local build_dir=${KVELLIS_BUILD_DIR:-build}
  local launcher=()
  # A compiler cache, when the machine has one, makes rebuilds of other checkouts cheap.
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${launcher[@]+"${launcher[@]}"} >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)"
}
