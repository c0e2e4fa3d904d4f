# XC energies of the HF density of water in def2-SVP: psi4 1.3.2, RHF with PK integrals, e/d convergence
# 1e-10; the XC energies (compute_V's FUNCTIONAL value) on radial 250 (Treutler), spherical 1454
# (Lebedev), basis tolerance 1e-16. Water: O (0, 0, -0.124), H (0, +-1.430, 0.984) bohr.
# The density is also given over the Cartesian functions (d shells with six components, psi4's
# contraction coefficients): D_cart = T D T^T with T = S_cc^-1 S_cp, exact since every spherical function
# is a combination of the Cartesian ones.
# Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_hf_density_xc.py > water_svp_hf_xc.txt
# Output: the Cartesian shells and atoms (as in psi4_basis_functions.py), the Cartesian density (our
# Cartesian order), then one line per functional: our keyword and psi4's XC energy.
import numpy as np
import psi4

from psi4_common import WATER, shell_lines

psi4.core.set_output_file("psi4_hf_density_xc.out", False)
psi4.set_memory("2 GB")
psi4.set_num_threads(2)
mol = psi4.geometry(WATER)

psi4.set_options({"basis": "def2-SVP", "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10,
                  "dft_radial_points": 250, "dft_spherical_points": 1454, "dft_basis_tolerance": 1e-16})
e, wfn = psi4.energy("scf", return_wfn=True)
pure = wfn.basisset()
cart = psi4.core.BasisSet.build(mol, "ORBITAL", "def2-SVP", puream=False)
mints = psi4.core.MintsHelper(pure)
s_cc = np.array(mints.ao_overlap(cart, cart))
s_cp = np.array(mints.ao_overlap(cart, pure))
t = np.linalg.solve(s_cc, s_cp)
d_cart = t @ np.array(wfn.Da()) @ t.T
lines, order = shell_lines(cart, mol)
print("\n".join(lines))
n = cart.nbf()
d = d_cart[np.ix_(order, order)]
print(n)
for r in range(n):
    print(" ".join(repr(float(v)) for v in d[r]))
svwn5 = {"name": "svwn5", "x_functionals": {"LDA_X": {}}, "c_functionals": {"LDA_C_VWN": {}}}
# PW92 correlation with its parameters as the program uses them (libxc LDA_C_PW_MOD)
pwlda = {"name": "pwlda", "x_functionals": {"LDA_X": {}}, "c_functionals": {"LDA_C_PW_MOD": {}}}
bp86 = {"name": "bp86vwn", "x_functionals": {"GGA_X_B88": {}},
        "c_functionals": {"GGA_C_P86": {}, "LDA_C_VWN": {}, "LDA_C_PZ": {"alpha": -1.0}}}
for ours_name, spec in [("s-vwn_Gaussian", "svwn"), ("s-vwn", svwn5), ("pwlda", pwlda), ("b-lyp", "blyp"),
                        ("pbe", "pbe"), ("b-p", bp86), ("b3-lyp", "b3lyp5")]:
    sup = psi4.driver.dft.build_superfunctional(spec, True)[0]
    sup.set_max_points(psi4.core.get_option("SCF", "DFT_BLOCK_MAX_POINTS"))
    sup.set_deriv(1)
    sup.allocate()
    V = psi4.core.VBase.build(pure, sup, "RV")
    V.initialize()
    V.set_D([wfn.Da()])
    vm = psi4.core.Matrix(pure.nbf(), pure.nbf())
    V.compute_V([vm])
    print(ours_name, repr(V.quadrature_values()["FUNCTIONAL"]), flush=True)
    V.finalize()
