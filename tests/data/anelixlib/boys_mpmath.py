#!/usr/bin/env python3
# Boys function values F_j(T) = integral_0^1 t^(2j) exp(-T t^2) dt for the Gaussian-potential tests
# (tests/anelixlib/xc_potential_test.cpp), computed with mpmath 1.2.1 (python3-mpmath) at 30 digits.
# Exponent alpha = 0.8, centre A = (0.1, -0.2, 0.3); T = alpha |R - A|^2 for the two points R below.
import mpmath

mpmath.mp.dps = 30
alpha = mpmath.mpf("0.8")
A = [mpmath.mpf("0.1"), mpmath.mpf("-0.2"), mpmath.mpf("0.3")]
points = [["1.0", "0.5", "-0.4"], ["-0.7", "1.3", "2.1"]]
for p in points:
    R = [mpmath.mpf(x) for x in p]
    T = alpha * sum((r - a) ** 2 for r, a in zip(R, A))
    F = [mpmath.quad(lambda t: t ** (2 * j) * mpmath.exp(-T * t * t), [0, 1]) for j in range(4)]
    print("R =", p, "T =", mpmath.nstr(T, 20))
    print("  F0..F3 =", ", ".join(mpmath.nstr(f, 20) for f in F))
