"""Mixed electron-nucleus Coulomb matrices of H2 from psi4's integrals.

Run once:  cd tests/data/neo && PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_mixed_eri.py
(psi4 1.3.2, numpy 1.24.2). H2 at 1.4 bohr on z, no reorientation; Cartesian, uncontracted bases on
each H: electrons s 1.3, s 0.35, p 0.9; protons s 5.0, p 7.0. MintsHelper.ao_eri(el, el, nuc, nuc) gives
(mu nu|P Q); with random symmetric densities De, Dn (seeded) the file mixed_eri.txt holds, as full
row-major matrices, De, Dn, Fe = -sum_PQ (mu nu|PQ) Dn(PQ) and Fn = -sum_mu nu (mu nu|PQ) De(mu nu).
"""
import numpy as np
import psi4

psi4.core.set_output_file("/dev/null", False)
mol = psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
H 0.0 0.0 0.0
H 0.0 0.0 1.4
""")
psi4.set_options({"puream": False})


def build(name, shells):
    text = "cartesian\n****\nH 0\n" + "".join("%s 1 1.00\n  %.10f 1.0\n" % s for s in shells) + "****\n"
    psi4.basis_helper(text, name=name, set_option=True)
    return psi4.core.BasisSet.build(mol, "BASIS", psi4.core.get_global_option("BASIS"), puream=False)


bel = build("neoel", [("S", 1.3), ("S", 0.35), ("P", 0.9)])
bnu = build("neonuc", [("S", 5.0), ("P", 7.0)])
mints = psi4.core.MintsHelper(bel)
eri = np.asarray(mints.ao_eri(bel, bel, bnu, bnu))
ne, nn = bel.nbf(), bnu.nbf()
rng = np.random.default_rng(44106)


def sym(n):
    a = rng.uniform(-1.0, 1.0, (n, n))
    return 0.5 * (a + a.T)


de, dn = sym(ne), sym(nn)
fe = -np.einsum("mnpq,pq->mn", eri, dn)
fn = -np.einsum("mnpq,mn->pq", eri, de)
with open("mixed_eri.txt", "w") as f:
    f.write("# psi4 %s, numpy %s; see psi4_mixed_eri.py\n" % (psi4.__version__, np.__version__))
    for k, m in (("De", de), ("Dn", dn), ("Fe", fe), ("Fn", fn)):
        f.write(k + " " + " ".join(repr(float(v)) for v in m.ravel()) + "\n")
