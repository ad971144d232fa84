# Shared by the broker tests: a mosquitto of the test's own on 127.0.0.1 and a free port, with a
# password file (users "station" and "watcher"), mosquitto_sub as the independent subscriber, and
# the probe (the program's broker listener driven by lines) fed through a FIFO.
#   . broker_lib.sh PROBE      sets $work (a fresh folder, removed at exit) and the functions below;
#                              after e2e_preamble.sh it keeps the preamble's $work and end
set -euo pipefail
probe=$1
work=${work:-$(mktemp -d)}
broker_pid=
sub_pid=
probe_pid=
cleanup_broker_lib() {
  set +e
  [ -n "$probe_pid" ] && kill -9 "$probe_pid" 2>/dev/null
  [ -n "$sub_pid" ] && kill "$sub_pid" 2>/dev/null
  [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
if declare -F at_exit >/dev/null; then at_exit cleanup_broker_lib; else trap cleanup_broker_lib EXIT; fi
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/probe*.out "$work"/sub.out "$work"/broker.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# test_authorities NAME...: a certificate authority of the test's own per NAME ($work/NAME.pem,
# NAME.key), and the broker's certificate for 127.0.0.1 signed by the first ($work/server.pem,
# server.key), as broker_config tls expects them.
test_authorities() {
  local name
  for name in "$@"; do
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvel test $name" \
      -keyout "$work/$name.key" -out "$work/$name.pem" 2>/dev/null
  done
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$work/server.key" \
    -out "$work/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$work/$1.pem" -CAkey "$work/$1.key" \
    -CAcreateserial -days 2 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
}

# broker_config [tls]: writes $work/broker.conf for $port.
broker_config() {
  mkdir -p "$work/broker-data"
  : >"$work/passwd"
  mosquitto_passwd -b "$work/passwd" station station-secret
  mosquitto_passwd -b "$work/passwd" watcher watcher-secret
  {
    echo "listener $port 127.0.0.1"
    echo "allow_anonymous false"
    echo "password_file $work/passwd"
    echo "persistence true"
    echo "persistence_location $work/broker-data/"
    echo "log_dest file $work/broker.log"
    echo "log_type all"
    # Run as whoever runs the test (as root mosquitto would switch to a user of its own).
    echo "user $(id -un)"
    if [ "${1:-}" = tls ]; then
      echo "cafile $work/ca.pem"
      echo "certfile $work/server.pem"
      echo "keyfile $work/server.key"
    fi
  } >"$work/broker.conf"
}

# start_broker: starts mosquitto with $work/broker.conf and waits until it listens.
start_broker() {
  mosquitto -c "$work/broker.conf" >>"$work/broker.stdout" 2>&1 &
  broker_pid=$!
  for _ in $(seq 100); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
      return 0
    fi
    kill -0 "$broker_pid" 2>/dev/null || break
    sleep 0.05
  done
  fail "mosquitto did not start on port $port: $(cat "$work/broker.stdout")"
}

stop_broker() {
  kill "$broker_pid"
  wait "$broker_pid" 2>/dev/null || true
  broker_pid=
}

# new_broker [tls]: a free port, a config and a running broker.
new_broker() {
  for _ in 1 2 3; do
    port=$(free_port)
    broker_config "$@"
    mosquitto -c "$work/broker.conf" >>"$work/broker.stdout" 2>&1 &
    broker_pid=$!
    for _ in $(seq 100); do
      if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
        return 0
      fi
      kill -0 "$broker_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$broker_pid" 2>/dev/null || true
    wait "$broker_pid" 2>/dev/null || true
    broker_pid=
  done
  fail "no broker could be started: $(cat "$work/broker.stdout")"
}

# start_sub [ARGS...]: a persistent QoS 1 subscriber to the stations' states and limit-overs (not
# their pictures: raw PNG bytes) printing "TOPIC PAYLOAD" lines to $work/sub.out; it reconnects
# by itself when the broker comes back.
start_sub() {
  mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret -i "watcher-$$" -c -q 1 \
    -t 'quorvel/+/state' -t 'quorvel/+/limit-over' -t 'quorvel/_test/+' -v "$@" \
    >>"$work/sub.out" 2>>"$work/sub.err" &
  sub_pid=$!
  # Subscribed once a retained message comes, or a moment has passed; publish a marker to know.
  for _ in $(seq 100); do
    mosquitto_pub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret -q 1 "$@" \
      -t quorvel/_test/ready -m "$$" 2>/dev/null || true
    grep -q "^quorvel/_test/ready" "$work/sub.out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "mosquitto_sub did not subscribe"
}

# start_probe NAME [VAR=VALUE...]: the probe with the broker settings for station "st1" and
# more environment; its input is fd 3, its output $work/NAME.out.
start_probe() {
  local name=$1
  shift
  rm -f "$work/probe.in"
  mkfifo "$work/probe.in"
  env -u QUORVEL_MQTT_TOPIC -u QUORVEL_MQTT_CA -u QUORVEL_MQTT_SPOOL_KEEP \
    XDG_STATE_HOME="$work/state" QUORVEL_STATION=st1 QUORVEL_MQTT="mqtt://127.0.0.1:$port" \
    QUORVEL_MQTT_USER=station QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$@" \
    "$probe" <"$work/probe.in" >"$work/$name.out" 2>&1 &
  probe_pid=$!
  exec 3>"$work/probe.in"
  wait_for "$work/$name.out" '^listeners: ' 1
}
printf 'station-secret\n' >"$work/station.pw"

send() { echo "$*" >&3; }

# quit_probe: ends the probe as the program ends (the listener destroyed).
quit_probe() {
  send quit
  exec 3>&-
  wait "$probe_pid" || fail "the probe ended with an error"
  probe_pid=
}

kill_probe() {
  exec 3>&-
  kill -9 "$probe_pid"
  wait "$probe_pid" 2>/dev/null || true
  probe_pid=
}

# wait_for FILE PATTERN COUNT [SECONDS]: until FILE has COUNT lines matching PATTERN.
wait_for() {
  local file=$1 pattern=$2 count=$3 seconds=${4:-20}
  for _ in $(seq $((seconds * 20))); do
    [ "$(grep -c -- "$pattern" "$file" 2>/dev/null || true)" -ge "$count" ] && return 0
    sleep 0.05
  done
  fail "$file: fewer than $count lines match '$pattern' after $seconds s"
}

count_lines() { grep -c -- "$2" "$1" 2>/dev/null || true; }

# spool_shown STATION: the station's spool folder as the probe names it in its lines, as a grep
# pattern: $work/state/quorvel/mqtt/STATION; under Wine (QUORVEL_WINE_PREFIX set) the Windows
# program's own folder in its LOCALAPPDATA, which broker_probe_wine.sh links to that one.
# (spool_named STATION: the same, as it is written.)
spool_named() {
  if [ -n "${QUORVEL_WINE_PREFIX:-}" ]; then
    printf '%s' "C:\\users\\$(id -un)\\AppData\\Local\\Quorvel\\mqtt\\$1"
  else
    printf '%s' "$work/state/quorvel/mqtt/$1"
  fi
}
spool_shown() { spool_named "$1" | sed 's/[][\\.*^$]/\\&/g'; }

# The end of a line the probe writes to its standard error, as a grep pattern: the Windows
# program's standard error is text, its lines end with CR LF.
stderr_eol='$'
[ -n "${QUORVEL_WINE_PREFIX:-}" ] && stderr_eol=$'\r$'

# spooled: how many messages wait in the probe's spool.
spooled() { find "$work/state/quorvel/mqtt/st1" -name '*.msg' 2>/dev/null | wc -l; }
