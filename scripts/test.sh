#!/usr/bin/env bash
# Installs what is missing, builds vglc and runs the whole test suite.
# Extra arguments go to ctest (e.g. -L gl_core, -R Release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "${VGLC_BUILD_DIR:-$root/build}"
cd "${VGLC_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
