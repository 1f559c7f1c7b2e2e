#!/usr/bin/env bash
# vglc-meta vcc: an unknown option name prints the 133 help lines once and
# the compile fails (exit 1); a packed container goes through vccCompile
# and comes back byte for byte; statistics of objects without a header are
# skipped, while their metadata fails the compile with the builder's message.
# On the objects of a real link, each stage's statistics come back by their
# names and each stage's hardware-shader layout is filled.
set -u
meta=$1 work=$2 vglcc=$3 src=$4
mkdir -p "$work" && cd "$work" || exit 1
out=$("$meta" vcc --options 'Nosuch=1 Other=2')
rc=$?
[ $rc -eq 1 ] || { echo "unknown option: exit $rc"; exit 1; }
n=$(printf '%s\n' "$out" | grep -c $'^\t[A-Za-z0-9_]* (.*):\t')
[ "$n" -eq 133 ] || { echo "$n help lines"; exit 1; }
[ "$(printf '%s\n' "$out" | grep -c '^Currently available options are: $')" -eq 1 ] || exit 1
printf '%s\n' "$out" | grep -q "^Unrecognized VCC Compile option 'Other' ignored.$" || exit 1
printf 'vertex-object-bytes' >vs.o
printf 'fragment-object' >fs.o
"$meta" pack p.bin VertexShader=vs.o FragmentShader=fs.o || exit 1
"$meta" vcc --program p.bin --options 'ASICFamily=Mk4 Verbose' --rewrite q.bin || { echo "compile failed"; exit 1; }
cmp -s p.bin q.bin || { echo "container changed"; exit 1; }
head -c 100 p.bin >cut.bin
"$meta" vcc --program cut.bin --rewrite r.bin >/dev/null
[ $? -eq 1 ] || { echo "truncated container accepted"; exit 1; }
"$meta" vcc --program p.bin --options 'ASICFamily=Mk4' --stats >/dev/null || { echo "--stats failed"; exit 1; }
out=$("$meta" vcc --program p.bin --options 'ASICFamily=Mk4' --metadata)
[ $? -eq 1 ] || { echo "--metadata of objects without a header succeeded"; exit 1; }
printf '%s\n' "$out" | grep -q '^Unable to read object header, compilation failed?$' || { echo "no builder message"; exit 1; }
"$vglcc" link -o objs "$src/examples/triangle.vert" "$src/examples/triangle.frag" >link.log 2>&1 ||
  { echo "the link fails"; cat link.log; exit 1; }
"$meta" pack real.bin VertexShader=objs/1-VS.o FragmentShader=objs/0-PS.o || exit 1
out=$("$meta" vcc --program real.bin --stats) || { echo "--stats of real objects failed"; printf '%s\n' "$out"; exit 1; }
for stage in 0 4; do
  printf '%s\n' "$out" | sed -n "/^stage $stage:/,/^stage/p" | grep -q '^  num_runs: 1$' ||
    { echo "no statistics of stage $stage:"; printf '%s\n' "$out"; exit 1; }
done
printf '%s\n' "$out" | grep -q '^  all: [1-9]' || { echo "no instruction count"; printf '%s\n' "$out"; exit 1; }
out=$("$meta" vcc --program real.bin --metadata) || { echo "--metadata of real objects failed"; printf '%s\n' "$out"; exit 1; }
for slot in 2 10; do
  printf '%s\n' "$out" | grep -q "^slot $slot: metadata filled$" ||
    { echo "slot $slot not filled:"; printf '%s\n' "$out"; exit 1; }
done
echo ok
