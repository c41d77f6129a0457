#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vilo-cli against vilo-sim with several transmitters on one line: --trace writes every request
# and answer to standard error; set-link checks the new address and rate before it writes and
# after, and its exit status is 0 only for a change answered at its new setting.
set -uo pipefail
bin=$1
work=$(mktemp -d)
trap 'exec {SIM[1]}>&- 2>/dev/null; rm -rf "$work"' EXIT
failures=0

. "$(dirname "$0")/../../../scripts/lib/sim.sh"
# 3 and 5 at 9600; 7 at 19200; 9 takes a new rate only at power-up.
start_sim "$bin/vilo-sim" --device addr=3 --device addr=5 --device addr=7,baud=19200 \
  --device addr=9,keeprate=1 || exit 1

expect() {  # expect STATUS DESCRIPTION -- COMMAND...
  local want=$1 what=$2
  shift 3
  out=$("$@" 2>"$work/err")
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL $what: exit $got, wanted $want"; echo "$out"; cat "$work/err"; failures=$((failures + 1))
  fi
}
fail() { echo "FAIL $1"; echo "-- stdout:"; echo "$out"; echo "-- stderr:"; cat "$work/err"; failures=$((failures + 1)); }
says() { grep -qF -- "$1" <<<"$out" || fail "$2: no '$1' on standard output"; }
logs() { grep -qF -- "$1" "$work/err" || fail "$2: no '$1' on standard error"; }

# The trace: the identification and its answer, bytes as on the wire, with verdict and code.
expect 0 "check --trace" -- "$bin/vilo-cli" check --port COM1 --address 5 --trace
logs " COM1 9600 → \\xFF:5;0;" "trace of the request"
logs " COM1 9600 ← !5;18;" "trace of the answer"
[ "$(grep -c '| КС верна | (0) Успешно$' "$work/err")" -eq 2 ] || fail "trace: two lines with verdict and code"
expect 1 "--trace before the command, nobody at the address" -- "$bin/vilo-cli" --trace check --port COM1 --address 11
logs "← (нет байтов) | КС нет | (-14) Прибор не подключён к порту" "trace of a timeout"
expect 0 "no trace without --trace" -- "$bin/vilo-cli" check --port COM1 --address 5
grep -qF "→" "$work/err" && fail "no trace without --trace"

# Refused: address 7 answers at 19200. Nothing is written; 3 still answers at 9600.
expect 1 "set-link onto a taken address" -- "$bin/vilo-cli" set-link --port COM1 --address 3 --new-address 7 --new-baud 19200 --yes
says "Адрес 7 на скорости 19200 бод уже занят: там отвечает другой прибор" "refusal"
says "Адрес и скорость не записаны: на новом адресе отвечает другой прибор." "refusal status"
expect 0 "the refused one stayed" -- "$bin/vilo-cli" check --port COM1 --address 3

# Verified: 3 becomes 8 at 19200 and answers there.
expect 0 "set-link verified" -- "$bin/vilo-cli" set-link --port COM1 --address 3 --new-address 8 --new-baud 19200 --yes
says "Цикл записи успешно завершён. Прибор отвечает по адресу 8 на скорости 19200 бод." "verified"
expect 0 "check at the new setting" -- "$bin/vilo-cli" check --port COM1 --address 8 --baud 19200

# Unverified: 9 takes address 10 but stays at 9600, and is found there.
expect 1 "set-link of a transmitter that keeps its rate" -- "$bin/vilo-cli" set-link --port COM1 --address 9 --new-address 10 --new-baud 19200 --yes
says "Адрес и скорость записаны, но прибор не отвечает по новому адресу на новой скорости." "unverified status"
logs "Прибор не отвечает по новому адресу 10 на скорости 19200 бод. Прибор отвечает по адресу 10 на скорости 9600 бод. Адрес сменился, скорость осталась прежней." "where it is"
expect 0 "it answers where it was said to" -- "$bin/vilo-cli" check --port COM1 --address 10 --baud 9600

if [ "$failures" -eq 0 ]; then echo "vilo-cli: traces and checked link changes behave"; else echo "$failures failures"; fi
[ "$failures" -eq 0 ]
