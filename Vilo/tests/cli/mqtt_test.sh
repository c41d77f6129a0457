#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vilo-cli poll --mqtt against a real Mosquitto broker on loopback and vilo-sim: the messages
# of two transmitters on two lines, the retained status and the last will of a killed run, a
# broker that goes away mid-run and comes back (every seq arrives, in order), a broker that
# wants a password, TLS with a test authority, and a queue too small for an outage, which is
# reported.
set -uo pipefail
bin=$1
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}" ${BROKER_PID:-}; do kill -9 "$p" 2>/dev/null; done; exec {SIM[1]}>&- 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for tool in mosquitto mosquitto_sub mosquitto_pub mosquitto_passwd jq; do
  command -v "$tool" >/dev/null || { echo "FAIL $tool is missing (scripts/lib/common.sh lists its package)"; exit 1; }
done

here=$(dirname "$0")
. "$here/../../../scripts/lib/sim.sh"
. "$here/../../../scripts/lib/broker.sh"
# A few milliseconds of reply latency keep the cycles countable.
start_sim "$bin/vilo-sim" --device addr=3,serial=4242,latency=3 --line COM2 --device addr=7,serial=77,latency=3 \
  --fault noreply,command=1,parameter=0,times=1 || exit 1

# wait_until COMMAND...: up to 30 s for COMMAND to succeed.
wait_until() {
  for _ in $(seq 600); do "$@" && return 0; sleep 0.05; done
  return 1
}
# payloads FILE DEVICE KIND: the payloads of vilo/<host>/DEVICE/KIND, in arrival order.
payloads() { awk -v re="^vilo/[^/]+/$2/$3\$" '$2 ~ re { $1 = ""; $2 = ""; print substr($0, 3) }' "$1"; }
# last_seq FILE DEVICE: the highest seq that arrived (0 for none).
last_seq() { payloads "$1" "$2" reading | jq -s 'map(.seq) | max // 0'; }
seq_at_least() { [ "$(last_seq "$1" "$2")" -ge "$3" ]; }
has_status() { payloads "$1" "$2" status | grep -qx "$3"; }
lines_at_least() { [ "$(wc -l <"$1")" -ge "$2" ]; }

# ---- Two transmitters on two lines: fields, seq, null for what a cycle could not read
mkdir "$work/b1"
start_broker "$work/b1" "allow_anonymous true" || exit 1
pids+=("$BROKER_PID")
start_subscriber "$work/sub1" || exit 1
pids+=("$SUB_PID")
"$bin/vilo-cli" read --port COM1 --address 3 --save "$work/dev3.prj" >/dev/null 2>&1 || fail "read for the project"
"$bin/vilo-cli" poll --project "$work/dev3.prj" --port COM2 --address 7 --cycles 3 \
  --mqtt "mqtt://127.0.0.1:$BROKER_PORT" >"$work/out1" 2>"$work/err1"
status=$?
[ "$status" -eq 0 ] || { fail "two lines: exit $status"; cat "$work/err1"; }
wait_until has_status "$work/sub1" COM1/3 offline && wait_until has_status "$work/sub1" COM2/7 offline ||
  fail "two lines: no status offline at the end"
fields='keys_unsorted == ["time","seq","serial","W","U","T","Rh","Td","a","d","adc","P"]
  and (.time | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}$"))'
whole='all(.W, .U, .T, .Rh, .Td, .a, .d, .adc, .P; type == "number") and all(.W, .U, .adc; . == floor)'
payloads "$work/sub1" COM1/3 reading >"$work/r3"
payloads "$work/sub1" COM2/7 reading >"$work/r7"
[ "$(jq -s 'map(.seq)' -c "$work/r3")" = "[1,2,3]" ] || { fail "COM1/3: seq not 1,2,3:"; cat "$work/r3"; }
jq -e "$fields and $whole and .serial == 4242" "$work/r3" >/dev/null || { fail "COM1/3: fields:"; cat "$work/r3"; }
# COM2/7's first cycle lost its Rh answer: W, U and T were read, the rest is null; three
# complete cycles follow. Without a project its serial number is read before the first cycle.
[ "$(jq -s 'map(.seq)' -c "$work/r7")" = "[1,2,3,4]" ] || { fail "COM2/7: seq not 1..4:"; cat "$work/r7"; }
jq -e "$fields and .serial == 77" "$work/r7" >/dev/null || { fail "COM2/7: fields:"; cat "$work/r7"; }
head -n 1 "$work/r7" | jq -e 'all(.W, .U, .T; type == "number") and all(.Rh, .Td, .a, .d, .adc, .P; . == null)' \
  >/dev/null || { fail "COM2/7: the failed cycle:"; head -n 1 "$work/r7"; }
tail -n +2 "$work/r7" | jq -e "$whole" >/dev/null || { fail "COM2/7: complete cycles:"; cat "$work/r7"; }
payloads "$work/sub1" COM2/7 error | grep -q '^Ошибка!(-14) Порт COM2 ' ||
  { fail "COM2/7: no error-log line on …/error"; grep error "$work/sub1"; }
