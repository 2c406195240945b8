# Starts what tests need — an X display, a session bus, a sound server — and
# stops each by its pid when the calling script exits.
TEST_ENV_PIDS=()
TEST_ENV_DIR="$(mktemp -d /tmp/quorix-test-env.XXXXXX)"

# Never fails: it runs from exit traps, where a failure would change the exit code.
stop_test_env() {
  local pid
  # The wine server of the run's own prefix, and the prefix's processes with it.
  if [ -n "${WINEPREFIX:-}" ] && [[ "$WINEPREFIX" == "$TEST_ENV_DIR"/* ]] && [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  for pid in "${TEST_ENV_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${TEST_ENV_PIDS[@]}"; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
  done
  TEST_ENV_PIDS=()
  rm -rf "$TEST_ENV_DIR" || true
  return 0
}

# Xvfb picks a free display number itself and reports it once it accepts
# connections, so runs started side by side never share a display. It never
# resets (a reset when the last client leaves refuses the next one meanwhile).
start_xvfb() {
  local file="$TEST_ENV_DIR/xvfb.display"
  Xvfb -displayfd 3 -noreset -screen 0 1920x1080x24 -nolisten tcp -ac +extension MIT-SHM \
    3>"$file" >"$TEST_ENV_DIR/xvfb.log" 2>&1 &
  local pid=$!
  TEST_ENV_PIDS+=("$pid")
  for _ in $(seq 600); do
    if grep -q '^[0-9][0-9]*$' "$file" 2>/dev/null; then
      export DISPLAY=":$(head -n 1 "$file")"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start: $(tail -n 3 "$TEST_ENV_DIR/xvfb.log")" >&2
  return 1
}

start_dbus() {
  local out
  out="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)" || return 1
  export DBUS_SESSION_BUS_ADDRESS="$(echo "$out" | sed -n 1p)"
  TEST_ENV_PIDS+=("$(echo "$out" | sed -n 2p)")
}

start_pulse() {
  export XDG_RUNTIME_DIR="$TEST_ENV_DIR/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=spk rate=48000 channels=2 format=float32le" \
    >"$TEST_ENV_DIR/pulse.log" 2>&1 &
  TEST_ENV_PIDS+=($!)
  for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break; sleep 0.1; done
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
}

start_window_manager() {
  openbox >"$TEST_ENV_DIR/openbox.log" 2>&1 &
  TEST_ENV_PIDS+=($!)
}

# A wine prefix whose windows the X window manager leaves alone. On Windows a
# window takes a new size or place at once; under wine a window manager
# answers each request on its own time, and its late answer to an earlier
# request undoes a later one (a test that sizes a window twice then reads the
# first size back). Unmanaged, the windows follow their requests in order.
prepare_wine_prefix() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >"$TEST_ENV_DIR/wine-setup.log" 2>&1
  wineserver -w
}

# The local cloud on free ports, with its keys in a private folder, so two
# test runs on one machine never collide. QUORIX_LOCALCLOUD_INFO holds its
# start-up line (the address of each surface); everything built for the run
# takes its addresses from there.
start_localcloud() {
  local out="$TEST_ENV_DIR/localcloud.out"
  "$ROOT/scripts/localcloud" --port-http 0 --port-https 0 \
    --state-dir "$TEST_ENV_DIR/localcloud" >"$out" 2>"$TEST_ENV_DIR/localcloud.err" &
  TEST_ENV_PIDS+=($!)
  for _ in $(seq 300); do [ -s "$out" ] && break; sleep 0.1; done
  QUORIX_LOCALCLOUD_INFO="$(head -n 1 "$out")"
  [ -n "$QUORIX_LOCALCLOUD_INFO" ] || { cat "$TEST_ENV_DIR/localcloud.err" >&2; return 1; }
  export QUORIX_LOCALCLOUD_INFO
}
