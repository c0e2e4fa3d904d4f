#!/usr/bin/env python3
"""Reference value of the exchange-transformed orbitals test: the exchange energy of water's RHF.

Run with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/scf/psi4_sore.py > tests/data/scf/psi4_sore_values.txt
Settings as in psi4_scf.py: def2-SVP (spherical), scf_type pk, e_convergence 1e-10, d_convergence 1e-10,
ints_tolerance 1e-16, guess core, the water geometry of the test control files in bohr. With D the total
density of the converged orbitals and K[D]_mn = sum_ls (ml|ns) D_ls (psi4's AO integrals), the exchange
part of the closed-shell Fock matrix is -1/2 K[D] and the exchange energy E_x = -1/4 tr(D K[D]); it is
the sum over the occupied orbitals i of c_i^T (-1/2 K[D]) c_i.
"""
import numpy as np
import psi4

psi4.core.be_quiet()
psi4.set_memory("500 MB")
psi4.set_num_threads(1)
mol = psi4.geometry("0 1\nO 0 0 -0.124\nH 0 -1.430 0.984\nH 0 1.430 0.984\n"
                    "units bohr\nno_reorient\nno_com\nsymmetry c1\n")
psi4.set_options({"basis": "def2-svp", "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10,
                  "ints_tolerance": 1e-16, "reference": "rhf", "guess": "core", "puream": True})
e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
d = np.asarray(wfn.Da()) + np.asarray(wfn.Db())
eri = np.asarray(psi4.core.MintsHelper(wfn.basisset()).ao_eri())
k = np.einsum("mlns,ls->mn", eri, d)
print("# psi4", psi4.__version__, "def2-SVP pk e_conv 1e-10 d_conv 1e-10 ints_tolerance 1e-16 guess core")
print("h2o_energy %.12f" % e)
print("h2o_exchange %.12f" % (-0.25 * np.sum(d * k)))
