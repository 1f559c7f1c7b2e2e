#!/usr/bin/env bash
# Installs what is missing, builds vglc and runs the whole test suite.
# Extra arguments go to ctest (e.g. -L gl_core, -R Release).
#
# VGLC_CI_SANITIZE=1 (set by .ci/run) adds the sanitizer gates: a second tree
# (clang-19, ASan + UBSan stopping at the first report, libFuzzer hooks) runs
# the interface, front-end and metadata tests, then every fuzz target for
# VGLC_FUZZ_SECONDS (default 60) seconds; and a third tree (clang-19, TSan,
# VGLC_SANITIZE=thread) runs the threading tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "== $1 ($((SECONDS - step_start))s, $((SECONDS - run_start))s in all)"; step_start=$SECONDS; }
step_start=$SECONDS
run_start=$SECONDS

# A build of tree DIR (the command that follows) with ccache's log of it in
# DIR/ccache-stats.log; cache_report DIR sums its hits and misses.
logged_build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  rm -f "$dir/ccache-stats.log"
  CCACHE_STATSLOG="$dir/ccache-stats.log" "$@"
}
cache_report() {
  [ -f "$1/ccache-stats.log" ] || return 0
  awk '/^(direct|preprocessed)_cache_hit$/ { h++ } /^cache_miss$/ { m++ }
       END { printf "   ccache: %d hits, %d misses\n", h, m }' \
    "$1/ccache-stats.log"
}

# The ten slowest tests of the ctest runs whose logs are given, from the
# "N/M Test: NAME" and "Test time = S sec" lines of each test's record.
slowest() {
  local title=$1
  shift
  echo "== slowest tests of $title"
  awk '/^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, "Test: ") + 6) }
       /^Test time = / { printf "%s\t%s\n", $4, name }' "$@" 2>/dev/null |
    sort -t "$(printf '\t')" -k1,1gr |
    awk -F'\t' 'NR <= 10 { printf "  %8.2f s  %s\n", $1, $2 }' || true
}

# ctest in tree DIR with the arguments that follow; the tree's log is kept
# as Testing/Temporary/LastTest-TAG.log for slowest.
run_ctest() {
  local dir=$1 tag=$2 rc=0
  shift 2
  (cd "$dir" && ctest "$@") || rc=$?
  cp "$dir/Testing/Temporary/LastTest.log" \
    "$dir/Testing/Temporary/LastTest-$tag.log" 2>/dev/null || true
  return $rc
}

"$root/scripts/install-deps.sh"
# VGLC_PCH=ON (set by .ci/run) builds every tree with precompiled headers:
# a cold build costs a fifth less, a rebuild from a warm cache a little more.
pch=-DVGLC_PCH=${VGLC_PCH:-OFF}
plain=${VGLC_BUILD_DIR:-$root/build}
logged_build "$plain" "$root/scripts/build.sh" "$plain" "$pch"
step "build"
cache_report "$plain"
rc=0
run_ctest "$plain" plain --output-on-failure -j "$(nproc)" "$@" || rc=$?
step "tests"
slowest "the plain tree" "$plain/Testing/Temporary/LastTest-plain.log"
[ "$rc" = 0 ] || exit "$rc"
# VGLC_CI_PRUNE=1 (set by .ci/run): a tree whose tests have passed is
# removed before the next one is built; the disk a CI run has is shared.
prune() {
  if [ "${VGLC_CI_PRUNE:-0}" = 1 ]; then
    echo "== removing $1 ($(du -sh "$1" 2>/dev/null | cut -f1))"
    rm -rf "$1"
  fi
}

if [ "${VGLC_CI_SANITIZE:-0}" = 1 ]; then
  prune "$plain"
  san=${VGLC_SAN_BUILD_DIR:-$root/build-san}
  # Only the programs of the labels run below are built (the disk a CI run
  # has is not much more than two whole trees).
  san_labels='gl_core|support|vmcore|gl_parser.*|tools|fuzz|metadata|spirv_route'
  logged_build "$san" "$root/scripts/build.sh" "$san" "$pch" \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DVGLC_SANITIZE=address -DVGLC_FUZZ=ON \
    "-DVGLC_TEST_SUBSET=^($san_labels|SpirvDeepCompositesTest)\$"
  step "sanitizer build"
  cache_report "$san"
  # opt-19 is not sanitized, so the .ll fixtures that load our pass plugin
  # stay with the plain tree. Tests that ask for more memory than there is
  # check the null answer.
  ASAN_OPTIONS=allocator_may_return_null=1 \
    run_ctest "$san" labels --output-on-failure -j "$(nproc)" \
    -L "^($san_labels)\$" -LE filecheck || rc=$?
  # The SPIR-V front end's deepest composites on a driver worker's stack,
  # one test per shape, side by side.
  [ "$rc" != 0 ] || ASAN_OPTIONS=allocator_may_return_null=1 \
    run_ctest "$san" deep --output-on-failure -j "$(nproc)" \
    -R '^HostileInputSpirv[./]' || rc=$?
  step "sanitizer tests"
  slowest "the sanitizer tree" "$san/Testing/Temporary/LastTest-labels.log" \
    "$san/Testing/Temporary/LastTest-deep.log"
  [ "$rc" = 0 ] || exit "$rc"
  VGLC_FUZZ_SKIP_BUILD=1 VGLC_SAN_BUILD_DIR="$san" \
    "$root/scripts/fuzz.sh" "${VGLC_FUZZ_SECONDS:-60}"
  step "fuzz runs"
  prune "$san"

  # A third tree with TSan (-DVGLC_SANITIZE=thread) runs the threading tests
  # only, so only their programs are built; the first race report fails the
  # run.
  tsan=${VGLC_TSAN_BUILD_DIR:-$root/build-tsan}
  cmake -S "$root" -B "$tsan" -G Ninja "$pch" \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DVGLC_SANITIZE=thread >/dev/null
  logged_build "$tsan" cmake --build "$tsan" -j "$(nproc)" \
    --target ConcurrentRequestsTest ConcurrentLinkTest ThreadGuardTest LLVMOptionParserTest
  step "TSan build"
  cache_report "$tsan"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest "$tsan" tsan --output-on-failure -j "$(nproc)" \
    -R '^(ConcurrentRequests|ConcurrentLink|ThreadGuard|OptionParser)\.' || rc=$?
  step "TSan tests"
  slowest "the TSan tree" "$tsan/Testing/Temporary/LastTest-tsan.log"
  [ "$rc" = 0 ] || exit "$rc"
fi
