#!/usr/bin/env bash
# vglc-meta pack: two objects give header, objects, two shader records and
# one entry; a bad slot name or a repeated slot exit 2, a missing file 1.
set -u
meta=$1 work=$2
mkdir -p "$work" && cd "$work" || exit 1
printf 'vertex-object-bytes' >vs.o
printf 'fragment-object' >fs.o
"$meta" pack p.bin VertexShader=vs.o FragmentShader=fs.o || exit 1
size=$(stat -c %s p.bin)
[ "$size" -eq $((40 + 19 + 15 + 2 * 152 + 72)) ] || { echo "size $size"; exit 1; }
[ "$(head -c 4 p.bin)" = "SPCO" ] || { echo "no magic"; exit 1; }
for case in "2:Nowhere=vs.o" "2:vs.o" "2:VertexShader=vs.o VertexShader=fs.o" "1:VertexShader=missing.o"; do
  want=${case%%:*} bad=${case#*:}
  # shellcheck disable=SC2086
  "$meta" pack q.bin $bad 2>err
  rc=$?
  [ $rc -eq "$want" ] || { echo "$bad: exit $rc, expected $want"; exit 1; }
  grep -q '^vglc-meta: pack: ' err || { echo "$bad: no message"; exit 1; }
done
echo ok
