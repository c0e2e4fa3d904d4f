#!/usr/bin/env python3
"""psi4's cubeprop density of the benchmark alkane on the 80 x 80 x 80 box of bench/pointval_grid.cpp.

Side-by-side timing only (psi4 installed by hand, not a dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 bench/psi4_cubeprop_density.py
The molecule is bench/alkane_fixture.hpp's n-C33H68 (the same coordinates, bohr, no_com, no_reorient,
c1), def2-svp with puream. The orbitals are the one-iteration SCF from the SAD guess (the cost of a density
on a grid does not depend on them). The grid spacing of each axis is chosen so that cubeprop's box, the
atoms' extent widened by 4 bohr on both sides, has 80 points along it. psi4 runs on one thread, as our
density does (run ours with OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1). Prints the seconds of cubeprop.
"""
import math
import time

import psi4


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


atoms = alkane(33)
geom = "\n".join("%s %.12f %.12f %.12f" % a for a in atoms) + "\nunits bohr\nno_com\nno_reorient\nsymmetry c1\n"
spacing = []
for k in range(3):
    c = [a[k + 1] for a in atoms]
    spacing.append((max(c) - min(c) + 8.0) / 78.9999)
psi4.core.set_output_file("psi4_cubeprop.out", False)
psi4.set_memory("4 GB")
psi4.set_num_threads(1)
mol = psi4.geometry(geom)
psi4.set_options({"basis": "def2-svp", "puream": True, "scf_type": "df", "maxiter": 1,
                  "fail_on_maxiter": False, "cubeprop_tasks": ["density"],
                  "cubic_grid_spacing": spacing, "cubic_grid_overage": [4.0, 4.0, 4.0]})
e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
t = time.time()
psi4.cubeprop(wfn)
print("psi4 cubeprop density on the box: %.2f s" % (time.time() - t))
