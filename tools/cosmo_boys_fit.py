#!/usr/bin/env python3
"""Degree-9 fits of the Boys functions F0 and F1 in T itself on the intervals of the s-s and p-s
segment-potential kernels, against python3-mpmath (40 digits).

Each interval gets the polynomial that minimises the maximum error of the double-precision Horner
evaluation: a least-squares start on Chebyshev nodes, then Remez-style reweighting. The script checks every
fit on a dense grid in double arithmetic and writes src/cosmolib/pot_boys_fit.inc.

Usage: tools/cosmo_boys_fit.py [output]
"""
import sys
import mpmath as mp

mp.mp.dps = 40

# interval edges: 1..10 are 0.9 wide from 0 (the first ends at 0.8), then the wider ones
EDGES = [0.0, 0.8, 1.7, 2.6, 3.5, 4.4, 5.3, 6.2, 7.1, 8.0, 8.9, 10.7, 12.5, 14.3, 17.0, 19.7, 23.3, 27.8, 32.3, 33.0]


def boys(m, t):
    t = mp.mpf(t)
    if t == 0:
        return mp.mpf(1) / (2 * m + 1)
    return mp.gammainc(m + mp.mpf(1) / 2, 0, t) / (2 * t ** (m + mp.mpf(1) / 2))


def horner(c, t):
    s = 0.0
    for k in range(9, -1, -1):
        s = s * t + c[k]
    return s


def fit(m, a, b):
    a, b = mp.mpf(a), mp.mpf(b)
    n = 60
    nodes = [(a + b) / 2 + (b - a) / 2 * mp.cos(mp.pi * (2 * k + 1) / (2 * n)) for k in range(n)]
    nodes += [a, b]
    w = [mp.mpf(1)] * len(nodes)
    best = None
    for _ in range(12):
        A = mp.matrix(len(nodes), 10)
        y = mp.matrix(len(nodes), 1)
        for i, t in enumerate(nodes):
            for k in range(10):
                A[i, k] = w[i] * t ** k
            y[i] = w[i] * boys(m, t)
        c = mp.lu_solve(A.T * A, A.T * y)
        cd = [float(c[k]) for k in range(10)]
        errs = [abs(horner(cd, float(t)) - float(boys(m, t))) for t in nodes]
        mx = max(errs)
        if best is None or mx < best[1]:
            best = (cd, mx)
        w = [wi * (1 + 50 * e / mx) for wi, e in zip(w, errs)]
    return best[0]


def check(m, c, a, b):
    worst = 0.0
    for i in range(401):
        t = a + (b - a) * i / 400.0
        worst = max(worst, abs(horner(c, t) - float(boys(m, t))))
    return worst


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "src/cosmolib/pot_boys_fit.inc"
    lines = ["// Written by tools/cosmo_boys_fit.py (python3-mpmath " + mp.__version__ + ", 40 digits): degree-9",
             "// polynomials in T of F0 and F1, ten coefficients c0 .. c9 per interval of the s-s and p-s kernels."]
    worst = {0: 0.0, 1: 0.0}
    for m in (0, 1):
        lines.append("inline constexpr double boys_f%d_fit[19][10] = {" % m)
        for i in range(19):
            a, b = EDGES[i], EDGES[i + 1]
            c = fit(m, a, b)
            e = check(m, c, a, b)
            worst[m] = max(worst[m], e)
            lines.append("    {" + ", ".join("%.17g" % x for x in c) + "}, // [%g, %g) max error %.2g" % (a, b, e))
        lines.append("};")
    for m in (0, 1):
        lines.append("// F%d: largest error over all intervals %.2g" % (m, worst[m]))
    open(out, "w").write("\n".join(lines) + "\n")
    print("F0 %.3g  F1 %.3g" % (worst[0], worst[1]))


if __name__ == "__main__":
    main()
