#!/usr/bin/env bash
# Builds and runs the compile-time benchmark, then times the Khronos
# reference front end (glslangValidator) on the same shader files in the same
# run and prints, per corpus, our time of each phase, its time and the ratio,
# the semantic phase's throughput, and the growth of the time with the size
# of the three.js programs.
# "bench/run.sh spirv" instead runs the SPIR-V front end on glslang's
# modules of the three.js stages and prints its time per 1000 SPIR-V words,
# the peak resident size, the IR instructions per SPIR-V instruction and the
# modules it refused.
# "bench/run.sh scaling" links generated shaders of growing size (straight
# lines, functions, uniforms, nested loops, register pressure) into GPU
# objects and prints the time per KiB at each size beside glslangValidator
# -G's, then the whole compile of the three.js stages beside
# glslangValidator -G's, then the whole road of the three.js programs beside
# -G and -G + spirv-opt -O (one process a program), then all programs in
# one process (vglc-road-bench, built with glslang-dev). A failing
# reference command stops the run.
# "bench/run.sh backend" times the backend's IR stage, pass by pass, on the
# modules of the three.js stages.
# "bench/run.sh regalloc" runs the greedy allocator on the machine code of
# the three.js stages and prints its time per 1000 virtual registers, the
# spills, splits and evictions, and the full registers used; then the
# global allocator's moves and, at the default budget, under
# gra-stress-test and at a limit of 8 registers, its spill stores and
# reloads (stack, local memory), rematerializations, evictions and shrink
# steps.
# "bench/run.sh link-objects" links every three.js program into GPU objects
# and prints the compile and link time per program and, per hardware
# shader, the object's bytes, instructions and full and half registers.
# "bench/run.sh disasm" times the instruction-word disassembler (nanoseconds
# per instruction at each generation code) and the listing of a shader of
# 65536 instructions.
# "bench/run.sh selection" prints IR instructions selected a second,
# machine instructions per IR instruction, moves per function, and loads,
# stores and copies out of constant and uniform registers per function on
# the three.js stages' modules.
# "bench/run.sh encoder" prints instructions encoded a second and the GPU
# object's bytes per stage on the three.js stages' allocated machine code.
# "bench/run.sh validator" prints the instruction validator's time per 1,000
# instructions per stage and the time of building its opcode maps, which
# every validated function does once.
# "bench/run.sh machineopt" runs vglc-machine-opt-bench on the three.js stages.
# Usage: bench/run.sh [spirv|scaling|backend|selection|regalloc|machineopt|link-objects|disasm|encoder|validator] [benchmark options, e.g. --benchmark_filter=gles2]
# Environment: VGLC_BUILD_DIR (default build), VGLC_BENCH_REPEAT (runs of
# each benchmark and of glslangValidator per corpus, the fastest of each is
# kept; default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VGLC_BUILD_DIR:-$root/build}
repeat=${VGLC_BENCH_REPEAT:-5}

# Builds the targets, then lays out libvglc.so again where a target relinked
# it: the benchmarks time the library as it ships, never a plain link.
build_targets() {
  cmake --build "$build" -j "$(nproc)" --target "$@" &&
    cmake --build "$build" -j "$(nproc)" --target vglc_layout
}

if [ "${1:-}" = scaling ]; then
  # "bench/run.sh scaling [--max-scale N] [--repeat N]": the whole road of
  # generated shaders at 1x to 64x their size beside glslangValidator -G.
  shift
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets vglcc >/dev/null
  # The all-in-one-process road, where glslang-dev let it be built.
  road=()
  if build_targets vglc-road-bench >/dev/null 2>&1; then
    road=(--road-bench "$build/bench/vglc-road-bench")
  fi
  exec python3 "$root/bench/scaling.py" "$build/tools/vglcc/vglcc" "${road[@]}" "$@"
fi

if [ "${1:-}" = link-objects ]; then
  shift
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets vglc-link-objects-bench >/dev/null
  exec "$build/bench/vglc-link-objects-bench" "$@"
fi

if [ "${1:-}" = disasm ]; then
  shift
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets vglc-disasm-bench >/dev/null
  exec "$build/bench/vglc-disasm-bench" "$@"
fi

