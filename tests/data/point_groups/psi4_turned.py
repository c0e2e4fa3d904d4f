#!/usr/bin/env python3
"""Ammonia and staggered ethane of the point-group table turned in space and renumbered, computed once by an
independent program (tests/programs/orvex_turned_test.cpp).

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a dependency), from the repository root
(the psi4 logs NAME.psi4.out it leaves are not kept):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/point_groups/psi4_turned.py
then turn each dump into its calculation directory (QUIVRDIR at the built share/):
    build/tools/psi4_to_calc tests/data/point_groups/nh3_turned.psi4 tests/data/point_groups/nh3_turned
    build/tools/psi4_to_calc tests/data/point_groups/c2h6_turned.psi4 tests/data/point_groups/c2h6_turned
The molecules are those of tests/data/ibo/nh3_svp_c1 (def2-SVP, spherical) and of
tests/data/point_groups/c2h6_d3d_c1 (STO-3G), every position r replaced by R r with the rotation R below
(about the origin, so that distances from the origin stay), and the atoms written in the order PERMUTATION
(new atom k is old atom PERMUTATION[k], counted from 0). psi4 runs without symmetry, units bohr, no_com,
no_reorient, with the settings of tools/psi4_reference.py (scf_type pk, e_convergence 1e-12, d_convergence 1e-10,
ints_tolerance 1e-16). turned.txt beside this script holds R and the permutations, as the test reads them.
"""
import os
import sys

import numpy as np
import psi4_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "ibo"))
import psi4_iao  # noqa: E402
import psi4_point_groups as pg  # noqa: E402


def rotation(a, b, c):
    """Rz(a) Ry(b) Rz(c), angles in radians: a general rotation, no axis of either molecule."""
    def rz(t):
        return np.array([[np.cos(t), -np.sin(t), 0.0], [np.sin(t), np.cos(t), 0.0], [0.0, 0.0, 1.0]])

    def ry(t):
        return np.array([[np.cos(t), 0.0, np.sin(t)], [0.0, 1.0, 0.0], [-np.sin(t), 0.0, np.cos(t)]])
    return rz(a) @ ry(b) @ rz(c)


R = rotation(0.7, 1.1, -0.4)


def atoms_of(text):
    return [(s, float(x), float(y), float(z)) for s, x, y, z in (l.split() for l in text.strip().splitlines())]


def turned(text, permutation):
    atoms = atoms_of(text)
    rows = []
    for k in permutation:
        s, *r = atoms[k]
        x, y, z = R @ np.array(r)
        rows.append((s, x, y, z))
    return pg.rows(rows)


# name: (original geometry, basis, permutation)
MOLECULES = {
    "nh3_turned": (psi4_iao.AMMONIA, "def2-svp", [2, 0, 3, 1]),
    "c2h6_turned": (pg.ethane([30.0, 150.0, 270.0]), "sto-3g", [4, 1, 6, 0, 3, 7, 2, 5]),
}

if __name__ == "__main__":
    with open(os.path.join(HERE, "turned.txt"), "w") as f:
        f.write("# written by tests/data/point_groups/psi4_turned.py: new position = R old position (row by row);\n"
                "# new atom k (from 1) is old atom perm[k]\n")
        f.write("rotation " + " ".join(f"{x:.17g}" for x in R.reshape(-1)) + "\n")
        for name, (geom, basis, perm) in MOLECULES.items():
            f.write(f"{name} " + " ".join(str(k + 1) for k in perm) + "\n")
    for name, (geom, basis, perm) in MOLECULES.items():
        ref.MOLECULES[name] = (turned(geom, perm), 0, 1, "rhf", basis, True, "c1")
        ref.dump(name, HERE)
