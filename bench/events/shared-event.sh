#!/usr/bin/env bash
# One shared event written by several desk processes (kvellis-cli send --event
# --no-wait), each with BASES simulated bases, against one PostgreSQL server
# started here in a temporary folder.
#
#   bench/events/shared-event.sh [ROWS] [BADGE_MS] [BASES] [DESKS...]
#   (defaults: 1000 rows, 2000 ms, 4 bases, desks 1 2 5 10)
#
# A badge takes BADGE_MS at a base: the script first measures what one badge
# costs a base on its own with no writing time (version query, the link's
# pause before the first chunk, the chunks), and gives the simulated bases the
# rest as their writing time. The largest number of desks writes ROWS rows;
# fewer desks write their share of them (ROWS × desks ÷ the largest), so every
# run has the same ideal, rows ÷ all bases × BADGE_MS, and the table shows
# what sharing costs as desks are added. Goals: at most 1.15 × the ideal, each
# row sent exactly once, a claim (from a base asking to its row) under 20 ms
# at the 99th percentile. Not part of ./test.sh. Run as root, the server runs
# as the "postgres" user. KVELLIS_BENCH_NICE=N runs the server, the desks and
# the bases under nice -n N (as root, N < 0 puts them ahead of other work on a
# shared machine); each line ends with the machine's load average at its end.
set -euo pipefail