if [ "${1:-}" = spirv ]; then
  shift
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets vglc-spirv-bench >/dev/null
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  "$build/bench/vglc-spirv-bench" --module-report "$tmp/modules.txt" \
    --benchmark_out="$tmp/spirv.json" --benchmark_out_format=json \
    --benchmark_repetitions="$repeat" "$@"
  [ -s "$tmp/modules.txt" ] || exit 0 # skipped: glslangValidator or the corpus is absent
  python3 - "$tmp/spirv.json" "$tmp/modules.txt" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration"]
notes, rows = {}, []
for line in open(sys.argv[2]):
    f = line.split()
    if f[0] == "#":
        notes[f[1]] = f[2:]
        continue
    rows.append(f)
best = {}
for b in runs:
    name = b["run_name"].split("/")[0]
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    us = b["real_time"] * scale
    if name not in best or us < best[name][0]:
        best[name] = (us, b)
print()
for name, (us, b) in sorted(best.items()):
    words, inst, n = b["words"], b["instructions"], int(b["modules"])
    print("%-16s %3d modules %8d words %7d instructions  %8.1f ms  %6.1f us per 1000 words  %5.1f us per module" % (
        name, n, words, inst, us / 1000.0, 1000.0 * us / words, us / n))
ok = [r for r in rows if r[8] == "ok"]
if ok:
    spv = sum(int(r[3]) for r in ok)
    fn = sum(int(r[4]) for r in ok)
    ir = sum(int(r[5]) for r in ok)
    ratios = sorted(float(r[6]) for r in ok)
    per_k = sorted(1000.0 * float(r[7]) / int(r[2]) for r in ok)
    mid = len(ok) // 2
    print("IR instructions per SPIR-V instruction: %.2f over the corpus (%d IR / %d SPIR-V), "
          "median %.2f, range %.2f to %.2f; %.2f per function-body instruction" % (
              ir / spv, ir, spv, ratios[mid], ratios[0], ratios[-1], ir / fn))
    print("front end per module (fastest of 3): median %.1f us per 1000 words, range %.1f to %.1f" % (
        per_k[mid], per_k[0], per_k[-1]))
kib = lambda k: float(notes[k][0]) / 1024.0
print("peak resident size: %.1f MiB after set-up, %.1f MiB after every module's first request, "
      "%.1f MiB after two more passes, %.1f MiB after the benchmarks; largest first-pass step %.1f MiB (%s)" % (
          kib("peak_after_setup_KiB"), kib("peak_after_first_pass_KiB"),
          kib("peak_after_second_pass_KiB"), max(b["maxrss_MiB"] for b in runs),
          kib("largest_first_pass_step_KiB"), notes["largest_first_pass_step_KiB"][1]))
print("resident size left per module once every module has run: %.1f KiB by the front end alone, "
      "%.1f KiB by the whole request" % tuple(float(v) for v in notes["retained_per_module_KiB"]))
refused = [r for r in rows if r[8] != "ok"]
print("modules: %s, refused %d" % (notes["modules"][0], len(refused)))
for r in refused:
    print("  refused %s: %s" % (r[0], " ".join(r[9:])))
PY
  exit 0
fi

