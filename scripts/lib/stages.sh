# The test runner's stages and its checks (sourced after common.sh).

# stage NAME COMMAND...: runs one stage and adds NAME to `failed` when it
# fails. The command runs in a subshell with `set -e` in force: run inside
# an `if` or next to `||`, bash would turn `set -e` off for everything the
# command calls, and a function whose step fails midway would go on (tests of
# an old build after a failed compile). The step that failed is named.
failed=()
stage() {
  local name="$1" started=$SECONDS rc=0 errexit=""; shift
  say "$name"
  [[ $- == *e* ]] && errexit=1
  set +e
  (
    set -eE
    shopt -s inherit_errexit
    level=$BASH_SUBSHELL
    trap 'code=$?; [ "$BASH_SUBSHELL" -ne "$level" ] || [[ $BASH_COMMAND == return* ]] ||
      say "$name: \"$BASH_COMMAND\" failed (exit code $code)"' ERR
    "$@"
  )
  rc=$?
  if [ -n "$errexit" ]; then set -e; fi
  if [ "$rc" -eq 0 ]; then
    say "$name: passed in $((SECONDS - started)) s"
  else
    failed+=("$name")
    say "FAILED: $name (after $((SECONDS - started)) s)"
  fi
}

# ctest over a build folder, as every stage runs it: a folder where ctest
# finds no tests fails. A test program that skipped a test shows as
# "Skipped" in ctest's summary, and with QUORIX_TESTS_NO_SKIPS set one that
# skipped a test off its allow-list fails (tests/support/test_main.cpp).
run_ctest() {  # run_ctest BUILD_DIR [CTEST ARGS...]
  local dir="$1"; shift
  ctest --test-dir "$dir" --no-tests=error --output-on-failure --timeout 900 "$@"
}

# node --test over test files, its report on stdout. A skipped test fails
# the run: the run provides what each test needs.
run_node_tests() {  # run_node_tests [NODE --test ARGS...] FILES...
  local tap rc=0
  tap="$(mktemp /tmp/quorix-node-tests.XXXXXX)"
  node --test --test-reporter=tap --test-reporter-destination=stdout \
    --test-reporter=tap --test-reporter-destination="$tap" "$@" || rc=$?
  if grep -E '^ *ok [0-9]+ - .* # SKIP' "$tap" >&2; then
    say "skipped (above): each test must run in a test run"
    [ "$rc" -ne 0 ] || rc=1
  fi
  rm -f "$tap"
  return "$rc"
}

# Marks every process the run starts from now on, and what those start in
# turn: each carries the mark in its environment, whoever starts it, so the
# run can tell at its end whether any is still there. (A test that imitates
# a new user's environment clears QUORIX_ variables: the name is not one.)
mark_test_run() {
  export SCRIPTS_TEST_RUN="$$.$RANDOM$RANDOM"
}

# The processes that carry this run's mark, "PID COMMAND LINE" each. Neither
# this shell nor its subshells carry it: it was set after they started.
marked_processes() {
  local files file pid args
  files="$(env -u SCRIPTS_TEST_RUN grep -lzxF "SCRIPTS_TEST_RUN=$SCRIPTS_TEST_RUN" /proc/[0-9]*/environ 2>/dev/null)" ||
    true
  for file in $files; do
    pid="${file#/proc/}"
    pid="${pid%/environ}"
    { mapfile -d '' args <"/proc/$pid/cmdline"; } 2>/dev/null || continue
    [ ${#args[@]} -gt 0 ] || continue  # a zombie: its parent is gone or will reap it
    printf '%s %s\n' "$pid" "${args[*]}"
  done
}

# Fails when a process the run started is still running, after a grace for
# those on their way out (LEFT_RUNNING_GRACE_S, 10 s); ends each such one.
LEFT_RUNNING_GRACE_S="${LEFT_RUNNING_GRACE_S:-10}"
nothing_left_running() {
  local left="" deadline=$((SECONDS + LEFT_RUNNING_GRACE_S)) pid
  while :; do
    left="$(marked_processes)"
    [ -z "$left" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.2
  done
  say "still running, started by this run (now ended):"
  sed 's/^/    /' <<<"$left" >&2
  for pid in $(cut -d ' ' -f 1 <<<"$left"); do kill "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in $(cut -d ' ' -f 1 <<<"$left"); do kill -9 "$pid" 2>/dev/null || true; done
  return 1
}
