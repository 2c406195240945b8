# The fuzz targets of tests/fuzz: their build under clang's libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, and their runs. Used by
# scripts/fuzz (after lib/common.sh).
FUZZ_BUILD="$ROOT/build-fuzz"
# A target for each folder of the corpus.
mapfile -t FUZZ_TARGETS < <(find "$ROOT/tests/fuzz/corpus" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)

build_fuzz_targets() {
  local flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
  say "building the fuzz targets (clang 14) in ${FUZZ_BUILD#$ROOT/}"
  cmake -S "$ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE= -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DQUORIX_FUZZ=ON -DQUORIX_BUILD_APP=OFF \
    $(compiler_cache) >/dev/null
  ninja -C "$FUZZ_BUILD" -j "$JOBS" quorix_fuzz_targets >/dev/null
}

# run_fuzz_target TARGET SECONDS RUNS PROCESSES [FOUND]: fuzzes for SECONDS,
# or for RUNS inputs when SECONDS is empty, in PROCESSES processes side by
# side that share what they find, in FOUND (build-fuzz/corpus/TARGET unless
# given, and read as corpus too); the logs in build-fuzz/logs/TARGET.
run_fuzz_target() {
  local t="$1" seconds="$2" runs="$3" processes="$4" found="${5:-$FUZZ_BUILD/corpus/$1}"
  local crashes="$FUZZ_BUILD/crashes/$t" logs="$FUZZ_BUILD/logs/$t"
  rm -rf "$logs"
  mkdir -p "$found" "$crashes" "$logs"
  local args=(-artifact_prefix="$crashes/" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1)
  [ -f "$ROOT/tests/fuzz/dict/$t.dict" ] && args+=(-dict="$ROOT/tests/fuzz/dict/$t.dict")
  if [ -n "$runs" ]; then args+=(-runs="$runs"); else args+=(-max_total_time="$seconds"); fi
  # Several processes: each a fuzzer of its own with a log of its own
  # (fuzz-N.log, in the folder it starts in), all adding to one corpus.
  [ "$processes" -gt 1 ] && args+=(-jobs="$processes" -workers="$processes")
  # New inputs go to the first folder; the repository's corpus is only read.
  (cd "$logs" && UBSAN_OPTIONS=print_stacktrace=1 "$FUZZ_BUILD/tests/fuzz/fuzz_$t" "${args[@]}" "$found" \
    "$ROOT/tests/fuzz/corpus/$t" >"$logs/main.log" 2>&1)
}

# One line on a target's last run: its inputs, its time, what it found.
fuzz_report() {
  local t="$1" logs="$FUZZ_BUILD/logs/$1"
  [ -f "$logs/main.log" ] || { say "fuzz $t: not run"; return 0; }
  local runs time crash
  runs="$(cat "$logs"/*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n + 0 }')"
  time="$(cat "$logs"/*.log | sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' | sort -n | tail -n 1)"
  crash="$(cat "$logs"/*.log | sed -n 's/.*Test unit written to \(.*\)$/\1/p' | tail -n 1)"
  if [ -n "$crash" ] || cat "$logs"/*.log | grep -q -e '^==[0-9]*==ERROR' -e 'property does not hold'; then
    say "fuzz $t: FAILED after $runs runs: $(cat "$logs"/*.log | grep -m 1 -e 'property does not hold' -e 'ERROR: ')${crash:+ (input: $crash)}"
  else
    say "fuzz $t: $runs runs${time:+ in $time s}, no failure"
  fi
}
