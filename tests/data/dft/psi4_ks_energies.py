# Converged Kohn-Sham energies for the scf_harness DFT runs: psi4 1.3.2, def2-SVP, PK integrals,
# e_convergence 1e-10, d_convergence 1e-8, radial 200 (Treutler), spherical 1202 (Lebedev), basis
# tolerance 1e-16. Water: O (0, 0, -0.124), H (0, +-1.430, 0.984) bohr; OH: O at the origin, H at z = 1.8324.
# Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_ks_energies.py > ks_energies.txt
# Each output line: our functional keyword, the molecule, psi4's total energy.
import psi4

from psi4_common import OH, WATER, ks_energy

psi4.core.set_output_file("psi4_ks_energies.out", False)
psi4.set_memory("2 GB")
psi4.set_num_threads(2)
water, oh = WATER, OH
svwn5 = {"name": "svwn5", "x_functionals": {"LDA_X": {}}, "c_functionals": {"LDA_C_VWN": {}}}
# B88 + VWN5 + P86 less PZ81: P86 as its gradient correction on top of the VWN5 local part
bp86 = {"name": "bp86vwn", "x_functionals": {"GGA_X_B88": {}},
        "c_functionals": {"GGA_C_P86": {}, "LDA_C_VWN": {}, "LDA_C_PZ": {"alpha": -1.0}}}
cases = [("s-vwn_Gaussian", water, "svwn", "rks"), ("s-vwn", water, svwn5, "rks"), ("b-lyp", water, "blyp", "rks"),
         ("pbe", water, "pbe", "rks"), ("b-p", water, bp86, "rks"), ("b3-lyp", water, "b3lyp5", "rks"),
         ("b3-lyp_Gaussian", water, "b3lyp", "rks"), ("pbe0", water, "pbe0", "rks"),
         ("pbe", oh, "pbe", "uks"), ("b3-lyp", oh, "b3lyp5", "uks")]
for ours, geom, func, ref in cases:
    e = ks_energy(geom, func, ref)
    print(ours, "water" if geom is water else "oh", repr(e), flush=True)
