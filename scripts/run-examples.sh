#!/usr/bin/env bash
# Installs what is missing, builds the library and the command-line client
# (nothing else: scripts/test.sh builds the tests) and runs the client on the
# example shaders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
VGLC_BUILD_TARGETS="vglc_layout vglcc" "$root/scripts/build.sh" "$root/build"
vglcc="$root/build/tools/vglcc/vglcc"
"$vglcc" --version
shopt -s nullglob
shaders=("$root"/examples/*.{vert,tesc,tese,geom,frag,comp})
if [ ${#shaders[@]} -eq 0 ]; then
  echo "no example shaders in $root/examples" >&2
  exit 1
fi
"$vglcc" compile "${shaders[@]}"
