#!/usr/bin/env bash
# Runs an updater test program against two local clouds of its own, each with
# its own test certificate authority and update signing key: the update host
# the program is to trust (its start-up line in QUORIX_LOCALCLOUD_INFO) and
# one it is not (QUORIX_OTHER_CLOUD_INFO).
#
# With --wine, the program is a Windows one run under wine. The trusted
# cloud's authority is then added to the wine prefix's trusted root store for
# the run, by ROOT_STORE_TOOL in a process of its own before the test starts
# (a process reads the roots once), and taken out again afterwards: the
# program's WinHTTP checks the update host against the store, as on Windows.
#
# Usage: with-update-hosts.sh [--wine WINE ROOT_STORE_TOOL] PROGRAM [ARGS...]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

wine=() store_tool=""
if [ "${1:-}" = "--wine" ]; then
  wine=("$2")
  store_tool="$3"
  shift 3
fi
[ $# -ge 1 ] || { echo "usage: with-update-hosts.sh [--wine WINE ROOT_STORE_TOOL] PROGRAM [ARGS...]" >&2; exit 2; }

dir="$(mktemp -d /tmp/quorix-update-hosts.XXXXXX)"
pids=()
trusted_ca=""
cleanup() {
  if [ -n "$trusted_ca" ]; then "${wine[@]}" "$store_tool" remove "$trusted_ca" >/dev/null 2>&1 || true; fi
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# Starts a local cloud on free ports and waits for its start-up line, the
# first of $dir/NAME.out. It runs in this shell, never in a subshell such as
# $(...): its pid must reach `pids` for the cleanup to end it.
start_cloud() {
  local name="$1"
  "$root/scripts/localcloud" --port-http 0 --port-https 0 --state-dir "$dir/$name" \
    >"$dir/$name.out" 2>"$dir/$name.err" &
  pids+=($!)
  for _ in $(seq 600); do
    [ -s "$dir/$name.out" ] && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "the local cloud '$name' did not start:" >&2
  cat "$dir/$name.err" >&2
  return 1
}

start_cloud trusted || exit 1
start_cloud other || exit 1
QUORIX_LOCALCLOUD_INFO="$(head -n 1 "$dir/trusted.out")"
QUORIX_OTHER_CLOUD_INFO="$(head -n 1 "$dir/other.out")"
export QUORIX_LOCALCLOUD_INFO QUORIX_OTHER_CLOUD_INFO

if [ ${#wine[@]} -gt 0 ]; then
  ca="$(node -p 'JSON.parse(process.argv[1]).updatesCaFile' "$QUORIX_LOCALCLOUD_INFO")"
  # Wine's drive Z: is the root of the Linux file system.
  "${wine[@]}" "$store_tool" add "Z:$ca" || { echo "could not add the test authority to wine's root store" >&2; exit 1; }
  trusted_ca="Z:$ca"
fi

"${wine[@]}" "$@"
exit $?
