"""Python model of the emulator's fixed-point evaluation, for the generator.

It mirrors the steps of GPUMathEmulator and GPURcpUnit on operands with a
fixed exponent, so that the generator can measure the error of a candidate
table entry in units in the last place and settle each entry on integer
coefficients that meet the accuracy bound of its function.
"""
import math

M32 = 0xFFFFFFFF


def rnd(v):
    return (v >> 8) + ((v & 0xFF) > 128)


def rndsat(v):
    return (v >> 8) + ((v >> 8) < 0xFFFFFF and (v & 0xFF) > 128)


def make_float(sign, e, m):
    return ((sign << 31 | (m & 0x7FFFFF)) +
            ((0x3F800000 + (e << 23)) & 0x7F800000)) & M32


def float_value(bits):
    s = -1.0 if bits >> 31 else 1.0
    e = (bits >> 23) & 255
    f = bits & 0x7FFFFF
    if e == 0:
        return s * f * 2.0**-149
    if e == 255:
        return s * math.inf
    return s * (1 + f / 2.0**23) * 2.0**(e - 127)


def ulp_error(got, exact, bits=24, min_exp=-126):
    if exact == 0:
        return 0.0 if got == 0 else math.inf
    e = math.frexp(exact)[1] - 1
    ulp = 2.0**(max(e, min_exp) - (bits - 1))
    return abs(got - exact) / ulp


# ---- Quadratic tables: one segment, operand in a fixed binade ----

# The quadratic tables are measured before the final rounding: v holds the
# result significand scaled by 2^31, so one unit in the last place is 256
# units of v and the rounding adds at most half a unit. Sampled maxima of
# this continuous error are reliable where those of the rounded result are
# not.

def rcp_v(c, f):
    c0, c1, c2 = c
    p = ((c1 * f) >> 9) & M32
    q = (((c2 & 0x7FF) * ((((f >> 3) * (f >> 3)) >> 9))) >> 10) & M32
    return (c0 * 32 - p + q) & M32


def rsq_v(c, f, odd):
    c0, c1, c2 = c
    if odd:
        f, c2 = f * 2, c2 * 2
    else:
        c2 = c2 * 8
    g = f >> 3
    p = (((c1 & 0xFFFFF) * f) >> 12) & M32
    q = (((c2 & 0x3FFE) * ((g * g) >> 13)) >> 10) & M32
    return (c0 * 32 - p + q) & M32


def sqrt_v(c, f, odd):
    c0, c1, c2 = c
    if odd:
        f = f * 2
    g = f >> 3
    p = ((((c1 * 2) & 0xFFFFE) * f) >> 12) & M32
    q = (((c2 & 0x3FFF) * ((g * g) >> 13)) >> 10) & M32
    return (c0 * 32 + p - q) & M32


def exp_v(c, f):
    c0, c1, c2 = c
    g = f >> 4
    p = ((((c1 * 4) & 0xFFFFC) * f) >> 12) & M32
    q = ((((c2 << 4) & 0x3FF0) * ((g * g) >> 13)) >> 10) & M32
    return (c0 * 32 + q + p) & M32


def v_error(v, exact):
    return abs(v - exact * 2.0**31) / 256 + 0.5


def samples(lo, hi, count):
    """About count offsets spread over [lo, hi), ends included."""
    if hi - lo <= count:
        return list(range(lo, hi))
    step = (hi - lo - 1) / (count - 1)
    return sorted({lo + int(k * step) for k in range(count)})


def block_samples(lo, hi, count):
    """Samples with both ends of their 16-step block: the squared term is
    formed from a truncated offset, so the error saws at those steps."""
    pts = set()
    for f in samples(lo, hi, count):
        pts.add(max(lo, f & ~15))
        pts.add(min(hi - 1, f | 15))
    return sorted(pts)


def rcp_error(c, i, n=1024):
    worst = 0.0
    for f in block_samples(0 if i else 1, 0x10000, n):
        x = 1 + (i * 0x10000 + f) / 2.0**23
        worst = max(worst, v_error(rcp_v(c, f), 2 / x - 1))
    return worst


