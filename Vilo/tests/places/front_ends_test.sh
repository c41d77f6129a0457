#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The front ends find their files as the core decides: vilo-cli copied away from its memory
# map (as an installed program is) loads the user's map from the XDG folder and names it on
# standard error; the window copied with its map and help (a portable copy) starts with
# nobody at the screen, writes its property file beside itself and closes cleanly.
set -uo pipefail
bin=$1
data_dir=$2  # where an installed program of this build looks for the sample map
work=$(mktemp -d)
trap 'exec {SIM[1]}>&- 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

. "$(dirname "$0")/../../../scripts/lib/sim.sh"
start_sim "$bin/vilo-sim" --device addr=2 || exit 1

# vilo-cli without a Memory_Map folder beside it: the user's map.
mkdir -p "$work/installed" "$work/config/vilo" "$work/home"
cp "$bin/vilo-cli" "$work/installed/"
cp "$bin/Memory_Map/map.ini" "$work/config/vilo/map.ini"
export HOME=$work/home XDG_CONFIG_HOME=$work/config
[[ "$("$work/installed/vilo-cli" --version)" =~ ^vilo-cli\ [0-9]+\.[0-9]+ ]] || fail "vilo-cli --version"
"$work/installed/vilo-cli" check --port COM1 --address 2 >/dev/null 2>"$work/err" || { fail "check"; cat "$work/err"; }
grep -qxF "Карта памяти: $work/config/vilo/map.ini" "$work/err" || { fail "the user's map not named:"; cat "$work/err"; }
rm -r "$work/config/vilo"
if [ ! -e "$data_dir/map.ini" ]; then  # not when this build is installed here
  "$work/installed/vilo-cli" check --port COM1 --address 2 >/dev/null 2>"$work/err" && fail "check without any map"
  grep -qxF "Невозможно открыть файл карты памяти $data_dir/map.ini" "$work/err" || { fail "no missing-map line:"; cat "$work/err"; }
fi

# The window as a portable copy: everything beside it, nothing in the user's folder.
mkdir -p "$work/portable"
cp -r "$bin/Vilo" "$bin/VILO.hlp" "$bin/Memory_Map" "$work/portable/"
QT_QPA_PLATFORM=offscreen "$work/portable/Vilo" --check-start >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || { fail "Vilo --check-start: exit $status"; cat "$work/out" "$work/err"; }
grep -qxF "Карта памяти: $work/portable/Memory_Map/map.ini" "$work/out" || { fail "window map:"; cat "$work/out"; }
grep -qxF "Справка: $work/portable/VILO.hlp" "$work/out" || { fail "window help:"; cat "$work/out"; }
grep -q "^Name=$work/portable/New.prj" "$work/portable/VILO_prop.inf" || fail "no property file beside the window"
[ -z "$(ls -A "$work/config")" ] || fail "the portable copy wrote into the user's folder"
grep -qF "Default.prj" "$work/err" || { fail "the missing default project was not reported:"; cat "$work/err"; }

if [ "$failures" -eq 0 ]; then echo "front ends: every file where it belongs"; else echo "$failures failures"; fi
[ "$failures" -eq 0 ]
