#!/usr/bin/env bash
# The log's memory over a long failing run of the real program on a virtual display (Xvfb): every
# read of the board fails (QUORVEL_FAULTS=AioGetAiSamplingDataEx=20001), so every 100 ms tick of
# free run appends a three-line error block to the operation log, which grows without end. The
# resident memory is sampled every QUORVEL_LOG_SAMPLE_SECONDS (10); the figure is the growth
# from the first minute to the end, per byte the log grew by in that time.
#
#   tests/reliability/log_memory.sh PROGRAM [SECONDS] [WORKDIR]   (600 s; WORKDIR a fresh folder)
#
# The log's size is read from the program with gdb when it is installed (the dialog's m_strLog,
# from the frame of its modal loop). Without gdb it is reckoned from the ticks due in the time,
# one error block each: the display timer runs a little late (about 4 % here), so that is an upper
# bound of the bytes and the figure a lower bound. Leaves log-memory.log (seconds, RSS KiB) and
# log-memory-figures.txt in WORKDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:?usage: log_memory.sh PROGRAM [SECONDS] [WORKDIR]}")
duration=${2:-600}
work=${3:-$(mktemp -d)}
step=${QUORVEL_LOG_SAMPLE_SECONDS:-10}
mkdir -p "$work"
cd "$work"

# shellcheck source=../../scripts/lib/virtual_display.sh
. "$here/../../scripts/lib/virtual_display.sh"
start_display_session

unset QUORVEL_SIGNAL
export QUORVEL_FAULTS="AioGetAiSamplingDataEx=20001"
start_program "$work/program.log" "$program"   # sets app_pid and window; key, rss_kb
# The log's length in bytes, or nothing.
log_length() {
  command -v gdb >/dev/null || return 0
  { timeout 60 gdb -p "$app_pid" -batch -ex "frame function CDialog::DoModal" \
      -ex "p ((CQuorvelDlg*)this)->m_strLog._M_string_length" 2>/dev/null || true; } |
    awk '/^\$1 = / { print $3 }'
}

# The error block of one failed read, as the log holds it (CP932, CR LF).
block_bytes=$(printf '%s\r\n' '関数"AioGetAiSamplingDataEx"でエラーが発生しました。' "エラーコード:20001" \
  "エラー内容：エラーコード20001は不明なコードです。" | iconv -f UTF-8 -t CP932 | wc -c)

key space               # initialize (the focus starts there)
sleep 0.3
key Tab space           # free run: from now on every tick fails and logs
now() { date +%s.%N; }
start=$(now)
: > log-memory.log
first_rss= first_t=
while :; do
  sleep "$step"
  t=$(awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.1f", a - b }')
  rss=$(rss_kb)
  echo "$t $rss" >> log-memory.log
  if [ -z "$first_rss" ] && awk -v t="$t" 'BEGIN { exit !(t >= 60) }'; then
    first_rss=$rss first_t=$t first_len=$(log_length)
  fi
  awk -v t="$t" -v d="$duration" 'BEGIN { exit !(t >= d) }' && break
done
kill -0 "$app_pid" || { echo "The program ended during the run." >&2; exit 1; }
[ -n "$first_rss" ] || { echo "Run at least 70 s." >&2; exit 1; }
last_len=$(log_length)
awk -v t0="$first_t" -v r0="$first_rss" -v t1="$t" -v r1="$rss" -v b="$block_bytes" -v d="$duration" \
    -v l0="${first_len:-}" -v l1="${last_len:-}" 'BEGIN {
  if (l0 != "" && l1 != "") { bytes = l1 - l0; how = "read with gdb: " l0 " -> " l1 }
  else { bytes = (t1 - t0) * 10 * b; how = "at most, from the ticks due" }
  printf "log memory: %d s of failing reads, error block %d bytes\n", d, b
  printf "RSS %d KiB at %d s, %d KiB at %d s (+%d KiB)\n", r0, t0, r1, t1, r1 - r0
  printf "log grew by %d bytes (%s): %.2f bytes of RSS per byte of log\n", bytes, how, (r1 - r0) * 1024 / bytes
}' | tee log-memory-figures.txt
