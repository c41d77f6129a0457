#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vilo-cli scan and report against vilo-sim: three transmitters on two lines at two rates, the
# table and JSON, Ctrl-C; a limit changed in a project, written, read back and marked in the
# report's HTML and PDF.
set -uo pipefail
bin=$1
work=$(mktemp -d)
scanner=
trap '[ -n "$scanner" ] && kill "$scanner" 2>/dev/null; exec {SIM[1]}>&- 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

. "$(dirname "$0")/../../../scripts/lib/sim.sh"
start_sim "$bin/vilo-sim" --trace --device addr=2,serial=101,sensor=1,tpb1=20 --device addr=5,baud=19200,serial=202,sensor=2 \
  --line COM2 --device addr=7,serial=303,sensor=3 2>"$work/trace" || exit 1

# run STATUS DESCRIPTION -- COMMAND...: runs it with its output in $work/out and $work/err.
run() {
  local want=$1 what=$2
  shift 3
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || { fail "$what: exit $got, wanted $want"; cat "$work/err"; }
}
out_has() { grep -qE -- "$1" "$work/out" || { fail "$2: no '$1' in:"; cat "$work/out"; }; }

run 0 "scan --help" -- "$bin/vilo-cli" scan --help
out_has "Examples:" "scan --help"
run 0 "report --help" -- "$bin/vilo-cli" report --help
out_has "vilo-cli report --project" "report --help"

scan=("$bin/vilo-cli" scan --ports COM1-COM2 --addresses 0-10 --baud 9600,19200 --timeout 100)
run 0 "scan" -- "${scan[@]}"
out_has "^Порт +Адрес +Скорость +Зав. номер +Сенсор +Версия +Усреднений$" "scan header"
out_has "^COM1 +2 +9600 +101 +1 +1.0 +8$" "scan COM1 9600"
out_has "^COM2 +7 +9600 +303 +3 " "scan COM2 9600"
out_has "^COM1 +5 +19200 +202 +2 " "scan COM1 19200"
[ "$(wc -l <"$work/out")" -eq 4 ] || fail "scan: not three transmitters"

run 0 "scan --json" -- "${scan[@]}" --json
out_has '"result": "found"' "scan json"
out_has '"serial": "202"' "scan json"
[ "$(grep -c '"port":' "$work/out")" -eq 3 ] || fail "scan json: not three transmitters"

run 1 "scan of silent addresses" -- "$bin/vilo-cli" scan --addresses 20-21 --timeout 100 --json
out_has '"result": "none"' "scan of silent addresses"
run 1 "scan of a missing port" -- "$bin/vilo-cli" scan --ports COM5 --addresses 1 --timeout 100
run 2 "scan at a rate not listed" -- "$bin/vilo-cli" scan --baud 9650
run 2 "scan with a reversed range" -- "$bin/vilo-cli" scan --addresses 9-3

# Ctrl-C once the scan is asking: the status of the signal, and the port given back.
"$bin/vilo-cli" scan --addresses 100-200 --timeout 100 >"$work/out" 2>"$work/err" &
scanner=$!
interrupt_when_asked "$scanner" "$work/trace" ':101;0;'
status=$?
scanner=
[ "$status" -eq 130 ] || { fail "interrupted scan: exit $status, wanted 130"; cat "$work/err"; }
grep -qF "Обзор линии остановлен" "$work/err" || fail "interrupted scan: not said"

# As found: the read saves the first read; a limit changed in the project (its Device1 entry
# only), written and read back as left; the report marks it.
project=$work/boiler.prj
run 0 "read as found" -- "$bin/vilo-cli" read --port COM1 --address 2 --save "$project"
grep -qF "[AsFound]" "$project" || fail "read: no settings as found in the project"
sed -i '0,/^TpB=/s/^TpB=.*/TpB=25\r/' "$project"
run 0 "write and read back" -- "$bin/vilo-cli" write --project "$project" --save "$project" --yes
grep -qF "[AsLeft]" "$project" || fail "write: no settings as left in the project"
grep -qa "^Verified=-1" "$project" || fail "write: the read-back did not agree"

run 0 "report" -- "$bin/vilo-cli" report --project "$project" --html "$work/r.html" --pdf "$work/r.pdf" \
  --engineer "Петров <П.П.>" --remarks "Предел поднят"
grep -qF '<tr class="differs"><td>Канал 1: верхний предел</td><td>20</td><td>25</td>' "$work/r.html" ||
  fail "report: the changed limit is not marked in the HTML"
grep -qF "Петров &lt;П.П.&gt;" "$work/r.html" || fail "report: the engineer's name is not escaped"
pdftotext -layout "$work/r.pdf" "$work/r.txt" || fail "report: pdftotext"
grep -qE "Канал 1: верхний предел +20 +25 +≠" "$work/r.txt" || { fail "report: the PDF does not mark the limit"; cat "$work/r.txt"; }
grep -qF "Петров <П.П.>" "$work/r.txt" || fail "report: no engineer in the PDF"

printf '[Device1]\r\nParentPort=COM1\r\n' >"$work/old.prj"
run 1 "report of a project without records" -- "$bin/vilo-cli" report --project "$work/old.prj" --pdf "$work/none.pdf"
[ -e "$work/none.pdf" ] && fail "report of a project without records: a file was written"
run 2 "report without a file" -- "$bin/vilo-cli" report --project "$project"

if [ "$failures" -eq 0 ]; then echo "vilo-cli: scan and report as they should"; else echo "$failures failures"; fi
[ "$failures" -eq 0 ]
