#!/usr/bin/env python3
"""Converged SCF orbitals of the direct-perturbation-theory invariance tests, from an independent program.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a dependency), from the repository
root:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/dpt/psi4_dpt.py
then convert each dump with the examples' tool (QUIVRDIR pointing at the built share/):
    build/tools/psi4_to_calc tests/data/dpt/NAME.psi4 tests/data/dpt/NAME
The SCF settings are those of tools/psi4_reference.py (units bohr, no_com, no_reorient, scf_type pk,
e_convergence 1e-12, d_convergence 1e-10). Molecules: the helium atom (RHF, def2-SVP) and the water of
examples/h2o run without symmetry (RHF, def2-SVP, point group c1).
"""
import os
import sys

import psi4_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))

MOLECULES = {
    "he": ("""
He  0.000000000000   0.000000000000   0.000000000000
""", 0, 1, "rhf", "def2-svp", True, "c1"),
    "h2o_c1": (ref.MOLECULES["h2o"][0], 0, 1, "rhf", "def2-svp", True, "c1"),
}

if __name__ == "__main__":
    ref.MOLECULES.update(MOLECULES)
    for name in sys.argv[1:] or list(MOLECULES):
        ref.dump(name, HERE)