def rsq_error(c, i, n=1024):
    odd = i >= 64
    j = i - 64 if odd else i
    worst = 0.0
    for f in block_samples(0 if (j or odd) else 1, 0x20000, n):
        s = 1 + (j * 0x20000 + f) / 2.0**23
        exact = math.sqrt(2 / s) if odd else 2 / math.sqrt(s)
        worst = max(worst, v_error(rsq_v(c, f, odd), exact))
    return worst


def sqrt_error(c, i, n=1024):
    odd = i >= 64
    j = i - 64 if odd else i
    worst = 0.0
    for f in block_samples(0, 0x20000, n):
        s = 1 + (j * 0x20000 + f) / 2.0**23
        exact = math.sqrt(2 * s) if odd else math.sqrt(s)
        worst = max(worst, v_error(sqrt_v(c, f, odd), exact))
    return worst


def exp_error(c, i, n=1024):
    worst = 0.0
    for f in block_samples(0, 0x20000, n):
        t = i * 0x20000 + f
        worst = max(worst, v_error(exp_v(c, f), 2.0**(t / 2.0**24)))
    return worst


# ---- Logarithm ----

def log2_bits(table, x):
    """GPUMathEmulator::log2 on a positive normal x other than 1.0."""
    e = ((x >> 23) & 255) - 127
    m = (x & 0x7FFFFF) | 0x800000
    F = m & 0x7FFFFF
    S = 1 if e < 0 else 0
    N = e if e >= 0 else (-e - 1 if F else -e)
    P = N.bit_length() - 1
    d = 0x1000000 - m
    if F < 419:
        entry, A, B, K, Cn, U, Z = 194, F << 14, F << 7, 14, 1, 0, 0
    elif F <= 4193:
        entry, A, B, K, Cn, U, Z = 194, F << 10, F << 5, 10, 1, 0, 0
    elif F < 419430:
        A = (F & 0x1FFF) << 4
        entry, B, K, Cn, U, Z = F >> 13, A >> 2, 4, 1, 0, 0
    elif F <= 4194303:
        A = (F & 0xFFFF) << 1
        entry, B, K, Cn, U, Z = 46 + (F >> 16), A, 1, 1, 0, 1
    elif F < 7969178:
        A = F & 0xFFFF
        entry, B, K, Cn, U, Z = 46 + (F >> 16), A, 1, 1, 1, 1
    elif F <= 8380218:
        A = (F & 0x3FFF) << 4
        entry, B, K, Cn, U, Z = (F >> 14) - 318, A >> 2, 5, 1, 1, 1
    elif F < 8388096:
        A = (d << 10) & M32
        entry, B, K, Cn, U, Z = 194, A >> 5, 11, 0, 1, 1
    else:
        A = (d << 14) & M32
        entry, B, K, Cn, U, Z = 194, A >> 7, 15, 0, 1, 1
    c0, c1, c2 = table[entry]
    b = (B >> 3) & 0xFFFF
    Q = (((c2 & 0xFFF) * (((b * b) >> 11) & 0xFFFFF)) >> 9) >> Z
    Qs = (-Q) & M32 if Cn else Q
    L = (Qs + ((((A & 0xFFFFFF) * (c1 & 0x7FFFFF)) >> 14) & M32)) & M32
    T = L if (U & Cn) == (U ^ S) else (-L) & M32
    if U != S:
        W = ((~(c0 * 16)) + T) & M32
        sh = K - 1
        R = (W >> sh) | ((~(M32 >> sh)) & M32 if sh else 0)
        if P < 0 and R < 0x80000000:
            R = (R << 1) & M32
            X = -2
        else:
            X = -1
    else:
        W = (c0 * 16 + T) & M32
        if P < 0:
            z = 25 if (W >> 7) == 0 else min(32 - W.bit_length(), 25)
            R = (W << z) & M32
            X = -(K + z)
        else:
            R = W >> (K - 1)
            X = -1
    I = 0 if P < 0 else (N << (23 - P)) & M32
    if F:
        G = rndsat(R)
        if P < 0:
            return make_float(S, X, G)
        I |= G >> (P + 1)
    return make_float(S, P, I)


