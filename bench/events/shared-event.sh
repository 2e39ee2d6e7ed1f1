#!/usr/bin/env bash
# One shared event written by DESKS desk processes (kvellis-cli send --event),
# each with BASES simulated bases that take WRITE_MS to write a badge, against
# one PostgreSQL server started here in a temporary folder.
#
#   bench/events/shared-event.sh [ROWS] [WRITE_MS] [BASES] [DESKS...]
#   (defaults: 1000 rows, 2000 ms, 4 bases, desks 1 2 5 10)
#
# For each number of desks: the wall time against the ideal (rows ÷ bases ÷
# desks × WRITE_MS; goal at most 1.15 ×), each row sent exactly once, and the
# time to claim a row (goal: 99th percentile under 20 ms). Not part of
# ./test.sh. Run as root, the server runs as the "postgres" user.
set -euo pipefail

cd "$(dirname "$0")/../.."
rows=${1:-1000}
write_ms=${2:-2000}
bases=${3:-4}
shift $(( $# < 3 ? $# : 3 ))
desk_counts=("$@")
[ ${#desk_counts[@]} -gt 0 ] || desk_counts=(1 2 5 10)
build=${KVELLIS_BUILD_DIR:-build}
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
as_owner "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w start >/dev/null

start_base() { # start_base NAME: prints the port of a new simulated base
  "$build/bin/kvellis-basesim" --write-delay-ms "$write_ms" >"$work/$1.out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 200); do
    port=$(sed -n 's/^Serving on //p' "$work/$1.out")
    [ -n "$port" ] && { echo "$port"; return; }
    sleep 0.1
  done
  echo "kvellis-basesim did not start" >&2
  exit 1
}

list="$work/list.csv"
{ echo "Name,Company,Badge"; for i in $(seq "$rows"); do echo "Guest $i,Firm $i,G-$i"; done; } >"$list"
for desks in "${desk_counts[@]}"; do
  name="bench$desks"
  "$pgbin/psql" -X -q -h "$work/pg" -U kvellis -d postgres -c "CREATE DATABASE $name"
  url="postgresql://kvellis@/$name?host=$work/pg"
  "$build/bin/kvellis-cli" event create expo --db "$url" --template resources/samples/visitor-list.wt --data "$list" --key Badge >/dev/null
  declare -a ports_of=()
  for d in $(seq "$desks"); do
    args=()
    for b in $(seq "$bases"); do args+=(--port "$(start_base "base-$desks-$d-$b")"); done
    ports_of[$d]="${args[*]}"
  done
  rm -f "$work/claims$desks"
  began=$(date +%s%N)
  desk_pids=()
  for d in $(seq "$desks"); do
    # shellcheck disable=SC2086
    "$build/bin/kvellis-cli" send --event expo --db "$url" --desk "desk-$d" --no-wait --config resources/config.xml \
      --claim-times "$work/claims$desks" ${ports_of[$d]} >"$work/desk-$desks-$d.out" 2>&1 &
    desk_pids+=($!)
  done
  for p in "${desk_pids[@]}"; do wait "$p" || { echo "a desk failed:"; cat "$work"/desk-$desks-*.out; exit 1; }; done
  ms=$(( ($(date +%s%N) - began) / 1000000 ))
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pids=()
  ideal_ms=$(( (rows + bases * desks - 1) / (bases * desks) * write_ms ))
  once=$("$pgbin/psql" -X -At -h "$work/pg" -U kvellis -d "$name" -c "SELECT count(*) FILTER (WHERE state = 'sent' AND writes = 1) FROM kvellis_rows")
  p99=$(sort -n "$work/claims$desks" | awk '{ a[NR] = $1 } END { i = int(NR * 0.99); if (i < 1) i = 1; printf "%.1f", a[i] / 1000 }')
  p50=$(sort -n "$work/claims$desks" | awk '{ a[NR] = $1 } END { i = int(NR * 0.5); if (i < 1) i = 1; printf "%.1f", a[i] / 1000 }')
  printf '%2d desk(s) × %d bases: %7.1f s, %.2f × ideal (%.0f s); %d of %d rows sent exactly once; claim p50 %s ms, p99 %s ms\n' \
    "$desks" "$bases" "$(echo "$ms / 1000" | bc -l)" "$(echo "$ms / $ideal_ms" | bc -l)" "$(echo "$ideal_ms / 1000" | bc -l)" \
    "$once" "$rows" "$p50" "$p99"
done
