#!/usr/bin/env python3
"""Reference orbitals of the natural-population tests, computed once by psi4 1.3.2 through the dump of
tools/psi4_reference.py (same settings: scf_type pk, e_convergence 1e-12, d_convergence 1e-10).
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:../../../tools /usr/bin/python3 make_psi4.py .
    ../../../build/tools/psi4_to_calc NAME.psi4 NAME      (for each NAME below)
Formaldehyde HF/STO-3G at C-O 1.21672286 A, C-H 1.10137241 A, angle HCO 122.73666566 deg, planar: the
geometry of the published natural-population example. h2co_sto3g runs in C2v with the molecule in the yz
plane; h2co_sto3g_rot is the same molecule turned about an arbitrary axis and run without symmetry.
"""
import math
import sys

import numpy as np
import psi4_reference as ref

BOHR = 0.52917721067  # psi4 1.3.2's bohr radius in angstrom
rco, rch, ang = 1.21672286 / BOHR, 1.10137241 / BOHR, math.radians(122.73666566)
atoms = [("C", np.array([0.0, 0.0, 0.0])), ("O", np.array([0.0, 0.0, rco])),
         ("H", np.array([0.0, rch * math.sin(ang), rch * math.cos(ang)])),
         ("H", np.array([0.0, -rch * math.sin(ang), rch * math.cos(ang)]))]


def geometry(rot):
    return "\n" + "\n".join(f"{s} {x:.12f} {y:.12f} {z:.12f}" for s, (x, y, z) in
                            ((s, rot @ p) for s, p in atoms)) + "\n"


def rotation(axis, angle):
    a = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * k @ k


ref.MOLECULES["h2co_sto3g"] = (geometry(np.eye(3)), 0, 1, "rhf", "sto-3g", True, "c2v")
ref.MOLECULES["h2co_sto3g_rot"] = (geometry(rotation([0.3, -0.5, 0.8], 0.7)), 0, 1, "rhf", "sto-3g", True, "c1")

if __name__ == "__main__":
    for name in sys.argv[2:] or ["h2co_sto3g", "h2co_sto3g_rot"]:
        ref.dump(name, sys.argv[1])
