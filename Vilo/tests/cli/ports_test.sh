#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vilo-cli ports and --port as a device path against vilo-sim, on a machine of the test's own:
# DEVLINK_TEST_ROOT puts /dev and /sys below a directory where adapters are symlinks to the
# simulator's pseudo-terminal, and the port table lives in a configuration of its own.
set -uo pipefail
bin=$1
work=$(mktemp -d)
trap 'exec {SIM[1]}>&- 2>/dev/null; rm -rf "$work"' EXIT
failures=0

. "$(dirname "$0")/../../../scripts/lib/sim.sh"
start_sim "$bin/vilo-sim" --device addr=3,serial=4321 || exit 1
pty=$(readlink -f "$DEVLINK_PORT_DIR/COM1")
unset DEVLINK_PORT_DIR
root=$work/root
mkdir -p "$root/dev/serial/by-id" "$root/sys/class/tty" "$work/config"
ln -s "$pty" "$root/dev/ttyUSB0"
byid=$root/dev/serial/by-id/usb-Vilo_Sim_RS485_S1-if00-port0
ln -s ../../ttyUSB0 "$byid"
export DEVLINK_TEST_ROOT=$root XDG_CONFIG_HOME=$work/config
table=$work/config/vilo/ports

fail() { echo "FAIL $1"; [ -s "$work/err" ] && cat "$work/err"; failures=$((failures + 1)); }
# expect STATUS DESCRIPTION -- COMMAND...: runs it, keeps its output in $out, checks the status.
expect() {
  local want=$1 what=$2
  shift 3
  out=$("$@" 2>"$work/err")
  local got=$?
  [ "$got" -eq "$want" ] || fail "$what: exit $got, wanted $want"
}
has() { grep -qxF -- "$1" <<<"$out" || { echo "FAIL $2: no line '$1' in:"; echo "$out"; failures=$((failures + 1)); }; }
err_has() { grep -qF -- "$1" "$work/err" || fail "$2: no '$1' on standard error"; }

tab=$'\t'
expect 0 "list without a table" -- "$bin/vilo-cli" ports
has "COM1${tab}${byid}${tab}авто${tab}Vilo Sim RS485 S1" "list without a table"
expect 0 "check through a device path" -- "$bin/vilo-cli" check --port "$root/dev/ttyUSB0" --address 3
expect 0 "check through --port=path" -- "$bin/vilo-cli" check "--port=$byid" --address 3
expect 0 "search sees the adapter" -- "$bin/vilo-cli" search --ports COM1-COM1 --addresses 3-3
has "Заводской номер: 4321" "search sees the adapter"

expect 0 "assign" -- "$bin/vilo-cli" ports assign COM4 "$root/dev/ttyUSB0"
grep -qxF "COM4=$byid" "$table" || fail "assign: the table keeps the by-id name: $(cat "$table")"
expect 0 "list with a table" -- "$bin/vilo-cli" ports
has "COM4${tab}${byid}${tab}таблица${tab}Vilo Sim RS485 S1" "list with a table"
expect 0 "check by the assigned name" -- "$bin/vilo-cli" check --port COM4 --address 3
expect 1 "the automatic name is gone" -- "$bin/vilo-cli" check --port COM1 --address 3
expect 0 "assign again moves the name" -- "$bin/vilo-cli" ports assign COM6 "$byid"
[ "$(grep -c '^COM' "$table")" -eq 1 ] && grep -qxF "COM6=$byid" "$table" || fail "assign again: $(cat "$table")"
expect 0 "remove" -- "$bin/vilo-cli" ports remove COM6
expect 1 "remove of a name not in the table" -- "$bin/vilo-cli" ports remove COM6
err_has "COM6 нет в таблице портов" "remove of a name not in the table"
expect 1 "assign of a missing device" -- "$bin/vilo-cli" ports assign COM5 "$root/dev/ttyUSB9"
err_has "Нет устройства $root/dev/ttyUSB9; есть порты: COM1 ($byid)" "assign of a missing device"

