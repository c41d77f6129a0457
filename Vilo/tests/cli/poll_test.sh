#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vilo-cli poll end to end against vilo-sim: the lines and the CSV log of a counted run, an
# interrupted run that leaves the port free, a missing port, the pressure of the device and of a
# project, a slower log, and an existing CSV file.
set -uo pipefail
bin=$1
work=$(mktemp -d)
poller=
trap '[ -n "$poller" ] && kill "$poller" 2>/dev/null; exec {SIM[1]}>&- 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

. "$(dirname "$0")/../../../scripts/lib/sim.sh"
start_sim "$bin/vilo-sim" --device addr=3,pgas=250,keyed=1 || exit 1

# fields FILE SEPARATOR COUNT: every line but the header has COUNT fields, none of them empty.
fields() {
  awk -F"$2" -v n="$3" 'NF != n { bad = 1 } { for (i = 1; i <= NF; i++) if ($i == "") bad = 1 } END { exit bad }' "$1"
}

# A counted run: three lines on standard output, the header and three lines in the CSV file.
"$bin/vilo-cli" poll --port COM1 --address 3 --cycles 3 --csv "$work/run.csv" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || { fail "counted run: exit $status"; cat "$work/err"; }
[ "$(wc -l <"$work/out")" -eq 4 ] || { fail "counted run: not a header and 3 lines:"; cat "$work/out"; }
head -n 1 "$work/out" | grep -qE '^время +W код +U код +T, °C +Rh, % +Td, °C +a, г/м³ +d, ppm +Код АЦП +P, кПа$' ||
  fail "counted run: header $(head -n 1 "$work/out")"
tail -n +2 "$work/out" >"$work/lines"
fields "$work/lines" ' ' 10 || { fail "counted run: lines without the time and nine values:"; cat "$work/out"; }
# ISO 8601 with the offset from UTC; W, U and the ADC code as integers.
grep -vqE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2} +-?[0-9]+ +-?[0-9]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +-?[0-9]+ +[^ ]+$' "$work/lines" &&
  { fail "counted run: a line that is no ISO time with integer codes:"; cat "$work/lines"; }
[ "$(head -n 1 "$work/run.csv")" = "time,W (code),U (code),T (°C),Rh (%),Td (°C),a (g/m³),d (ppm),ADC (code),P (kPa)" ] ||
  fail "counted run: CSV header $(head -n 1 "$work/run.csv")"
[ "$(wc -l <"$work/run.csv")" -eq 4 ] || { fail "counted run: CSV not header + 3 lines:"; cat "$work/run.csv"; }
tail -n +2 "$work/run.csv" >"$work/rows.csv"
fields "$work/rows.csv" ',' 10 || { fail "counted run: CSV rows without ten fields:"; cat "$work/run.csv"; }
# Without a project the device's settings are read first: d is that of its keyed-in 250 kPa
# (Magnus over Td, within 5 %), not that of the measured 100 kPa nor -1000000.
awk '{ e = 0.6112 * exp(17.62 * $6 / (243.12 + $6)); want = e / (250 - e) * 1e6
       if ($8 < want * 0.95 || $8 > want * 1.05) bad = 1 } END { exit bad }' "$work/lines" ||
  { fail "counted run: d is not that of the device's own pressure:"; cat "$work/lines"; }
grep -q "^Карта памяти: " "$work/err" || fail "counted run: the memory map is not named"
grep -v "^Карта памяти: " "$work/err" | grep -q . && { fail "counted run: error output:"; cat "$work/err"; }

# An interrupted run: Ctrl-C once the CSV shows cycles, exit 0, and the port is free again.
"$bin/vilo-cli" poll --port COM1 --address 3 --csv "$work/int.csv" >"$work/int.out" 2>"$work/int.err" &
poller=$!
for _ in $(seq 100); do
  [ -f "$work/int.csv" ] && [ "$(wc -l <"$work/int.csv")" -ge 3 ] && break
  sleep 0.1
done
[ "$(wc -l <"$work/int.csv")" -ge 3 ] || fail "interrupted run: no cycles in the CSV"
kill -INT "$poller"
wait "$poller"
status=$?
poller=
[ "$status" -eq 0 ] || { fail "interrupted run: exit $status"; cat "$work/int.err"; }
tail -n +2 "$work/int.csv" >"$work/int-rows.csv"
fields "$work/int-rows.csv" ',' 10 || { fail "interrupted run: a cut CSV line:"; tail -n 2 "$work/int.csv"; }
"$bin/vilo-cli" check --port COM1 --address 3 >/dev/null 2>"$work/err" || { fail "the port is still held"; cat "$work/err"; }

