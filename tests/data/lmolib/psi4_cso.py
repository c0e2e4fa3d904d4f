#!/usr/bin/env python3
"""Reference values of the corresponding-orbital tests, computed once by an independent program.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a dependency), from the repository root:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/lmolib/psi4_cso.py
It runs UHF on the OH radical (O-H 0.97 Angstrom along z, 6-31G* over Cartesian d functions, no symmetry)
with the SCF settings of tools/psi4_reference.py, writes the SCF dump oh_631gs.psi4 beside this script (its "s2" line is psi4's <S^2>)
(tools/psi4_to_calc oh_631gs.psi4 oh_631gs turns it into the calculation directory, QUIVRDIR at the built
share/) and oh_631gs.cso with <S^2> and the singular values of the occupied
alpha-beta overlap C_a,occ^T S C_b,occ, computed here with numpy from psi4's orbitals and overlap.
"""
import os

import numpy as np
import psi4
import psi4_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))
ANG = 1.0 / psi4.constants.bohr2angstroms

MOLECULES = {"oh_631gs": (f"\nO 0.0 0.0 0.0\nH 0.0 0.0 {0.97 * ANG:.12f}\n", 0, 2, "uhf", "6-31g*", False, "c1")}

if __name__ == "__main__":
    ref.MOLECULES.update(MOLECULES)
    psi4.set_num_threads(1)
    for name in MOLECULES:
        psi4.core.clean()
        geom, charge, mult, reference, basis, puream, group = MOLECULES[name]
        ref.dump(name, HERE)
        mol = psi4.geometry(f"{charge} {mult}\nunits bohr\nsymmetry {group}\nno_reorient\nno_com\n{geom}", name=name)
        psi4.set_options({"basis": basis, "puream": puream, "reference": reference, "scf_type": "pk",
                          "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16})
        energy, wfn = psi4.energy("scf", return_wfn=True)
        s = np.asarray(psi4.core.MintsHelper(wfn.basisset()).ao_overlap())
        ca = np.asarray(wfn.Ca_subset("AO", "OCC"))
        cb = np.asarray(wfn.Cb_subset("AO", "OCC"))
        sv = np.linalg.svd(ca.T @ s @ cb, compute_uv=False)
        na, nb = ca.shape[1], cb.shape[1]
        s2 = 0.25 * (na - nb) ** 2 + 0.5 * (na + nb) - float(np.sum(sv ** 2))
        with open(os.path.join(HERE, f"{name}.cso"), "w") as f:
            f.write(f"# psi4 {psi4.__version__} UHF of {name}, SCF settings of tools/psi4_reference.py; "
                    "written by tests/data/lmolib/psi4_cso.py\n")
            f.write(f"energy {energy:.10f}\n")
            f.write(f"s2_numpy {s2:.12f}\n")
            f.write("singular " + " ".join(f"{x:.12f}" for x in sv) + "\n")
        print(name, "written")
