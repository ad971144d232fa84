#!/usr/bin/env bash
# TLS: a broker with a certificate from a test authority. With that authority a limit-over
# arrives; with another authority, or with the system's, the certificate is refused with one log
# line and nothing is sent; the refused message waits in the spool.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/broker_lib.sh" "$1"

test_authorities ca other

new_broker tls
start_sub --cafile "$work/ca.pem"
url="mqtts://127.0.0.1:$port"

# The test authority: delivered.
start_probe good QUORVEL_MQTT="$url" QUORVEL_MQTT_CA="$work/ca.pem"
send state online
send limit-over 20
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' 1
quit_probe
[ "$(count_lines "$work/good.out" '^log: ')" -eq 0 ] || fail "log lines over good TLS"

# Another authority, the system's, and the right authority for a certificate of another name:
# refused, one line each, nothing sent.
line='^log: ブローカーへの送信に失敗しました：証明書を検証できません：'"$url"'：ブローカーの証明書が信頼できません$'
for case in other system name; do
  case $case in
    other) start_probe $case QUORVEL_MQTT="$url" QUORVEL_MQTT_CA="$work/other.pem" ;;
    system) start_probe $case QUORVEL_MQTT="$url" ;;
    name)
      # The broker now shows a certificate from the test authority for broker.invalid, not for
      # the address the station connects to.
      stop_broker
      openssl req -newkey rsa:2048 -nodes -subj "/CN=broker.invalid" -keyout "$work/server.key" \
        -out "$work/server.csr" 2>/dev/null
      printf 'subjectAltName=DNS:broker.invalid\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
      openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
        -CAcreateserial -days 2 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
      start_broker
      start_probe $case QUORVEL_MQTT="$url" QUORVEL_MQTT_CA="$work/ca.pem" ;;
  esac
  send state online
  send limit-over 30
  wait_for "$work/$case.out" "$line" 1
  sleep 2.5  # retries, without more lines
  [ "$(count_lines "$work/$case.out" '^log: ')" -eq 1 ] || fail "$case: not one log line"
  quit_probe
done
[ "$(count_lines "$work/sub.out" '^quorvel/st1/limit-over ')" -eq 1 ] || fail "sent over a refused certificate"
[ "$(spooled)" -eq 3 ] || fail "the refused messages are not in the spool: $(spooled)"
echo "broker: TLS with the test authority delivered; another authority, the system's and another name refused"
