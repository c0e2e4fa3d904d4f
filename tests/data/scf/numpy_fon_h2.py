#!/usr/bin/env python3
"""Reference of the Fermi-smearing tests: H2 in cc-pVDZ at R = 6 bohr, a restricted SCF whose
occupations follow the orbital energies at a fixed electron temperature of 10000 K, on psi4's integrals.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/scf/numpy_fon_h2.py \
        > tests/data/scf/fon_values.txt
Integrals: psi4 1.3.2 MintsHelper, cc-pVDZ (spherical; the H set of the test's basis file), ints_tolerance
1e-16, H at z = 0 and z = 6 bohr. The SCF is plain numpy: D = sum_i f_i C_i C_i^T, F = H + J - K/2,
f_i = 2/(exp((e_i - mu)/kT) + 1) (Fermi-Dirac) or f_i = erfc((e_i - mu)/w) with w = 4kT/sqrt(pi) (error
function), kT = 3.1668151e-6 * T, occupations below 1e-6 set to 0 and the rest scaled to two electrons, mu by
bisection; iterated until the occupations change by less than 1e-14. -T*S = -3.1671e-6 * T * S with
S = -2 sum_i (x ln x + (1 - x) ln(1 - x)), x = f_i/2, over the fractional occupations.
Output lines: "name value" (hartree): the electronic energy E, -T*S and E - T*S of both forms.
"""
import math

import numpy as np
import psi4
from scipy.special import erfc

psi4.core.be_quiet()
psi4.set_options({"basis": "cc-pvdz", "scf_type": "pk", "ints_tolerance": 1e-16, "puream": True})
mol = psi4.geometry("0 1\nH 0 0 0\nH 0 0 6.0\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n")
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("basis"))
mints = psi4.core.MintsHelper(wfn.basisset())
S = np.asarray(mints.ao_overlap())
H = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
I = np.asarray(mints.ao_eri())
enuc = mol.nuclear_repulsion_energy()
w, U = np.linalg.eigh(S)
X = U @ np.diag(w ** -0.5) @ U.T
TEMP = 10000.0


def occupations(e, noerf):
    kt = 3.1668151e-6 * TEMP
    width = TEMP * 1.26672604e-5 / 1.7724538509055159

    def occ(mu):
        return 2.0 / (np.exp((e - mu) / kt) + 1.0) if noerf else erfc((e - mu) / width)

    lo, hi = -10.0, 10.0
    for _ in range(200):
        mu = 0.5 * (lo + hi)
        if occ(mu).sum() > 2.0:
            hi = mu
        else:
            lo = mu
    f = occ(mu)
    f[f < 1e-6] = 0.0
    return f * 2.0 / f.sum()


def energy(C, f):
    D = (C * f) @ C.T
    J = np.einsum("pqrs,rs->pq", I, D)
    K = np.einsum("prqs,rs->pq", I, D)
    return np.sum(D * (H + 0.5 * (J - 0.5 * K))) + enuc, H + J - 0.5 * K


def solve(noerf):
    e, C = np.linalg.eigh(X @ H @ X)
    C = X @ C
    f = np.zeros(len(e))
    f[0] = 2.0
    for it in range(5000):
        _, F = energy(C, f)
        e, C = np.linalg.eigh(X @ F @ X)
        C = X @ C
        fn = occupations(e, noerf)
        done = np.max(abs(fn - f)) < 1e-14 and it > 50
        f = fn
        if done:
            break
    E, _ = energy(C, f)
    s = 0.0
    for x in f / 2.0:
        if abs(2 * x) > 1e-6 and abs(2 * x - round(2 * x)) > 1e-6:
            s -= x * math.log(x) + (1 - x) * math.log(1 - x)
    mts = -3.1671e-6 * TEMP * 2.0 * s
    return E, mts


print("# psi4", psi4.__version__, "integrals, numpy FON-RHF, H2 cc-pVDZ R = 6 bohr, T = 10000 K")
for name, noerf in (("fd", True), ("erf", False)):
    E, mts = solve(noerf)
    print("h2_fon_%s_energy %.12f" % (name, E))
    print("h2_fon_%s_mts %.12f" % (name, mts))
    print("h2_fon_%s_free_energy %.12f" % (name, E + mts))
