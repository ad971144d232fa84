#!/usr/bin/env bash
# A wrong password, a broker absent at the start, a full spool and bad settings: one clear log
# line each, the station carries on, and what could be kept is delivered once the broker is there.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/broker_lib.sh" "$1"
prefix='^log: ブローカーへの送信に失敗しました：'

# The broker absent at the start, with a spool of two: three limit-overs, the oldest dropped.
# The subscriber's session is made first and kept by the broker across its stop, so that it
# gets what the station sends however soon after the broker's start the station connects.
new_broker
start_sub
stop_broker
start_probe absent QUORVEL_MQTT_SPOOL_KEEP=2
send state online
for n in 10 20 30; do send limit-over $n; done
wait_for "$work/absent.out" "${prefix}接続できません：mqtt://127.0.0.1:$port：接続を拒否されました\$" 1
wait_for "$work/absent.out" "${prefix}送信待ちが上限に達しました：$(spool_shown st1)：古いものから削除します(上限 2 件)\$" 1
sleep 2.5
[ "$(count_lines "$work/absent.out" '^log: ')" -eq 2 ] || fail "not two log lines"
start_broker
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' 2 30
grep '^id ' "$work/absent.out" | cut -d' ' -f2 | tail -n 2 >"$work/sent"
python3 "$here/check_messages.py" "$work/sub.out" ids >"$work/received"
diff "$work/sent" "$work/received" || fail "not the newest two, in order"
wait_for "$work/sub.out" '"state":"online"' 1
quit_probe

# A wrong password: one line however often the station tries again; nothing is sent.
printf 'not-the-password\n' >"$work/wrong.pw"
start_probe wrong QUORVEL_MQTT_PASSWORD_FILE="$work/wrong.pw"
send state stopped
send limit-over 40
wait_for "$work/wrong.out" "${prefix}ログインできません：mqtt://127.0.0.1:$port：ユーザー名かパスワードが違うか、接続を許可されていません(Connection Refused: not authorised\.)\$" 1
sleep 2.5
[ "$(count_lines "$work/wrong.out" '^log: ')" -eq 1 ] || fail "wrong password: not one log line"
quit_probe
[ "$(count_lines "$work/sub.out" '"state":"stopped"')" -eq 0 ] || fail "sent with a wrong password"
grep -q 'not-the-password' "$work/wrong.out" "$work/broker.log" && fail "the password is in a log"

# A spool that cannot be written (a file where its folder would be): one line, and the
# limit-overs still reach the broker, in order, from memory.
: >"$work/not-a-folder"
start_probe nospool XDG_STATE_HOME="$work/not-a-folder"
send state online
for n in 11 12 13; do send limit-over $n; done
if [ -n "${QUORVEL_WINE_PREFIX:-}" ]; then
  # The Windows program's folder in its LOCALAPPDATA, made a file (broker_probe_wine.sh); the
  # number is the system's own error code.
  wait_for "$work/nospool.out" "${prefix}送信待ちを保存できません：$(spool_shown st1)：エラー番号[0-9][0-9]*\$" 1
else
  wait_for "$work/nospool.out" "${prefix}送信待ちを保存できません：$work/not-a-folder/quorvel/mqtt/st1：エラー番号20\$" 1
fi
wait_for "$work/sub.out" '"count":3,' 2
python3 "$here/check_messages.py" "$work/sub.out" ids | tail -n 3 >"$work/received"
grep '^id ' "$work/nospool.out" | cut -d' ' -f2 >"$work/sent"
diff "$work/sent" "$work/received" || fail "without a spool: not every limit-over, in order"
quit_probe
[ "$(count_lines "$work/nospool.out" '^log: ')" -eq 1 ] || fail "without a spool: not one log line"

# Settings that cannot work: one line, no listener, the rest of the program unaffected.
start_probe badstation QUORVEL_STATION='line+3'
[ "$(grep -c '^listeners: none' "$work/badstation.out")" -eq 1 ] || fail "a listener with a bad station"
wait_for "$work/badstation.out" '^log: ブローカーの設定が正しくありません：QUORVEL_STATION："line+3"：ワイルドカード(+ #)は使えません。ブローカーには送りません$' 1
quit_probe
start_probe nopassword QUORVEL_MQTT_PASSWORD_FILE="$work/missing.pw"
wait_for "$work/nopassword.out" "^log: ブローカーの設定が正しくありません：QUORVEL_MQTT_PASSWORD_FILE：\"$work/missing.pw\"：パスワードのファイルを読めません。ブローカーには送りません\$" 1
quit_probe
echo "broker: absent at the start, a full spool, a wrong password and bad settings each said once"
