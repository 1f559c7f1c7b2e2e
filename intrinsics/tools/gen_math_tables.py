#!/usr/bin/env python3
"""Generates the coefficient tables of the GPU math emulator.

Each quadratic table entry is the minimax quadratic of its function on its
segment (Remez exchange in high precision), scaled to the fixed-point form
that the emulator reads and rounded to integers. An entry whose fixed-point
evaluation (modelled in emulator_model.py) comes too close to the accuracy
bound of its function is then moved to the best integer coefficients in a
small neighbourhood, measured on the entry's own operands. The linear
half-precision tables hold chords through the segment ends (truncated for
the reciprocal square root and the exponential, rounded for the logarithm).
Rows of the GPU's own tables that are known (REFERENCE_ROWS) are emitted as
they are and marked in the output; the generator reports which of them its
derivation does not reproduce.

Usage: gen_math_tables.py OUTPUT.cpp   (or --check to only print the report)
"""
import itertools
import os
import sys
from mpmath import mp, mpf, sqrt, log, sin, pi, matrix, lu_solve

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import emulator_model as em  # noqa: E402

mp.dps = 30
LN2 = log(2)


def remez(g, a, b, degree):
    """Minimax polynomial of the given degree in d = x - a on [a, b]."""
    n = degree + 2
    h = b - a
    pts = [a + h * (1 - mp.cos(mp.pi * k / (n - 1))) / 2 for k in range(n)]
    coef = None
    for _ in range(8):
        m = matrix(n, n)
        r = matrix(n, 1)
        for i, x in enumerate(pts):
            for j in range(degree + 1):
                m[i, j] = (x - a) ** j
            m[i, n - 1] = (-1) ** i
            r[i] = g(x)
        s = lu_solve(m, r)
        coef = [s[j] for j in range(degree + 1)]

        def err(x):
            return g(x) - sum(c * (x - a) ** j for j, c in enumerate(coef))

        # New reference: the extrema of the error between sign changes.
        samples = 200
        xs = [a + h * k / samples for k in range(samples + 1)]
        es = [err(x) for x in xs]
        ext = [a]
        for k in range(1, samples):
            if (es[k] - es[k - 1]) * (es[k + 1] - es[k]) < 0:
                # refine by golden-section search around xs[k]
                lo, hi = xs[k - 1], xs[k + 1]
                sign = 1 if es[k] > 0 else -1
                for _ in range(40):
                    m1 = lo + (hi - lo) * mpf('0.382')
                    m2 = lo + (hi - lo) * mpf('0.618')
                    if sign * err(m1) > sign * err(m2):
                        hi = m2
                    else:
                        lo = m1
                ext.append((lo + hi) / 2)
        ext.append(b)
        if len(ext) != n:
            break
        # Extrema are found to about the square root of the working
        # precision; a few exchanges settle the coefficients far below one
        # unit of the tables.
        pts = ext
    return coef


def nint(v):
    return int(mp.nint(v))


def quad_entry(g, a, h, s0, s1, s2, degree=2):
    c = remez(g, a, a + h, degree)
    c2 = abs(c[2]) if degree == 2 else 0
    return (nint(c[0] * s0), nint(abs(c[1]) * s1), nint(c2 * s2))


def table_rcp():
    return [quad_entry(lambda x: 2 / x - 1, 1 + mpf(i) / 128, mpf(1) / 128,
                       2**26, 2**17, 2**10) for i in range(128)]


def table_rsq():
    even = [quad_entry(lambda x: 2 / sqrt(x), 1 + mpf(i) / 64, mpf(1) / 64,
                       2**26, 2**20, 2**11) for i in range(64)]
    odd = [quad_entry(lambda x: sqrt(2 / x), 1 + mpf(i) / 64, mpf(1) / 64,
                      2**26, 2**19, 2**11) for i in range(64)]
    return even + odd


def table_sqrt():
    even = [quad_entry(lambda x: sqrt(x), 1 + mpf(i) / 64, mpf(1) / 64,
                       2**26, 2**19, 2**14) for i in range(64)]
    odd = [quad_entry(lambda x: sqrt(2 * x), 1 + mpf(i) / 64, mpf(1) / 64,
                      2**26, 2**18, 2**12) for i in range(64)]
    return even + odd


