#!/usr/bin/env python3
"""psi4's side of bench/fanal_moments.cpp: oeprop MULTIPOLE(3) on n-C33H68 (same geometry) in def2-SVP.
Run by hand (psi4 is not a dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 bench/psi4_oeprop_moments.py
The orbitals are those of one SCF iteration from psi4's start guess (the cost does not depend on them);
only the oeprop call is timed."""
import math
import time

import psi4

ang = 1.8897261254578281
cc, ch, half, tilt = 1.53 * ang, 1.09 * ang, math.radians(109.47 / 2), math.radians(54.735)
c_lines, h_lines = [], []
n = 33
for k in range(n):
    x, y, away = k * cc * math.sin(half), (0.0 if k % 2 == 0 else cc * math.cos(half)), (-1 if k % 2 == 0 else 1)
    c_lines.append(f"C {x:.12f} {y:.12f} 0.0")
    for s in (1, -1):
        h_lines.append(f"H {x:.12f} {y + away * ch * math.cos(tilt):.12f} {s * ch * math.sin(tilt):.12f}")
    if k in (0, n - 1):
        h_lines.append(f"H {x + (-1 if k == 0 else 1) * ch * math.sin(half):.12f} {y - away * ch * math.cos(half):.12f} 0.0")
psi4.set_output_file("/tmp/psi4_oeprop_bench.out", False)
psi4.geometry("0 1\nunits bohr\nsymmetry c1\nno_com\nno_reorient\n" + "\n".join(c_lines + h_lines))
psi4.set_options({"basis": "def2-svp", "scf_type": "df", "maxiter": 1, "fail_on_maxiter": False})
e, wfn = psi4.energy("scf", return_wfn=True)
t = time.time()
psi4.oeprop(wfn, "MULTIPOLE(3)")
print(f"psi4 {psi4.__version__} nbf {wfn.basisset().nbf()} oeprop MULTIPOLE(3): {time.time() - t:.3f} s wall")
