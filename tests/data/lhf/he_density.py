# Closed-shell HF density of He in an uncontracted three-s basis, for the LHF potential tests.
# Run once: cd /tmp && PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 he_density.py
# psi4 1.3.2, scf_type pk, e_convergence 1e-12, d_convergence 1e-10, no symmetry reduction needed
# (one atom at the origin). Prints the exponents and the alpha density matrix over the normalised
# primitives (N = (2a/pi)^(3/4)); the test multiplies by 2 for the total density.
import psi4

psi4.core.be_quiet()
psi4.set_memory("500 MB")
psi4.geometry("""
0 1
He 0.0 0.0 0.0
units bohr
symmetry c1
""")
exps = [6.36242139, 1.15892300, 0.31364979]


def basisspec(mol, role):
    mol.set_basis_all_atoms("he3s", role=role)
    return {"he3s": "cartesian\n****\nHe 0\n" + "".join("S 1 1.00\n  %.8f 1.0\n" % a for a in exps) + "****\n"}


psi4.qcdb.libmintsbasisset.basishorde["HE3S"] = basisspec
psi4.set_options({"basis": "he3s", "scf_type": "pk", "e_convergence": 1e-12, "d_convergence": 1e-10})
e, wfn = psi4.energy("scf", return_wfn=True)
print("energy %.12f" % e)
d = wfn.Da().to_array()
for i in range(3):
    print(" ".join("%.16e" % d[i][j] for j in range(3)))