def table_exp():
    return [quad_entry(lambda x: 2**x, mpf(i) / 128, mpf(1) / 128,
                       2**26, 2**17, 2**10) for i in range(128)]


def table_log():
    rows = []
    log2 = lambda x: log(x) / LN2
    for i in range(195):
        if i <= 51:
            rows.append(quad_entry(log2, 1 + mpf(i) / 1024, mpf(1) / 1024,
                                   2**31, 2**22, 2**11))
        elif i <= 109:
            rows.append(quad_entry(log2, 1 + mpf(i - 46) / 128, mpf(1) / 128,
                                   2**28, 2**22, 2**11))
        elif i <= 167:
            rows.append(quad_entry(lambda x: 1 - log2(x), 1 + mpf(i - 46) / 128,
                                   mpf(1) / 128, 2**28, 2**23, 2**13))
        elif i <= 193:
            rows.append(quad_entry(lambda x: 1 - log2(x), 1 + mpf(i + 318) / 512,
                                   mpf(1) / 512, 2**32, 2**23, 2**13))
        else:
            # Linear and quadratic terms only, for significands next to 1 and 2.
            rows.append((0, nint(2**22 / LN2), nint(2**11 / (2 * LN2))))
    return rows


def table_sin():
    rows = []
    for i in range(145):
        if i < 64:
            e = i // 8 - 11
            j = i % 8
            segs, s2, degree = 8, 2**18, 2
        elif i < 128:
            e = -2 if i < 96 else -1
            j = (i - 64) % 32
            segs, s2, degree = 32, 2**14, 2
        elif i < 144:
            e = -3
            j = i - 128
            segs, s2, degree = 16, 2**16, 2
        else:
            rows.append((0, nint(pi / 2 * 2**22), 0))
            continue
        y = lambda u, e=e: sin(pi * 2**e * (1 + u) / 2) / 2**e
        rows.append(quad_entry(y, mpf(j) / segs, mpf(1) / segs, 2**25, 2**22,
                               s2, degree))
    return rows


def table_half_rsq():
    words = []
    for j in range(32):
        s0 = 1 + mpf(j) / 32
        s1 = 1 + mpf(j + 1) / 32
        # Odd exponents: 2^15 * 2/sqrt(s), falling by slope/4 per unit of M.
        r0 = 2**15 * 2 / sqrt(s0)
        r1 = 2**15 * 2 / sqrt(s1)
        base = (int(mp.floor(r0)) - 0x8000) // 4 & 0x1FFF
        slope = int(mp.floor((r0 - r1) / 32 * 4))
        words.append(base << 8 | slope)
        # Even exponents: 2^15 * sqrt(2/s), falling by slope/2 per unit of M.
        r0 = 2**15 * sqrt(2 / s0)
        r1 = 2**15 * sqrt(2 / s1)
        base = (int(mp.floor(r0)) - 0x8000) // 4 & 0x1FFF
        slope = int(mp.floor((r0 - r1) / 32 * 2))
        words.append(base << 8 | slope)
    return words


def half_log_word(f0, f1, steps):
    """Entry approximating f from step 0 to step `steps` (chord)."""
    v0 = f0
    n = 0
    while v0 * 2**(n + 11) < 2048:
        n += 1
    base = nint(v0 * 2**(n + 11))
    if base >= 4096:
        n -= 1
        base = nint(v0 * 2**(n + 11))
    slope = nint((f1 - v0) / steps * 2 * 2**(n + 11))
    return n << 25 | (base - 0x800) << 14 | slope


def table_half_log():
    log2 = lambda x: log(x) / LN2
    lo = lambda m: log2(1 + mpf(m) / 1024)
    hi = lambda d: -log2(1 - mpf(d) / 2048)
    words = [0] * 66
    words[0] = half_log_word(lo(1), lo(8), 7)
    words[64] = half_log_word(lo(8), lo(16), 8)
    words[1] = half_log_word(hi(1), hi(8), 7)
    words[65] = half_log_word(hi(8), hi(16), 8)
    for k in range(1, 32):
        words[2 * k] = half_log_word(lo(16 * k), lo(16 * k + 16), 16)
        words[2 * k + 1] = half_log_word(hi(16 * k), hi(16 * k + 16), 16)
    return words


