# Shared by the page's browser test, its benchmark and the demonstration: real stations (the
# program on the simulated board, inspecting and re-arming 0.5 s after each limit-over) on the
# virtual display, reporting to the broker on $port as user "station".
#   . line_lib.sh        after broker_lib.sh and virtual_display.sh, with $work and $port set
# start_station PROGRAM NAME: starts it in $work/NAME (its capture file is $work/NAME/Quorvel.csv)
# and appends its process id to real_pids. After e2e_preamble.sh, the stations end at its end.
real_pids=()
if declare -F at_exit >/dev/null; then at_exit stop_stations; fi
start_station() {
  local program=$1 name=$2
  mkdir -p "$work/$name/xdg"
  chmod 700 "$work/$name/xdg"
  launch_program "$work/$name/program.log" env -C "$work/$name" -u QUORVEL_SIGNAL -u QUORVEL_FAULTS \
    -u QUORVEL_ARCHIVE -u QUORVEL_ARCHIVE_KEEP -u QUORVEL_MQTT_TOPIC -u QUORVEL_MQTT_CA \
    -u QUORVEL_ON_LIMIT_OVER XDG_RUNTIME_DIR="$work/$name/xdg" XDG_STATE_HOME="$work/$name/state" \
    QUORVEL_REARM=0.5 QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_STATION="$name" \
    QUORVEL_MQTT_USER=station QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$program"
  local window=$PROGRAM_WINDOW
  real_pids+=("$PROGRAM_PID")
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  # Focus starts on the initialize button; inspection is the fifth tab stop after it. The pauses
  # let the window take the focus (xdotool's --sync does not wait for the toolkit).
  sleep 0.3
  xdotool key --window "$window" space
  sleep 0.3
  xdotool key --window "$window" Tab Tab Tab Tab Tab space
}
stop_stations() {
  local p
  for p in "${real_pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  real_pids=()
}
