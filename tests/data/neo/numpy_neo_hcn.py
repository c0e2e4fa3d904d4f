"""NEO-HF energy of HCN with its proton quantum, written in numpy over psi4's integrals.

Run once:  cd tests/data/neo && PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 numpy_neo_hcn.py
(psi4 1.3.2, numpy 1.24.2); writes neo_hcn.txt.

Geometry (bohr, on z, no reorientation or shift): H -2.0144, C 0, N 2.1846; the H is the quantum
proton, so it carries electronic basis functions but no classical charge (a ghost atom to psi4), and
the nuclear repulsion Erep is that of C and N alone. Electrons: def2-SVP (real spherical), 14
electrons, closed shell and, as a check, unrestricted. Proton: one particle in an even-tempered
Cartesian basis on the H position, s 4, 8, 16, 32 and p 4, 8, 16; mass 1836.15267596.

  He = T + V(C, N)          Hn = T / 1836.15267596 - V(C, N)  (repelled by the classical nuclei)
  Fe = He + G[De] - J[Dn]   Fn = Hn - J[De]        (a single proton has no nucleus-nucleus term)
  J[Dn](mu nu) = sum (mu nu|PQ) Dn(PQ),  J[De](PQ) = sum (mu nu|PQ) De(mu nu)  (MintsHelper.ao_eri)
  E = Erep + tr(De He) + 1/2 tr(De G) + tr(Dn Hn) - sum (mu nu|PQ) De Dn
iterated with DIIS on both kinds together until the energy changes by less than 1e-13.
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
psi4.set_options({"basis": "def2-svp", "puream": True})
be = psi4.core.BasisSet.build(mol, "ORBITAL", "def2-svp", puream=True)

lines = ["cartesian", "****", "H 0"]
for l, exps in (("S", (4.0, 8.0, 16.0, 32.0)), ("P", (4.0, 8.0, 16.0))):
    for e in exps:
        lines += ["%s 1 1.00" % l, "  %.10f 1.0" % e]
lines += ["****", "C 0", "****", "N 0", "****"]
psi4.basis_helper("\n".join(lines), name="neoproton", set_option=True)
bn_full = psi4.core.BasisSet.build(mol, "BASIS", psi4.core.get_global_option("BASIS"), puream=False)
# the proton basis on the H alone: the empty C and N entries give no functions
assert bn_full.nbf() == 4 + 9, bn_full.nbf()
bn = bn_full

mints = psi4.core.MintsHelper(be)
S = np.asarray(mints.ao_overlap())
He = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
I = np.asarray(mints.ao_eri())
mix = np.asarray(mints.ao_eri(be, be, bn, bn))
# the proton basis sits on the ghost H, so psi4's potential over it is that of C and N alone
mints_n = psi4.core.MintsHelper(bn)
Sn = np.asarray(mints_n.ao_overlap())
Tn = np.asarray(mints_n.ao_kinetic()) / PROTON_MASS
Hn = Tn - np.asarray(mints_n.ao_potential())
erep = mol.nuclear_repulsion_energy()
nocc = 7


def orth(Sm):
    w, v = np.linalg.eigh(Sm)
    return v @ np.diag(w ** -0.5) @ v.T


Xe, Xn = orth(S), orth(Sn)


def solve(F, X):
    e, c = np.linalg.eigh(X.T @ F @ X)
    return e, X @ c


def jk(D):
    return np.einsum("pqrs,rs->pq", I, D), np.einsum("prqs,rs->pq", I, D)


def run(uhf):
    _, ca = solve(He, Xe)
    cb = ca.copy()
    _, cn = solve(Hn, Xn)
    da = ca[:, :nocc] @ ca[:, :nocc].T
    db = cb[:, :nocc] @ cb[:, :nocc].T
    dn = np.outer(cn[:, 0], cn[:, 0])
    eold = 0.0
    hist_f, hist_e = [], []
    for it in range(200):
        dt = da + db
        jt = np.einsum("pqrs,rs->pq", I, dt)
        ka, kb = np.einsum("prqs,rs->pq", I, da), np.einsum("prqs,rs->pq", I, db)
        jn = np.einsum("mnpq,pq->mn", mix, dn)
        je = np.einsum("mnpq,mn->pq", mix, dt)
        fa = He + jt - ka - jn
        fb = He + jt - kb - jn
        fn = Hn - je
        e = (erep + 0.5 * np.sum(da * (He - jn + fa)) + 0.5 * np.sum(db * (He - jn + fb))
             + np.sum(dn * Hn))  # the mixed term -tr(Dt J[Dn]) sits in the electronic sums once
        errs = [X.T @ (F @ D @ Sx - Sx @ D @ F) @ X
                for F, D, Sx, X in ((fa, da, S, Xe), (fb, db, S, Xe), (fn, dn, Sn, Xn))]
        hist_f.append((fa, fb, fn))
        hist_e.append(np.concatenate([x.ravel() for x in errs]))
        hist_f, hist_e = hist_f[-8:], hist_e[-8:]
        if abs(e - eold) < 1e-13 and max(np.abs(x).max() for x in errs) < 1e-10:
            # the electrons' Coulomb and exchange energies, for the frozen-density embedding test
            return e, it, 0.5 * np.sum(dt * jt), -0.5 * (np.sum(da * ka) + np.sum(db * kb))
        eold = e
        m = len(hist_e)
        B = -np.ones((m + 1, m + 1))
        B[m, m] = 0.0
        for i in range(m):
            for j in range(m):
                B[i, j] = hist_e[i] @ hist_e[j]
        rhs = np.zeros(m + 1)
        rhs[m] = -1.0
        w = np.linalg.solve(B, rhs)[:m]
        fa = sum(wi * f[0] for wi, f in zip(w, hist_f))
        fb = sum(wi * f[1] for wi, f in zip(w, hist_f))
        fn = sum(wi * f[2] for wi, f in zip(w, hist_f))
        if not uhf:
            fa = fb = 0.5 * (fa + fb)
        _, ca = solve(fa, Xe)
        _, cb = solve(fb, Xe)
        _, cn = solve(fn, Xn)
        da = ca[:, :nocc] @ ca[:, :nocc].T
        db = cb[:, :nocc] @ cb[:, :nocc].T
        dn = np.outer(cn[:, 0], cn[:, 0])
    raise RuntimeError("no convergence")


e_rhf, n_rhf, ej_rhf, ek_rhf = run(False)
e_uhf, n_uhf, _, _ = run(True)
with open("neo_hcn.txt", "w") as f:
    f.write("# psi4 %s, numpy %s; see numpy_neo_hcn.py (iterations: closed %d, unrestricted %d)\n"
            % (psi4.__version__, np.__version__, n_rhf, n_uhf))
    f.write("erep %r\n" % erep)
    f.write("neo_hf_closed %r\n" % e_rhf)
    f.write("neo_hf_uhf %r\n" % e_uhf)
    f.write("neo_closed_coulomb %r\n" % ej_rhf)
    f.write("neo_closed_exchange %r\n" % ek_rhf)
print(e_rhf, e_uhf, erep)
