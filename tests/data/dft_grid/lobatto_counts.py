#!/usr/bin/env python3
"""Point counts of the Gauss-Lobatto product grids of the Lobatto tests in
tests/programs/scf_harness_grid_test.cpp, from the rule the grid is built by, with numpy's Legendre
polynomials in place of the program's node search:
    /usr/bin/python3 tests/data/dft_grid/lobatto_counts.py
ntheta Gauss-Lobatto nodes in cos(theta) (+-1 and the roots of P'_(ntheta-1)); the rings from the north pole
to the equator (or the last node above it) take the smallest number a >= 1 of azimuths with
sin(theta)^a < 1e-8, at most nphi, raised to even on the equator; the southern rings mirror the northern
ones, the equator of odd ntheta is not mirrored. The atomic grid of water def2-SVP in C1 on such a grid
(5 radsize + 20 radial shells for O, 5 radsize + 15 for H; radsize 9 for gridsize 8, 3 for gridsize 9)
prunes the inner third of the shells to 26 points, the next sixth to 110, and gives the outer half the
product grid.
"""
import numpy as np
from numpy.polynomial import legendre as L


def lobatto_points(ntheta, nphi):
    inner = np.sort(L.legroots(L.legder([0] * (ntheta - 1) + [1])))[::-1]
    nodes = [1.0] + list(inner) + [-1.0]
    total, last = 0, 0
    for p in nodes[: (ntheta + 1) // 2]:
        q = np.sqrt(max(0.0, 1.0 - p * p))
        a, qk = 1, q
        while qk >= 1e-8 and a < nphi:
            a, qk = a + 1, qk * q
        if abs(p) < 1e-14 and a % 2 == 1:
            a += 1
        total, last = total + a, a
    return total + total - last * (ntheta % 2)


def water_c1(nsph, radsize):
    def atom(nrad):
        inner, middle = nrad // 3, nrad // 2 - nrad // 3
        return 26 * inner + 110 * middle + nsph * (nrad - inner - middle)
    return atom(5 * radsize + 20) + 2 * atom(5 * radsize + 15)


for gridsize, ntheta, nphi, radsize in [(8, 25, 48, 9), (9, 15, 30, 3)]:
    n = lobatto_points(ntheta, nphi)
    print(f"gridsize {gridsize}, ntheta {ntheta} nphi {nphi}: {n} points on the sphere, water C1 {water_c1(n, radsize)}")
