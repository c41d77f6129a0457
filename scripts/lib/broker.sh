# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that publish to a real Mosquitto broker on loopback.
#
# start_broker DIR [CONFIG LINES...]: starts mosquitto on a free loopback port with a config
# file in DIR (the lines given added to it), waits until it accepts clients and sets
# BROKER_PORT and BROKER_PID. Called again with the same DIR it starts on the same port (a
# restart). stop_broker ends it and waits.
start_broker() {
  local dir=$1 tries port out
  shift
  for tries in $(seq 30); do
    port=${BROKER_PORT_WANTED:-$((20000 + RANDOM % 40000))}
    {
      echo "listener $port 127.0.0.1"
      echo "user $(id -un)"
      for line in "$@"; do echo "$line"; done
    } >"$dir/mosquitto.conf"
    mosquitto -c "$dir/mosquitto.conf" >>"$dir/mosquitto.log" 2>&1 &
    BROKER_PID=$!
    for _ in $(seq 100); do
      kill -0 "$BROKER_PID" 2>/dev/null || break
      # A refused login still shows that the broker listens.
      if out=$(mosquitto_pub -h 127.0.0.1 -p "$port" -t vilo-test/ready -n -q 0 2>&1) ||
        ! echo "$out" | grep -q "Connection refused\|Unable to connect"; then
        BROKER_PORT=$port
        BROKER_PORT_WANTED=$port
        return 0
      fi
      sleep 0.05
    done
    kill "$BROKER_PID" 2>/dev/null
    wait "$BROKER_PID" 2>/dev/null
    [ -n "${BROKER_PORT_WANTED:-}" ] && [ "$tries" -ge 5 ] && break
  done
  echo "mosquitto did not start:" >&2
  tail -n 5 "$dir/mosquitto.log" >&2
  return 1
}

stop_broker() {
  kill "$BROKER_PID" 2>/dev/null
  wait "$BROKER_PID" 2>/dev/null
  BROKER_PID=
}

# start_subscriber FILE [mosquitto_sub options...]: subscribes to vilo/# and writes every
# message to FILE as "RETAINED TOPIC PAYLOAD"; returns once the subscription is known to work
# (a probe message came back). Sets SUB_PID. BROKER_AUTH (such as "-u NAME -P PASSWORD") goes
# to the subscriber and the probe.
start_subscriber() {
  local file=$1
  shift
  # shellcheck disable=SC2086
  mosquitto_sub -h 127.0.0.1 -p "$BROKER_PORT" ${BROKER_AUTH:-} -q 1 -F '%r %t %p' -t 'vilo/#' -t 'vilo-test/probe' \
    "$@" >>"$file" 2>&1 &
  SUB_PID=$!
  for _ in $(seq 200); do
    # shellcheck disable=SC2086
    mosquitto_pub -h 127.0.0.1 -p "$BROKER_PORT" ${BROKER_AUTH:-} -t vilo-test/probe -m x 2>/dev/null
    grep -q ' vilo-test/probe ' "$file" && return 0
    sleep 0.05
  done
  echo "the subscriber did not start" >&2
  return 1
}
