#!/bin/sh
# Lays out libvglc.so by a profile of the library at work: an instrumented
# copy links the source tree's programs (one vglcc process a program, side
# by side), and the library is rewritten in place from the merged profile.
# Where a step fails, the library stays as linked and the reason is printed.
# Usage: vglc-layout.sh LLVM_BOLT MERGE_FDATA LIBRARY SONAME VGLCC SOURCE_DIR WORK_DIR JOBS
set -eu
bolt=$1 merge=$2 lib=$3 soname=$4 vglcc=$5 src=$6 work=$7 jobs=$8

# A library laid out already (only vglcc or this script changed since its
# link) is kept: llvm-bolt takes only a linked one.
if readelf -SW "$lib" | grep -q '\.bolt\.org\.'; then
  exit 0
fi
rm -rf "$work"
mkdir -p "$work/lib" "$work/profile" "$work/new" "$work/objects"
clean() { rm -rf "$work/lib" "$work/profile" "$work/new" "$work/objects" "$work/vglc.fdata"; }
give_up() {
  echo "vglc-layout: $1; libvglc.so stays as linked" >&2
  clean
  exit 0
}
logged() {
  log=$1
  shift
  "$@" >"$log" 2>&1
}
logged "$work/instrument.log" "$bolt" "$lib" -instrument -o "$work/lib/$soname" \
  --instrumentation-file="$work/profile/vglc" --instrumentation-file-append-pid ||
  give_up "llvm-bolt -instrument failed (see $work/instrument.log)"

# Every program folder of the corpus, and the examples' programs. A link
# may refuse its program (some are there to be refused); a vglcc that dies of
# a signal spoils the profile.
{
  for d in "$src"/tests/gl_core/programs/*/; do
    printf '%s\n' "$d"
  done
  printf '%s\n' "example:$src/examples/triangle.vert $src/examples/triangle.frag" \
    "example:$src/examples/material.vert $src/examples/material.frag" \
    "example:$src/examples/blur.comp"
} | LD_LIBRARY_PATH="$work/lib" xargs -d '\n' -P "$jobs" -n 1 sh -c '
  vglcc=$1 item=$2
  case $item in
    example:*) files=${item#example:} ;;
    *) files=""
       for s in vert tesc tese geom frag comp; do
         for f in "$item"*."$s"; do [ -e "$f" ] && files="$files $f"; done
       done ;;
  esac
  rc=0
  "$vglcc" link $files >/dev/null 2>&1 || rc=$?
  if [ "$rc" -ge 128 ]; then echo "vglc-layout: vglcc link $files: status $rc" >&2; exit 255; fi
  exit 0' sh "$vglcc" 2>"$work/train.log" ||
  give_up "the instrumented library failed a link (see $work/train.log)"

set -- "$work"/profile/vglc.*.fdata
[ -e "$1" ] || give_up "the instrumented library wrote no profile"
"$merge" "$@" >"$work/vglc.fdata" 2>"$work/merge.log" ||
  give_up "merge-fdata failed (see $work/merge.log)"
logged "$work/optimise.log" "$bolt" "$lib" -o "$work/new/$soname" -data="$work/vglc.fdata" \
  -reorder-blocks=ext-tsp -reorder-functions=cdsort -split-functions -split-all-cold \
  -split-eh -use-old-text -use-gnu-stack ||
  give_up "llvm-bolt failed (see $work/optimise.log)"

# The laid-out library must write the objects the linked one writes.
for side in linked new; do
  if [ "$side" = new ]; then LD_LIBRARY_PATH="$work/new"; export LD_LIBRARY_PATH; fi
  "$vglcc" link -o "$work/objects/$side" "$src/examples/triangle.vert" \
    "$src/examples/triangle.frag" >/dev/null 2>&1 ||
    give_up "the $side library failed the examples' triangle"
done
unset LD_LIBRARY_PATH
diff -r "$work/objects/linked" "$work/objects/new" >/dev/null ||
  give_up "the laid-out library wrote other objects for the examples' triangle"

# Copied, not moved: llvm-bolt's large writes leave the file in the page
# cache in large folios, which map whole into every process that loads the
# library (8 MiB more resident at a link); a copy is cached in small pages, as
# the linker's output is. The rename keeps running programs on the old file.
cp "$work/new/$soname" "$lib.layout"
mv -f "$lib.layout" "$lib"
clean
