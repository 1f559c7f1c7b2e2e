#!/usr/bin/env bash
# Builds the fuzz tree (clang-19, ASan + UBSan, libFuzzer) and runs every fuzz
# target for the given number of seconds (default 60), as many side by side
# as there are cores.
# Usage: scripts/fuzz.sh [seconds]
#
# The seed corpora are written fresh from the conformance sources (and
# glslang's SPIR-V of their passing shaders) and the
# binary writers; what a run adds is kept in <build>/fuzz-work/corpus, so a
# later run goes on from there. A crash leaves its input in
# <build>/fuzz-work/artifacts and makes the script fail; replay it with
#   <build>/fuzz/vglc-fuzz-<target> <input>
# Environment: VGLC_SAN_BUILD_DIR (default build-san), VGLC_FUZZ_SKIP_BUILD=1
# (the tree is already built).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
build=${VGLC_SAN_BUILD_DIR:-$root/build-san}
targets=(parser compile spirv ir_binary program_binary patch ast_blob metadata options disasm object asm link vcc_options vcc_container)
# Inputs up to 64 KB in the short runs; the long runs (ten minutes and more)
# take up to 256 KB, where deep nesting and large expansions live, without
# libFuzzer's length control (which keeps inputs near their seeds' sizes).
if [ "$secs" -ge 600 ]; then
  max_len=262144
  len_control=(-len_control=0)
else
  max_len=65536
  len_control=()
fi

if [ "${VGLC_FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
    -DVGLC_SANITIZE=address -DVGLC_FUZZ=ON >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vglc-fuzz-seeds \
    "${targets[@]/#/vglc-fuzz-}"
fi

work=$build/fuzz-work
rm -rf "$work/seeds" "$work/seeds-short" "$work/logs"
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs"
# A whole compile is slower than a parse: short runs start it from a spread
# of the texts rather than all of them. The two sets are written side by
# side.
"$build/fuzz/vglc-fuzz-seeds" "$work/seeds" >/dev/null &
full_seeds=$!
"$build/fuzz/vglc-fuzz-seeds" "$work/seeds-short" --limit 400 >/dev/null
wait "$full_seeds"

seeds_of() {
  case $1 in
  parser) echo "$work/seeds/text" ;;
  compile) if [ "$secs" -lt 600 ]; then echo "$work/seeds-short/text"; else echo "$work/seeds/text"; fi ;;
  spirv) if [ "$secs" -lt 600 ]; then echo "$work/seeds-short/spirv"; else echo "$work/seeds/spirv"; fi ;;
  link) if [ "$secs" -lt 600 ]; then echo "$work/seeds-short/link"; else echo "$work/seeds/link"; fi ;;
  *) echo "$work/seeds/$1" ;;
  esac
}

# libFuzzer's options of one target. The link target's inputs reach some
# 120,000 coverage features: keeping the entropic schedule's list of rare
# features then took a third of each execution (every new feature is
# checked against the whole corpus), so that target fuzzes with the plain
# schedule, which reaches the same coverage in a minute with twice the
# executions.
options_of() {
  case $1 in
  link) echo "-entropic=0" ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
# The targets run side by side, as many at once as there are cores
# (VGLC_FUZZ_JOBS), each for its whole seconds: one more starts when one
# ends. Each leaves its exit status in logs/<target>.rc. The compiler echoes
# info logs to standard output: the targets run with it closed. The deepest
# nesting seeds of the compile target take seconds under ASan, so an input
# counts as hung after 30 s.
jobs=${VGLC_FUZZ_JOBS:-$(nproc)}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
run_target() {
  local t=$1 rc=0
  mkdir -p "$work/corpus/$t"
  local extra
  read -r -a extra <<<"$(options_of "$t")"
  "$build/fuzz/vglc-fuzz-$t" -max_total_time="$secs" -timeout=30 \
    -rss_limit_mb=3072 -max_len="$max_len" "${len_control[@]}" "${extra[@]}" \
    -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$work/artifacts/$t-" \
    "$work/corpus/$t" "$(seeds_of "$t")" >"$work/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$work/logs/$t.rc"
}

running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

status=0
for t in "${targets[@]}"; do
  if [ "$(cat "$work/logs/$t.rc" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/logs/$t.log")
    echo "fuzz $t: ${runs:-?} runs in ${secs}s, no finding"
  else
    status=1
    echo "fuzz $t: FINDING (log $work/logs/$t.log)"
    grep -E "ERROR|runtime error|vglc fuzz target|Test unit written" "$work/logs/$t.log" | head -5 || true
  fi
done
exit $status