def table_half_exp():
    words = []
    for i in range(64):
        v0 = 2**13 * 2**(mpf(i) / 64)
        v1 = 2**13 * 2**(mpf(i + 1) / 64)
        base = int(mp.floor(v0)) - 0x2000
        slope = int(mp.floor((v1 - v0) / 32 * 8))
        words.append(base << 6 | slope)
    return words


# Known rows of the GPU's own tables: (c0, c1, c2) or packed words.
REFERENCE_ROWS = {
    'Rcp': {0: (0x03FFFFFE, 0x0003FFF7, 0x000007E8),
            1: (0x03F01FBF, 0x0003F027, 0x000007BA),
            64: (0x01555555, 0x0001C71A, 0x00000259),
            127: (0x00040404, 0x00010202, 0x00000101)},
    'Rsq': {0: (0x07FFFFFB, 0x000FFFA8, 0x000005E2),
            63: (0x05ADD84C, 0x0005B944, 0x00000112),
            64: (0x05A82796, 0x0005A808, 0x00000429),
            127: (0x0404060B, 0x0002060C, 0x000000C2)},
    'Sqrt': {0: (0x04000000, 0x0003FFFC, 0x000007E8),
             63: (0x05A27C9B, 0x0002D6EB, 0x000002D8),
             64: (0x05A8279A, 0x0002D411, 0x000002CC),
             127: (0x07F7FBFC, 0x00020202, 0x00000101)},
    'Exp': {0: (0x04000000, 0x000162E4, 0x000000F5),
            1: (0x04058F6B, 0x000164D1, 0x000000F8),
            64: (0x05A8279A, 0x0001F5E4, 0x0000015D),
            127: (0x07F4F08B, 0x0002C1F3, 0x000001EB)},
    'Log': {0: (0x00000000, 0x005C551C, 0x000005C4),
            1: (0x002E24CA, 0x005C3E0D, 0x000005C0),
            51: (0x08F9B91E, 0x0057F3B7, 0x0000053A),
            52: (0x010EB38C, 0x00583281, 0x0000053A),
            109: (0x093D2603, 0x003DE080, 0x00000294),
            110: (0x06A3FE5C, 0x007B1BFE, 0x00000A35),
            167: (0x00A3D504, 0x005EED8C, 0x00000613),
            168: (0x097FA5BC, 0x005EBCEA, 0x00000612),
            193: (0x005C60AA, 0x005C6C37, 0x000005C7),
            194: (0x00000000, 0x005C551E, 0x000005C5)},
    'Sin': {0: (0x03243F65, 0x006487EB, 0x00000000),
            63: (0x05DB7673, 0x0062D57D, 0x00000EED),
            64: (0x030FBC54, 0x005CE13B, 0x000007AA),
            127: (0x03FFB10C, 0x0002779D, 0x00002779),
            128: (0x031F1705, 0x006299C6, 0x000007F0),
            143: (0x05F0EA4A, 0x005D584D, 0x00000EE2),
            144: (0x00000000, 0x006487ED, 0x00000000)},
    'HalfRsq': {0: 0x0000007D, 1: 0x000D412C, 2: 0x001F0577, 63: 0x00004010},
    'HalfLog': {0: 0x14E25703, 1: 0x16E2D722, 62: 0x02478008, 63: 0x05334010,
                64: 0x0EDFC2DC, 65: 0x10E402E9},
    'HalfExp': {0: 0x00000016, 32: 0x0003505F, 63: 0x0007D3EC},
}

TABLES = [
    ('Rcp', 'RcpCoefficients', 'RcpEntries', table_rcp, 3),
    ('Sin', 'SinCoefficients', 'SinEntries', table_sin, 3),
    ('Log', 'LogCoefficients', 'LogEntries', table_log, 3),
    ('Sqrt', 'SqrtCoefficients', 'SqrtEntries', table_sqrt, 3),
    ('Rsq', 'RsqCoefficients', 'RsqEntries', table_rsq, 3),
    ('Exp', 'ExpCoefficients', 'ExpEntries', table_exp, 3),
    ('HalfRsq', 'HalfRsqWords', 'HalfRsqEntries', table_half_rsq, 1),
    ('HalfLog', 'HalfLogWords', 'HalfLogEntries', table_half_log, 1),
    ('HalfExp', 'HalfExpWords', 'HalfExpEntries', table_half_exp, 1),
]


