#!/usr/bin/env bash
# A pipeline cut after the hazard inserter, its MIR encoded, against the
# whole run of that pipeline: the same code words.
# Usage: check_mir_round_trip.sh VGPU_LLC VGLC_META WORK MODULE.ll simple|full
set -u
llc=$1 meta=$2 work=$3 module=$4 pipeline=$5
mkdir -p "$work" || exit 1
"$llc" --pipeline="$pipeline" -stop-after=VGPUNopInserter "$module" -o "$work/cut.mir" ||
  { echo "the cut failed"; exit 1; }
"$llc" -filetype=obj "$work/cut.mir" -o "$work/cut.o" ||
  { echo "the MIR does not encode"; exit 1; }
"$llc" --pipeline="$pipeline" -filetype=obj "$module" -o "$work/whole.o" ||
  { echo "the whole run failed"; exit 1; }
words() { "$meta" object "$1" --listing 2>/dev/null | grep -E '^ *[0-9]+\[[0-9a-f]{8}_[0-9a-f]{8}\]'; }
words "$work/whole.o" >"$work/whole.txt"
words "$work/cut.o" >"$work/cut.txt"
n=$(wc -l <"$work/whole.txt")
[ "$n" -gt 0 ] || { echo "no code words"; exit 1; }
diff "$work/whole.txt" "$work/cut.txt" || { echo "the words differ"; exit 1; }
echo "$n words the same"
