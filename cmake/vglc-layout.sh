#!/bin/sh
# Lays out libvglc.so by a profile of the library at work: an instrumented
# copy links the source tree's programs (one vglcc process a program, side
# by side), and the library is rewritten in place from the merged profile.
# Usage: vglc-layout.sh LLVM_BOLT MERGE_FDATA LIBRARY SONAME VGLCC SOURCE_DIR WORK_DIR JOBS
set -eu
bolt=$1 merge=$2 lib=$3 soname=$4 vglcc=$5 src=$6 work=$7 jobs=$8

rm -rf "$work"
mkdir -p "$work/lib" "$work/profile"
quiet() {
  log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "vglc-layout: $1 failed" >&2; exit 1; }
}
quiet "$work/instrument.log" "$bolt" "$lib" -instrument -o "$work/lib/$soname" \
  --instrumentation-file="$work/profile/vglc" --instrumentation-file-append-pid

# Every program folder of the corpus, and the examples' two programs. A link
# may refuse its program (some are there to be refused); a vglcc that dies of
# a signal stops the layout.
{
  for d in "$src"/tests/gl_core/programs/*/; do
    printf '%s\n' "$d"
  done
  printf '%s\n' "example:$src/examples/triangle.vert $src/examples/triangle.frag" \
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
  exit 0' sh "$vglcc"

set -- "$work"/profile/vglc.*.fdata
[ -e "$1" ] || { echo "vglc-layout: the instrumented library wrote no profile" >&2; exit 1; }
"$merge" "$@" >"$work/vglc.fdata" 2>"$work/merge.log" || { cat "$work/merge.log" >&2; exit 1; }
quiet "$work/optimise.log" "$bolt" "$lib" -o "$work/$soname.new" -data="$work/vglc.fdata" \
  -reorder-blocks=ext-tsp -reorder-functions=cdsort -split-functions -split-all-cold \
  -split-eh -use-old-text -use-gnu-stack -update-debug-sections
# Copied, not moved: llvm-bolt's large writes leave the file in the page
# cache in large folios, which map whole into every process that loads the
# library (8 MiB more resident at a link); a copy is cached in small pages, as
# the linker's output is. The rename keeps running programs on the old file.
cp "$work/$soname.new" "$lib.layout"
mv -f "$lib.layout" "$lib"
rm -rf "$work/lib" "$work/profile" "$work/vglc.fdata" "$work/$soname.new"