cd "$(dirname "$0")/../.."
rows=${1:-1000}
badge_ms=${2:-2000}
bases=${3:-4}
shift $(( $# < 3 ? $# : 3 ))
desk_counts=("$@")
[ ${#desk_counts[@]} -gt 0 ] || desk_counts=(1 2 5 10)
build=${KVELLIS_BUILD_DIR:-build}
nice_n=${KVELLIS_BENCH_NICE:-0}
[ -n "${KVELLIS_SKIP_BUILD:-}" ] || cmake --build "$build" -j2 --target kvellis-cli kvellis-basesim >/dev/null
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)

work=$(mktemp -d)
chmod 755 "$work"
pids=()
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  as_owner "$pgbin/pg_ctl" -D "$work/pg/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/pg"
[ "$(id -u)" -eq 0 ] && chown postgres "$work/pg"
as_owner "$pgbin/initdb" -D "$work/pg/data" -U kvellis --auth=trust --no-sync -E UTF8 --locale=C >/dev/null
printf "listen_addresses = ''\nunix_socket_directories = '%s'\nmax_connections = 300\nfsync = off\n" "$work/pg" >>"$work/pg/data/postgresql.conf"
if [ "$(id -u)" -eq 0 ]; then
  nice -n "$nice_n" runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w start >/dev/null
else
  nice -n "$nice_n" "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w start >/dev/null
fi

write_ms=0
start_base() { # start_base NAME: a new simulated base, its port in $port
  # Started here, not in a $(...) subshell, so that its process id is kept for stop_bases.
  nice -n "$nice_n" "$build/bin/kvellis-basesim" --write-delay-ms "$write_ms" >"$work/$1.out" 2>/dev/null &
  pids+=($!)
  port=
  for _ in $(seq 200); do
    port=$(sed -n 's/^Serving on //p' "$work/$1.out")
    [ -n "$port" ] && return
    sleep 0.1
  done
  echo "kvellis-basesim did not start" >&2
  exit 1
}
stop_bases() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pids=()
}
write_list() { # write_list FILE ROWS
  { echo "Name,Company,Badge"; for i in $(seq "$2"); do echo "Guest $i,Firm $i,G-$i"; done; } >"$1"
}
new_event() { # new_event DB ROWS: prints the database's address
  "$pgbin/psql" -X -q -h "$work/pg" -U kvellis -d postgres -c "CREATE DATABASE $1"
  write_list "$work/$1.csv" "$2"
  local url="postgresql://kvellis@/$1?host=$work/pg"
  "$build/bin/kvellis-cli" event create expo --db "$url" --template resources/samples/visitor-list.wt \
    --data "$work/$1.csv" --key Badge >/dev/null
  echo "$url"
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# What a badge costs one base besides its writing: two runs of one desk with
# one base that writes at once, the difference over the rows between them.
calibrate() { # calibrate ROWS: the run's time in ms in $took
  local url began
  url=$(new_event "calib$1" "$1")
  start_base "calib-$1"
  began=$(now_ms)
  nice -n "$nice_n" "$build/bin/kvellis-cli" send --event expo --db "$url" --desk calib --no-wait --config resources/config.xml \
    --port "$port" >"$work/calib-$1.out" 2>&1 || { cat "$work/calib-$1.out"; exit 1; }
  took=$(( $(now_ms) - began ))
  stop_bases
}
calibrate 3
short=$took
calibrate 13
long=$took
own_ms=$(( (long - short) / 10 ))
write_ms=$(( badge_ms > own_ms ? badge_ms - own_ms : 0 ))
echo "A badge alone on a base: ${own_ms} ms of protocol; the simulated bases write for ${write_ms} ms (${badge_ms} ms a badge)."

max_desks=0
for d in "${desk_counts[@]}"; do [ "$d" -gt "$max_desks" ] && max_desks=$d; done
for desks in "${desk_counts[@]}"; do
  n=$(( rows * desks / max_desks ))
  url=$(new_event "bench$desks" "$n")
  declare -a ports_of=()
  for d in $(seq "$desks"); do
    args=()
    for b in $(seq "$bases"); do start_base "base-$desks-$d-$b"; args+=(--port "$port"); done
    ports_of[$d]="${args[*]}"
  done
  rm -f "$work/claims$desks"
  began=$(now_ms)
  desk_pids=()
  for d in $(seq "$desks"); do
    # shellcheck disable=SC2086
    nice -n "$nice_n" "$build/bin/kvellis-cli" send --event expo --db "$url" --desk "desk-$d" --no-wait --config resources/config.xml \
      --claim-times "$work/claims$desks" ${ports_of[$d]} >"$work/desk-$desks-$d.out" 2>&1 &
    desk_pids+=($!)
  done
  for p in "${desk_pids[@]}"; do wait "$p" || { echo "a desk failed:"; cat "$work"/desk-$desks-*.out; exit 1; }; done
  ms=$(( $(now_ms) - began ))
  stop_bases
  ideal_ms=$(( (n + bases * desks - 1) / (bases * desks) * badge_ms ))
  once=$("$pgbin/psql" -X -At -h "$work/pg" -U kvellis -d "bench$desks" -c "SELECT count(*) FILTER (WHERE state = 'sent' AND writes = 1) FROM kvellis_rows")
  # pct COLUMN Q: a claim's time (1: from the base asking to its answer; 2: the statement alone;
  # 3: its wait for the desk's database thread before), in ms.
  pct() { cut -d' ' -f"$1" "$work/claims$desks" | sort -n | awk -v q="$2" '{ a[NR] = $1 } END { i = int(NR * q + 0.5); if (i < 1) i = 1; printf "%.1f", a[i] / 1000 }'; }
  printf '%2d desk(s) × %d bases, %4d rows: %6.1f s, %.2f × ideal (%.0f s); %d of %d rows sent exactly once; claim p50 %s ms, p99 %s ms, max %s ms (its statement: p50 %s ms, p99 %s ms; waiting for its database thread: p50 %s ms, p99 %s ms); load %s\n' \
    "$desks" "$bases" "$n" "$(echo "$ms / 1000" | bc -l)" "$(echo "$ms / $ideal_ms" | bc -l)" "$(echo "$ideal_ms / 1000" | bc -l)" \
    "$once" "$n" "$(pct 1 0.5)" "$(pct 1 0.99)" "$(pct 1 1)" "$(pct 2 0.5)" "$(pct 2 0.99)" "$(pct 3 0.5)" "$(pct 3 0.99)" "$(cut -d' ' -f1 /proc/loadavg)"
done
