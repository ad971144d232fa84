#!/usr/bin/env bash
# The system's end request (SIGTERM, SIGINT, SIGHUP) while a modal window is open: the settings
# dialog is closed as by キャンセル, a message box over it ("Please enter a number.") as by its
# only button, and the program then ends as by 終了 (the device closed, exit status 0), each
# within 2 s.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"

window_titled() { xdotool search --pid "$app_pid" --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }

for over in settings message-box; do
  for signal in TERM INT HUP; do
    start_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_ARCHIVE \
      XDG_RUNTIME_DIR="$work/xdg" "$program" || fail "no window"
    # From 初期化処理: フリーラン, the device field, リミット・アラーム設定.
    xdotool key --window "$window" Tab Tab Tab space
    settings=
    for _ in $(seq 100); do settings=$(window_titled "リミット・アラーム設定"); [ -n "$settings" ] && break; sleep 0.05; done
    [ -n "$settings" ] || fail "SIG$signal: the settings dialog did not open"
    if [ "$over" = message-box ]; then
      xdotool windowfocus --sync "$settings" 2>/dev/null || true
      sleep 0.2
      # From OK: キャンセル, then the upper limit (its text selected); no number there, then OK.
      xdotool key --window "$settings" Tab Tab
      xdotool type --window "$settings" "x"
      xdotool key --window "$settings" Return
      # The framework's box has the program's name as its caption.
      box=
      for _ in $(seq 100); do box=$(window_titled "$(basename "$program")"); [ -n "$box" ] && break; sleep 0.05; done
      [ -n "$box" ] || fail "SIG$signal: no message box over the settings dialog"
      [ -n "$(window_titled "リミット・アラーム設定")" ] || fail "SIG$signal: the settings dialog went with the box"
    fi
    start=$(date +%s%N)
    kill -s "$signal" "$app_pid"
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.02; done
    took=$((($(date +%s%N) - start) / 1000000))
    if kill -0 "$app_pid" 2>/dev/null; then
      kill -9 "$app_pid"
      fail "SIG$signal with the $over open: still running after 2 s"
    fi
    status=0
    wait "$app_pid" || status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "SIG$signal with the $over open: exit status $status, not 終了's 0"
    echo "SIG$signal with the $over open: ended as by 終了 in $took ms (status 0)"
  done
done
