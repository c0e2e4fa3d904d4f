#!/usr/bin/python3
"""Prints the Coulomb integral of two normalised Slater s densities by numerical integration of its
definition (python3-scipy), the reference of the closed forms in tests/ufflib/solvers_test.cpp.

Orbital n (1s, 2s, 3s): phi = N r^(n-1) e^(-zeta r) / sqrt(4 pi), N = (2 zeta)^(n+1/2) / sqrt((2n)!).
The potential of density b at distance s is exact (regularised incomplete gamma functions); the
remaining 2-D integral over r and cos(theta) of density a times that potential is done by dblquad.
"""
import math

from scipy import integrate, special


def density(n, z):
    norm2 = (2 * z) ** (2 * n + 1) / math.factorial(2 * n)
    return lambda r: norm2 * r ** (2 * n - 2) * math.exp(-2 * z * r) / (4 * math.pi)


def potential(n, z):
    norm2 = (2 * z) ** (2 * n + 1) / math.factorial(2 * n)
    k = 2 * n  # int_0^s t^(2n) e^(-2 z t) dt and int_s^inf t^(2n-1) e^(-2 z t) dt

    def v(s):
        inner = math.gamma(k + 1) / (2 * z) ** (k + 1) * special.gammainc(k + 1, 2 * z * s)
        outer = math.gamma(k) / (2 * z) ** k * special.gammaincc(k, 2 * z * s)
        return norm2 * (inner / s + outer)  # 4 pi of the shell cancels the 1 / (4 pi) of the density

    return v


def jab(na, za, nb, zb, r):
    rho, v = density(na, za), potential(nb, zb)
    f = lambda mu, x: 2 * math.pi * x * x * rho(x) * v(math.sqrt(max(x * x + r * r - 2 * x * r * mu, 1e-300)))
    val, _ = integrate.dblquad(f, 0, 60.0 / za, -1, 1, epsabs=1e-13, epsrel=1e-13)
    return val


if __name__ == "__main__":
    for na, nb, za, zb, r in [(1, 1, 0.7, 0.7, 4.0), (1, 1, 1.2, 0.8, 1.5), (1, 2, 1.2, 0.8, 1.5),
                              (2, 2, 1.2, 0.8, 1.5), (1, 1, 1.1, 1.1, 2.0), (1, 2, 1.1, 1.1, 2.0),
                              (2, 2, 1.1, 1.1, 2.0), (2, 1, 0.9, 1.3, 2.5),
                              (1, 3, 1.2, 0.8, 1.5), (2, 3, 1.2, 0.8, 1.5), (3, 3, 1.2, 0.8, 1.5),
                              (1, 3, 1.1, 1.1, 2.0), (2, 3, 1.1, 1.1, 2.0), (3, 3, 1.1, 1.1, 2.0),
                              (3, 1, 0.9, 1.3, 2.5), (3, 2, 0.6, 1.0, 3.5)]:
        print("%ds-%ds za=%g zb=%g R=%g J=%.12f" % (na, nb, za, zb, r, jab(na, za, nb, zb, r)))
