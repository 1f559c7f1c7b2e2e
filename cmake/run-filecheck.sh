#!/usr/bin/env bash
# Runs the "; RUN:" lines of one .ll fixture (see VglcFileCheck.cmake).
# Usage: run-filecheck.sh FIXTURE OPT FILECHECK PLUGIN
set -u
if [[ $# -ne 4 ]]; then
  echo "usage: $0 FIXTURE OPT FILECHECK PLUGIN" >&2
  exit 2
fi
fixture=$1
VGLC_OPT=$2
VGLC_FILECHECK=$3
VGLC_PLUGIN=$4

# VGLC_OPT_PRELOAD: the sanitizer runtimes of a sanitizer build, if any.
opt() {
  LD_PRELOAD="${VGLC_OPT_PRELOAD:-}" "$VGLC_OPT" -load-pass-plugin="$VGLC_PLUGIN" "$@"
}
FileCheck() { "$VGLC_FILECHECK" "$@"; }
# VGLC_LLC: the backend driver, for fixtures of the backend's passes.
vgpu-llc() { "${VGLC_LLC:?vgpu-llc is not set for this fixture}" "$@"; }
# VGLC_MC: the assembler and disassembler, for fixtures that list objects.
vgpu-mc() { "${VGLC_MC:?vgpu-mc is not set for this fixture}" "$@"; }
# VGLC_META: the metadata tool, for fixtures that read an object's listing.
vglc-meta() { "${VGLC_META:?vglc-meta is not set for this fixture}" "$@"; }
# Succeeds when the command fails.
not() { if "$@"; then return 1; fi; return 0; }

commands=()
pending=""
while IFS= read -r line || [[ -n $line ]]; do
  [[ $line =~ ^[[:space:]]*(\;+|#)[[:space:]]*RUN:[[:space:]]?(.*)$ ]] || continue
  text=${BASH_REMATCH[2]}
  if [[ $text == *\\ ]]; then
    pending+="${text%\\} "
  else
    commands+=("$pending$text")
    pending=""
  fi
done <"$fixture"
if [[ ${#commands[@]} -eq 0 ]]; then
  echo "$fixture: no RUN lines" >&2
  exit 1
fi

# %t: a scratch path of this run, removed when it ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vglc-filecheck.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

set -o pipefail
for command in "${commands[@]}"; do
  command=${command//%s/$fixture}
  command=${command//%t/$scratch/t}
  echo "RUN: $command"
  if ! (eval "$command"); then
    echo "$fixture: RUN line failed: $command" >&2
    exit 1
  fi
done
