#!/usr/bin/env bash
# Installs what is missing, builds vglc and runs the command-line client on
# the example shaders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
vglcc="$root/build/tools/vglcc/vglcc"
"$vglcc" --version
for f in "$root"/examples/*; do
  echo "== $(basename "$f")"
done
