#!/usr/bin/env python3
"""Electrostatic potential (nuclei plus electrons) of the Hartree-Fock density of water in def2-SVP
(spherical d functions) at fixed points, from psi4 1.3.2 oeprop GRID_ESP. The SCF tests' water geometry;
pk integrals, e/d convergence 1e-10. Run from a scratch directory:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_water_esp.py
and store the printed lines in psi4_water_esp.txt beside this script."""
import math
import psi4

psi4.set_memory("500 MB")
psi4.core.set_output_file("psi4_water_esp.out", False)
mol = psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
O 0.0 0.0 -0.124
H 0.0 -1.430 0.984
H 0.0 1.430 0.984
""")
psi4.set_options({"basis": "def2-svp", "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10,
                  "puream": True})
e, wfn = psi4.energy("scf", return_wfn=True)
# points on three shells around the oxygen, away from the nuclei
pts = []
for k in range(24):
    r = 2.5 + 0.5 * (k % 3)
    th = math.acos(1.0 - 2.0 * (k + 0.5) / 24.0)
    ph = 2.399963229728653 * k
    pts.append((r * math.sin(th) * math.cos(ph), r * math.sin(th) * math.sin(ph), r * math.cos(th) + 0.2))
with open("grid.dat", "w") as f:
    for p in pts:
        f.write("%.12f %.12f %.12f\n" % p)
psi4.oeprop(wfn, "GRID_ESP")
print("# psi4 %s, HF/def2-SVP water, E = %.11f" % (psi4.__version__, e))
print("# x y z (bohr) and the total electrostatic potential (hartree per unit charge)")
for p, line in zip(pts, open("grid_esp.dat")):
    print("%.12f %.12f %.12f %s" % (p[0], p[1], p[2], line.split()[0]))