# A port that is not there: no lines, the reason on standard error, exit 1.
"$bin/vilo-cli" poll --port COM7 --address 3 --cycles 1 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "missing port: exit $status"
[ -s "$work/out" ] && fail "missing port: output $(cat "$work/out")"
grep -qF "Порт COM7 отсутствует" "$work/err" && grep -qF "COM7 ($DEVLINK_PORT_DIR/COM7) отсутствует; есть порты:" "$work/err" ||
  { fail "missing port: no reason:"; cat "$work/err"; }
# With a project nothing is read first; the measurement says why it did not start.
printf '[Device1]\r\nParentPort=COM7\r\nAddress=3\r\nBaudrate=9600\r\nPresent=-1\r\nCountOfAU=8\r\n' >"$work/com7.prj"
"$bin/vilo-cli" poll --project "$work/com7.prj" --cycles 1 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "missing port of a project: exit $status"
grep -qxF "Порт COM7 отсутствует" "$work/err" || { fail "missing port of a project: no reason:"; cat "$work/err"; }

# The gas pressure comes from the project (keyed in, 250 kPa): d is that of P = 250 from the
# first cycle on, not that of P = 0.
"$bin/vilo-cli" read --port COM1 --address 3 --save "$work/dev.prj" >/dev/null 2>&1 || fail "read for the project"
"$bin/vilo-cli" poll --project "$work/dev.prj" --cycles 2 >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || { fail "project run: exit $status"; cat "$work/err"; }
[ "$(wc -l <"$work/out")" -eq 3 ] || { fail "project run: not a header and 2 lines:"; cat "$work/out"; }
if tail -n +2 "$work/out" | awk '$8 == "-1000000.0000" || $8 + 0 <= 0 { bad = 1 } END { exit !bad }'; then
  fail "project run: d without the project's pressure:"; cat "$work/out"
fi

# --interval: the lines of a slower log lie that far apart at the least.
"$bin/vilo-cli" poll --port COM1 --address 3 --cycles 2 --interval=1 >"$work/out" 2>"$work/err" ||
  { fail "interval run: exit $?"; cat "$work/err"; }
times=($(tail -n +2 "$work/out" | cut -d ' ' -f 1))
[ "${#times[@]}" -eq 2 ] && awk -v a="$(date -d "${times[0]}" +%s.%N)" -v b="$(date -d "${times[1]}" +%s.%N)" \
  'BEGIN { exit !(b - a >= 1) }' || { fail "interval run: lines less than a second apart:"; cat "$work/out"; }

# An existing CSV file is overwritten only after a yes: without an answer nothing is polled.
echo "old log" >"$work/old.csv"
"$bin/vilo-cli" poll --port COM1 --address 3 --cycles 1 --csv "$work/old.csv" </dev/null >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "existing CSV without an answer: exit $status"
[ "$(cat "$work/old.csv")" = "old log" ] || fail "existing CSV without an answer: overwritten"
[ -s "$work/out" ] && fail "existing CSV without an answer: polled: $(cat "$work/out")"
grep -qF "Файл $work/old.csv уже есть." "$work/err" || { fail "existing CSV: no question:"; cat "$work/err"; }
"$bin/vilo-cli" poll --port COM1 --address 3 --cycles 1 --csv "$work/old.csv" --yes >/dev/null 2>"$work/err" ||
  { fail "existing CSV with --yes: exit $?"; cat "$work/err"; }
[ "$(wc -l <"$work/old.csv")" -eq 2 ] && head -n 1 "$work/old.csv" | grep -q '^time,' ||
  { fail "existing CSV with --yes: not overwritten:"; cat "$work/old.csv"; }

for wrong in "--cycles 0" "--interval 0" "--interval x"; do
  read -ra words <<<"$wrong"
  "$bin/vilo-cli" poll --port COM1 --address 3 "${words[@]}" >/dev/null 2>&1
  status=$?
  [ "$status" -eq 2 ] || fail "$wrong: exit $status"
done

if [ "$failures" -eq 0 ]; then echo "vilo-cli poll: all runs behave"; else echo "$failures failures"; fi
[ "$failures" -eq 0 ]
