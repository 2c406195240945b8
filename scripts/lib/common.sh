# Shared by the scripts: the repository root, dependency installation, builds.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export ROOT
JOBS="$(nproc 2>/dev/null || echo 2)"

say() { printf '==> %s\n' "$*" >&2; }

# Runs apt-get, waiting (bounded) while another package manager holds the
# package lists or the dpkg lock instead of failing at once.
APT_LOCK_WAIT_S="${APT_LOCK_WAIT_S:-600}"
apt_get_waiting() {
  local deadline=$((SECONDS + APT_LOCK_WAIT_S)) told="" out rc
  while :; do
    local left=$((deadline - SECONDS))
    [ "$left" -lt 1 ] && left=1
    out="$(mktemp)"
    rc=0
    $APT_SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$out" || rc=$?
    if [ "$rc" -ne 0 ] && grep -q 'Could not get lock' "$out" && [ "$SECONDS" -lt "$deadline" ]; then
      [ -n "$told" ] || say "another package manager holds the lock ($(grep -o 'held by process [0-9]* ([^)]*)' "$out" | head -n 1)); waiting for it, at most ${APT_LOCK_WAIT_S} s (setting APT_LOCK_WAIT_S)"
      told=1
      rm -f "$out"
      sleep 5
      continue
    fi
    cat "$out" >&2
    rm -f "$out"
    return "$rc"
  done
}

# Installs the Debian packages the project needs, when any is missing.
ensure_apt_packages() {
  local missing=()
  while IFS= read -r pkg; do
    [ -z "$pkg" ] && continue
    case "$pkg" in \#*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done < "$ROOT/scripts/deps/apt-packages.txt"
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing Debian packages: ${missing[*]}"
    APT_SUDO=""
    [ "$(id -u)" -ne 0 ] && APT_SUDO="sudo"
    apt_get_waiting update -q
    apt_get_waiting install -y -q --no-install-recommends "${missing[@]}"
  fi
  command -v node >/dev/null || { echo "Node.js 20 is required" >&2; exit 1; }
}

# npm ci in a folder when its installed tree is missing or older than its lock file.
ensure_npm() {
  local dir="$1"
  [ -f "$dir/package-lock.json" ] || return 0
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    say "npm ci in ${dir#$ROOT/}"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

# Front-end build settings for the local cloud's fixed ports.
LOCALCLOUD_HTTP_PORT="${LOCALCLOUD_HTTP_PORT:-8790}"
LOCALCLOUD_HTTPS_PORT="${LOCALCLOUD_HTTPS_PORT:-8791}"

build_web() {
  ensure_npm "$ROOT/web"
  say "building the front end"
  (cd "$ROOT/web" && npm run build --silent)
}

# The compiler cache, when installed: a repeated run, or a second clone of the
# same tree, compiles only what changed. Paths below the tree are hashed as
# relative ones, so clones in other folders share the cache.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
compiler_cache() {
  command -v ccache >/dev/null || return 0
  printf '%s\n' -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
}

# Debug information for backtraces and sanitizer reports: functions and
# lines only (-g1), which compiles in about two thirds of the time of -g.
LINE_DEBUG_INFO="-g1"

# Native build in build/ (Linux): everything, or only the targets in
# NINJA_TARGETS (the cmake arguments are the function's own).
build_native() {
  local dir="$ROOT/build"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIX_BUILD_APP=ON $(compiler_cache) \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$LINE_DEBUG_INFO -O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$LINE_DEBUG_INFO -O2 -DNDEBUG" \
    "$@" >/dev/null
  # shellcheck disable=SC2086
  ninja -C "$dir" -j "$JOBS" ${NINJA_TARGETS:-}
}

build_windows() {
  local dir="$ROOT/build-windows"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORIX_SODIUM_JOBS="$JOBS" $(compiler_cache) >/dev/null
  ninja -C "$dir" -j "$JOBS"
}

# The capture's start/stop cycles, the core, the shell's portable half and
# main loop, and the desktop's handlers under AddressSanitizer (leaks included).
build_and_run_asan() {
  local dir="$ROOT/build-asan"
  cmake -S "$ROOT" -B "$dir" -G Ninja -DQUORIX_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=Debug $(compiler_cache) \
    -DCMAKE_C_FLAGS_DEBUG="$LINE_DEBUG_INFO" -DCMAKE_CXX_FLAGS_DEBUG="$LINE_DEBUG_INFO" \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  ninja -C "$dir" -j "$JOBS" system_audio_tests core_tests shell_tests desktop_tests >/dev/null
  ninja -C "$dir" -j "$JOBS" $ASAN_MORE_TESTS >/dev/null
  ASAN_OPTIONS=detect_leaks=1 "$dir/tests/system_audio/system_audio_tests" --gtest_brief=1 &&
    "$dir/tests/core/core_tests" --gtest_brief=1 && "$dir/tests/shell/shell_tests" --gtest_brief=1 &&
    "$dir/tests/desktop/desktop_tests" --gtest_brief=1 && run_more_asan_tests "$dir"
}

# What reads the network and the browser's requests: the updater (its service
# through the two local update hosts), the sign-in and Save to Downloads.
ASAN_UPDATER_TESTS="updater_format_tests updater_install_tests updater_signature_tests updater_https_client_tests"
ASAN_MORE_TESTS="$ASAN_UPDATER_TESTS updater_service_tests google_oauth_tests downloads_tests"
run_more_asan_tests() {
  local dir="$1" t
  for t in $ASAN_UPDATER_TESTS; do
    "$dir/tests/updater/$t" --gtest_brief=1 || return 1
  done
  bash "$ROOT/tests/updater/with-update-hosts.sh" "$dir/tests/updater/updater_service_tests" --gtest_brief=1 &&
    "$dir/tests/google_oauth/google_oauth_tests" --gtest_brief=1 && "$dir/tests/downloads/downloads_tests" --gtest_brief=1
}
