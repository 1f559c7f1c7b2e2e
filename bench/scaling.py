#!/usr/bin/env python3
"""Scaling sweep of the whole road (GLSL to linked GPU objects).

One fragment shader body per family is repeated 1x, 2x, 4x ... 64x; each
size is linked by vglcc into GPU objects (beside a fixed vertex shader) and
compiled by glslangValidator -G (GLSL to SPIR-V) in the same run, one
process a file, and the fastest CPU time of the repeats is kept with its
peak resident size. Each tool's start-up floor (an empty program) is
subtracted. Printed per family: the time per KiB at every size and the
ratios of the time per KiB at the largest size to that at 1x and at 8x
(1.0 is linear growth). Then the whole compile of every three.js stage
beside glslangValidator -G's, one process a stage: the sums of the median
CPU times as measured, then with each tool's median floor for the stage's
kind (an empty vertex or fragment shader) subtracted, and the ratio of
each pair. Last, the whole road of every three.js program, one process a
program: vglcc link against glslangValidator -G of the program's two
stages and against -G followed by spirv-opt -O on each stage's module,
floors (an empty program) shown and subtracted. With --road-bench, the
same programs all in one process: the library through its interface beside
glslang's and SPIRV-Tools' libraries (vglc-road-bench).

A reference command that fails stops the run: its time would not be the
time of the work compared.

Usage: scaling.py VGLCC [--repeat N] [--max-scale N] [--base N] [--three DIR]
                  [--road-bench PATH]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def straight(n):
    body = "".join("a = a * 1.0001 + vec4(%d.0);\n" % i for i in range(n))
    return ("precision highp float;\nout vec4 o;\nuniform vec4 u;\n"
            "void main(){ vec4 a = u;\n" + body + "o = a; }\n")


def functions(n):
    defs = "".join("vec4 f%d(vec4 x){ return x * 1.5 + vec4(%d.0); }\n" % (i, i)
                   for i in range(n))
    calls = "".join("a = f%d(a);\n" % i for i in range(n))
    return ("precision highp float;\nout vec4 o;\nuniform vec4 u;\n" + defs +
            "void main(){ vec4 a = u;\n" + calls + "o = a; }\n")


def uniforms(n):
    decls = "".join("uniform vec4 u%d;\n" % i for i in range(n))
    reads = "".join("a += u%d;\n" % i for i in range(n))
    return ("precision highp float;\nout vec4 o;\n" + decls +
            "void main(){ vec4 a = vec4(0.0);\n" + reads + "o = a; }\n")


def loops(n):
    nest = ("for (int i = 0; i < k; ++i) { for (int j = 0; j < k; ++j) "
            "{ a = a * u + vec4(float(i * j + %d)); } }\n")
    body = "".join(nest % i for i in range(n))
    return ("precision highp float;\nout vec4 o;\nuniform vec4 u;\nuniform int k;\n"
            "void main(){ vec4 a = u;\n" + body + "o = a; }\n")


def pressure(n):
    # Every value stays live until the products that pair the first with
    # the last: n vec4 values live at once.
    defs = "".join("vec4 v%d = sin(u * %d.0 + vec4(%d.0));\n" % (i, i + 1, i)
                   for i in range(n))
    uses = "".join("a += v%d * v%d;\n" % (i, n - 1 - i) for i in range(n))
    return ("precision highp float;\nout vec4 o;\nuniform vec4 u;\n"
            "void main(){ vec4 a = vec4(0.0);\n" + defs + uses + "o = a; }\n")


FAMILIES = [("straight", straight), ("functions", functions),
            ("uniforms", uniforms), ("loops", loops), ("pressure", pressure)]

# The vertex stage every generated fragment shader is linked with.
VERTEX = "void main(){ gl_Position = vec4(0.0); }\n"


class ReferenceFailed(Exception):
    pass


def run(cmd, cwd=None):
    """CPU seconds and peak resident KiB of one child process."""
    pid = os.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        try:
            os.execvp(cmd[0], cmd)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    ok = os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, ok


def checked(cmd, ok, reference):
    if reference and not ok:
        raise ReferenceFailed(" ".join(cmd))


def best(cmd, repeat, reference=False):
    runs = [run(cmd) for _ in range(repeat)]
    ok = all(r[2] for r in runs)
    checked(cmd, ok, reference)
    return min(r[0] for r in runs), max(r[1] for r in runs), ok


def typical(cmd, repeat, reference=False):
    """Median CPU seconds of the repeats, and whether every run succeeded."""
    runs = sorted(run(cmd) for _ in range(repeat))
    ok = all(r[2] for r in runs)
    checked(cmd, ok, reference)
    return runs[len(runs) // 2][0], ok


def typical_steps(steps, repeat, cwd):
    """Median CPU seconds of running the commands one after another; a step
    that fails stops the run."""
    totals = []
    for _ in range(repeat):
        t = 0.0
        for cmd in steps:
            c, _, ok = run(cmd, cwd)
            checked(cmd, ok, True)
            t += c
        totals.append(t)
    return sorted(totals)[len(totals) // 2]


def three_phase(args, glslang, ref_cmd, write, write_ref, out):
    """The whole compile of each three.js stage by both tools, summed."""
    if not os.path.isdir(args.three):
        print("three.js: no stages at %s" % args.three)
        return
    stages = sorted(f for f in os.listdir(args.three) if f.endswith((".vert", ".frag")))
    # Three's average() clashes with a built-in of an extension in glslang;
    # its copy is renamed by the preprocessor.
    three_ref = ref_cmd + ["--glsl-version", "310es", "-Daverage=average_"]
    empties = {
        ".vert": "void main(){ gl_Position = vec4(0.0); }\n",
        ".frag": "precision highp float;\nout vec4 o;\nvoid main(){ o = vec4(0.0); }\n",
    }
    ours_empty = {k: write("three-empty" + k, b) for k, b in empties.items()}
    ref_empty = {k: write_ref("three-empty" + k, b) for k, b in empties.items()}
    floors = {}
    for kind in empties:
        # The floors take more runs: each is subtracted from many stages.
        ours_floor = typical([args.vglcc, "compile", "-o", out, ours_empty[kind]],
                             3 * args.repeat)[0]
        ref_floor = typical(three_ref + [ref_empty[kind]],
                            3 * args.repeat, reference=True)[0] if glslang else 0.0
        floors[kind] = (ours_floor, ref_floor)
    ours = ref = ours_net = ref_net = 0.0
    refused = ref_refused = 0
    for f in stages:
        path = os.path.join(args.three, f)
        ours_floor, ref_floor = floors[os.path.splitext(f)[1]]
        t, ok = typical([args.vglcc, "compile", "-o", out, path], args.repeat)
        ours += t
        ours_net += t - ours_floor
        refused += not ok
        if glslang:
            rt, rok = typical(three_ref + [path], args.repeat, reference=True)
            ref += rt
            ref_net += rt - ref_floor
            ref_refused += not rok
    print("three.js floors (empty vertex, fragment shader): vglcc %.1f, %.1f ms%s" % (
        floors[".vert"][0] * 1e3, floors[".frag"][0] * 1e3,
        ", glslangValidator -G %.1f, %.1f ms" % (floors[".vert"][1] * 1e3, floors[".frag"][1] * 1e3)
        if glslang else ""))
    # Medians, not minimums, and no stage's difference clamped at zero: a
    # tool whose compile above its floor is within the floor's own noise
    # sums to about zero rather than to the noise.
    ours_net = max(ours_net, 0.0)
    ref_net = max(ref_net, 0.0)
    for label, a, b in (("median CPU time", ours, ref),
                        ("median CPU time, floors subtracted", ours_net, ref_net)):
        row = "three.js whole compile, %d stages, %s: vglcc %.1f ms" % (len(stages), label, a * 1e3)
        if refused:
            row += " (%d refused)" % refused
        if glslang:
            row += ", glslangValidator -G %.1f ms" % (b * 1e3)
            if ref_refused:
                row += " (%d refused)" % ref_refused
            row += ", ratio %.2f" % (a / b if b > 0 else 0.0)
        print(row)


def program_phase(args, glslang, write, write_ref, tmp):
    """The whole road of each three.js program, one process a program."""
    if not os.path.isdir(args.three):
        return
    spirv_opt = shutil.which("spirv-opt")
    programs = sorted(f[:-5] for f in os.listdir(args.three) if f.endswith(".vert")
                      and os.path.exists(os.path.join(args.three, f[:-5] + ".frag")))
    out = os.path.join(tmp, "objects")
    work = os.path.join(tmp, "spirv")
    os.makedirs(work, exist_ok=True)
    # glslangValidator writes vert.spv and frag.spv into its directory.
    ref_cmd = [glslang, "-G", "--auto-map-locations", "--auto-map-bindings",
               "--glsl-version", "310es", "-Daverage=average_"] if glslang else []
    # spirv-opt's validator refuses the bool uniforms of -G's OpenGL modules
    # (a rule of the other environments); the optimiser takes them.
    opt_steps = [[spirv_opt, "--skip-validation", "-O", k + ".spv", "-o", k + ".opt.spv"]
                 for k in ("vert", "frag")]

    def ours(v, f):
        return typical([args.vglcc, "link", "-o", out, v, f], args.repeat)

    def ref(v, f, opt):
        return typical_steps([ref_cmd + [v, f]] + (opt_steps if opt else []), args.repeat, work)

    empty = (write("road-empty.vert", VERTEX),
             write("road-empty.frag", "precision highp float;\nout vec4 o;\n"
                   "void main(){ o = vec4(0.0); }\n"))
    ref_empty = tuple(write_ref(os.path.basename(p), open(p).read().split("\n", 1)[1])
                      for p in empty)
    floor = typical([args.vglcc, "link", "-o", out] + list(empty), 3 * args.repeat)[0]
    refs = [("glslangValidator -G", False)]
    if spirv_opt:
        refs.append(("glslangValidator -G + spirv-opt -O", True))
    ref_floor = {label: ref(ref_empty[0], ref_empty[1], opt) if glslang else 0.0
                 for label, opt in refs}
    total = 0.0
    ref_total = {label: 0.0 for label, _ in refs}
    refused = 0
    for p in programs:
        v = os.path.join(args.three, p + ".vert")
        f = os.path.join(args.three, p + ".frag")
        t, ok = ours(v, f)
        total += t
        refused += not ok
        if glslang:
            for label, opt in refs:
                ref_total[label] += ref(v, f, opt)
    n = len(programs)
    print("three.js whole road, %d programs, one process a program: floors (an empty program) "
          "vglcc link %.1f ms%s" % (n, floor * 1e3, "".join(
              ", %s %.1f ms" % (label, ref_floor[label] * 1e3) for label in ref_total)))
    net = max(total - n * floor, 0.0)
    print("  vglcc link (GLSL to GPU objects): %.1f ms, floors subtracted %.1f ms%s" % (
        total * 1e3, net * 1e3, " (%d refused)" % refused if refused else ""))
    if not glslang:
        print("  glslangValidator absent: no reference")
    if not spirv_opt:
        print("  spirv-opt absent: no optimised reference")
    for label in ref_total:
        rt = ref_total[label]
        rnet = max(rt - n * ref_floor[label], 0.0)
        print("  %s: %.1f ms, floors subtracted %.1f ms; ratio %.2f, floors subtracted %.2f" % (
            label, rt * 1e3, rnet * 1e3, total / rt if rt > 0 else 0.0,
            net / rnet if rnet > 0 else 0.0))


def road_phase(args):
    """The whole road of every three.js program, all in one process."""
    if not args.road_bench:
        print("three.js whole road, all in one process: no --road-bench (run.sh gives it where "
              "glslang-dev let vglc-road-bench be built)")
        return
    r = subprocess.run([args.road_bench, "--repeat", str(args.repeat)],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    sys.stdout.write(r.stdout)
    if r.returncode != 0:
        raise ReferenceFailed(r.stderr.strip() or args.road_bench)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vglcc")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--max-scale", type=int, default=64)
    ap.add_argument("--base", type=int, default=32, help="statements at 1x")
    ap.add_argument("--three", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "bench", "three"),
        help="the three.js stages (skipped when absent)")
    ap.add_argument("--road-bench", help="vglc-road-bench, for the all-in-one-process road")
    args = ap.parse_args()
    glslang = shutil.which("glslangValidator")
    tmp = tempfile.mkdtemp()
    out = os.path.join(tmp, "out")
    objects = os.path.join(tmp, "objects")
    try:
        # glslangValidator -G takes ES shaders from 3.10 on, with locations
        # mapped for it; the bodies are the same.
        def write(name, text, version="300"):
            path = os.path.join(tmp, name)
            with open(path, "w") as f:
                f.write("#version %s es\n" % version + text)
            return path

        def write_ref(name, text):
            return write("ref-" + name, text, "310")

        ref_cmd = [glslang, "-G", "--auto-map-locations", "--auto-map-bindings",
                   "-o", out] if glslang else []

        empty_body = "precision highp float;\nout vec4 o;\nvoid main(){ o = vec4(0.0); }\n"
        empty = write("empty.frag", empty_body)
        vertex = write("vertex.vert", VERTEX)
        ours_floor = best([args.vglcc, "link", "-o", objects, vertex, empty], args.repeat)[0]
        ref_floor = 0.0
        if glslang:
            ref_floor = best(ref_cmd + [write_ref("empty.frag", empty_body)], args.repeat,
                             reference=True)[0]
        print("start-up floors: vglcc %.1f ms, glslangValidator -G %s" % (
            ours_floor * 1e3, "%.1f ms" % (ref_floor * 1e3) if glslang else "absent"))
        print("%-10s %5s %8s %10s %9s %8s | %10s %9s %8s  ratio" % (
            "family", "scale", "KiB", "vglcc ms", "us/KiB", "peak MiB",
            "ref ms", "us/KiB", "peak MiB"))
        for name, make in FAMILIES:
            per_kib = []
            scale = 1
            while scale <= args.max_scale:
                body = make(args.base * scale)
                path = write("%s-%d.frag" % (name, scale), body)
                kib = os.path.getsize(path) / 1024.0
                t, rss, ok = best([args.vglcc, "link", "-o", objects, vertex, path], args.repeat)
                t = max(t - ours_floor, 0.0)
                row = "%-10s %4dx %8.1f %10.1f %9.1f %8.1f" % (
                    name, scale, kib, t * 1e3, t * 1e6 / kib, rss / 1024.0)
                if not ok:
                    row += " (refused)"
                if glslang:
                    rt, rrss, rok = best(ref_cmd + [write_ref("%s-%d.frag" % (name, scale), body)],
                                         args.repeat, reference=True)
                    rt = max(rt - ref_floor, 0.0)
                    row += " | %10.1f %9.1f %8.1f  %5.2f" % (
                        rt * 1e3, rt * 1e6 / kib, rrss / 1024.0, t / rt if rt > 0 else 0.0)
                    if not rok:
                        row += " (reference refused)"
                print(row)
                per_kib.append(t * 1e6 / kib)
                scale *= 2
            first = per_kib[0] if per_kib[0] > 0 else 1e-9
            row = "summary: %s time per KiB at %dx is %.2fx that at 1x" % (
                name, scale // 2, per_kib[-1] / first)
            if len(per_kib) > 3 and per_kib[3] > 0:
                row += ", %.2fx that at 8x" % (per_kib[-1] / per_kib[3])
            print(row)
        three_phase(args, glslang, ref_cmd, write, write_ref, out)
        program_phase(args, glslang, write, write_ref, tmp)
        road_phase(args)
        sys.stdout.flush()
    except ReferenceFailed as e:
        sys.stdout.flush()
        print("scaling: the reference failed, stopping: %s" % e, file=sys.stderr)
        sys.exit(1)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
