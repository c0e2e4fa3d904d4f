"""Core-Hamiltonian levels of the quantum proton of HCN (the calculation of numpy_neo_hcn.py).

Run once from /tmp (psi4 writes timer.dat there):
  PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 <this directory>/psi4_nuclear_core.py
(psi4 1.3.2, numpy 1.24.2); writes nuclear_core.txt into the working directory, stored here.

The proton basis (even-tempered Cartesian s 4/8/16/32, p 4/8/16 on the H position) with
Hn = T / 1836.15267596 - V(C, N): the classical nuclei repel the proton. The generalised eigenvalues of
(Hn, Sn) are the orbital energies of the nuclear start guess; they do not depend on the order or the
normalisation of the basis functions.
"""
import numpy as np
import psi4

psi4.core.set_output_file("/dev/null", False)
PROTON_MASS = 1836.15267596
mol = psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
Gh(H) 0.0 0.0 -2.0144
C     0.0 0.0  0.0
N     0.0 0.0  2.1846
""")
lines = ["cartesian", "****", "H 0"]
for l, exps in (("S", (4.0, 8.0, 16.0, 32.0)), ("P", (4.0, 8.0, 16.0))):
    for e in exps:
        lines += ["%s 1 1.00" % l, "  %.10f 1.0" % e]
lines += ["****", "C 0", "****", "N 0", "****"]
psi4.basis_helper("\n".join(lines), name="neoproton", set_option=True)
bn = psi4.core.BasisSet.build(mol, "BASIS", psi4.core.get_global_option("BASIS"), puream=False)
mints = psi4.core.MintsHelper(bn)
Sn = np.asarray(mints.ao_overlap())
Hn = np.asarray(mints.ao_kinetic()) / PROTON_MASS - np.asarray(mints.ao_potential())
w, v = np.linalg.eigh(Sn)
X = v @ np.diag(w ** -0.5) @ v.T
levels = np.linalg.eigvalsh(X.T @ Hn @ X)
with open("nuclear_core.txt", "w") as f:
    f.write("# psi4 %s, numpy %s; see psi4_nuclear_core.py\n" % (psi4.__version__, np.__version__))
    f.write("levels " + " ".join("%r" % x for x in levels) + "\n")
print(levels)
