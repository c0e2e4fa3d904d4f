#!/usr/bin/env python3
"""Coulomb and exchange matrices of psi4's converged SCF densities, as basis-independent spectra.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/fock/psi4_jk.py tests/data/fock
For each molecule (geometries, bases and SCF settings of tools/psi4_reference.py: scf_type pk,
e_convergence 1e-12, d_convergence 1e-10, ints_tolerance 1e-16) it converges the SCF, contracts the full
AO integral tensor of psi4's MintsHelper.ao_eri with the converged densities in numpy, and writes
NAME_jk.txt with the generalised eigenvalues (ascending) of (M, S) for M = J[Da + Db] - K[Da] and
J[Da + Db] - K[Db] (G_alpha, G_beta) and of J[Da], K[Da] alone, S psi4's AO overlap. The eigenvalues do
not depend on the order, signs or normalisation of the basis functions.
"""
import os
import sys

import numpy as np
import psi4

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools"))
from psi4_reference import MOLECULES  # noqa: E402

NAMES = ["h2o", "ch2"]


def spectrum(m, s):
    w, v = np.linalg.eigh(s)
    x = v / np.sqrt(w)
    return np.sort(np.linalg.eigvalsh(x.T @ m @ x))


def dump(name, outdir):
    geom, charge, mult, ref, basis, puream, group = MOLECULES[name]
    psi4.core.clean()
    psi4.core.be_quiet()
    mol = psi4.geometry(f"{charge} {mult}\nunits bohr\nsymmetry {group}\nno_reorient\nno_com\n{geom}", name=name)
    psi4.set_options({"basis": basis, "puream": puream, "reference": ref, "scf_type": "pk",
                      "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16})
    energy, wfn = psi4.energy("scf", return_wfn=True)
    mints = psi4.core.MintsHelper(wfn.basisset())
    eri = np.asarray(mints.ao_eri())
    s = np.asarray(mints.ao_overlap())
    ca = np.asarray(wfn.Ca_subset("AO", "OCC"))
    cb = np.asarray(wfn.Cb_subset("AO", "OCC"))
    da, db = ca @ ca.T, cb @ cb.T
    coul = lambda d: np.einsum("pqrs,rs->pq", eri, d)
    exch = lambda d: np.einsum("prqs,rs->pq", eri, d)
    jt = coul(da + db)
    with open(os.path.join(outdir, f"{name}_jk.txt"), "w") as f:
        f.write(f"# psi4 {psi4.__version__}, {name}: basis {basis}, puream {puream}, reference {ref}, scf_type pk, "
                f"e_convergence 1e-12, d_convergence 1e-10, ints_tolerance 1e-16, symmetry {group}, units bohr; "
                f"J and K from MintsHelper.ao_eri contracted in numpy; written by tests/data/fock/psi4_jk.py\n")
        f.write(f"energy {energy:.14f}\n")
        for key, m in (("galpha", jt - exch(da)), ("gbeta", jt - exch(db)), ("jalpha", coul(da)),
                       ("kalpha", exch(da))):
            f.write(key + " " + " ".join(f"{x:.15e}" for x in spectrum(m, s)) + "\n")


if __name__ == "__main__":
    for n in NAMES:
        dump(n, sys.argv[1])
