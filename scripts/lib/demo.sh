#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo from a build directory: against the port VILO_PORT names when it is set, else
# against a simulated line with two transmitters. With a display it runs the window Vilo (the
# demo ends when the user closes it), without one the console front end.
set -euo pipefail
bin=$1/bin

say() { printf '\n== %s\n' "$*"; }
has_display() { [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; }

if [ -n "${VILO_PORT:-}" ] && has_display; then
  say "Vilo: search on $VILO_PORT from the page \"Связь\""
  exec "$bin/Vilo"
fi
if [ -n "${VILO_PORT:-}" ]; then
  baud=${VILO_BAUD:-9600}
  say "vilo-cli search on $VILO_PORT at $baud baud"
  exec "$bin/vilo-cli" search --ports "$VILO_PORT-$VILO_PORT" --addresses "${VILO_ADDRESSES:-1-5}" --baud "$baud"
fi

# Wire time: the bytes take as long as at 9600 baud on a real line.
coproc SIM { exec "$bin/vilo-sim" --wire-time --device addr=3,serial=4321,version=V2.07,tph1=-40,tpb1=20 \
  --device addr=5,id=34; }
port_dir=
while IFS= read -r line <&"${SIM[0]}"; do
  case $line in
    READY*) port_dir=${line#READY }; break ;;
    *) echo "vilo-sim: $line" ;;
  esac
done
[ -n "$port_dir" ] || { echo "vilo-sim did not start" >&2; exit 1; }
export DEVLINK_PORT_DIR=$port_dir

# The window in a program directory of its own: the program, its memory map and help, and a
# default project that points at the simulated transmitter on COM1, address 3.
run_window() {
  local dir
  dir=$(mktemp -d)
  cp "$bin/Vilo" "$bin/VILO.hlp" "$dir/"
  cp -r "$bin/Memory_Map" "$dir/"
  printf '[Device1]\r\nParentPort=COM1\r\nAddress=3\r\nBaudrate=9600\r\nPresent=-1\r\nCountOfAU=8\r\nZNum=4321\r\n' \
    >"$dir/Default.prj"
  say "Vilo on the simulated line (COM1, address 3): close the window to end the demo"
  local result=0
  "$dir/Vilo" || result=$?
  rm -rf "$dir"
  return $result
}

status=0
if has_display; then
  run_window || status=$?
  exec {SIM[1]}>&-
  wait "$SIM_PID" || true
  exit $status
fi

say "The library alone: port search, device search, version and two readings (devlink-probe)"
"$bin/devlink-probe" COM1 1 5 9600 || status=$?
say "vilo-cli search --ports COM1-COM2 --addresses 1-5"
"$bin/vilo-cli" search --ports COM1-COM2 --addresses 1-5 || status=$?
project=$(mktemp -d)/demo.prj
say "vilo-cli read --port COM1 --address 3 --save $project"
"$bin/vilo-cli" read --port COM1 --address 3 --save "$project" || status=$?
say "vilo-cli check --port COM1 --address 5"
"$bin/vilo-cli" check --port COM1 --address 5 || status=$?
say "vilo-cli poll --project $project for three seconds (then Ctrl-C)"
# Ctrl-C is how polling ends: vilo-cli then closes the port and exits 0, so the status is its
# own (--preserve-status), not timeout's 124. One that ignores it is killed 5 s later (137).
timeout --preserve-status -k 5 -s INT 3 "$bin/vilo-cli" poll --project "$project" || status=$?
rm -rf "$(dirname "$project")"
exec {SIM[1]}>&-   # the simulator ends with its standard input
wait "$SIM_PID" || true
exit $status