# Error measure and bound (in ulp) of each table; the generator keeps a
# margin below the bound for the operands that it does not sample.
def _quad(fn):
    return lambda rows, i: fn(rows[i], i)


ACCURACY = {
    'Rcp': (_quad(em.rcp_error), 1.0),
    'Rsq': (_quad(em.rsq_error), 2.0),
    'Sqrt': (_quad(em.sqrt_error), 1.0),
    'Exp': (_quad(em.exp_error), 2.0),
    'Log': (lambda rows, i: em.log_error(rows, i) if i < 194 else 0.0, 2.0),
    'HalfLog': (em.half_log_error, 2.0),
}
MARGIN = 0.02


def refine(key, rows, pinned):
    """Moves entries that miss the bound (less the margin) to the best
    neighbouring integer coefficients."""
    if key not in ACCURACY:
        return
    measure, bound = ACCURACY[key]
    target = bound - MARGIN
    for i in range(len(rows)):
        if i in pinned or measure(rows, i) <= target:
            continue
        start = rows[i]
        best, best_err = start, measure(rows, i)
        if isinstance(start, tuple):
            steps = itertools.product(range(-3, 4), range(-3, 4), range(-2, 3))
            cands = [(start[0] + a, start[1] + b, start[2] + c)
                     for a, b, c in steps]
        else:
            n, base, slope = start >> 25, (start >> 14) & 0x7FF, start & 0x3FFF
            cands = [n << 25 | (base + a) << 14 | (slope + b)
                     for a in range(-4, 5) for b in range(-16, 17)
                     if 0 <= base + a < 2048 and 0 <= slope + b < 16384]
        for cand in cands:
            rows[i] = cand
            err = measure(rows, i)
            if err < best_err - 1e-12:
                best, best_err = cand, err
        rows[i] = best
        if best_err > target:
            print('%s[%d]: best %.3f ulp, bound %.1f' % (key, i, best_err,
                                                          bound),
                  file=sys.stderr)


def fmt(row):
    if isinstance(row, tuple):
        return '{0x%08X, 0x%08X, 0x%08X}' % row
    return '0x%08X' % row


def main():
    check_only = len(sys.argv) > 1 and sys.argv[1] == '--check'
    out = []
    report = []
    for key, name, count, fn, _ in TABLES:
        rows = fn()
        for idx, ref in sorted(REFERENCE_ROWS[key].items()):
            if rows[idx] != ref:
                report.append('%s[%d]: derived %s, GPU %s' %
                              (key, idx, fmt(rows[idx]), fmt(ref)))
            rows[idx] = ref
        refine(key, rows, REFERENCE_ROWS[key])
        out.append((name, count, rows, REFERENCE_ROWS[key]))
    for line in report:
        print(line, file=sys.stderr)
    print('%d known rows not reproduced' % len(report), file=sys.stderr)
    if check_only:
        return
    with open(sys.argv[1], 'w') as f:
        f.write('//===- GPUMathEmulatorTables.cpp - Coefficients of the math '
                'emulator -===//\n//\n'
                '// Generated by intrinsics/tools/gen_math_tables.py; do not '
                'edit.\n//\n'
                '//===-----------------------------------------------------'
                '-----------------===//\n')
        f.write('#include "intrinsics/GPUMathEmulatorTables.h"\n\n')
        f.write('namespace vgpu {\nnamespace mathtables {\n')
        for name, count, rows, known in out:
            ctype = 'GPUCoefficients' if isinstance(rows[0], tuple) else 'uint32_t'
            f.write('\nconst %s %s[%s] = {\n' % (ctype, name, count))
            for i, row in enumerate(rows):
                f.write('    %s, // %d%s\n' %
                        (fmt(row), i, ' (GPU row)' if i in known else ''))
            f.write('};\n')
        f.write('\n} // namespace mathtables\n} // namespace vgpu\n')


if __name__ == '__main__':
    main()
