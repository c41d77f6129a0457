#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vilo-cli against a vilo-sim that injects faults from its command line, as anyone can run them
# by hand: a transmitter that refuses writes or reads, a rate the library refuses, files that are
# no project or no memory map, and a write interrupted by Ctrl-C, which must leave the port free
# also for a user who is not root (the line's exclusive mode cleared).
set -uo pipefail
bin=$1
work=$(mktemp -d)
writer=
trap '[ -n "$writer" ] && kill "$writer" 2>/dev/null; exec {SIM[1]}>&- 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

. "$(dirname "$0")/../../../scripts/lib/sim.sh"

# sim OPTIONS...: a fresh simulator in place of the one before, its trace in $work/trace.
sim() {
  if [ -n "${SIM_PID:-}" ]; then
    exec {SIM[1]}>&-
    wait "$SIM_PID" 2>/dev/null
  fi
  start_sim "$bin/vilo-sim" --trace "$@" 2>"$work/trace" || exit 1
}

# run STATUS DESCRIPTION -- COMMAND...: runs it with its output in $work/out and $work/err.
run() {
  local want=$1 what=$2
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || { fail "$what: exit $got, wanted $want"; cat "$work/err"; }
}
err_has() { grep -qF -- "$1" "$work/err" || { fail "$2: no '$1' on standard error:"; cat "$work/err"; }; }
port_free() {
  "$bin/vilo-cli" check --port COM1 --address 1 >/dev/null 2>&1 || fail "$1: the port is not free afterwards"
}

project() {  # project FILE [KEY=VALUE...]: a found transmitter at COM1, address 1, 9600 baud
  local file=$1
  shift
  printf '[Device1]\r\nParentPort=COM1\r\nAddress=1\r\nBaudrate=9600\r\nPresent=-1\r\nCountOfAU=8\r\nPH=100\r\n' >"$file"
  for entry in "$@"; do
    sed -i "s/^${entry%%=*}=.*/${entry}\r/" "$file"
    grep -q "^${entry%%=*}=" "$file" || printf '%s\r\n' "$entry" >>"$file"
  done
}

# Values that would reach the wire are usage errors naming what is allowed, and nothing is
# sent: the first request the simulator sees is that of the check after them.
sim
for args in "check --address 300" "check --address 1 --baud 12345" "read --address 1 --baud 115200" \
  "set-link --address 1 --new-address 7;4;9 --new-baud 9600" "set-link --address 1 --new-address 300 --new-baud 9600" \
  "set-link --address 1 --new-address 2 --new-baud 115200"; do
  read -ra words <<<"$args"
  run 2 "$args" -- "$bin/vilo-cli" "${words[@]}" --port COM1 --yes
done
err_has "--new-baud must be one of 300 600 1200 2400 4800 9600 19200, not 115200" "a rate the library refuses"
run 0 "check after the refused values" -- "$bin/vilo-cli" check --port COM1 --address 1
for _ in $(seq 100); do
  [ -s "$work/trace" ] && break
  sleep 0.1
done
head -1 "$work/trace" | grep -qF ':1;0;' || fail "refused values reached the wire: $(head -3 "$work/trace")"

# set-link keeps a keyed-in pressure: the speed code carries the flag the device has.
sim --device addr=1,keyed=1
run 0 "set-link of a keyed-in pressure" -- "$bin/vilo-cli" set-link --port COM1 --address 1 --new-address 2 --new-baud 9600 --yes
run 0 "read after set-link" -- "$bin/vilo-cli" read --port COM1 --address 2
grep -qxF "PressureSourceFlag=16" "$work/out" || fail "set-link cleared the keyed-in pressure: $(grep Pressure "$work/out")"

# A transmitter that refuses every byte: the write fails at its first byte, nothing is reported
# as written.
sim --fault deviceerror,command=4,error=3
project "$work/dev.prj"
run 1 "refused write" -- "$bin/vilo-cli" write --project "$work/dev.prj" --yes
err_has "Ошибка!(-1003) COM1 Прибор сообщает об ошибке 3: Не существующий номер канала" "refused write"
grep -qF "успешно" "$work/err" && fail "refused write: reported as a success"
port_free "refused write"

# A transmitter that refuses reads: no settings are printed or saved.
sim --fault deviceerror,command=8,error=3
run 1 "refused read" -- "$bin/vilo-cli" read --port COM1 --address 1 --save "$work/read.prj"
err_has "Ошибка!(-1003) Порт COM1 Прибор сообщает об ошибке 3" "refused read"
[ -s "$work/out" ] && fail "refused read: settings printed: $(head -n 2 "$work/out")"
[ -e "$work/read.prj" ] && fail "refused read: a project was saved"

