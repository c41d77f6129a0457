# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that run against the simulator.
#
# start_sim VILO_SIM [OPTIONS...]: starts vilo-sim as the coprocess SIM, waits for its READY
# line and exports DEVLINK_PORT_DIR as the directory it names. The simulator ends when its
# standard input is closed: exec {SIM[1]}>&-
start_sim() {
  local program=$1 line
  shift
  coproc SIM { exec "$program" "$@"; }
  DEVLINK_PORT_DIR=
  while IFS= read -r line <&"${SIM[0]}"; do
    case $line in
      READY*) DEVLINK_PORT_DIR=${line#READY }; break ;;
      *) [ -n "${SIM_VERBOSE:-}" ] && echo "vilo-sim: $line" ;;
    esac
  done
  [ -n "$DEVLINK_PORT_DIR" ] || { echo "vilo-sim did not start" >&2; return 1; }
  export DEVLINK_PORT_DIR
}

# interrupt_when_asked PID TRACE TEXT: Ctrl-C (SIGINT) to PID once TEXT, a request, is in the
# simulator's TRACE file (waiting at most 10 s), then waits for PID; returns its status.
interrupt_when_asked() {
  local pid=$1 trace=$2 text=$3
  for _ in $(seq 100); do
    grep -qF "$text" "$trace" && break
    sleep 0.1
  done
  kill -INT "$pid"
  wait "$pid"
}