payloads "$work/sub1" COM1/3 error | grep -q . && fail "COM1/3: error lines without errors"
# online, then offline, both retained for later subscribers.
[ "$(payloads "$work/sub1" COM1/3 status | tr '\n' ' ')" = "online offline " ] ||
  fail "COM1/3: status $(payloads "$work/sub1" COM1/3 status | tr '\n' ' ')"
[ "$(grep -c "^COM1/3 " "$work/out1")" -eq 3 ] && [ "$(grep -c "^COM2/7 " "$work/out1")" -eq 3 ] ||
  { fail "two lines: not 3 printed cycles each:"; cat "$work/out1"; }

# ---- The last will: a run killed outright leaves "offline", retained
"$bin/vilo-cli" poll --port COM1 --address 3 --mqtt "mqtt://127.0.0.1:$BROKER_PORT" >/dev/null 2>"$work/err2" &
poller=$!
pids+=("$poller")
wait_until seq_at_least "$work/sub1" COM1/3 6 || fail "killed run: no readings"
retained=$(mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -t 'vilo/+/COM1/3/status' -C 1 -W 10 -F '%r %p')
[ "$retained" = "1 online" ] || fail "killed run: retained status while running: '$retained'"
{ kill -9 "$poller"; wait "$poller"; } 2>/dev/null
wait_until eval '[ "$(payloads "$work/sub1" COM1/3 status | tail -n 1)" = offline ]' || fail "killed run: no last will"
retained=$(mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" -t 'vilo/+/COM1/3/status' -C 1 -W 10 -F '%r %p')
[ "$retained" = "1 offline" ] || fail "killed run: retained status after the kill: '$retained'"
stop_broker

# ---- The broker goes away for a while and comes back: nothing is missing, all in order
mkdir "$work/b3"
BROKER_PORT_WANTED=
start_broker "$work/b3" "allow_anonymous true" "persistence true" "persistence_location $work/b3/" || exit 1
pids+=("$BROKER_PID")
# A subscriber with a session the broker keeps across its restart.
start_subscriber "$work/sub3" -c -i vilo-test-outage || exit 1
pids+=("$SUB_PID")
printf '# the plant\nCOM1 3\nCOM2, 7, 9600\n' >"$work/devices"
"$bin/vilo-cli" poll --devices "$work/devices" --mqtt "mqtt://127.0.0.1:$BROKER_PORT" >"$work/out3" 2>"$work/err3" &
poller=$!
pids+=("$poller")
wait_until seq_at_least "$work/sub3" COM1/3 3 && wait_until seq_at_least "$work/sub3" COM2/7 3 ||
  fail "outage: no readings before it"
stop_broker
before=$(wc -l <"$work/out3")
# The outage lasts while the run measures 400 more cycles (about 4 s at 3 ms a reply).
wait_until lines_at_least "$work/out3" $((before + 400)) || fail "outage: the polling stopped"
start_broker "$work/b3" "allow_anonymous true" "persistence true" "persistence_location $work/b3/" || exit 1
pids+=("$BROKER_PID")
kill -0 "$SUB_PID" 2>/dev/null || { start_subscriber "$work/sub3" -c -i vilo-test-outage || exit 1; pids+=("$SUB_PID"); }
after=$(wc -l <"$work/out3")
wait_until seq_at_least "$work/sub3" COM1/3 $((after / 2)) && wait_until seq_at_least "$work/sub3" COM2/7 $((after / 2)) ||
  fail "outage: the queue did not go out after it"
kill -INT "$poller"
wait "$poller"
status=$?
[ "$status" -eq 0 ] || { fail "outage: exit $status"; cat "$work/err3"; }
wait_until has_status "$work/sub3" COM1/3 offline && wait_until has_status "$work/sub3" COM2/7 offline ||
  fail "outage: no status offline at the end"
grep -q "недоступен\|потерян" "$work/err3" || fail "outage: not told"
for device in COM1/3 COM2/7; do
  printed=$(grep -c "^$device " "$work/out3")
  # QoS 1 may repeat a message; the first arrival of each seq must be 1, 2, 3, ... in order.
  firsts=$(payloads "$work/sub3" "$device" reading | jq -s -c '[foreach .[].seq as $s ({seen: {}};
      if .seen[$s | tostring] then .emit = null else .seen[$s | tostring] = true | .emit = $s end; .emit)
      | select(. != null)]')
  echo "$firsts" | jq -e --argjson n "$printed" '. == [range(1; $n + 1)]' >/dev/null ||
    fail "outage: $device: $printed cycles printed, the seq that arrived: $(echo "$firsts" | cut -c1-300)"
  [ "$(payloads "$work/sub3" "$device" status | grep -c online)" -ge 2 ] ||
    fail "outage: $device: status not set online again after the broker came back"
done
stop_broker