# A rate the library refuses (from a project; on the command line it is a usage error) is an
# error, not an empty success.
project "$work/fast.prj" Baudrate=115200
run 1 "read at 115200" -- "$bin/vilo-cli" read --project "$work/fast.prj" --save "$work/read.prj"
err_has "Ошибка! Скорость 115200 бод не поддерживается: обмен с прибором невозможен." "read at 115200"
[ -s "$work/out" ] && fail "read at 115200: settings printed"
run 1 "check at 115200" -- "$bin/vilo-cli" check --project "$work/fast.prj"
err_has "Скорость 115200 бод не поддерживается" "check at 115200"

# Files that are no project, and values that may not go on the line: nothing is written.
sim
run 0 "settings before" -- "$bin/vilo-cli" read --port COM1 --address 1
cp "$work/out" "$work/before"
: >"$work/empty.prj"
head -c 512 "$bin/vilo-cli" >"$work/binary.prj"
printf 'Address=1\nPH=5\n' >"$work/garbage.prj"
for file in empty binary garbage; do
  run 1 "write of a $file file" -- "$bin/vilo-cli" write --project "$work/$file.prj" --yes
  err_has "не является проектом" "write of a $file file"
done
project "$work/cr.prj" "Address=1"$'\r'"5"
run 1 "write with a CR in the address" -- "$bin/vilo-cli" write --project "$work/cr.prj" --yes
err_has 'значение ключа Address "1<0D>5" содержит управляющий символ' "write with a CR in the address"
project "$work/byte.prj" "Jcal=300"
run 1 "write of a byte beyond 255" -- "$bin/vilo-cli" write --project "$work/byte.prj" --yes
err_has 'значение ключа Jcal "300" не число от 0 до 255' "write of a byte beyond 255"
printf '[Map]\r\nNSum=-1\r\n' >"$work/bad-map.ini"
run 1 "write with a bad memory map" -- "$bin/vilo-cli" write --project "$work/dev.prj" --yes --map "$work/bad-map.ini"
err_has "ключ NSum раздела [Map] задан значением \"-1\", а не номером от 0 до 255." "write with a bad memory map"
err_has "$work/bad-map.ini" "write with a bad memory map"
run 0 "settings after" -- "$bin/vilo-cli" read --port COM1 --address 1
cmp -s "$work/before" "$work/out" || { fail "a refused write changed the transmitter:"; diff "$work/before" "$work/out"; }

# Ctrl-C in the middle of a write: it ends after the cell in progress with the port closed
# in order, and says so by its status.
sim --latency 20
"$bin/vilo-cli" write --project "$work/dev.prj" --yes >"$work/out" 2>"$work/err" &
writer=$!
for _ in $(seq 100); do
  [ "$(grep -c ';4;' "$work/trace")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c ';4;' "$work/trace")" -ge 2 ] || fail "interrupted write: no byte written"
kill -INT "$writer"
wait "$writer"
status=$?
writer=
[ "$status" -eq 130 ] || { fail "interrupted write: exit $status, wanted 130"; cat "$work/err"; }
grep -qF "успешно" "$work/err" && fail "interrupted write: reported as a success"
port_free "interrupted write"
# A user who is not root is refused a port whose exclusive mode was left set.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod a+rx "$DEVLINK_PORT_DIR" "$work"
  chmod a+rw "$(readlink -f "$DEVLINK_PORT_DIR/COM1")"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$bin/vilo-cli" check --port COM1 --address 1 \
    >/dev/null 2>"$work/err" || { fail "interrupted write: the port stays exclusive for other users"; cat "$work/err"; }
fi

# Ctrl-C during a search says the search was stopped, not that nothing was found.
sim
"$bin/vilo-cli" search --ports COM1-COM1 --addresses 100-200 >"$work/out" 2>"$work/err" &
writer=$!
interrupt_when_asked "$writer" "$work/trace" ':101;0;'
status=$?
writer=
[ "$status" -eq 130 ] || { fail "interrupted search: exit $status, wanted 130"; cat "$work/err"; }
grep -qF "Прибор не найден" "$work/out" && fail "interrupted search: reported as nothing found"
err_has "Поиск остановлен" "interrupted search"
port_free "interrupted search"

if [ "$failures" -eq 0 ]; then echo "vilo-cli: every fault ends as it should"; else echo "$failures failures"; fi
[ "$failures" -eq 0 ]