def log_entry_fractions(i):
    """Fraction fields F that read log table entry i."""
    if i <= 51:
        lo, hi = max(4194, i << 13), min(419430, (i + 1) << 13)
    elif i <= 109:
        lo, hi = max(419430, (i - 46) << 16), min(4194304, (i - 45) << 16)
    elif i <= 167:
        lo, hi = max(4194304, (i - 46) << 16), min(7969178, (i - 45) << 16)
    else:
        lo, hi = max(7969178, (i + 318) << 14), min(8380219, (i + 319) << 14)
    return lo, hi


def log_error(table, i, n=512):
    lo, hi = log_entry_fractions(i)
    worst = 0.0
    for F in samples(lo, hi, n):
        for e in (0, -1, 1):
            x = (e + 127) << 23 | F
            got = float_value(log2_bits(table, x))
            worst = max(worst, ulp_error(got, math.log2(float_value(x))))
    return worst


# ---- Half logarithm ----

def half_log2(words, h):
    """GPUMathEmulator::halfLog2 on a positive normal half other than 1.0."""
    E5 = (h >> 10) & 31
    M = h & 0x3FF
    S = 1 if E5 < 15 else 0
    N = abs(E5 - 15) - (1 if (M and E5 < 15) else 0)
    T = M >> 9
    P = N.bit_length() - 1
    if M > 512:
        Dm = 512 - (M & 511)
        if Dm < 16:
            entry, f = 1 + ((Dm * 8) & 0x40), Dm & 7
        else:
            entry, f = 1 + ((Dm >> 3) & 126), Dm & 15
    elif M == 512:
        entry, f = 63, 15
    elif M < 16:
        entry, f = (M * 8) & 0x40, M & 7
    else:
        entry, f = (M >> 3) & 126, M & 15
    f = (f - (1 if (entry & 126) == 0 else 0)) & M32
    if M == 0:
        return ((P << 10) + 0x3C00 + (((N << (10 - P)) & 1023) | S << 15)) & 0xFFFF
    u = words[entry]
    n = u >> 25
    Y = ((((u >> 14) & 0x7FF) | 0x800) + (((f * (u & 0x3FFF)) & M32) >> 1)) & M32
    if Y & 0x8000:
        n -= 4
    elif Y & 0x4000:
        n -= 3
        Y = (Y << 1) & M32
    elif Y & 0x2000:
        n -= 2
        Y = (Y << 2) & M32
    elif Y & 0x1000:
        n -= 1
        Y = (Y << 3) & M32
    else:
        Y = (Y << 4) & M32
    Bx = R = 0
    if T != S:
        if n != 1:
            Y = (~Y) & M32
            Bx = ((1024 << (n & 31)) - 2048) & M32
            R = 1
        else:
            Y = ((~Y) * 2) & M32
            n = 2
    Y5 = Y >> 5
    V = ((Y5 + (1 if (Y5 != 2047 and (Y & 31) > 16) else 0)) & 2047) | Bx
    if N == 0:
        if R == 0:
            res = ((V & 1023) | S << 15) + ((0x3C00 - (n << 10)) & 0x7C00)
        else:
            res = (((V >> ((n - 1) & 31)) & 1023) | S << 15) + 0x3800
    else:
        res = (P << 10) + 0x3C00 + ((((V >> ((n + P) & 31)) |
                                      (N << (10 - P))) & 1023) | S << 15)
    return res & 0xFFFF


def half_value(h):
    e = (h >> 10) & 31
    m = h & 0x3FF
    v = m * 2.0**-24 if e == 0 else (1024 + m) * 2.0**(e - 25)
    return -v if h & 0x8000 else v


def half_log_entry(h):
    M = h & 0x3FF
    if M > 512:
        Dm = 512 - (M & 511)
        return 1 + ((Dm * 8) & 0x40) if Dm < 16 else 1 + ((Dm >> 3) & 126)
    if M == 512:
        return 63
    if M < 16:
        return (M * 8) & 0x40
    return (M >> 3) & 126


def half_log_error(words, i):
    worst = 0.0
    for h in range(0x0400, 0x7C00):
        if h == 0x3C00 or (h & 0x3FF) == 0 or half_log_entry(h) != i:
            continue
        got = half_value(half_log2(words, h))
        worst = max(worst, ulp_error(got, math.log2(half_value(h)), 11, -14))
    return worst
