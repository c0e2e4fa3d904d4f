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
import time

import psi4

from alkane_geometry import alkane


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
