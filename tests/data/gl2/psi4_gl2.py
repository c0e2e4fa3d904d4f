# GL2 single-excitation correction of converged Kohn-Sham orbitals: psi4 1.3.2 for the orbitals,
# the integrals and the exchange potential, numpy for the formula
#   E(GL2, singles) = sum_sigma sum_{a virtual} sum_{i occupied} ((C^T (V_x - K) C)_ai)^2 / (e_i - e_a)
# with K the exact-exchange part of the Fock matrix of the Kohn-Sham density (closed shell: -1/2 K[D] of
# the total density D; unrestricted: -K[D_sigma] per spin; exchange with factor 1 also for a hybrid) and
# V_x the potential of the exchange part alone of the functional, with the functional's own weights, on
# that density: "b-p" B88 (libxc GGA_X_B88, its local part included), "b3-lyp" 0.72 B88 + 0.08 Slater,
# "pbe" PBE exchange, "tpss" TPSS exchange.
# SCF settings and functionals as tests/data/dft/psi4_ks_energies.py ("b-p" is B88 + VWN5 + P86 less PZ81,
# "b3-lyp" psi4's b3lyp5): def2-SVP, PK integrals, e_convergence 1e-10, d_convergence 1e-8, radial 200
# (Treutler), spherical 1202 (Lebedev), basis tolerance 1e-16; the exchange potential on the same grid.
# Water: O (0, 0, -0.124), H (0, +-1.430, 0.984) bohr, closed shell; OH: O at the origin, H at z = 1.8324,
# unrestricted doublet.
# Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_gl2.py > gl2_values.txt
# Output lines: our functional keyword, molecule, quantity, value; quantities: energy (the SCF's), exact
# (exact-exchange energy 1/2 sum tr D K), semilocal (exchange energy of V_x's functional), n (electrons;
# na and nb for OH), singles (the correction).
import os
import sys

import numpy as np
import psi4

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dft"))
from psi4_common import OH, WATER, ks_energy, xc_potential  # noqa: E402

psi4.core.set_output_file("psi4_gl2.out", False)
psi4.set_memory("2 GB")
psi4.set_num_threads(2)
bp86 = {"name": "bp86vwn", "x_functionals": {"GGA_X_B88": {}},
        "c_functionals": {"GGA_C_P86": {}, "LDA_C_VWN": {}, "LDA_C_PZ": {"alpha": -1.0}}}
b88 = {"name": "b88x", "x_functionals": {"GGA_X_B88": {}}, "c_functionals": {}}
b3x = {"name": "b3x", "x_functionals": {"GGA_X_B88": {"alpha": 0.72}, "LDA_X": {"alpha": 0.08}}, "c_functionals": {}}
pbex = {"name": "pbex", "x_functionals": {"GGA_X_PBE": {}}, "c_functionals": {}}
tpssx = {"name": "tpssx", "x_functionals": {"MGGA_X_TPSS": {}}, "c_functionals": {}}
cases = [("b-p", "water", WATER, "rks", bp86, b88), ("b-p", "oh", OH, "uks", bp86, b88),
         ("b3-lyp", "water", WATER, "rks", "b3lyp5", b3x), ("pbe", "water", WATER, "rks", "pbe", pbex),
         ("tpss", "water", WATER, "rks", "tpss", tpssx)]

print("# psi4 %s; made by psi4_gl2.py (its header gives the settings): functional, molecule, quantity, value"
      % psi4.__version__)
for ours, mol, geom, ref, func, xpart in cases:
    name = ours + " " + mol
    e, wfn = ks_energy(geom, func, ref, return_wfn=True)
    restricted = ref == "rks"
    bas = wfn.basisset()
    eri = np.array(psi4.core.MintsHelper(bas).ao_eri())
    dens = [np.array(wfn.Da())] if restricted else [np.array(wfn.Da()), np.array(wfn.Db())]
    coef = [np.array(wfn.Ca())] if restricted else [np.array(wfn.Ca()), np.array(wfn.Cb())]
    eps = [np.array(wfn.epsilon_a())] if restricted else [np.array(wfn.epsilon_a()), np.array(wfn.epsilon_b())]
    nocc = [wfn.nalpha()] if restricted else [wfn.nalpha(), wfn.nbeta()]
    if restricted:
        d_tot = 2.0 * dens[0]
        k = [-0.5 * np.einsum("prqs,rs->pq", eri, d_tot)]
        exact = 0.5 * np.sum(d_tot * k[0])
    else:
        k = [-np.einsum("prqs,rs->pq", eri, d) for d in dens]
        exact = sum(0.5 * np.sum(d * kk) for d, kk in zip(dens, k))
    V = xc_potential(bas, xpart, restricted)
    n = bas.nbf()
    V.set_D([psi4.core.Matrix.from_array(d) for d in dens])
    mats = [psi4.core.Matrix(n, n) for _ in dens]
    V.compute_V(mats)
    q = V.quadrature_values()
    V.finalize()
    singles = 0.0
    for c, ep, no, vx, kk in zip(coef, eps, nocc, mats, k):
        b = c.T @ (np.array(vx) - kk) @ c
        for a in range(no, n):
            for i in range(no):
                singles += b[a, i] ** 2 / (ep[i] - ep[a])
    print(name, "energy", repr(e))
    print(name, "exact", repr(float(exact)))
    print(name, "semilocal", repr(float(q["FUNCTIONAL"])))
    if restricted:
        print(name, "n", repr(float(q["RHO_A"])))
    else:
        print(name, "na", repr(float(q["RHO_A"])))
        print(name, "nb", repr(float(q["RHO_B"])))
    print(name, "singles", repr(float(singles)), flush=True)
