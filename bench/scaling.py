#!/usr/bin/env python3
"""Scaling sweep of the whole compile (GLSL to an optimised module).

One shader body per family is repeated 1x, 2x, 4x ... 64x; each size is
compiled by vglcc and by glslangValidator -G (GLSL to SPIR-V) in the same
run, one process a file, and the fastest CPU time of the repeats is kept
with its peak resident size. Each tool's start-up floor (an empty shader)
is subtracted. Printed per family: the time per KiB at every size and the
ratio of the time per KiB at the largest size to the smallest one (1.0 is
linear growth). Then the whole compile of every three.js stage beside
glslangValidator -G's, one process a stage: the sums of the median CPU
times as measured, then with each tool's median floor for the stage's
kind (an empty vertex or fragment shader) subtracted, and the ratio of
each pair; last, every stage in one process of each tool, less one
process compiling the two empty shaders.

Usage: scaling.py VGLCC [--repeat N] [--max-scale N] [--base N] [--three DIR]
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


FAMILIES = [("straight", straight), ("functions", functions),
            ("uniforms", uniforms), ("loops", loops)]


def run(cmd):
    """CPU seconds and peak resident KiB of one child process."""
    pid = os.fork()
    if pid == 0:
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


def best(cmd, repeat):
    runs = [run(cmd) for _ in range(repeat)]
    return min(r[0] for r in runs), max(r[1] for r in runs), all(r[2] for r in runs)


def typical(cmd, repeat):
    """Median CPU seconds of the repeats, and whether every run succeeded."""
    runs = sorted(run(cmd) for _ in range(repeat))
    return runs[len(runs) // 2][0], all(r[2] for r in runs)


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
                            3 * args.repeat)[0] if glslang else 0.0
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
            rt, rok = typical(three_ref + [path], args.repeat)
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
    # One process for all stages: each tool's start-up is paid once, and the
    # floor is one process compiling the two empty shaders.
    paths = [os.path.join(args.three, f) for f in stages]
    ours_batch = typical([args.vglcc, "compile"] + paths, args.repeat)[0]
    ours_batch -= typical([args.vglcc, "compile"] + list(ours_empty.values()),
                          3 * args.repeat)[0]
    row = "three.js whole compile, %d stages in one process, median CPU time, floor subtracted: " \
          "vglcc %.1f ms" % (len(stages), max(ours_batch, 0.0) * 1e3)
    if glslang:
        ref_batch = typical(three_ref + paths, args.repeat)[0]
        ref_batch -= typical(three_ref + list(ref_empty.values()), 3 * args.repeat)[0]
        row += ", glslangValidator -G %.1f ms, ratio %.2f" % (
            max(ref_batch, 0.0) * 1e3, ours_batch / ref_batch if ref_batch > 0 else 0.0)
    print(row)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vglcc")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--max-scale", type=int, default=64)
    ap.add_argument("--base", type=int, default=32, help="statements at 1x")
    ap.add_argument("--three", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "bench", "three"),
        help="the three.js stages (skipped when absent)")
    args = ap.parse_args()
    glslang = shutil.which("glslangValidator")
    tmp = tempfile.mkdtemp()
    out = os.path.join(tmp, "out")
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
        ours_floor = best([args.vglcc, "compile", "-o", out, empty], args.repeat)[0]
        ref_floor = 0.0
        if glslang:
            ref_floor, _, ref_ok = best(ref_cmd + [write_ref("empty.frag", empty_body)], args.repeat)
            if not ref_ok:
                print("glslangValidator -G refuses the empty shader: no reference")
                glslang = None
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
                t, rss, ok = best([args.vglcc, "compile", "-o", out, path], args.repeat)
                t = max(t - ours_floor, 0.0)
                row = "%-10s %4dx %8.1f %10.1f %9.1f %8.1f" % (
                    name, scale, kib, t * 1e3, t * 1e6 / kib, rss / 1024.0)
                if not ok:
                    row += " (refused)"
                if glslang:
                    rt, rrss, rok = best(ref_cmd + [write_ref("%s-%d.frag" % (name, scale), body)],
                                         args.repeat)
                    rt = max(rt - ref_floor, 0.0)
                    row += " | %10.1f %9.1f %8.1f  %5.2f" % (
                        rt * 1e3, rt * 1e6 / kib, rrss / 1024.0, t / rt if rt > 0 else 0.0)
                    if not rok:
                        row += " (reference refused)"
                print(row)
                per_kib.append(t * 1e6 / kib)
                scale *= 2
            first = per_kib[0] if per_kib[0] > 0 else 1e-9
            print("summary: %s time per KiB at %dx is %.2fx that at 1x" % (
                name, scale // 2, per_kib[-1] / first))
        three_phase(args, glslang, ref_cmd, write, write_ref, out)
        sys.stdout.flush()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
