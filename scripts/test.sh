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
step() { echo "== $1 ($((SECONDS - step_start))s)"; step_start=$SECONDS; }
step_start=$SECONDS

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "${VGLC_BUILD_DIR:-$root/build}"
step "build"
(cd "${VGLC_BUILD_DIR:-$root/build}" && ctest --output-on-failure -j "$(nproc)" "$@")
step "tests"

if [ "${VGLC_CI_SANITIZE:-0}" = 1 ]; then
  san=${VGLC_SAN_BUILD_DIR:-$root/build-san}
  # Only the programs of the labels run below are built (the disk a CI run
  # has is not much more than two whole trees).
  san_labels='gl_core|support|vmcore|gl_parser.*|tools|fuzz|metadata'
  "$root/scripts/build.sh" "$san" \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DVGLC_SANITIZE=address -DVGLC_FUZZ=ON \
    "-DVGLC_TEST_SUBSET=^($san_labels|SpirvDeepCompositesTest)\$"
  step "sanitizer build"
  # opt-19 is not sanitized, so the .ll fixtures that load our pass plugin
  # stay with the plain tree. Tests that ask for more memory than there is
  # check the null answer.
  (cd "$san" && ASAN_OPTIONS=allocator_may_return_null=1 \
    ctest --output-on-failure -j "$(nproc)" \
    -L "^($san_labels)\$" -LE filecheck)
  # The SPIR-V front end's deepest composites on a driver worker's stack.
  (cd "$san" && ASAN_OPTIONS=allocator_may_return_null=1 \
    ctest --output-on-failure -R '^HostileInputSpirv\.')
  step "sanitizer tests"
  VGLC_FUZZ_SKIP_BUILD=1 VGLC_SAN_BUILD_DIR="$san" \
    "$root/scripts/fuzz.sh" "${VGLC_FUZZ_SECONDS:-60}"
  step "fuzz runs"

  # A third tree with TSan (-DVGLC_SANITIZE=thread) runs the threading tests
  # only, so only their programs are built; the first race report fails the
  # run.
  tsan=${VGLC_TSAN_BUILD_DIR:-$root/build-tsan}
  cmake -S "$root" -B "$tsan" -G Ninja \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DVGLC_SANITIZE=thread >/dev/null
  cmake --build "$tsan" -j "$(nproc)" \
    --target ConcurrentRequestsTest ConcurrentLinkTest ThreadGuardTest LLVMOptionParserTest
  step "TSan build"
  (cd "$tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --output-on-failure -j "$(nproc)" \
    -R '^(ConcurrentRequests|ConcurrentLink|ThreadGuard|OptionParser)\.')
  step "TSan tests"
fi
