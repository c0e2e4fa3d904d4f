#!/usr/bin/env python3
"""Makes the stored 1082-point basis grid of the standard COSMO cavity.

The grid is the subdivided-icosahedron construction of 1082 points (the same construction as
src/cosmolib/dvfill.cpp, in the same order), turned about the z axis by the rotation
x' = 0.9553 x + 0.2957 y, y' = -0.2957 x + 0.9553 y, z' = z, and then relaxed towards equal spacing by a
short-range repulsion between neighbouring points, each step moving points along the sphere. The rows
that characterise the grid (the twelve vertices, the first point of every kind: 13, 163, 363, 783, and
the last point 1082) are held at their given values. The relaxation stops when every nearest-neighbour
distance lies in 0.1067 .. 0.1131 (a margin for the rounding to seven decimals). The script then checks the properties the cavity relies on (order,
unit length, deviations from the turned construction, spacing) and writes the C++ table with seven
decimals.

Usage: tools/make_cosmo_basis_grid.py [output.cpp]   (default src/cosmolib/basgrd_init.cpp)
"""
import math
import sys

EDGES = [(1, 2), (1, 3), (1, 4), (1, 5), (1, 6), (12, 11), (12, 10), (12, 9), (12, 8), (12, 7),
         (2, 3), (3, 4), (4, 5), (5, 6), (6, 2), (7, 8), (8, 9), (9, 10), (10, 11), (11, 7),
         (2, 7), (7, 3), (3, 8), (8, 4), (4, 9), (9, 5), (5, 10), (10, 6), (6, 11), (11, 2)]
FACES = [(1, 2, 3), (1, 3, 4), (1, 4, 5), (1, 5, 6), (1, 6, 2), (12, 11, 10), (12, 10, 9),
         (12, 9, 8), (12, 8, 7), (12, 7, 11), (2, 3, 7), (3, 4, 8), (4, 5, 9), (5, 6, 10),
         (6, 2, 11), (7, 8, 3), (8, 9, 4), (9, 10, 5), (10, 11, 6), (11, 7, 2)]

# The rows that characterise the stored grid (row number: x, y, z).
FIXED = {
    1: (-0.9549128, 0.2968866, 0.0000845),
    2: (-0.5933439, -0.4098201, 0.6928135),
    3: (-0.6722710, -0.6644925, -0.3263454),
    4: (-0.4107225, 0.1818896, -0.8934334),
    5: (-0.1706614, 0.9588254, -0.2269988),
    6: (-0.2833310, 0.5939016, 0.7529970),
    7: (0.1705895, -0.9588512, 0.2269441),
    8: (0.2833210, -0.5939103, -0.7529939),
    9: (0.5932725, 0.4096061, -0.6930012),
    10: (0.6725665, 0.6645031, 0.3257145),
    11: (0.4108047, -0.1817824, 0.8934174),
    12: (0.9544481, -0.2983769, -0.0000335),
    13: (-0.9731867, 0.1833445, 0.1388970),
    163: (-0.9964999, -0.0171828, 0.0818091),
    363: (-0.9812591, 0.1906010, 0.0283154),
    783: (-0.9946661, 0.0869798, 0.0554418),
    1082: (0.1170362, -0.8946752, 0.4311134),
}


def norm(p):
    r = math.sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2])
    return [p[0] / r, p[1] / r, p[2] / r]


def construction():
    """The 1082 points of the subdivided icosahedron (k = 3, l = 1, M = 6)."""
    v = {1: [-1.0, 0.0, 0.0], 12: [1.0, 0.0, 0.0]}
    for i, s in enumerate((-1.0, 1.0)):
        for j in range(1, 6):
            beta = 1.0 + j * 1.25663706 + (s + 1.0) * 0.3141593
            v[1 + 5 * i + j] = [s * 0.4472135954999579, 0.8944271909999159 * math.cos(beta),
                                0.8944271909999159 * math.sin(beta)]
    pts = [v[a] for a in range(1, 13)]
    M = 6

    def comb(ca, a, cb, b, cc=0.0, c=None):
        return [ca * v[a][x] + cb * v[b][x] + (cc * v[c][x] if c else 0.0) for x in range(3)]

    for a, b in EDGES:
        for j in range(1, M):
            pts.append(comb(M - j, a, j, b))
    for a, b, c in FACES:
        for j1 in range(1, M):
            for j2 in range(1, M - j1):
                pts.append(comb(M - j1 - j2, a, j1, b, j2, c))
    for a, b, c in FACES:
        for j1 in range(0, M):
            for j2 in range(0, M - j1):
                pts.append(comb(M - j1 - j2 - 2.0 / 3.0, a, j1 + 1.0 / 3.0, b, j2 + 1.0 / 3.0, c))
    for a, b, c in FACES:
        for j1 in range(0, M - 1):
            for j2 in range(0, M - j1 - 1):
                pts.append(comb(M - j1 - j2 - 4.0 / 3.0, a, j1 + 2.0 / 3.0, b, j2 + 2.0 / 3.0, c))
    assert len(pts) == 1082
    return [norm(p) for p in pts]


def turned(pts):
    return [norm([0.9553 * p[0] + 0.2957 * p[1], -0.2957 * p[0] + 0.9553 * p[1], p[2]]) for p in pts]


