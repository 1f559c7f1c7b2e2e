#!/usr/bin/env bash
# Builds and runs the compile-time benchmark, then times the Khronos
# reference front end (glslangValidator) on the same shader files in the same
# run and prints, per corpus, our time of each phase, its time and the ratio.
# Usage: bench/run.sh [benchmark options, e.g. --benchmark_filter=gles2]
# Environment: VGLC_BUILD_DIR (default build), VGLC_BENCH_REPEAT (glslang
# runs per corpus, the fastest is kept; default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VGLC_BUILD_DIR:-$root/build}
repeat=${VGLC_BENCH_REPEAT:-3}

cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "$(nproc)" --target vglc-bench >/dev/null
bench=$build/bench/vglc-bench

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-corpus "$tmp/corpus"
"$bench" --benchmark_out="$tmp/vglc.json" --benchmark_out_format=json "$@"

# The corpora as files: the application shaders where they are, the
# conformance texts as the benchmark wrote them.
declare -A dirs=()
# glslangValidator takes three's function average() for a built-in of an
# extension and stops there; its copy has the function renamed, which is
# what its -Daverage=average_ does (an option it only takes when linking).
if [ -d "$root/../shared/bench" ]; then
  cp -r "$root/../shared/bench" "$tmp/glslang-bench"
  find "$tmp/glslang-bench" -type f -exec sed -i -E 's/\baverage\b/average_/g' {} +
  dirs[bench]=$tmp/glslang-bench
fi
for c in gles2 gles3; do
  [ -d "$tmp/corpus/$c" ] && dirs[$c]=$tmp/corpus/$c
done

glslang=$(command -v glslangValidator || true)
: >"$tmp/glslang.txt"
if [ -z "$glslang" ]; then
  echo "bench: glslangValidator is not installed (package glslang-tools); no ratio" >&2
else
  for c in "${!dirs[@]}"; do
    find "${dirs[$c]}" -type f \( -name '*.vert' -o -name '*.frag' -o -name '*.comp' \
      -o -name '*.geom' -o -name '*.tesc' -o -name '*.tese' \) -print0 | sort -z >"$tmp/$c.files"
    best=""
    for _ in $(seq "$repeat"); do
      start=$(date +%s%N)
      # Many files a process, so that its start-up counts little.
      xargs -0 -n 256 "$glslang" <"$tmp/$c.files" >/dev/null 2>&1 || true
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$c $(tr -cd '\0' <"$tmp/$c.files" | wc -c) $best" >>"$tmp/glslang.txt"
  done
fi

python3 - "$tmp/vglc.json" "$tmp/glslang.txt" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
glslang = {}
for line in open(sys.argv[2]):
    c, n, ms = line.split()
    glslang[c] = (int(n), float(ms))
table = {}
for b in runs:
    phase, corpus = b["run_name"].split("/")[:2]
    ms = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6
    table.setdefault(corpus, []).append((phase, ms, b))
print()
print("corpus  shaders  phase        total ms   per shader   MB/s   accepted  pool peak  |  glslangValidator ms  ratio")
totals = {}
for corpus, phases in table.items():
    g = glslang.get(corpus)
    for phase, ms, b in phases:
        n = int(b["shaders"])
        totals.setdefault(phase, 0.0)
        totals[phase] += ms
        ratio = "%.2f" % (ms / g[1]) if g and g[1] > 0 else "-"
        print("%-7s %7d  %-11s %9.1f %10.1f us %6.1f %9d %7.0f KiB  |  %19s  %5s" % (
            corpus, n, phase, ms, 1000.0 * ms / n, b["bytes_per_second"] / 1e6,
            int(b["accepted"]), b["pool_peak_KiB"], "%.0f" % g[1] if g else "-", ratio))
gtotal = sum(v[1] for k, v in glslang.items() if k in table)
for phase, ms in totals.items():
    ratio = "%.2f" % (ms / gtotal) if gtotal else "-"
    print("all     %-11s total %9.1f ms  |  glslangValidator %7.0f ms  ratio %s" % (phase, ms, gtotal, ratio))
print("peak resident size %.0f MiB" % max(b["maxrss_MiB"] for b in runs))
print("ratio = our time of the phase / glslangValidator's time for the whole front end (as processes, 256 files each)")
PY
