#!/usr/bin/env bash
# Builds and tests everything:
#   native   build/native  all tests
#   asan     build/asan    all tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     build/tsan    tests labelled "tsan" under ThreadSanitizer
#   wine     build/win     the Windows build, its tests under Wine (fresh prefix)
#   fuzz     build/fuzz    every fuzz_* target for AU_FUZZ_SECONDS seconds each
# Skip a stage with AU_SKIP_NATIVE=1, AU_SKIP_ASAN=1, AU_SKIP_TSAN=1,
# AU_SKIP_WINE=1 or AU_SKIP_FUZZ=1. Exits non-zero when any stage failed.
set -u

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build"
JOBS="$(nproc)"
FUZZ_SECONDS="${AU_FUZZ_SECONDS:-20}"

STAGES=()
declare -A RESULT SUMMARY SECONDS_TAKEN

log() { printf '\n=== %s\n' "$*"; }

configure_and_build() {  # <build dir> <cmake args...>
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" && cmake --build "$dir" -j "$JOBS" ${AU_BUILD_TARGET:+--target "$AU_BUILD_TARGET"}
}

# Runs ctest with the given arguments; the summary line goes to SUMMARY[stage].
run_ctest() {  # <stage> <build dir> <ctest args...>
  local stage="$1" dir="$2"
  shift 2
  local out="$dir/ctest-output.log"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" "$@" 2>&1 | tee "$out"
  local rc=${PIPESTATUS[0]}
  local line
  line="$(grep -E '^[0-9]+% tests passed' "$out" | tail -n 1)"
  if [ -z "$line" ] && grep -q 'No tests were found' "$out"; then line="no tests"; fi
  SUMMARY[$stage]="${line:-no CTest summary}"
  return "$rc"
}

# Sanitizer builds: -O1 with line tables only compiles and links much faster
# than -O2 with full debug information and still gives usable stack traces.
SANITIZER_BUILD=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")

stage_native() {
  configure_and_build "$BUILD/native" || return 1
  run_ctest native "$BUILD/native"
}

stage_asan() {
  configure_and_build "$BUILD/asan" "${SANITIZER_BUILD[@]}" -DAU_SANITIZE=address -DAU_BUILD_BENCH=OFF || return 1
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    run_ctest asan "$BUILD/asan"
}

stage_tsan() {
  AU_BUILD_TARGET=au_tsan_tests configure_and_build "$BUILD/tsan" "${SANITIZER_BUILD[@]}" -DAU_SANITIZE=thread -DAU_BUILD_BENCH=OFF || return 1
  TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" \
    run_ctest tsan "$BUILD/tsan" -L tsan
}

stage_wine() {
  local dir="$BUILD/win"
  # The updater's built-in server is a loopback address in every test build;
  # the Wine end-to-end test (label wine_e2e) serves its package there.
  local server="127.0.0.1:$("$ROOT/scripts/real_server.sh" free-port)/kwrt/update"
  # It also carries the loopback test publisher key, so the end-to-end test
  # installs a signed package.
  configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DAUTOUPDATE_SERVER="$server" \
    -DAUTOUPDATE_PUBLIC_KEY="$(cat "$ROOT/tests/app/e2e/loopback_test_publisher.pub")" || return 1
  export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all
  rm -rf "$WINEPREFIX"
  # An interrupted run must not leave this prefix's wineserver behind.
  trap 'wineserver -k >/dev/null 2>&1' EXIT
  timeout 300 wineboot -i >/dev/null 2>&1
  run_ctest wine "$dir"
  local rc=$?
  wineserver -k >/dev/null 2>&1
  trap - EXIT
  unset WINEPREFIX WINEDEBUG
  return "$rc"
}

stage_fuzz() {
  local dir="$BUILD/fuzz"
  # The libraries are instrumented for coverage too, so the fuzzer sees
  # into the code it drives.
  local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  AU_BUILD_TARGET=au_fuzzers CC=clang CXX=clang++ configure_and_build "$dir" -DAU_FUZZ=ON -DAU_BUILD_TESTS=OFF -DAU_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" || return 1
  local targets=() t
  while IFS= read -r t; do targets+=("$t"); done \
    < <(find "$dir" -type f -perm -u+x -name 'fuzz_*' ! -name '*.*' | sort)
  if [ "${#targets[@]}" -eq 0 ]; then
    SUMMARY[fuzz]="no fuzz targets"
    return 0
  fi
  local failed=0 passed=0 name corpus seeds
  for t in "${targets[@]}"; do
    name="$(basename "$t")"
    corpus="$dir/corpus/$name"
    seeds="$ROOT/fuzz/corpus/$name"
    mkdir -p "$corpus" "$dir/artifacts"
    log "fuzz: $name for ${FUZZ_SECONDS}s"
    local args=(-max_total_time="$FUZZ_SECONDS" -artifact_prefix="$dir/artifacts/$name-" -print_final_stats=0 "$corpus")
    [ -d "$seeds" ] && args+=("$seeds")
    if "$t" "${args[@]}" >"$dir/$name.log" 2>&1; then
      grep -E '^Done [0-9]+ runs' "$dir/$name.log" || tail -n 3 "$dir/$name.log"
      passed=$((passed + 1))
    else
      tail -n 80 "$dir/$name.log"
      echo "fuzz: $name FAILED (log $dir/$name.log, inputs in $dir/artifacts)"
      failed=$((failed + 1))
    fi
  done
  SUMMARY[fuzz]="$passed of ${#targets[@]} fuzz targets ran ${FUZZ_SECONDS}s clean"
  [ "$failed" -eq 0 ]
}

run_stage() {  # <stage> <skip variable>
  local stage="$1" skip="$2"
  STAGES+=("$stage")
  if [ "${!skip:-0}" = "1" ]; then
    RESULT[$stage]="skipped"
    SUMMARY[$stage]="$skip=1"
    SECONDS_TAKEN[$stage]=0
    return
  fi
  log "stage $stage"
  local start=$SECONDS
  if "stage_$stage"; then RESULT[$stage]="passed"; else RESULT[$stage]="FAILED"; fi
  SECONDS_TAKEN[$stage]=$((SECONDS - start))
  : "${SUMMARY[$stage]:=build failed}"
  log "stage $stage: ${RESULT[$stage]} - ${SUMMARY[$stage]}"
}

run_stage native AU_SKIP_NATIVE
run_stage asan AU_SKIP_ASAN
run_stage tsan AU_SKIP_TSAN
run_stage wine AU_SKIP_WINE
run_stage fuzz AU_SKIP_FUZZ

status=0
log "summary"
printf '%-8s %-8s %6s  %s\n' stage result time summary
for s in "${STAGES[@]}"; do
  printf '%-8s %-8s %5ss  %s\n' "$s" "${RESULT[$s]}" "${SECONDS_TAKEN[$s]}" "${SUMMARY[$s]}"
  [ "${RESULT[$s]}" = "FAILED" ] && status=1
done
exit "$status"
