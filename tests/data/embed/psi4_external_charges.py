#!/usr/bin/env python3
"""Water among external point charges: reference values and embedded SCF orbitals from psi4.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/embed/psi4_external_charges.py OUTDIR
then, with QUIVRDIR at the build tree's share/, build/tools/psi4_to_calc OUTDIR/NAME.psi4 tests/data/embed/NAME
for each case. Water of examples/h2o (bohr, no_com, no_reorient), def2-svp with puream, RHF, scf_type pk,
e_convergence 1e-12, d_convergence 1e-10, ints_tolerance 1e-16; external charges through psi4's EXTERN
(positions in bohr, as the molecule). psi4 refuses external charges under symmetry, so every SCF runs in C1;
the on-axis case keeps the C2v symmetry of the water, and its dump is marked c2v for the converter (which
checks that every orbital lies in one irrep). OUTDIR/NAME.extern holds: the charges ("charge q x y z"),
psi4's "Additional nuclear repulsion", the generalised eigenvalues of psi4's core Hamiltonian H() (which
holds the charges' potential) against its overlap, and tr(D V_ext) with D the embedded SCF's total density
and V_ext = H() - T - V.
"""
import os
import re
import sys

import numpy as np
import psi4
import scipy.linalg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools"))
import psi4_reference  # noqa: E402

WATER = psi4_reference.MOLECULES["h2o"][0]
CASES = {
    "h2o_pc3": ([(0.5, 0.3, -0.4, -3.2), (-0.3, 2.1, 1.7, 2.5), (0.25, -2.6, 0.8, -1.9)], "c1"),
    "h2o_pc_axis": ([(0.5, 0.0, 0.0, -3.0)], "c2v"),
}

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)
for name, (charges, group) in CASES.items():
    q = psi4.QMMM()
    for c in charges:
        q.extern.addCharge(*c)
    psi4.core.set_global_option_python("EXTERN", q.extern)
    psi4_reference.MOLECULES[name] = (WATER, 0, 1, "rhf", "def2-svp", True, "c1")
    psi4_reference.dump(name, out)
    log = open(f"{out}/{name}.psi4.out").read()
    extra = float(re.findall(r"Additional nuclear repulsion =\s+(\S+)", log)[-1])
    dump = open(f"{out}/{name}.psi4").read().replace("\nsymmetry c1\n", f"\nsymmetry {group}\n")
    open(f"{out}/{name}.psi4", "w").write(dump)

    psi4.core.clean()
    psi4.set_output_file(f"{out}/{name}.extern.out", False)
    psi4.geometry(f"0 1\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n{WATER}")
    psi4.set_options({"basis": "def2-svp", "puream": True, "reference": "rhf", "scf_type": "pk",
                      "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16})
    energy, wfn = psi4.energy("scf", return_wfn=True)
    mints = psi4.core.MintsHelper(wfn.basisset())
    h = np.asarray(wfn.H())
    s = np.asarray(mints.ao_overlap())
    vext = h - np.asarray(mints.ao_kinetic()) - np.asarray(mints.ao_potential())
    d = np.asarray(wfn.Da()) + np.asarray(wfn.Db())
    eig = scipy.linalg.eigh(h, s, eigvals_only=True)
    with open(f"{out}/{name}.extern", "w") as f:
        f.write(f"# psi4 {psi4.__version__}, water of examples/h2o, def2-svp puream, rhf, scf_type pk, e_convergence"
                f" 1e-12, d_convergence 1e-10, ints_tolerance 1e-16, C1 run, EXTERN charges in bohr;"
                f" written by tests/data/embed/psi4_external_charges.py\n")
        for c in charges:
            f.write("charge %.12f %.12f %.12f %.12f\n" % c)
        f.write(f"energy {energy:.12f}\n")
        f.write(f"additional_nuclear_repulsion {extra:.15f}\n")
        f.write(f"vext_expectation {np.sum(d * vext):.15e}\n")
        f.write("eigenvalues " + " ".join(f"{x:.15e}" for x in eig) + "\n")
    print(name, energy, extra)
