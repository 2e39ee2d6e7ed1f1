# Starts the simulated NFC base in the background on a pseudo-terminal.
#   kvellis_start_basesim BIN SAVE_DIR WORK_DIR
# sets sim_pid and port; returns non-zero (with the simulator's errors on
# standard error) when it did not start. Sourced by run.sh and demo.sh.
kvellis_start_basesim() {
  local bin=$1 saveDir=$2 work=$3
  "$bin/kvellis-basesim" --ped-version 1.8 --dev-version 2.1 --dev-type 5 --save-dir "$saveDir" \
    >"$work/basesim.out" 2>"$work/basesim.err" &
  sim_pid=$!
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^Serving on \(.*\)$/\1/p' "$work/basesim.out" | head -n 1)
    [ -n "$port" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "The simulated base did not start:" >&2
  cat "$work/basesim.err" >&2
  return 1
}
