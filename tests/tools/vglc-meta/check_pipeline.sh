#!/usr/bin/env bash
# vglc-meta pipeline on the objects of a real link: the GL link's objects
# (application type 6) reach the pipeline dump, which has no dump for them
# and says so (exit 1), also when a diff pipeline is given; a bad slot, a
# slot given twice or no objects exit 2, a missing file 1.
set -u
meta=$1 vglcc=$2 src=$3 work=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$vglcc" link -o objs "$src/examples/triangle.vert" "$src/examples/triangle.frag" >link.log 2>&1 ||
  { echo "the link fails"; cat link.log; exit 1; }
vs=objs/1-VS.o fs=objs/0-PS.o
[ -s "$vs" ] && [ -s "$fs" ] || { echo "no objects:"; ls objs; exit 1; }
for args in "VertexShader=$vs FragmentShader=$fs" \
            "VertexShader=$vs FragmentShader=$fs --diff VertexShader=$vs FragmentShader=$fs"; do
  # shellcheck disable=SC2086
  "$meta" pipeline $args >out 2>err
  rc=$?
  [ $rc -eq 1 ] || { echo "$args: exit $rc, expected 1"; cat out err; exit 1; }
  [ "$(cat out)" = "Unimplemented application type" ] ||
    { echo "$args: delivered:"; cat out; exit 1; }
done
for case in "2:" "2:Nowhere=$vs" "2:$vs" "2:VertexShader=$vs VertexShader=$fs" \
            "2:VertexShader=$vs --diff" "2:--bogus VertexShader=$vs" \
            "1:VertexShader=missing.o"; do
  want=${case%%:*} bad=${case#*:}
  # shellcheck disable=SC2086
  "$meta" pipeline $bad >out 2>err
  rc=$?
  [ $rc -eq "$want" ] || { echo "'$bad': exit $rc, expected $want"; exit 1; }
  grep -q '^vglc-meta: pipeline: ' err || { echo "'$bad': no message"; exit 1; }
done
echo ok