# Wrong names and paths are usage errors; nothing is opened.
for wrong in com1 COM0001 COM0 COM257 ttyUSB0; do
  expect 2 "--port $wrong" -- "$bin/vilo-cli" check --port "$wrong" --address 3
done
expect 2 "a missing device path" -- "$bin/vilo-cli" check --port "$root/dev/ttyUSB7" --address 3
err_has "есть порты: COM1 ($byid)" "a missing device path"
: >"$work/ttyX"
expect 2 "a device without a COM name" -- "$bin/vilo-cli" check --port "$work/ttyX" --address 3
err_has "vilo-cli ports assign COMn $work/ttyX" "a device without a COM name"
expect 2 "ports with a wrong name" -- "$bin/vilo-cli" ports assign COM01 "$byid"
expect 2 "ports with a wrong verb" -- "$bin/vilo-cli" ports rename COM1

# A port that does not open says what to do.
expect 1 "a missing port" -- "$bin/vilo-cli" check --port COM9 --address 3
err_has "COM9 ($root/dev/ttyS8) отсутствует; есть порты: COM1 ($byid)" "a missing port"
# flock holds the port until the test lets it go.
mkfifo "$work/held" "$work/release"
flock -o "$pty" sh -c "echo held >'$work/held'; read -r _ <'$work/release'" >/dev/null 2>&1 &
holder=$!
read -r _ <"$work/held"
expect 1 "a busy port" -- "$bin/vilo-cli" read --port COM1 --address 3
err_has "flock (PID $holder): закройте её и повторите" "a busy port"
[ -z "$out" ] || fail "a busy port: settings printed: $out"
echo go >"$work/release"
wait "$holder"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work" "$work/config"
  group=$(stat -c %G "$pty")
  expect 1 "a port the user may not open" -- setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$bin/vilo-cli" check --port COM1 --address 3
  err_has "Нет прав на COM1 ($byid): добавьте себя в группу $group командой sudo usermod -aG $group \$USER" \
    "a port the user may not open"
fi

# The adapter's maker, model and serial number as sysfs has them from the USB device: an
# Arduino's ttyACM0 in a sysfs tree of the test's own, and an adapter sysfs knows only by its ids.
usb=$root/sys/devices/pci0000:00/0000:00:14.0/usb1
mkdir -p "$usb/1-2/1-2:1.0/tty/ttyACM0" "$usb/1-3/1-3:1.0/ttyUSB5"
printf '2341\n' >"$usb/1-2/idVendor"
printf 'Arduino (www.arduino.cc)\n' >"$usb/1-2/manufacturer"
printf 'Uno\n' >"$usb/1-2/product"
printf '8573\n' >"$usb/1-2/serial"
printf '1a86\n' >"$usb/1-3/idVendor"
printf '7523\n' >"$usb/1-3/idProduct"
for tty in ttyACM0:1-2 ttyUSB5:1-3; do
  mkdir -p "$root/sys/class/tty/${tty%%:*}"
  ln -s "../../../devices/pci0000:00/0000:00:14.0/usb1/${tty#*:}/${tty#*:}:1.0" "$root/sys/class/tty/${tty%%:*}/device"
done
: >"$root/dev/ttyACM0"
: >"$root/dev/ttyUSB5"
expect 0 "list with sysfs descriptions" -- "$bin/vilo-cli" ports
has "COM1${tab}${byid}${tab}авто${tab}Vilo Sim RS485 S1" "list with sysfs descriptions"
has "COM2${tab}$root/dev/ttyUSB5${tab}авто${tab}USB 1a86:7523" "list with sysfs descriptions"
has "COM3${tab}$root/dev/ttyACM0${tab}авто${tab}Arduino (www.arduino.cc) Uno S/N 8573" "list with sysfs descriptions"

if [ "$failures" -eq 0 ]; then echo "vilo-cli ports: names, table and paths behave"; else echo "$failures failures"; fi
[ "$failures" -eq 0 ]
