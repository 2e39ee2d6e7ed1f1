#!/usr/bin/env bash
# Fuzzes every reader of outside input: builds the libFuzzer programs of
# tests/fuzz/ with Clang and the address and undefined-behaviour sanitizers
# (into build-fuzz/), then runs each for SECONDS (default 60) from seeds made of
# the project's own sample files. Every input that crashed, hung or blew up
# memory is kept in tests/data/fuzz/<target>/, which ./test.sh replays.
# Exits non-zero when any target found something.
#
#   ./fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")"

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: ./fuzz.sh [SECONDS]  (seconds per target, default 60)" >&2
  exit 2
fi

source scripts/setup.sh
KVELLIS_PACKAGES+=(clang)
kvellis_install_missing

# libFuzzer's runtime ships in the compiler-rt package of the installed Clang.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  KVELLIS_PACKAGES=("libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev")
  kvellis_install_missing
fi

build=${KVELLIS_FUZZ_BUILD_DIR:-build-fuzz}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  "${launcher[@]}" -DKVELLIS_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  >/dev/null
cmake --build "$build" --target kvellis_fuzzers --parallel "$(nproc)"

# Seeds: the project's own files of each kind, and the hand-made ones of tests/fuzz/seeds.
declare -A samples=(
  [template_file]="resources/samples/visitor-badge.wt tests/data/designer/sample-v1.wt"
  [catalog]="resources/config.xml tests/data/transfer/cli-config.xml tests/data/transfer/mixed-case.xml"
  [language_file]="resources/language.dat"
  [list_csv]="resources/samples/visitors.csv"
  [list_xlsx]="tests/data/lists/people.xlsx"
  [list_ods]="tests/data/lists/people.ods"
)
targets=(template_file language_file catalog link_frames update_reply template_records list_csv list_xlsx list_ods)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
found=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  kept="tests/data/fuzz/$target"
  mkdir -p "$corpus" "$kept"
  for f in ${samples[$target]:-}; do cp -f "$f" "$corpus/"; done
  seeds=()
  [ -d "tests/fuzz/seeds/$target" ] && seeds+=("tests/fuzz/seeds/$target")
  [ -n "$(ls -A "$kept")" ] && seeds+=("$kept")
  log="$build/fuzz/$target.log"
  echo "== $target: ${seconds} s"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$kept/" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "   $(grep -E '^Done [0-9]+ runs' "$log" | tail -1), $(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -1)"
  else
    found+=("$target")
    echo "   FINDING (kept in $kept/, log in $log):"
    grep -E 'ERROR|SUMMARY|broken promise|Test unit written' "$log" | head -5 | sed 's/^/   /'
  fi
done

if [ ${#found[@]} -gt 0 ]; then
  echo "Findings in: ${found[*]}"
  exit 1
fi
echo "No finding in ${#targets[@]} targets."
