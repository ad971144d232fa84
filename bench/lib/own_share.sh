# Sourced by demo_pattern_share.sh, line_service_load.sh and wine_failing_split.sh: the few
# measuring steps they share, until the shared helpers of bench/lib/ take their place.
#
#   quiet_cores N        prints the N cores that were idlest over the last second, comma-joined
#                        (for taskset -c)
#   load_now             the machine's load averages (1, 5, 15 minutes), as /proc/loadavg has them
#   process_ns PID...    the scheduler's nanoseconds over every thread of the processes, summed
#                        (/proc/PID/task/*/schedstat); a process that has ended counts nothing
#   thread_lines PID     one line per thread: id, name (blanks made _), nanoseconds, times run
#   share_of NS0 NS1 T0 T1
#                        percent of one core between two readings (T in seconds, date +%s.%N)

quiet_cores() {
  local n=${1:-1}
  local a b
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  b=$(grep '^cpu[0-9]' /proc/stat)
  # Idle and iowait ticks of each core over the second, the idlest first.
  paste <(echo "$a") <(echo "$b") | awk '{
      k = NF / 2
      busy = 0
      for (i = 2; i <= k; i++) if (i != 5 && i != 6) busy += $(i + k) - $i
      sub(/^cpu/, "", $1); print busy, $1 }' | sort -n | head -n "$n" | awk '{print $2}' |
    sort -n | paste -sd, -
}

load_now() { cut -d' ' -f1-3 /proc/loadavg; }

process_ns() {
  local pid
  for pid in "$@"; do
    cat /proc/"$pid"/task/*/schedstat 2>/dev/null || true
  done | awk '{s += $1} END {printf "%d\n", s}'
}

thread_lines() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' _ <"$t/comm" 2>/dev/null)" \
      "$(awk '{print $1, $3}' "$t/schedstat" 2>/dev/null)"
  done
}

share_of() {
  awk -v a="$1" -v b="$2" -v s="$3" -v e="$4" 'BEGIN {printf "%.4f\n", 100 * (b - a) / 1e9 / (e - s)}'
}
