"""The chain of bench/alkane_fixture.hpp for the psi4 scripts: zigzag n-alkane in the xy plane, C-C 1.53,
C-H 1.09 Angstrom, in bohr, carbons first, then the hydrogens."""
import math


def alkane(n):
    ang = 1.8897261254578281
    cc, ch = 1.53 * ang, 1.09 * ang
    half, tilt = 109.47 / 2 * math.pi / 180, 54.735 * math.pi / 180
    cs, hs = [], []
    for k in range(n):
        x = k * cc * math.sin(half)
        y = 0.0 if k % 2 == 0 else cc * math.cos(half)
        away = -1 if k % 2 == 0 else 1
        cs.append(("C", x, y, 0.0))
        for sg in (1.0, -1.0):
            hs.append(("H", x, y + away * ch * math.cos(tilt), sg * ch * math.sin(tilt)))
        if k == 0 or k == n - 1:
            hs.append(("H", x + (-1 if k == 0 else 1) * ch * math.sin(half), y - away * ch * math.cos(half), 0.0))
    return cs + hs
