# Reference Slater numerators for the LHF tests: -sum_{mu nu} Q_mu Q_nu V_mu,nu(C) over a small s/p basis,
# with V from the McMurchie-Davidson expansion of each primitive pair and Boys functions from mpmath
# (F_n(T) = 1F1(n + 1/2; n + 3/2; -T) / (2n + 1)), 30 digits. Run once: python3 slater_reference.py
# (python3-mpmath 1.3.0); its output is stored in slater_reference.txt.
import math
from mpmath import mp, mpf, hyp1f1, exp, sqrt, pi

mp.dps = 30
A = (mpf(0), mpf(0), mpf(0))
B = (mpf("0.3"), mpf("-0.2"), mpf("1.1"))
# shells: (centre, l, exponents, coefficients) in the test's order; p components x, y, z
shells = [(A, 0, ["1.3", "0.4"], ["0.6", "0.5"]), (A, 1, ["0.9"], ["1.0"]),
          (B, 0, ["0.7"], ["0.8"]), (B, 1, ["0.5"], ["0.6"])]
comps = {0: [(0, 0, 0)], 1: [(1, 0, 0), (0, 1, 0), (0, 0, 1)]}
funcs = [(c, pw, [mpf(a) for a in ex], [mpf(x) for x in co]) for (c, l, ex, co) in shells for pw in comps[l]]
nbf = len(funcs)
packed = [mpf(math.sin(k + 1)) / 10 for k in range(nbf * (nbf + 1) // 2)]  # sin of double precision
off_div, diag_div = mpf(2), mpf(1)


def ptil(m, n):
    hi, lo = max(m, n), min(m, n)
    return packed[hi * (hi + 1) // 2 + lo] / (diag_div if hi == lo else off_div)


def boys(n, t):
    return hyp1f1(n + mpf(1) / 2, n + mpf(3) / 2, -t) / (2 * n + 1)


def E(i, j, t, qx, a, b):
    p = a + b
    q = a * b / p
    if t < 0 or t > i + j:
        return mpf(0)
    if i == j == t == 0:
        return exp(-q * qx * qx)
    if j == 0:
        return (E(i - 1, j, t - 1, qx, a, b) / (2 * p) - (q * qx / a) * E(i - 1, j, t, qx, a, b)
                + (t + 1) * E(i - 1, j, t + 1, qx, a, b))
    return (E(i, j - 1, t - 1, qx, a, b) / (2 * p) + (q * qx / b) * E(i, j - 1, t, qx, a, b)
            + (t + 1) * E(i, j - 1, t + 1, qx, a, b))


def R(t, u, v, n, p, PC, T):
    if t == u == v == 0:
        return (-2 * p) ** n * boys(n, T)
    if t > 0:
        r = PC[0] * R(t - 1, u, v, n + 1, p, PC, T)
        return r + ((t - 1) * R(t - 2, u, v, n + 1, p, PC, T) if t > 1 else 0)
    if u > 0:
        r = PC[1] * R(t, u - 1, v, n + 1, p, PC, T)
        return r + ((u - 1) * R(t, u - 2, v, n + 1, p, PC, T) if u > 1 else 0)
    r = PC[2] * R(t, u, v - 1, n + 1, p, PC, T)
    return r + ((v - 1) * R(t, u, v - 2, n + 1, p, PC, T) if v > 1 else 0)


def vprim(a, la, Ac, b, lb, Bc, C):
    p = a + b
    P = [(a * Ac[k] + b * Bc[k]) / p for k in range(3)]
    PC = [P[k] - C[k] for k in range(3)]
    T = p * sum(x * x for x in PC)
    s = mpf(0)
    for t in range(la[0] + lb[0] + 1):
        for u in range(la[1] + lb[1] + 1):
            for v in range(la[2] + lb[2] + 1):
                s += (E(la[0], lb[0], t, Ac[0] - Bc[0], a, b) * E(la[1], lb[1], u, Ac[1] - Bc[1], a, b)
                      * E(la[2], lb[2], v, Ac[2] - Bc[2], a, b) * R(t, u, v, 0, p, PC, T))
    return 2 * pi / p * s


def chi(f, r):
    c, pw, ex, co = f
    d = [r[k] - c[k] for k in range(3)]
    r2 = sum(x * x for x in d)
    return sum(cc * exp(-a * r2) for a, cc in zip(ex, co)) * d[0] ** pw[0] * d[1] ** pw[1] * d[2] ** pw[2]


points = [(mpf("0.5"), mpf("0.2"), mpf("-0.3")), (mpf("1.5"), mpf("-0.7"), mpf("2.0")), B]
for C in points:
    x = [chi(f, C) for f in funcs]
    Q = [sum(ptil(m, n) * x[n] for n in range(nbf)) for m in range(nbf)]
    num = mpf(0)
    for m in range(nbf):
        for n in range(nbf):
            fm, fn = funcs[m], funcs[n]
            V = sum(cm * cn * vprim(am, fm[1], fm[0], an, fn[1], fn[0], C)
                    for am, cm in zip(fm[2], fm[3]) for an, cn in zip(fn[2], fn[3]))
            num -= Q[m] * Q[n] * V
    print(mp.nstr(C[0], 3), mp.nstr(C[1], 3), mp.nstr(C[2], 3), mp.nstr(num, 20))
