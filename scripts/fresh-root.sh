#!/usr/bin/env bash
# The pristine-machine check: a new Debian 12 (bookworm) minbase root, made from this machine's
# own apt sources, the commit under test cloned into it, and there, as root and as a new user
# meets them: run.sh from an empty folder, test.sh, then the sanitizer build, fuzzing and the
# Windows cross-build with its Wine tests (scripts/lib/fresh-root-steps.sh). Each step's
# duration is printed.
#
#   sudo scripts/fresh-root.sh [COMMIT]      (default HEAD; uncommitted changes are not seen)
#
# Needs root, about 5 GB of disk in $QUORVEL_FRESH_ROOT_DIR (default /var/tmp) and the Debian
# mirror the apt sources name. It runs in private mount and pid namespaces: no mount and no
# process outlives it, and the root, a folder of its own for each run, is removed on every exit.
#   QUORVEL_FRESH_ROOT_DIR    where the root's folder is made
#   QUORVEL_FRESH_ROOT_STEPS  the steps (default all; see scripts/lib/fresh-root-steps.sh)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/step_timer.sh
. "$repo/scripts/lib/step_timer.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-root.sh: needs root (it makes a root file system and mounts in it)" >&2
  exit 2
fi
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")

# This machine's apt sources become the new root's own.
sources=()
for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && sources+=("$f"); done
[ -s /etc/apt/sources.list ] && sources+=(/etc/apt/sources.list)
if [ ${#sources[@]} -eq 0 ]; then
  echo "fresh-root.sh: no apt sources (/etc/apt/sources.list.d/*.sources, /etc/apt/sources.list)" >&2
  exit 2
fi
if ! command -v mmdebstrap >/dev/null; then
  step_begin "installing mmdebstrap"
  apt-get -o Acquire::Retries=5 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o Acquire::Retries=5 install -y -qq \
    --no-install-recommends mmdebstrap
  step_end
fi

root=$(mktemp -d "${QUORVEL_FRESH_ROOT_DIR:-/var/tmp}/quorvel-fresh-root.XXXXXXXX")
chmod 755 "$root"
inside_pid=

# Every mount is made in the private namespace and goes with it; the root is removed only once
# that is checked, and rm stays on its file system in any case.
mounted_under() { awk -v r="$1" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo; }
# Ends the namespaces' processes, when they are still running: unshare waits ignoring SIGTERM,
# but when it is killed, --kill-child kills the first process of the pid namespace, and with it
# every other. That one ends only once all the others have; until then the root is left alone.
stop_inside() {
  local first p _
  first=$(cat "/proc/$inside_pid/task/$inside_pid/children" 2>/dev/null || true)
  kill -KILL "$inside_pid" 2>/dev/null || true
  wait "$inside_pid" 2>/dev/null || true
  for p in $first; do
    for _ in $(seq 600); do
      [ -e "/proc/$p" ] && [ "$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | cut -d' ' -f1)" != Z ] || continue 2
      sleep 0.1
    done
    echo "fresh-root.sh: the root's processes did not end, so $root is left in place" >&2
    return 1
  done
}
remove_root() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$inside_pid" ]; then
    stop_inside || exit 1
  fi
  local left
  left=$(mounted_under "$root")
  if [ -n "$left" ]; then
    printf 'fresh-root.sh: still mounted, so %s is left in place:\n%s\n' "$root" "$left" >&2
    exit 1
  fi
  rm -rf --one-file-system "$root"
  exit "$status"
}
trap remove_root EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# In the private namespaces: make the root, mount what a running system has, clone the commit
# into it and run the steps with nothing of this environment but LANG, HOME, PATH and CI.
inside() {
  local root=$1 commit=$2
  shift 2
  step_begin "new root: mmdebstrap bookworm minbase"
  mmdebstrap --quiet --mode=root --variant=minbase --include=debian-archive-keyring \
    --aptopt='Acquire::Retries "5"' --aptopt='Acquire::http::Timeout "60"' \
    bookworm "$root" "$@"
  echo "new root: $(du -sh --one-file-system "$root" | cut -f1), $(chroot "$root" dpkg-query -W | wc -l) packages"
  step_end

  mount --bind "$root" "$root"  # its / a mount point, as on a machine
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev"
  mount -t tmpfs -o nosuid,nodev,mode=1777 shm "$root/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
  mount --bind "$root/dev/pts/ptmx" "$root/dev/ptmx"

  local clone=$root/root/quorvel
  git init --quiet "$clone"
  git -C "$clone" fetch --quiet "$repo" "$commit"
  git -C "$clone" -c advice.detachedHead=false checkout --quiet FETCH_HEAD
  echo "commit under test: $(git -C "$clone" log -1 --format='%h %s')"

  local env=(LANG=C.UTF-8 HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
             CI="${CI:-true}")
  [ -z "${QUORVEL_FRESH_ROOT_STEPS:-}" ] || env+=(QUORVEL_FRESH_ROOT_STEPS="$QUORVEL_FRESH_ROOT_STEPS")
  chroot "$root" /usr/bin/env -i "${env[@]}" bash /root/quorvel/scripts/lib/fresh-root-steps.sh
}
export -f inside step_begin step_end step_format
export repo

started=$SECONDS
status=0
(exec unshare --mount --propagation private --pid --fork --kill-child \
  bash -c 'set -euo pipefail; STEP_TIMES=(); inside "$@"' inside "$root" "$commit" "${sources[@]}") &
inside_pid=$!
wait "$inside_pid" || status=$?
inside_pid=
echo "fresh root: $([ "$status" -eq 0 ] && echo passed || echo "FAILED (exit $status)")" \
     "in $(step_format $((SECONDS - started)))"
exit "$status"
