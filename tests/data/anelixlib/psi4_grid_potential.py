#!/usr/bin/env python3
"""Reference electrostatic potentials and fields on points, and the potential at the nuclei, from psi4.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/anelixlib/psi4_grid_potential.py OUTDIR
Settings and molecules those of psi4_cubes.py: the geometries of examples/h2o (RHF) and examples/ch3 (UHF), bohr, no_com,
no_reorient, def2-svp with puream, scf_type pk, e_convergence 1e-12, d_convergence 1e-10, c2v. The 24
points are fixed below (bohr, each at least 0.5 bohr from every nucleus). oeprop's GRID_ESP, GRID_FIELD
and ESP_AT_NUCLEI; OUTDIR/NAME.potential holds lines "point x y z V Ex Ey Ez" and "nucleus k V".
"""
import os
import sys

import psi4

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psi4_cubes import MOLECULES, scf  # noqa: E402

POINTS = [(0.6 * i - 3.1, 0.37 * ((5 * i) % 11) - 1.9, 0.41 * ((7 * i) % 13) - 2.3) for i in range(24)]

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)
for name, (geom, ref, _) in MOLECULES.items():
    mol, wfn = scf(out, name, geom, ref, {})
    nuclei = [[mol.x(k), mol.y(k), mol.z(k)] for k in range(mol.natom())]
    pts = [p for p in POINTS if min(sum((p[j] - n[j]) ** 2 for j in range(3)) for n in nuclei) >= 0.25]
    with open("grid.dat", "w") as g:
        for p in pts:
            g.write("%.10f %.10f %.10f\n" % p)
    psi4.oeprop(wfn, "GRID_ESP", "GRID_FIELD", "ESP_AT_NUCLEI")
    esp = [float(l) for l in open("grid_esp.dat")]
    field = [[float(x) for x in l.split()] for l in open("grid_field.dat")]
    with open(os.path.join(out, name + ".potential"), "w") as f:
        f.write("# psi4 1.3.2 oeprop GRID_ESP, GRID_FIELD, ESP_AT_NUCLEI; %s def2-svp puream %s; bohr, hartree\n"
                % (name, ref))
        for p, v, fl in zip(pts, esp, field):
            f.write("point %.10f %.10f %.10f %.12e %.12e %.12e %.12e\n" % (p + (v,) + tuple(fl)))
        for k in range(mol.natom()):
            f.write("nucleus %d %.12e\n" % (k + 1, psi4.variable("ESP AT CENTER %d" % (k + 1))))
    psi4.core.clean()
