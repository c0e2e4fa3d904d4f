#!/usr/bin/env python3
"""SCF orbitals of the qx2molden fixtures from psi4 1.3.2, written once as dumps for tools/psi4_to_calc.

Run from the repository root (a one-off reference generator, not a build or test dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/qx2molden/psi4_fixtures.py OUTDIR
then `QUIVRDIR=build/share build/tools/psi4_to_calc OUTDIR/NAME.psi4 tests/data/qx2molden/NAME` for each
name (the basis library of the build). The settings (scf_type pk,
e_convergence 1e-12, d_convergence 1e-10, no_reorient, no_com, bohr) are those of tools/psi4_reference.py,
whose dump writer this uses; the molecules are the ones below.
"""
import sys

import psi4_reference as ref

WATER = """
O   0.000000000000   0.000000000000  -0.124038860300
H   0.000000000000  -1.431430901356   0.984293362719
H   0.000000000000   1.431430901356   0.984293362719
"""
FIXTURES = {
    # water over Cartesian d functions ($pople), without and with symmetry
    "h2o_c1": (WATER, 0, 1, "rhf", "6-31g*", False, "c1"),
    "h2o_c2v": (WATER, 0, 1, "rhf", "6-31g*", False, "c2v"),
    # hydroxyl radical along z, unrestricted doublet
    "oh_uhf": ("""
O   0.000000000000   0.000000000000   0.000000000000
H   0.000000000000   0.000000000000   1.832000000000
""", 0, 2, "uhf", "6-31g*", False, "c2v"),
    # water over spherical d, f and g functions
    "h2o_qzvp": (WATER, 0, 1, "rhf", "def2-qzvp", True, "c2v"),
    # the same molecules in 6-31G (s and p only) and water in cc-pVQZ (spherical d, f, g)
    "h2o_631g_c1": (WATER, 0, 1, "rhf", "6-31g", False, "c1"),
    "h2o_631g_c2v": (WATER, 0, 1, "rhf", "6-31g", False, "c2v"),
    "oh_631g": ("""
O   0.000000000000   0.000000000000   0.000000000000
H   0.000000000000   0.000000000000   1.832000000000
""", 0, 2, "uhf", "6-31g", False, "c2v"),
    "h2o_pvqz": (WATER, 0, 1, "rhf", "cc-pvqz", True, "c2v"),
    # ammonia in C3v (C3 along z, one H on +x): psi4 runs in Cs (mirror plane xz), the directory is C3v
    # with its e orbitals
    "nh3_c3v": ("""
N   0.000000000000   0.000000000000   0.000000000000
H   1.772000000000   0.000000000000  -0.700000000000
H  -0.886000000000   1.534597015506  -0.700000000000
H  -0.886000000000  -1.534597015506  -0.700000000000
""", 0, 1, "rhf", "6-31g", False, "cs", "c3v"),
}

if __name__ == "__main__":
    ref.MOLECULES.update(FIXTURES)
    for name in sys.argv[2:] or FIXTURES:
        ref.dump(name, sys.argv[1])
