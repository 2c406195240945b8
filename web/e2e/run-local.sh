#!/usr/bin/env bash
# Runs the end-to-end tests on this machine: starts the local cloud, builds
# the page with its settings into a temporary folder, serves it on
# 127.0.0.1 and runs `npm run test:e2e` against both. The audio engine's
# test page (e2e/audio-harness, never part of the shipped page) is built and
# served beside it. Everything it starts is stopped on exit.
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
repo="$(cd "$web/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorix-web-e2e-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The first line a server prints is its address (the local cloud's is JSON).
first_line() {
  local file="$1" i
  for i in $(seq 1 300); do
    if [ -s "$file" ] && head -1 "$file" | grep -q .; then head -1 "$file"; return 0; fi
    sleep 0.1
  done
  echo "no address from a server after 30 s; its output:" >&2
  cat "$file" "$file.err" >&2 || true
  return 1
}

"$repo/scripts/localcloud" --port-http 0 --port-https 0 --state-dir "$work/cloud" >"$work/cloud.out" 2>"$work/cloud.out.err" &
pids+=($!)
info="$(first_line "$work/cloud.out")"
# The page is built exactly as ./scripts/run builds it against the local cloud.
eval "$(node "$repo/scripts/lib/localcloud-env.mjs" "$info")"
unset VITE_FONTS_URL
admin_url="$(node -e 'process.stdout.write(JSON.parse(process.argv[1]).admin)' "$info")"

(cd "$web" && npx vite build --outDir "$work/dist" --emptyOutDir --logLevel warn)

(cd "$web" && npx vite build --config e2e/audio-harness/vite.config.ts --outDir "$work/audio-harness" --emptyOutDir --logLevel warn)

node "$web/e2e/serve-dist.mjs" "$work/dist" 0 >"$work/web.out" 2>"$work/web.out.err" &
pids+=($!)
node "$web/e2e/serve-dist.mjs" "$work/audio-harness" 0 >"$work/harness.out" 2>"$work/harness.out.err" &
pids+=($!)

export QUORIX_E2E_WEB_URL="$(first_line "$work/web.out")"
<<<<<<< HEAD
export QUORIX_E2E_ADMIN_URL="$admin_url"
=======
export QUORIX_E2E_ADMIN_URL="$(field admin)"
export QUORIX_E2E_AUDIO_HARNESS_URL="$(first_line "$work/harness.out")"
>>>>>>> wip/audio
cd "$web" && npm run --silent test:e2e
