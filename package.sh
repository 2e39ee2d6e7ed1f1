#!/usr/bin/env bash
# Builds the Debian package kvellis_<version>_<arch>.deb into this folder.
#
#   ./package.sh           installs what is missing, builds the programs in Release
#                          (in build-package/, without tests), runs CPack
#   ./package.sh --check   the same, then unpacks the package into a temporary
#                          root and checks it (scripts/check-package.sh)
#
# Then: sudo apt install ./kvellis_*.deb
set -euo pipefail
cd "$(dirname "$0")"

check=0
for a in "$@"; do
  case "$a" in
    --check) check=1 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown argument \"$a\" (use --check or --help)" >&2; exit 2 ;;
  esac
done

source scripts/setup.sh
KVELLIS_PACKAGES+=("${KVELLIS_PACKAGING_PACKAGES[@]}")
kvellis_install_missing

build_dir=${KVELLIS_PACKAGE_BUILD_DIR:-build-package}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Debian's hardening flags (fortified functions, stack protector, relro, bind now).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVELLIS_BUILD_TESTS=OFF -DKVELLIS_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags" \
  ${launcher[@]+"${launcher[@]}"} >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
rm -f "$build_dir"/kvellis_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls "$build_dir"/kvellis_*.deb)
rm -f kvellis_*.deb
cp "$deb" .
deb=$(basename "$deb")
echo "Built $deb"

if [ "$check" -eq 1 ]; then
  scripts/check-package.sh "$deb"
fi