def dist(p, q):
    return math.sqrt((p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2 + (p[2] - q[2]) ** 2)


def neighbours(pts, cut):
    n = len(pts)
    nb = [[] for _ in range(n)]
    c2 = cut * cut
    for i in range(n):
        pi = pts[i]
        for j in range(i + 1, n):
            pj = pts[j]
            d2 = (pi[0] - pj[0]) ** 2 + (pi[1] - pj[1]) ** 2 + (pi[2] - pj[2]) ** 2
            if d2 < c2:
                nb[i].append(j)
                nb[j].append(i)
    return nb


def nearest(pts, nb):
    return [min(dist(pts[i], pts[j]) for j in nb[i]) for i in range(len(pts))]


def relax(pts, ref):
    """Neighbours closer than 0.1125 push each other apart, a point whose nearest neighbour is further
    than 0.112 moves towards it, a weak pull keeps every point near its place in the construction, and no
    point may stray more than 0.0425 from it. Steps are tangential and at most 0.002 long."""
    fixed = {r - 1 for r in FIXED}
    d0, hi, step, pull, cap, maxdev = 0.1125, 0.112, 0.5, 0.01, 0.002, 0.0425
    nb = neighbours(pts, 0.2)
    for it in range(6000):
        if it % 20 == 0:
            nb = neighbours(pts, 0.2)
        near = [min((dist(pts[i], pts[j]), j) for j in nb[i]) for i in range(len(pts))]
        if min(n[0] for n in near) >= 0.1067 and max(n[0] for n in near) <= 0.1131:
            return pts, it
        new = []
        for i, p in enumerate(pts):
            if i in fixed:
                new.append(p)
                continue
            f = [0.0, 0.0, 0.0]
            for j in nb[i]:
                q = pts[j]
                d = dist(p, q)
                if d < d0:
                    w = (d0 - d) / d
                    for x in range(3):
                        f[x] += w * (p[x] - q[x])
            dn, jn = near[i]
            if dn > hi:
                q = pts[jn]
                w = (dn - hi) / dn
                for x in range(3):
                    f[x] -= w * (p[x] - q[x])
            for x in range(3):
                f[x] += pull * (ref[i][x] - p[x])
            dp = sum(f[x] * p[x] for x in range(3))
            f = [step * (f[x] - dp * p[x]) for x in range(3)]
            fl = math.sqrt(sum(c * c for c in f))
            if fl > cap:
                f = [c * cap / fl for c in f]
            q = norm([p[x] + f[x] for x in range(3)])
            dv = dist(q, ref[i])
            if dv > maxdev:
                t = maxdev / dv
                q = norm([ref[i][x] + t * (q[x] - ref[i][x]) for x in range(3)])
            new.append(q)
        pts = new
    raise SystemExit("relaxation did not reach the spacing range")


def round_unit(p):
    """Seven decimals per component, the last digits chosen among the neighbouring roundings so that the
    length stays within 7e-8 of 1."""
    base = [round(c, 7) for c in p]
    best = None
    for dx in (0, -1, 1):
        for dy in (0, -1, 1):
            for dz in (0, -1, 1):
                q = [round(base[0] + dx * 1e-7, 7), round(base[1] + dy * 1e-7, 7), round(base[2] + dz * 1e-7, 7)]
                err = abs(math.sqrt(sum(c * c for c in q)) - 1.0)
                if best is None or err < best[0] - 1e-12:
                    best = (err, q)
    return best[1]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "src/cosmolib/basgrd_init.cpp"
    ref = turned(construction())
    pts = [list(p) for p in ref]
    for r, p in FIXED.items():
        pts[r - 1] = list(p)
    pts, iters = relax(pts, ref)
    pts = [round_unit(p) for p in pts]
    for r, p in FIXED.items():
        pts[r - 1] = list(p)
    # checks of the written table
    dev = [dist(pts[i], ref[i]) for i in range(1082)]
    assert max(dev[:12]) <= 0.003, max(dev[:12])
    assert max(dev[12:]) <= 0.043, max(dev[12:])
    rms = math.sqrt(sum(d * d for d in dev) / 1082)
    nn = nearest(pts, neighbours(pts, 0.25))
    assert 0.1065 <= min(nn) and max(nn) <= 0.1133, (min(nn), max(nn))
    assert all(abs(math.sqrt(sum(c * c for c in p)) - 1.0) <= 7e-8 for p in pts)
    print(f"iterations {iters}; deviation vertices {max(dev[:12]):.4f} others {max(dev[12:]):.4f} "
          f"rms {rms:.4f}; nearest neighbour {min(nn):.4f} .. {max(nn):.4f}")
    with open(out, "w") as f:
        f.write("// Written by tools/make_cosmo_basis_grid.py: the 1082-point construction turned about z and\n"
                "// relaxed towards equal spacing (nearest neighbours 0.1065 .. 0.1133). Do not edit by hand.\n"
                '#include "cosmolib/basis_grids.hpp"\n\n#include <array>\n\nnamespace qx::cosmo {\n\n'
                "namespace {\n\nconstexpr std::array<double, 3 * 1082> table = {\n")
        for p in pts:
            f.write("    %.7f, %.7f, %.7f,\n" % tuple(p))
        f.write("};\n\n} // namespace\n\nstd::vector<double> basgrd_init() {\n"
                "    return {table.begin(), table.end()};\n}\n\n} // namespace qx::cosmo\n")


if __name__ == "__main__":
    main()
