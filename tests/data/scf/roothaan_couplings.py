#!/usr/bin/env python3
"""Reference values of the open-shell coupling tables (tests/programs/roothaan_couplings_test.cpp and, for
several open shells in one irrep, tests/programs/roothaan_shells_test.cpp; the second part of this script).

Run once with Debian's psi4 1.3.2 and numpy (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/scf/roothaan_couplings.py \
        > tests/data/scf/roothaan_couplings.txt

Molecule: CH2 at the geometry of tests/data/dpt/ch2_rohf/coord (bohr), def2-SVP as psi4 has it (spherical),
the basis that tests/data/dpt/ch2_rohf/basis holds. psi4 gives the integrals (MintsHelper: S, T, V, (pq|rs))
and, for the states it can do, its own ROHF energy (scf_type pk, e/d convergence 1e-10, ints_tolerance
1e-16, docc/socc fixed in C2v).

Roothaan's energy functional is minimised here on its own, for any couplings. Shell 0 holds the closed
orbitals (occupation 2), shells 1..m the open ones, each orbital of shell k with occupation nu_k; with the
partial densities D_k = nu_k sum_{i in k} c_i c_i^T,
    E = E_nuc + sum_k tr(h D_k) + 1/2 sum_kl tr(D_k (a_kl J[D_l] - 1/2 b_kl K[D_l])),
a_0l = b_0l = 1 (the closed shell with everything), a_kl, b_kl the couplings of open shells k and l
(orbital pairs of $rohf: a_ij, b_ij; $roothaan: one a and b for every pair of open orbitals). With
J[D]_pq = sum_rs (pq|rs) D_rs and K[D]_pq = sum_rs (pr|qs) D_rs. The high-spin couplings (nu = 1,
a = 1 b = 2 between two open orbitals, 2a = b for an orbital with itself) give the high-spin determinant.
The minimisation: orbital rotations between orbitals of one irrep of C2v that lie in different shells
(the energy is invariant within a shell), Newton steps with a finite-difference Hessian of the analytic
gradient g(p in k, q in l) = 2 nu_l (C^T F_l C)_pq - 2 nu_k (C^T F_k C)_pq (the rotation
c_q += x c_p, c_p -= x c_q), F_k = h + sum_l (a_kl J[D_l]
- 1/2 b_kl K[D_l]), started from psi4's ROHF orbitals of the same occupation, until |g| < 1e-9.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")
import numpy as np  # noqa: E402
import psi4  # noqa: E402

psi4.core.be_quiet()
psi4.set_memory("500 MB")
psi4.set_num_threads(1)

GEOM = "C 0 0 0.19\nH 0 1.88 -0.57\nH 0 -1.88 -0.57\nunits bohr\nno_reorient\nno_com\nsymmetry c2v\n"
IRREPS = ["a1", "a2", "b1", "b2"]


def psi4_rohf(charge_mult, docc, socc):
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry(charge_mult + "\n" + GEOM)
    psi4.set_options({"basis": "def2-svp", "puream": True, "scf_type": "pk", "reference": "rohf",
                      "e_convergence": 1e-10, "d_convergence": 1e-10, "ints_tolerance": 1e-16,
                      "maxiter": 300, "docc": docc, "socc": socc})
    e, wfn = psi4.energy("scf", molecule=mol, return_wfn=True)
    return e, wfn, mol


class Functional:
    def __init__(self, wfn, mol):
        mints = psi4.core.MintsHelper(wfn.basisset())
        self.h = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
        eri = np.asarray(mints.ao_eri())
        n = eri.shape[0]
        self.jmat = eri.reshape(n * n, n * n)
        self.kmat = eri.transpose(0, 2, 1, 3).reshape(n * n, n * n).copy()
        self.enuc = mol.nuclear_repulsion_energy()
        # AO coefficients of every MO, with its irrep and number within the irrep
        aotoso = wfn.aotoso()
        ca = wfn.Ca()
        cols, self.label = [], []
        for h in range(wfn.nirrep()):
            u, c = np.asarray(aotoso.nph[h]), np.asarray(ca.nph[h])
            if c.size == 0:
                continue
            for i in range(c.shape[1]):
                cols.append(u @ c[:, i])
                self.label.append((IRREPS[h], i + 1))
        self.c0 = np.array(cols).T

    def j(self, d):
        return (self.jmat @ d.ravel()).reshape(d.shape)

    def k(self, d):
        return (self.kmat @ d.ravel()).reshape(d.shape)

    def setup(self, shells, nu, a, b):
        """shells: per shell (0 closed) the MO labels (irrep, n); nu: occupation per shell; a, b: open x open."""
        m = len(shells) - 1
        self.nu = np.array(nu, float)
        self.A = np.ones((m + 1, m + 1))
        self.B = np.ones((m + 1, m + 1))
        self.A[1:, 1:] = a
        self.B[1:, 1:] = b
        self.shell_of = []
        for lab in self.label:
            s = [k for k, sh in enumerate(shells) if lab in sh]
            self.shell_of.append(s[0] if s else -1)  # -1: empty
        n = len(self.label)
        self.pairs = [(p, q) for p in range(n) for q in range(p + 1, n)
                      if self.label[p][0] == self.label[q][0] and self.shell_of[p] != self.shell_of[q]
                      and not (self.shell_of[p] < 0 and self.shell_of[q] < 0)]

    def dens(self, c):
        ds = []
        for k in range(len(self.nu)):
            idx = [i for i, s in enumerate(self.shell_of) if s == k]
            ck = c[:, idx]
            ds.append(self.nu[k] * ck @ ck.T)
        return ds

    def energy_fock(self, c):
        ds = self.dens(c)
        js = [self.j(d) for d in ds]
        ks = [self.k(d) for d in ds]
        e, fs = self.enuc, []
        for k, dk in enumerate(ds):
            g = sum(self.A[k, l] * js[l] - 0.5 * self.B[k, l] * ks[l] for l in range(len(ds)))
            e += np.sum(self.h * dk) + 0.5 * np.sum(g * dk)
            fs.append(self.h + g)
        return e, fs

    def gradient(self, c):
        e, fs = self.energy_fock(c)
        fmo = [c.T @ f @ c for f in fs]
        g = np.zeros(len(self.pairs))
        for x, (p, q) in enumerate(self.pairs):
            sp, sq = self.shell_of[p], self.shell_of[q]
            vp = 2 * self.nu[sp] * fmo[sp][p, q] if sp >= 0 else 0.0
            vq = 2 * self.nu[sq] * fmo[sq][p, q] if sq >= 0 else 0.0
            g[x] = vq - vp
        return e, g

    def rotate(self, c, kappa):
        n = c.shape[1]
        kmat = np.zeros((n, n))
        for x, (p, q) in enumerate(self.pairs):
            kmat[p, q] = kappa[x]
            kmat[q, p] = -kappa[x]
        one = np.eye(n)
        u = np.linalg.solve(one - 0.5 * kmat, one + 0.5 * kmat)  # Cayley: orthogonal
        return c @ u

    def minimise(self):
        c = self.c0.copy()
        e, g = self.gradient(c)
        for it in range(100):
            if np.max(np.abs(g)) < 1e-9:
                self.c_end = c
                return e, it
            n, h = len(g), 1e-5
            hess = np.zeros((n, n))
            for x in range(n):
                step = np.zeros(n)
                step[x] = h
                hess[:, x] = (self.gradient(self.rotate(c, step))[1] - self.gradient(self.rotate(c, -step))[1]) / (2 * h)
            hess = 0.5 * (hess + hess.T)
            w, v = np.linalg.eigh(hess)
            w = np.maximum(np.abs(w), 1e-3)  # a minimum: go down along every direction
            dx = -v @ ((v.T @ g) / w)
            t = 1.0
            while True:
                cn = self.rotate(c, t * dx)
                en, gn = self.gradient(cn)
                if en <= e + 1e-12 or t < 1e-4:
                    break
                t *= 0.5
            c, e, g = cn, en, gn
        raise RuntimeError("no convergence")


def shell_list(*groups):
    return [list(g) for g in groups]


print("# psi4", psi4.__version__, "integrals, numpy", np.__version__, "; CH2 at tests/data/dpt/ch2_rohf, def2-SVP")
CLOSED_T = [("a1", 1), ("a1", 2), ("b2", 1)]  # triplet 3B1: 1a1^2 2a1^2 1b2^2 3a1 1b1
e_t, wfn_t, mol_t = psi4_rohf("0 3", [2, 0, 0, 1], [1, 0, 1, 0])
print("psi4_ch2_3b1 %.11f" % e_t)
f = Functional(wfn_t, mol_t)
HALF, HS = (0.5, 1.0), (1.0, 2.0)


def couple(selfs, cross):
    """a and b matrices of open shells with per-shell self couplings and one cross coupling."""
    m = len(selfs)
    a = np.full((m, m), cross[0])
    b = np.full((m, m), cross[1])
    for i, s in enumerate(selfs):
        a[i, i], b[i, i] = s
    return a, b


cases_t = [
    # name, open shells, a and b
    ("ch2_3b1_roothaan_a1_b2", [[("a1", 3), ("b1", 1)]], *couple([HS], HS)),
    ("ch2_3b1_roothaan_a0.875_b1", [[("a1", 3), ("b1", 1)]], *couple([(0.875, 1.0)], (0.875, 1.0))),
    ("ch2_3b1_rohf_self_half_cross_hs", [[("a1", 3)], [("b1", 1)]], *couple([HALF, HALF], HS)),
    ("ch2_3b1_rohf_self_half_cross_00", [[("a1", 3)], [("b1", 1)]], *couple([HALF, HALF], (0.0, 0.0))),
]
for name, opens, a, b in cases_t:
    f.setup([CLOSED_T] + opens, [2.0] + [1.0] * len(opens), a, b)
    e, it = f.minimise()
    print("%s %.11f  # %d Newton steps" % (name, e, it))

# CH2+ doublet 2A1: 1a1^2 2a1^2 1b2^2 3a1
e_d, wfn_d, mol_d = psi4_rohf("1 2", [2, 0, 0, 1], [1, 0, 0, 0])
print("psi4_ch2p_2a1 %.11f" % e_d)
f = Functional(wfn_d, mol_d)
for name, ab in (("ch2p_2a1_roothaan_a0.5_b1", HALF), ("ch2p_2a1_roothaan_a1_b2", HS)):
    f.setup([CLOSED_T, [("a1", 3)]], [2.0, 1.0], *couple([ab], ab))
    e, it = f.minimise()
    print("%s %.11f  # %d Newton steps" % (name, e, it))

# CH2+ doublet 2B1: 1a1^2 2a1^2 1b2^2 1b1, the state a C1 run from the core start reaches
e_d, wfn_d, mol_d = psi4_rohf("1 2", [2, 0, 0, 1], [0, 0, 1, 0])
print("psi4_ch2p_2b1 %.11f" % e_d)
f = Functional(wfn_d, mol_d)
f.setup([CLOSED_T, [("b1", 1)]], [2.0, 1.0], *couple([HALF], HALF))
e, it = f.minimise()
print("%s %.11f  # %d Newton steps" % ("ch2p_2b1_roothaan_a0.5_b1", e, it))

# CH2+ quartet 4B2: 1a1^2 2a1^2 1b2 3a1 1b1
e_q, wfn_q, mol_q = psi4_rohf("1 4", [2, 0, 0, 0], [1, 0, 1, 1])
print("psi4_ch2p_4b2 %.11f" % e_q)
f = Functional(wfn_q, mol_q)
CLOSED_Q = [("a1", 1), ("a1", 2)]
for name, opens, a, b in (
        ("ch2p_4b2_rohf_three_shells", [[("b2", 1)], [("a1", 3)], [("b1", 1)]], *couple([HALF] * 3, HS)),
        ("ch2p_4b2_rohf_two_shells", [[("b2", 1)], [("a1", 3), ("b1", 1)]], *couple([HALF, HS], HS)),
        # no physical state: three shells with three different cross couplings, so that a coupling
        # applied to the wrong pair of shells shows
        ("ch2p_4b2_rohf_mixed", [[("a1", 3)], [("b1", 1)], [("b2", 1)]],
         np.array([[0.5, 0.5, 1.0], [0.5, 0.5, 0.75], [1.0, 0.75, 0.5]]),
         np.array([[1.0, 0.5, 2.0], [0.5, 1.0, 1.5], [2.0, 1.5, 1.0]])),
):
    f.setup([CLOSED_Q] + opens, [2.0] + [1.0] * len(opens), a, b)
    e, it = f.minimise()
    print("%s %.11f  # %d Newton steps" % (name, e, it))


# Several open shells in one irrep, and C1. psi4 gives the integrals and the start orbitals in the full
# point group (O2 and N in D2h); the minimisation then admits every rotation between orbitals that share
# an irrep of the group the run is in (C2h's bg holds both pi_g*, and in C1 every pair of orbitals in
# different shells rotates), so a C1 value is a stationary point without any symmetry constraint, and the
# lowest Hessian eigenvalue beside it tells a minimum (positive) from a saddle point (negative). The
# closed and open shells and the psi4 states are those of the rows of
# tests/programs/roothaan_shells_test.cpp: O2 and N at the geometries of
# tests/data/scf/psi4_open_shell_table.py, def2-SVP as tests/data/scf/open_shell/basis holds it.
D2H_TO_C2H = {"ag": "ag", "b1g": "ag", "b2g": "bg", "b3g": "bg", "au": "au", "b1u": "au", "b2u": "bu",
              "b3u": "bu"}
D2H = ["ag", "b1g", "b2g", "b3g", "au", "b1u", "b2u", "b3u"]


def psi4_rohf_at(geom, group, irreps, charge_mult, docc, socc):
    global GEOM, IRREPS
    GEOM = geom + "units bohr\nno_reorient\nno_com\nsymmetry %s\n" % group
    IRREPS = irreps
    return psi4_rohf(charge_mult, docc, socc)


def minimise_in(f, shells, a, b, group_of):
    """The minimum with rotations between orbitals of one irrep of the run's group (group_of: label -> irrep),
    and the lowest eigenvalue of the Hessian there (positive: a minimum, not a saddle point that the
    symmetric start might sit on with a zero gradient)."""
    f.setup(shells, [2.0] + [1.0] * (len(shells) - 1), a, b)
    n = len(f.label)
    f.pairs = [(p, q) for p in range(n) for q in range(p + 1, n)
               if group_of(f.label[p]) == group_of(f.label[q]) and f.shell_of[p] != f.shell_of[q]
               and not (f.shell_of[p] < 0 and f.shell_of[q] < 0)]
    e, it = f.minimise()
    c = f.c_end
    m, h = len(f.pairs), 1e-4
    hess = np.zeros((m, m))
    for x in range(m):
        step = np.zeros(m)
        step[x] = h
        hess[:, x] = (f.gradient(f.rotate(c, step))[1] - f.gradient(f.rotate(c, -step))[1]) / (2 * h)
    w = np.linalg.eigvalsh(0.5 * (hess + hess.T))
    # rotations within one shell's own space are no pairs; a zero eigenvalue is a rotation between two
    # shells that the couplings leave free (high-spin shells)
    return e, it, w[np.abs(w) > 1e-6].min()


C1 = lambda lab: "a"  # noqa: E731
C2H = lambda lab: D2H_TO_C2H[lab[0]]  # noqa: E731

O2_GEOM = "O 0 0 -1.1410\nO 0 0 1.1410\n"
e_o2, wfn_o2, mol_o2 = psi4_rohf_at(O2_GEOM, "d2h", D2H, "0 3", [3, 0, 0, 0, 0, 2, 1, 1],
                                    [0, 0, 1, 1, 0, 0, 0, 0])
print("psi4_o2_3sigma %.11f" % e_o2)
f = Functional(wfn_o2, mol_o2)
CLOSED_O2 = [("ag", 1), ("ag", 2), ("ag", 3), ("b1u", 1), ("b1u", 2), ("b2u", 1), ("b3u", 1)]
PIG = [[("b2g", 1)], [("b3g", 1)]]
for name, group in (("o2_3sigma_rohf_c2h", C2H), ("o2_3sigma_rohf_c1", C1)):
    e, it, low = minimise_in(f, [CLOSED_O2] + PIG, *couple([HALF, HALF], HS), group)
    print("%s %.11f  # %d Newton steps, lowest Hessian eigenvalue %.4f" % (name, e, it, low))
# In C1 the symmetric point is a saddle of the functional; from a start turned a little off it along every
# pair the minimisation finds the minimum of broken symmetry below it (psi4 from its core guess in C1 stays
# on the symmetric point, tests/data/scf/psi4_open_shell_table.txt).
c_sym = f.c0
f.c0 = f.rotate(f.c0, 0.05 * np.random.default_rng(1).standard_normal(len(f.pairs)))
e, it = f.minimise()
f.c0 = c_sym
print("o2_3sigma_rohf_c1_broken_symmetry %.11f  # %d Newton steps from a turned start" % (e, it))

N_GEOM = "N 0 0 0\n"
e_n, wfn_n, mol_n = psi4_rohf_at(N_GEOM, "d2h", D2H, "0 4", [2, 0, 0, 0, 0, 0, 0, 0],
                                 [0, 0, 0, 0, 0, 1, 1, 1])
print("psi4_n_4s %.11f" % e_n)
f = Functional(wfn_n, mol_n)
CLOSED_N = [("ag", 1), ("ag", 2)]
P = [[("b1u", 1)], [("b2u", 1)], [("b3u", 1)]]
e, it, low = minimise_in(f, [CLOSED_N] + P, *couple([HALF] * 3, HS), C1)
print("%s %.11f  # %d Newton steps, lowest Hessian eigenvalue %.4f" % ("n_4s_rohf_c1", e, it, low))
# no physical state: three cross couplings that differ, as in ch2p_4b2_rohf_mixed
MIXED_A = np.array([[0.5, 0.5, 1.0], [0.5, 0.5, 0.75], [1.0, 0.75, 0.5]])
MIXED_B = np.array([[1.0, 0.5, 2.0], [0.5, 1.0, 1.5], [2.0, 1.5, 1.0]])
for name, group in (("n_rohf_mixed_d2h", lambda lab: lab[0]), ("n_rohf_mixed_c1", C1)):
    e, it, low = minimise_in(f, [CLOSED_N] + P, MIXED_A, MIXED_B, group)
    print("%s %.11f  # %d Newton steps, lowest Hessian eigenvalue %.4f" % (name, e, it, low))

# CH2 with the triplet's orbitals and couplings no determinant has: each open orbital with itself
# a = 3/4 b = 0, the two with each other high-spin; in C1 both open shells are in irrep a
CH2_GEOM = "C 0 0 0.19\nH 0 1.88 -0.57\nH 0 -1.88 -0.57\n"
e_t, wfn_t, mol_t = psi4_rohf_at(CH2_GEOM, "c2v", ["a1", "a2", "b1", "b2"], "0 3", [2, 0, 0, 1], [1, 0, 1, 0])
f = Functional(wfn_t, mol_t)
for name, group in (("ch2_3b1_rohf_self_34_0_c2v", lambda lab: lab[0]), ("ch2_3b1_rohf_self_34_0_c1", C1)):
    e, it, low = minimise_in(f, [CLOSED_T, [("a1", 3)], [("b1", 1)]], *couple([(0.75, 0.0)] * 2, HS), group)
    print("%s %.11f  # %d Newton steps, lowest Hessian eigenvalue %.4f" % (name, e, it, low))