# ---- A broker that wants a password
mkdir "$work/b4"
mosquitto_passwd -c -b "$work/b4/passwd" vilo secret || fail "mosquitto_passwd"
BROKER_PORT_WANTED=
start_broker "$work/b4" "allow_anonymous false" "password_file $work/b4/passwd" || exit 1
pids+=("$BROKER_PID")
BROKER_AUTH="-u vilo -P secret"
start_subscriber "$work/sub4" || exit 1
pids+=("$SUB_PID")
printf 'vilo\nsecret\n' >"$work/credentials"
chmod 644 "$work/credentials"
"$bin/vilo-cli" poll --port COM1 --address 3 --cycles 2 --mqtt "mqtt://127.0.0.1:$BROKER_PORT" \
  --mqtt-credentials "$work/credentials" >"$work/out4" 2>"$work/err4"
status=$?
[ "$status" -eq 1 ] || fail "credentials others can read: exit $status"
grep -q "chmod 600" "$work/err4" || { fail "credentials others can read: no clear message:"; cat "$work/err4"; }
[ -s "$work/out4" ] && fail "credentials others can read: it measured"
chmod 600 "$work/credentials"
"$bin/vilo-cli" poll --port COM1 --address 3 --cycles 2 --mqtt "mqtt://127.0.0.1:$BROKER_PORT" \
  --mqtt-credentials "$work/credentials" >"$work/out4" 2>"$work/err4"
status=$?
[ "$status" -eq 0 ] || { fail "right password: exit $status"; cat "$work/err4"; }
wait_until seq_at_least "$work/sub4" COM1/3 2 || fail "right password: no readings"
timeout 60 "$bin/vilo-cli" poll --port COM1 --address 3 --mqtt "mqtt://127.0.0.1:$BROKER_PORT" \
  --mqtt-user vilo --mqtt-password wrong >"$work/out4" 2>"$work/err4"
status=$?
[ "$status" -eq 1 ] || fail "wrong password: exit $status"
grep -q "отказал в подключении" "$work/err4" || { fail "wrong password: no clear message:"; cat "$work/err4"; }
stop_broker
BROKER_AUTH=

# ---- mqtts: a broker with a certificate of a test authority
if command -v openssl >/dev/null; then
  mkdir "$work/tls"
  (cd "$work/tls" &&
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 1 -subj "/CN=vilo test CA" &&
    openssl req -newkey rsa:2048 -nodes -keyout broker.key -out broker.csr -subj "/CN=127.0.0.1" &&
    printf 'subjectAltName=IP:127.0.0.1\n' >san &&
    openssl x509 -req -in broker.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out broker.crt -days 1 -extfile san) \
    >/dev/null 2>&1 || fail "tls: the certificates"
  BROKER_PORT_WANTED=
  start_broker "$work/tls" "allow_anonymous true" "cafile $work/tls/ca.crt" "certfile $work/tls/broker.crt" \
    "keyfile $work/tls/broker.key" || exit 1
  pids+=("$BROKER_PID")
  BROKER_AUTH="--cafile $work/tls/ca.crt"
  start_subscriber "$work/sub6" || exit 1
  pids+=("$SUB_PID")
  "$bin/vilo-cli" poll --port COM1 --address 3 --cycles 2 --mqtt "mqtts://127.0.0.1:$BROKER_PORT" \
    --mqtt-cafile "$work/tls/ca.crt" >"$work/out6" 2>"$work/err6"
  status=$?
  [ "$status" -eq 0 ] || { fail "tls: exit $status"; cat "$work/err6"; }
  wait_until seq_at_least "$work/sub6" COM1/3 2 || fail "tls: no readings"
  # Without the authority the broker's certificate is not trusted, and the user is told why.
  "$bin/vilo-cli" poll --port COM1 --address 3 --cycles 2 --mqtt "mqtts://127.0.0.1:$BROKER_PORT" \
    --mqtt-drain 0.2 >"$work/out6" 2>"$work/err6"
  status=$?
  [ "$status" -eq 1 ] || fail "tls without the authority: exit $status"
  grep -q "сертификат брокера не принят" "$work/err6" || { fail "tls without the authority: not told:"; cat "$work/err6"; }
  stop_broker
  BROKER_AUTH=
fi

# ---- No broker and a queue of 5: what does not fit is counted and told, and the status is 1
"$bin/vilo-cli" poll --port COM1 --address 3 --cycles 20 --mqtt "mqtt://127.0.0.1:$BROKER_PORT" \
  --mqtt-queue 5 --mqtt-drain 0.2 >"$work/out5" 2>"$work/err5"
status=$?
[ "$status" -eq 1 ] || fail "small queue: exit $status"
grep -q "недоступен" "$work/err5" || { fail "small queue: the missing broker not told:"; cat "$work/err5"; }
grep -q "циклов 20, отправлено сообщений 0, не отправлено 5, не поместилось в очередь 15" "$work/err5" ||
  { fail "small queue: the loss not counted:"; cat "$work/err5"; }

if [ "$failures" -eq 0 ]; then echo "vilo-cli poll --mqtt: all runs behave"; else echo "$failures failures"; fi
[ "$failures" -eq 0 ]