# The modules vglcc writes for the three.js stages, in a new $tmp.
three_modules() {
  three="$root/../shared/bench/three"
  [ -d "$three" ] || { echo "no three.js shaders beside the repository"; exit 0; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  for f in "$three"/*.vert "$three"/*.frag; do
    "$build/tools/vglcc/vglcc" compile -o "$tmp/$(basename "$f").bc" "$f" >/dev/null
  done
}

if [ "${1:-}" = regalloc ]; then
  # The greedy allocator on the machine code selection prints for each
  # three.js stage: its time per 1000 virtual registers, the ranges spilled,
  # split and evicted, and the full registers used.
  shift
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets vglc-regalloc-bench vglcc vgpu-llc >/dev/null
  three_modules
  for m in "$tmp"/*.bc; do
    "$build/tools/vgpu-llc/vgpu-llc" --pipeline=simple -stop-after=VGPUInstructionSelector \
      -vgpu-isel-keep-going -o "${m%.bc}.mir" "$m" 2>/dev/null || rm -f "${m%.bc}.mir"
  done
  "$build/bench/vglc-regalloc-bench" --modules "$tmp" \
    --benchmark_out="$tmp/regalloc.json" --benchmark_out_format=json "$@" >/dev/null
  python3 - "$tmp/regalloc.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration" and "error_occurred" not in b]
total = {"vregs": 0.0, "spills": 0.0, "splits": 0.0, "evictions": 0.0}
us = regs = 0.0
for b in runs:
    print(f"{b['name'].split('/')[1]:48} {b['vregs']:6.0f} vregs "
          f"{b['us_per_1000_vregs']:8.1f} us/1000 vregs {b['spills']:4.0f} spills "
          f"{b['splits']:4.0f} splits {b['evictions']:5.0f} evictions "
          f"{b['full_regs']:4.0f} full registers")
    for k in total:
        total[k] += b[k]
    us += b["real_time"]
    regs += b["full_regs"]
n = max(len(runs), 1)
print(f"{len(runs)} stages: {us / 1000:.2f} ms, "
      f"{us * 1000 / max(total['vregs'], 1):.1f} us per 1000 virtual registers, "
      f"{total['spills']:.0f} spills, {total['splits']:.0f} splits, "
      f"{total['evictions']:.0f} evictions, {regs / n:.1f} full registers per stage")
PY
  # The local and then the global allocator on the full pipeline's machine
  # code before allocation.
  mkdir -p "$tmp/global"
  sk=VGPULocalAddrAlloc,VGPUPeepholeOptimizer,VGPUMayVecConversion,VGPUCombiner,VGPUScheduler
  for m in "$tmp"/*.bc; do
    "$build/tools/vgpu-llc/vgpu-llc" --pipeline=full -enable-vgpu-gra --skip-pass=$sk \
      -stop-after=VGPUVectorHintPass -vgpu-isel-keep-going \
      -o "$tmp/global/$(basename "${m%.bc}").mir" "$m" 2>/dev/null ||
      rm -f "$tmp/global/$(basename "${m%.bc}").mir"
  done
  "$build/bench/vglc-regalloc-bench" --global --modules "$tmp/global" \
    --benchmark_out="$tmp/global.json" --benchmark_out_format=json "$@" >/dev/null
  python3 - "$tmp/global.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration" and "error_occurred" not in b]
keys = ["functions_local", "functions_global", "local_declined", "local_gave_up",
        "moves_edge", "moves_split", "moves_phi"]
total = {k: 0.0 for k in keys}
for b in runs:
    print(f"{b['name'].split('/')[1]:48} {b['vec4_footprint']:3.0f} vec4 "
          f"{b['hw_full']:4.0f}/{b['hw_half']:4.0f} full/half marks {b['waves']:3.0f} waves "
          f"{b['moves_edge'] + b['moves_split'] + b['moves_phi']:5.0f} moves "
          f"{b['us_per_1000_instrs']:8.1f} us/1000 instrs")
    for k in keys:
        total[k] += b[k]
fp = [b["vec4_footprint"] for b in runs] or [0]
print(f"{len(runs)} stages: {total['functions_local']:.0f} functions by the local allocator, "
      f"{total['functions_global']:.0f} by the global one ({total['local_declined']:.0f} declined, "
      f"{total['local_gave_up']:.0f} given up); vec4 footprint mean {sum(fp) / len(fp):.1f}, "
      f"maximum {max(fp):.0f}; moves {total['moves_edge']:.0f} edge, "
      f"{total['moves_split']:.0f} split, {total['moves_phi']:.0f} PHI")
PY
  # Spilling per corpus: the global allocator at the default budget, under
  # gra-stress-test and at a footprint of 8 registers.
  for mode in default --gra-stress-test --reg-limit=8; do
    opt=$mode; [ "$mode" = default ] && opt=
    "$build/bench/vglc-regalloc-bench" --global $opt --modules "$tmp/global" \
      --benchmark_out="$tmp/spill.json" --benchmark_out_format=json "$@" >/dev/null
    python3 - "$tmp/spill.json" "$mode" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration" and "error_occurred" not in b]
keys = ["spill_stores_stack", "reloads_stack", "spill_stores_local", "reloads_local",
        "remats", "evictions", "shrink_steps", "out_of_registers"]
t = {k: sum(b[k] for b in runs) for k in keys}
print(f"{sys.argv[2]:18} {len(runs)} stages: stack {t['spill_stores_stack']:.0f} stores "
      f"{t['reloads_stack']:.0f} reloads, local memory {t['spill_stores_local']:.0f} stores "
      f"{t['reloads_local']:.0f} reloads, {t['remats']:.0f} rematerializations, "
      f"{t['evictions']:.0f} evictions, {t['shrink_steps']:.0f} shrink steps, "
      f"{t['out_of_registers']:.0f} out of registers")
PY
  done
  exit 0
fi

if [ "${1:-}" = machineopt ]; then
  # The machine-IR optimisation roads on the three.js stages (rewriter,
  # vector groups with and without the pre-allocation combiner, both
  # peephole modes against the required rewrites alone and with the
  # initial instructions on), unlinked and linked.
  shift
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets vglc-machine-opt-bench vglcc vgpu-llc >/dev/null
  three_modules
  mkdir -p "$tmp/three/peephole"
  for m in "$tmp"/*.bc; do
    n=$(basename "${m%.bc}")
    "$build/tools/vgpu-llc/vgpu-llc" --pipeline=simple --skip-pass=VGPUPeepholeOptimizer \
      -stop-after=VGPUInstructionSelector -vgpu-isel-keep-going -o "$tmp/three/$n.mir" "$m" 2>/dev/null ||
      rm -f "$tmp/three/$n.mir"
    "$build/tools/vgpu-llc/vgpu-llc" --pipeline=simple -stop-after=VGPUInstructionSelector \
      -vgpu-isel-keep-going -o "$tmp/three/peephole/$n.mir" "$m" 2>/dev/null ||
      rm -f "$tmp/three/peephole/$n.mir"
  done
  # The stage modules of the linked programs: their fragment stages read
  # the varyings through BARYi.
  mkdir -p "$tmp/linked/peephole"
  for v in "$three"/*.vert; do
    p=$(basename "${v%.vert}")
    "$build/tools/vglcc/vglcc" link -o "$tmp/link-$p" "$v" "${v%.vert}.frag" >/dev/null 2>&1 || continue
    for m in "$tmp/link-$p"/*.ll; do
      n=$p-$(basename "${m%.ll}")
      "$build/tools/vgpu-llc/vgpu-llc" --pipeline=simple --skip-pass=VGPUPeepholeOptimizer \
        -stop-after=VGPUInstructionSelector -vgpu-isel-keep-going -o "$tmp/linked/$n.mir" "$m" 2>/dev/null ||
        rm -f "$tmp/linked/$n.mir"
      "$build/tools/vgpu-llc/vgpu-llc" --pipeline=simple -stop-after=VGPUInstructionSelector \
        -vgpu-isel-keep-going -o "$tmp/linked/peephole/$n.mir" "$m" 2>/dev/null ||
        rm -f "$tmp/linked/peephole/$n.mir"
    done
  done
  "$build/bench/vglc-machine-opt-bench" --corpus three="$tmp/three" \
    --corpus three-linked="$tmp/linked" "$@"
  exit 0
fi

if [ "${1:-}" = selection ]; then
  # Instruction selection on the modules vglcc writes for the three.js
  # stages: IR instructions selected a second and machine instructions per
  # IR instruction, per module and over all of them.
  shift
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets vglc-selection-bench vglcc >/dev/null
  three_modules
  "$build/bench/vglc-selection-bench" --modules "$tmp" \
    --benchmark_out="$tmp/selection.json" --benchmark_out_format=json "$@" >/dev/null
  python3 - "$tmp/selection.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration"]
ir = mi = us = moves = 0.0
mem = {"loads_per_function": 0.0, "stores_per_function": 0.0,
       "const_copies_per_function": 0.0}
for b in runs:
    module = b["name"].split("/")[1]
    n = b["ir_instrs"]
    print(f"{module:48} {n:7.0f} IR {b['items_per_second'] / 1e6:8.2f} M/s "
          f"{b['mi_per_ir']:5.2f} MI/IR {b['moves_per_function']:7.1f} moves/function "
          f"{b.get('loads_per_function', 0):5.1f} ld "
          f"{b.get('stores_per_function', 0):5.1f} st "
          f"{b.get('const_copies_per_function', 0):5.1f} const copies")
    ir += n
    mi += n * b["mi_per_ir"]
    us += b["real_time"]
    moves += b["moves_per_function"]
    for k in mem:
        mem[k] += b.get(k, 0)
print(f"{len(runs)} modules: {ir:.0f} IR instructions in {us / 1000:.2f} ms, "
      f"{ir / max(us, 1e-9):.2f} M IR instructions a second, "
      f"{mi / max(ir, 1):.2f} machine instructions per IR instruction, "
      f"{moves / max(len(runs), 1):.1f} moves per function")
k = max(len(runs), 1)
print(f"per function: {mem['loads_per_function'] / k:.2f} loads, "
      f"{mem['stores_per_function'] / k:.2f} stores, "
      f"{mem['const_copies_per_function'] / k:.2f} copies out of constant "
      f"and uniform registers")
PY
  exit 0
fi

# The allocated MIR of every three.js stage in $tmp/mir, as the encoder
# corpus test keeps it; builds the benchmark named first.
three_allocated_mir() {
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets "$1" VGPUEncoderCorpusTest >/dev/null
  [ -d "$root/../shared/bench/three" ] || { echo "no three.js shaders beside the repository"; exit 0; }
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir "$tmp/mir"
  VGLC_ENCODER_CORPUS_MIR="$tmp/mir" \
    "$build/tests/llvm/lib/Target/Pelix/VGPUEncoderCorpusTest" \
    --gtest_filter='*ThreeStages*' >/dev/null || true
}

if [ "${1:-}" = encoder ]; then
  # The encoder corpus test keeps the allocated MIR of every three.js stage;
  # the module encoder runs on each of them.
  shift
  three_allocated_mir vglc-encoder-bench
  "$build/bench/vglc-encoder-bench" --modules "$tmp/mir" \
    --benchmark_out="$tmp/encoder.json" --benchmark_out_format=json "$@" >/dev/null
  python3 - "$tmp/encoder.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration" and "error_occurred" not in b]
words = us = 0.0
stages = {}
for b in runs:
    module = b["name"].split("/")[1]
    print(f"{module:48} {b['words']:7.0f} words {b['items_per_second'] / 1e6:7.2f} M/s "
          f"{b['object_bytes']:8.0f} object bytes")
    words += b["words"]
    us += b["real_time"]
    kind = module.rsplit(".", 1)[-1]
    stages.setdefault(kind, []).append(b["object_bytes"])
print(f"{len(runs)} stages: {words:.0f} instructions in {us / 1000:.2f} ms, "
      f"{words / max(us, 1e-9):.2f} M instructions encoded a second")
for kind, sizes in sorted(stages.items()):
    print(f"{kind}: {len(sizes)} objects, {sum(sizes) / len(sizes):.0f} bytes on average, "
          f"{min(sizes):.0f} to {max(sizes):.0f}")
PY
  exit 0
fi

if [ "${1:-}" = validator ]; then
  # The same allocated MIR as the encoder's, through the validator.
  shift
  three_allocated_mir vglc-validator-bench
  "$build/bench/vglc-validator-bench" --modules "$tmp/mir" \
    --benchmark_out="$tmp/validator.json" --benchmark_out_format=json "$@" >/dev/null
  python3 - "$tmp/validator.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration" and "error_occurred" not in b]
stages = [b for b in runs if b["name"].startswith("Validator/")]
for b in stages:
    print(f"{b['name'].split('/')[1]:48} {b['ns_per_1000'] / 1000:8.2f} us per 1000 instructions")
if stages:
    mean = sum(b["ns_per_1000"] for b in stages) / len(stages)
    print(f"{len(stages)} stages: {mean / 1000:.2f} us per 1000 instructions on average")
for b in runs:
    if b["name"] == "ValidatorMaps":
        print(f"opcode maps: {b['real_time']:.2f} us per function")
PY
  exit 0
fi

if [ "${1:-}" = backend ]; then
  # The backend's IR stage on the modules vglcc writes for the three.js
  # stages: microseconds of each pass per module, then the sum per pass and
  # the preamble's hit rate.
  shift
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  build_targets vglc-backend-ir-bench vglcc >/dev/null
  three_modules
  "$build/bench/vglc-backend-ir-bench" --modules "$tmp" \
    --benchmark_out="$tmp/backend.json" --benchmark_out_format=json "$@" >/dev/null
  python3 - "$tmp/backend.json" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"]
        if b.get("run_type", "iteration") == "iteration"]
total, modules, preambles = {}, set(), set()
for b in runs:
    module, name = b["name"].split("/")[1:3]
    modules.add(module)
    if b.get("preamble", 0) > 0:
        preambles.add(module)
    total[name] = total.get(name, 0.0) + b["real_time"]
    print(f"{module:48} {name:30} {b['real_time']:9.1f} us")
for name, us in total.items():
    print(f"{name}: {us / 1000:.2f} ms over {len(modules)} modules, "
          f"{us / max(len(modules), 1):.1f} us a module")
print(f"preamble made in {len(preambles)} of {len(modules)} modules")
scalar = [b for b in runs if b["name"].endswith("/VGPUScalarization")]
if scalar:
    rate = sum(b.get("insts", 0) for b in scalar) / len(scalar)
    peak = max(b.get("peak_bytes", 0) for b in scalar)
    print(f"scalarization: {rate / 1e6:.2f} M instructions a second on average, "
          f"peak record allocators {peak / 1024:.0f} KiB")
emul = [b for b in runs if b["name"].endswith("/VGPUI64Emulate")]
if emul:
    fix = [b for b in emul if "/i64_fixture/" in b["name"]]
    avg = sum(b.get("expansion", 0) for b in emul) / len(emul)
    print(f"i64 emulation: {avg:.2f} instructions after for one before on average"
          + (f", {fix[0].get('expansion', 0):.2f} on the i64 fixture" if fix else ""))
PY
  exit 0
fi

cmake -S "$root" -B "$build" -G Ninja >/dev/null
build_targets vglc-bench >/dev/null
bench=$build/bench/vglc-bench

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-corpus "$tmp/corpus"
# As many runs of each benchmark as glslangValidator gets; the fastest is kept.
"$bench" --benchmark_out="$tmp/vglc.json" --benchmark_out_format=json \
  --benchmark_repetitions="$repeat" "$@"
# The semantic phase of each three.js program alone, for the growth of the
# time with the program's size; only when the filter takes that phase.
filter=""
for a in "$@"; do
  case $a in --benchmark_filter=*) filter=${a#--benchmark_filter=} ;; esac
done
: >"$tmp/programs.txt"
if [ -z "$filter" ] || [[ semantic/bench =~ $filter ]]; then
  "$bench" --program-times "$tmp/programs.txt"
fi
# Each application shader's IR generation and optimisation (its request with
# IR less its semantic phase), beside glslangValidator's GLSL to SPIR-V time
# of the same file below.
: >"$tmp/shaders.txt"
if [ -z "$filter" ] || [[ ir/bench =~ $filter ]]; then
  "$bench" --shader-times "$tmp/shaders.txt"
fi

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
      # Many files a process, so that its start-up counts little. The
      # conformance corpora hold shaders that must fail; every application
      # shader must pass, or the time is not that of the work compared.
      if ! xargs -0 -n 256 "$glslang" <"$tmp/$c.files" >/dev/null 2>&1 && [ "$c" = bench ]; then
        echo "bench: glslangValidator fails on the application shaders; stopping" >&2
        exit 1
      fi
      ms=$(( ($(date +%s%N) - start) / 1000000 ))
      if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$c $(tr -cd '\0' <"$tmp/$c.files" | wc -c) $best" >>"$tmp/glslang.txt"
  done
fi

# glslangValidator's SPIR-V of each application shader, one process a file
# (the fastest of the runs). Its -V refuses ESSL 3.00 as written (it needs
# 310 and locations): automatic locations and bindings, SPIR-V for OpenGL,
# the text taken as 310 es. ESSL 1.00 texts have no SPIR-V route ("-").
: >"$tmp/spirv.txt"
if [ -n "$glslang" ] && [ -s "$tmp/shaders.txt" ]; then
  while read -r name version _; do
    if [ "$version" -lt 300 ]; then
      echo "$name -" >>"$tmp/spirv.txt"
      continue
    fi
    best=""
    for _ in $(seq "$repeat"); do
      start=$(date +%s%N)
      if "$glslang" -G --aml --amb --glsl-version 310es -o "$tmp/out.spv" \
          "${dirs[bench]}/$name" >/dev/null 2>&1; then ok=1; else ok=0; fi
      us=$(( ($(date +%s%N) - start) / 1000 ))
      if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
    done
    if [ "$ok" != 1 ]; then
      echo "bench: glslangValidator -G fails on $name; stopping" >&2
      exit 1
    fi
    echo "$name $best" >>"$tmp/spirv.txt"
  done <"$tmp/shaders.txt"
fi

python3 - "$tmp/vglc.json" "$tmp/glslang.txt" "$tmp/programs.txt" "$tmp/shaders.txt" "$tmp/spirv.txt" <<'PY'
import json, os, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
glslang = {}
for line in open(sys.argv[2]):
    c, n, ms = line.split()
    glslang[c] = (int(n), float(ms))
order = ["preprocess", "parse", "semantic", "export", "ir"]
table = {}
for b in runs:
    if b.get("run_type", "iteration") != "iteration":
        continue  # the repetitions' aggregates
    phase, corpus = b["run_name"].split("/")[:2]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    ms = b["real_time"] * scale
    best = table.setdefault(corpus, {}).get(phase)
    if best is None or ms < best[0]:
        table[corpus][phase] = (ms, b)
print()
print("Each phase runs the compile from its start to its own end; 'own' is the phase's time less the one before.")
print("corpus   shaders  phase       total ms   own ms  per shader   MB/s  accepted  |  glslangValidator ms  ratio")
totals = {}
for corpus, phases in table.items():
    g = glslang.get(corpus)
    prev = 0.0
    for phase in order:
        if phase not in phases:
            continue
        ms, b = phases[phase]
        n = int(b["shaders"])
        totals[phase] = totals.get(phase, 0.0) + ms
        own = ms - prev
        prev = ms
        ratio = "%.2f" % (ms / g[1]) if g and g[1] > 0 else "-"
        print("%-7s %8d  %-10s %9.1f %8.1f %8.1f us %6.1f %9d  |  %19s  %5s" % (
            corpus, n, phase, ms, own, 1000.0 * ms / n, b["bytes_per_second"] / 1e6,
            int(b["accepted"]), "%.0f" % g[1] if g else "-", ratio))
gtotal = sum(v[1] for k, v in glslang.items() if k in table)
print()
for phase in order:
    if phase in totals:
        ratio = "%.2f" % (totals[phase] / gtotal) if gtotal else "-"
        print("corpus total  %-10s %9.1f ms  |  glslangValidator %7.0f ms  ratio %s" % (phase, totals[phase], gtotal, ratio))
# The front-end phases of every corpus run before any IR generation, so
# their peak is the front end's own.
iterations = [b for b in runs if b.get("run_type", "iteration") == "iteration"]
peak = max(b["maxrss_MiB"] for b in iterations)
front = [b["maxrss_MiB"] for b in iterations if not b["run_name"].startswith("ir/")]
front_peak = max(front) if front else peak
print("peak resident size %.0f MiB (front-end phases %.0f MiB)" % (peak, front_peak))

# Per corpus: the semantic phase's throughput and its time against
# glslangValidator's ("<corpus> throughput semantic ... ratio R", R last).
print()
summary = []
for corpus, phases in table.items():
    if "semantic" not in phases:
        continue
    ms, b = phases["semantic"]
    mib = b["bytes_per_second"] / (1 << 20)
    g = glslang.get(corpus)
    ratio = "%.2f" % (ms / g[1]) if g and g[1] > 0 else "-"
    print("%-7s throughput  semantic %8.1f MiB/s %9.1f ms  |  glslangValidator %7s ms  ratio %s" % (
        corpus, mib, ms, "%.0f" % g[1] if g else "-", ratio))
    summary.append((corpus, mib, ratio, phases))

# Growth with size over the three.js programs: the least-squares line of
# the time over the size, and the largest program's cost per KiB against
# the median program's.
programs = []
tokens = {}
for line in open(sys.argv[3]):
    name, size, us, count = line.split()
    programs.append((os.path.basename(name), int(size) / 1024.0, float(us)))
    tokens[os.path.basename(name)] = int(count)
if len(programs) >= 2:
    n = len(programs)
    mx = sum(p[1] for p in programs) / n
    my = sum(p[2] for p in programs) / n
    sxx = sum((p[1] - mx) ** 2 for p in programs)
    slope = sum((p[1] - mx) * (p[2] - my) for p in programs) / sxx
    per_kib = sorted(p[2] / p[1] for p in programs)
    median = per_kib[n // 2] if n % 2 else (per_kib[n // 2 - 1] + per_kib[n // 2]) / 2
    largest = max(programs, key=lambda p: p[1])
    print()
    print("three.js programs %d: least-squares slope %.1f us per KiB (intercept %.0f us); "
          "largest %s %.0f KiB %.1f us per KiB, median program %.1f us per KiB" % (
              n, slope, my - slope * mx, largest[0], largest[1], largest[2] / largest[1], median))
    # The same against the tokens the grammar is handed: most of a large
    # three.js text is #if groups that are dropped, so the bytes alone
    # weigh a program with much live code (phys_all) against ones without.
    live = [(p[0], tokens[p[0]] / 1000.0, p[2]) for p in programs if tokens[p[0]] > 0]
    if len(live) >= 2:
        n = len(live)
        mx = sum(p[1] for p in live) / n
        my = sum(p[2] for p in live) / n
        sxx = sum((p[1] - mx) ** 2 for p in live)
        slope = sum((p[1] - mx) * (p[2] - my) for p in live) / sxx if sxx else 0.0
        per_k = sorted(p[2] / p[1] for p in live)
        median = per_k[n // 2] if n % 2 else (per_k[n // 2 - 1] + per_k[n // 2]) / 2
        big = max(live, key=lambda p: p[1])
        print("three.js programs %d by preprocessed tokens: least-squares slope %.1f us per 1000 tokens "
              "(intercept %.0f us); largest %s %.1fk tokens %.1f us per 1000 tokens, median program %.1f us per 1000 tokens" % (
                  n, slope, my - slope * mx, big[0], big[1], big[2] / big[1], median))

print()
for corpus, mib, ratio, phases in summary:
    g = glslang.get(corpus)
    export = "%.2f" % (phases["export"][0] / g[1]) if "export" in phases and g and g[1] > 0 else "-"
    print("summary: %s semantic %.1f MiB/s, %sx glslangValidator's time; export %sx; peak resident size %.0f MiB" % (
        corpus, mib, ratio, export, front_peak))
print("ratio: our time up to the end of the phase / glslangValidator's whole front end (processes of 256 files).")

# Per application shader: our IR generation and optimisation beside
# glslangValidator's GLSL to SPIR-V (one process a file, start-up included).
spirv = {}
for line in open(sys.argv[5]):
    name, t = line.split()
    spirv[name] = t
rows = []
for line in open(sys.argv[4]):
    name, version, size, semantic, whole, ok = line.split()
    rows.append((name, int(version), int(size), float(semantic), float(whole), ok == "1"))
if rows:
    print()
    print("shader                                   ver  bytes  semantic us  IR gen+opt us  |  glslangValidator SPIR-V us")
    for name, version, size, semantic, whole, ok in rows:
        own = "%.0f" % (whole - semantic) if ok else "failed"
        print("%-40s %4d %6d %11.0f %14s  |  %s" % (name, version, size, semantic, own, spirv.get(name, "-")))
    good = [r for r in rows if r[5]]
    if good:
        total = sum(r[4] - r[3] for r in good)
        print("IR generation and optimisation: %d of %d shaders, %.1f ms in all, %.0f us per shader" % (
            len(good), len(rows), total / 1000.0, total / len(good)))
print("The closest comparison is 'semantic' (glslangValidator builds and checks the tree, without code).")
print("'parse' checks syntax only: a shader that uses a structure name stops at it (see 'accepted').")
PY
