#!/usr/bin/env python3
"""Electrostatic moments of water's core-Hamiltonian guess (examples/h2o geometry, def2-SVP, spherical):
the five lowest eigenvectors of T + V in the metric S (psi4 1.3.2 integrals, numpy eigensolver), doubly
occupied; the moments about the origin. Run once by hand (psi4 is not a dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/calculation/psi4_core_guess.py
Output (its values are in tests/programs/orvex_main_test.cpp, CoreGuessOfAnAnalysisRun):
    core eigenvalues -33.037328 -8.924373 -8.714537 -8.531167 -8.482421 -4.987264
    dipole z elec 1.0965485465 total 2.0728243895
    second moment xx elec -2.1507612199, yy elec -2.1320074103, zz elec -2.2600579650
"""
import numpy as np
import psi4

psi4.core.be_quiet()
mol = psi4.geometry("""0 1
units bohr
symmetry c1
no_reorient
no_com
O   0.000000000000   0.000000000000  -0.124038860300
H   0.000000000000  -1.431430901356   0.984293362719
H   0.000000000000   1.431430901356   0.984293362719
""")
psi4.set_options({"basis": "def2-svp", "puream": True})
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
mints = psi4.core.MintsHelper(wfn.basisset())
S = np.asarray(mints.ao_overlap())
H = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
s, U = np.linalg.eigh(S)
X = U @ np.diag(s ** -0.5) @ U.T
e, V = np.linalg.eigh(X @ H @ X)
C = X @ V[:, :5]
D = 2.0 * C @ C.T
nuc = mol.nuclear_dipole()
dip = [np.asarray(m) for m in mints.ao_dipole()]  # -r: the electrons' charge included
print("core eigenvalues", " ".join("%.6f" % x for x in e[:6]))
for k, name in enumerate("xyz"):
    print("dipole %s elec %.10f total %.10f" % (name, np.sum(D * dip[k]), nuc[k] + np.sum(D * dip[k])))
quad = [np.asarray(m) for m in mints.ao_quadrupole()]  # -r_a r_b, order xx xy xz yy yz zz
for k, name in enumerate(["xx", "xy", "xz", "yy", "yz", "zz"]):
    print("second moment %s elec %.10f" % (name, np.sum(D * quad[k])))
