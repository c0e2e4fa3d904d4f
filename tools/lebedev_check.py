#!/usr/bin/env python3
"""Checks the octahedral spherical rules of src/dftlib/lebedev_tables.cpp against their degree.

For every grid the weights must add up to 1 and every even monomial x^a y^b z^c up to the grid's degree
must integrate to (a-1)!!(b-1)!!(c-1)!!/(a+b+c+1)!! (the mean over the unit sphere). Prints the largest
deviation per grid and, with --class, the classes whose removal of a digit error would show.
Pure Python; run as  python3 tools/lebedev_check.py
"""
import math
import re
import sys
from fractions import Fraction
from pathlib import Path

DEGREE = {26: 7, 50: 11, 110: 17, 194: 23, 302: 29, 434: 35, 590: 41, 974: 53, 1202: 59}


def parse(path):
    text = Path(path).read_text()
    grids = {}
    for m in re.finditer(r"constexpr lebedev_class g(\d+)\[\] = \{(.*?)\n\};", text, re.S):
        rows = re.findall(r"\{(a1|a2|a3|b|c|d), ([-0-9.e]+), ([-0-9.e]+), ([-0-9.e]+)\}", m.group(2))
        grids[int(m.group(1))] = [(k, float(a), float(b), float(v)) for k, a, b, v in rows]
    return grids


def orbit(kind, a, b):
    if kind == "a1":
        base = [(1.0, 0.0, 0.0)]
    elif kind == "a2":
        s = math.sqrt(0.5)
        base = [(s, s, 0.0)]
    elif kind == "a3":
        s = math.sqrt(1.0 / 3.0)
        base = [(s, s, s)]
    elif kind == "b":
        base = [(a, a, math.sqrt(1.0 - 2.0 * a * a))]
    elif kind == "c":
        base = [(a, math.sqrt(1.0 - a * a), 0.0)]
    else:
        base = [(a, b, math.sqrt(1.0 - a * a - b * b))]
    pts = set()
    import itertools
    for p in base:
        for perm in itertools.permutations(p):
            for sx in (1, -1):
                for sy in (1, -1):
                    for sz in (1, -1):
                        pts.add((sx * perm[0] + 0.0, sy * perm[1] + 0.0, sz * perm[2] + 0.0))
    return sorted(pts)


def dfact(n):
    r = 1
    while n > 1:
        r *= n
        n -= 2
    return r


def exact(a, b, c):
    return Fraction(dfact(a - 1) * dfact(b - 1) * dfact(c - 1), dfact(a + b + c + 1))


def check(n, rows):
    pts = []
    for kind, a, b, v in rows:
        for p in orbit(kind, a, b):
            pts.append((p, v))
    worst = 0.0
    L = DEGREE[n]
    for a in range(0, L + 1, 2):
        for b in range(0, a + 1, 2):
            for c in range(0, b + 1, 2):
                if a + b + c > L:
                    continue
                s = math.fsum(w * x ** a * y ** b * z ** c for (x, y, z), w in pts)
                worst = max(worst, abs(s - float(exact(a, b, c))))
    return len(pts), worst


def main():
    grids = parse(Path(__file__).resolve().parent.parent / "src/dftlib/lebedev_tables.cpp")
    bad = False
    for n in sorted(grids):
        count, worst = check(n, grids[n])
        ok = count == n and worst < 1e-14
        bad |= not ok
        print(f"{n:5d} points {count:5d} degree {DEGREE[n]:3d} worst moment error {worst:.2e} {'ok' if ok else 'FAIL'}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
