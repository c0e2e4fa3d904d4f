#!/usr/bin/env python3
"""Reference values of the localisation tests, computed once by an independent program.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a dependency), from the repository root:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/lmolib/psi4_localize.py
For every molecule below it runs the SCF with the settings of tools/psi4_reference.py (units bohr, no_com,
no_reorient, scf_type pk, e_convergence 1e-12, d_convergence 1e-10), writes the SCF dump NAME.psi4 beside
this script (tools/psi4_to_calc NAME.psi4 NAME turns it into the calculation directory, QUIVRDIR at the
built share/), then localises the doubly occupied orbitals with psi4.core.Localizer.build("BOYS") and
("PIPEK_MEZEY") (local_convergence 1e-14, local_maxiter 1000) and writes NAME.lmo with, per method, the
functional value and the LMO centres <i|r|i> in bohr, computed here with numpy from psi4's LMOs and
psi4's own AO integrals:
    boys  sum_i |<i|r|i>|^2
    pm    sum_i sum_A (Q^A_ii)^2, Q^A_ii = sum_{mu on A} L_mu,i (S L)_mu,i   (Mulliken populations)
"""
import os
import sys

import numpy as np
import psi4
import psi4_reference as ref

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "anelixlib"))
from psi4_moments import captured  # noqa: E402  (its psi4.energy keeps every SCF wave function)

HERE = os.path.dirname(os.path.abspath(__file__))
ANG = 1.0 / psi4.constants.bohr2angstroms


def water():
    """Water of the localisation tests: O (0, 0, 0.1173), H (0, +-0.7572, -0.4692) Angstrom."""
    rows = [("O", 0.0, 0.0, 0.1173), ("H", 0.0, -0.7572, -0.4692), ("H", 0.0, 0.7572, -0.4692)]
    return "\n" + "\n".join(f"{s} {x * ANG:.12f} {y * ANG:.12f} {z * ANG:.12f}" for s, x, y, z in rows) + "\n"


MOLECULES = {
    # water HF/6-31G* over Cartesian d functions
    "h2o_631gs": (water(), 0, 1, "rhf", "6-31g*", False, "c2v"),
    # formaldehyde of tools/psi4_reference.py, def2-SVP over real spherical functions
    "h2co": (ref.MOLECULES["h2co"][0], 0, 1, "rhf", "def2-svp", True, "c2v"),
}

def localise(name):
    captured.clear()
    ref.dump(name, HERE)
    wfn = captured[-1]
    bs = wfn.basisset()
    mints = psi4.core.MintsHelper(bs)
    s = np.asarray(mints.ao_overlap())
    # psi4's dipole integrals carry the electron's charge: -<mu|r|nu>
    r = [-np.asarray(m) for m in mints.ao_dipole()]
    atom_of = np.array([bs.function_to_center(m) for m in range(bs.nbf())])
    psi4.set_options({"local_convergence": 1e-14, "local_maxiter": 1000})
    c = wfn.Ca_subset("AO", "OCC")
    with open(os.path.join(HERE, f"{name}.lmo"), "w") as f:
        f.write(f"# psi4 {psi4.__version__} Localizer.build BOYS and PIPEK_MEZEY of the occupied orbitals of "
                f"{name}, local_convergence 1e-14, local_maxiter 1000; SCF settings of tools/psi4_reference.py;"
                " written by tests/data/lmolib/psi4_localize.py\n")
        f.write(f"energy {wfn.energy():.10f}\n")
        for method, word in (("BOYS", "boys"), ("PIPEK_MEZEY", "pm")):
            loc = psi4.core.Localizer.build(method, bs, c)
            loc.localize()
            lmo = np.asarray(loc.L)
            centres = np.array([[lmo[:, i] @ r[k] @ lmo[:, i] for k in range(3)] for i in range(lmo.shape[1])])
            if word == "boys":
                value = float(np.sum(centres ** 2))
            else:
                sl = s @ lmo
                q = np.array([[np.sum((lmo[:, i] * sl[:, i])[atom_of == a]) for a in range(bs.molecule().natom())]
                              for i in range(lmo.shape[1])])
                value = float(np.sum(q ** 2))
            f.write(f"{word} {value:.12f} converged {int(loc.converged)}\n")
            for x, y, z in centres:
                f.write(f"{word}_centre {x:.10f} {y:.10f} {z:.10f}\n")
    print(name, "written")


if __name__ == "__main__":
    ref.MOLECULES.update(MOLECULES)
    for name in MOLECULES:
        localise(name)
