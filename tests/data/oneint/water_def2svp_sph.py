# psi4 input that produced water_def2svp_sph_psi4.txt (run once with Debian's psi4 1.3.2:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 water_def2svp_sph.py; the values are printed to water_def2svp_sph_psi4.txt).
# Spherical d functions (puream true), geometry in bohr, no symmetry (c1), no reorientation.
import numpy as np
import psi4

psi4.set_output_file("psi4_output.dat", False)
mol = psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
O   0.000000000000   0.000000000000  -0.124038860300
H   0.000000000000  -1.431430901356   0.984293362719
H   0.000000000000   1.431430901356   0.984293362719
""")
psi4.set_options({"basis": "def2-svp", "puream": True})
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("basis"))
mints = psi4.core.MintsHelper(wfn.basisset())
S = np.asarray(mints.ao_overlap())
T = np.asarray(mints.ao_kinetic())
V = np.asarray(mints.ao_potential())
with open("water_def2svp_sph_psi4.txt", "w") as f:
    f.write("# psi4 1.3.2, water def2-SVP spherical, produced by water_def2svp_sph.py\n")
    f.write("nuclear_repulsion %.15f\n" % mol.nuclear_repulsion_energy())
    Li = np.linalg.inv(np.linalg.cholesky(S))
    gen = lambda A: np.linalg.eigvalsh(Li @ A @ Li.T)
    for name, ev in (("S", np.linalg.eigvalsh(S)), ("T", gen(T)), ("H", gen(T + V))):
        f.write(name + " " + " ".join("%.15e" % x for x in ev) + "\n")
