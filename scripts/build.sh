#!/usr/bin/env bash
# Configures and builds vglc. Usage: scripts/build.sh [build-dir] [extra cmake args...]
# VGLC_BUILD_TARGETS (e.g. "vglc vglcc") builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
# ccache hashes paths under its base directory as relative ones, so that two
# clones of the tree share their cache hits.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
targets=()
for t in ${VGLC_BUILD_TARGETS:-}; do
  targets+=(--target "$t")
done
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
