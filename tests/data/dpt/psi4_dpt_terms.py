#!/usr/bin/env python3
"""The three terms of the direct-perturbation-theory correction of an RHF or ROHF wave function, each without
the factor 1/(4c^2), from an independent program's integrals.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a dependency), from the repository
root:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/dpt/psi4_dpt_terms.py
It reconverges the SCF of each molecule of psi4_dpt.py with the settings of tools/psi4_reference.py (units
bohr, no_com, no_reorient, scf_type pk, e_convergence 1e-12, d_convergence 1e-10, ints_tolerance 1e-16,
def2-SVP, symmetry c1), so its orbitals are those of the calculation directories beside this script.

The terms, over the Cartesian functions chi of the basis, with D = 2 sum_occ c c^T and W = -4 sum_occ e c c^T:
    reorth = tr(W T)                                   (T the kinetic-energy matrix of psi4)
    pVp    = tr(D P),  P_ij = sum_x <d_x chi_i| V |d_x chi_j>
    pgp    = 1/2 tr(D G),  G_ij = sum_kl [(ij|kl) - 1/2 (ik|jl)] D_kl over the pgp integrals
             (ij|kl)_pgp = sum_x (d_x chi_i d_x chi_j | chi_k chi_l) + (chi_i chi_j | d_x chi_k d_x chi_l)
The derivative of a Cartesian Gaussian x^a.. exp(-al r^2) is a x^(a-1).. - 2 al x^(a+1).., so the
derivatives live in a basis of single primitives of one degree above and below each shell of the basis;
psi4 gives the potential and the repulsion integrals over that basis, and numpy the sums. The line "pgp
exchange only" is the same sum with the Coulomb part of G left out: G_ij = -1/2 sum_kl (ik|jl) D_kl.

A restricted open-shell molecule (reference rohf in psi4_dpt.py) is the determinant of its alpha and beta
densities, Da over the closed and open orbitals, Db over the closed ones, one set of orbitals c:
    pVp    = tr(D P),  D = Da + Db (2 for a closed orbital, 1 for an open one)
    pgp    = 1/2 [tr(Da Ga) + tr(Db Gb)],  Gs_ij = sum_kl (ij|kl) D_kl - (ik|jl) Ds_kl over the pgp integrals
    reorth = tr(W T),  W = -2 sum_i n_i e_i c_i c_i^T with psi4's ROHF orbital energies e_i (those of the
             dump) and n_i = 2 or 1
The orbital energies of a restricted open-shell run depend on how its orbitals were made canonical, and
they leave out the Lagrangian's block between closed and open orbitals of one irrep. The script therefore
also prints "reorth from the Lagrangian", the same trace with W = -2 (Da Fa Da + Db Fb Db),
Fs = H + J[D] - K[Ds] (psi4's ordinary integrals), which no such choice changes: the reorthonormalisation
term the tests hold for the restricted open-shell molecule. "pgp closed-shell form" is 1/2 tr(D G) with
G = J[D] - 1/2 K[D].
"""
import sys
from math import pi, sqrt

import numpy as np
import psi4

import psi4_dpt

SETTINGS = {"basis": "def2-svp", "puream": True, "reference": "rhf", "scf_type": "pk",
            "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16}


def cartesian_powers(l):
    return [(l - i, i - j, j) for i in range(l + 1) for j in range(i + 1)]


def dfact(n):
    return 1.0 if n <= 0 else n * dfact(n - 2)


def monomial_norm2(a, b, c, al):
    """<m|m> of m = x^a y^b z^c exp(-al r^2)."""
    s = (pi / (2 * al)) ** 1.5
    for k in (a, b, c):
        s *= dfact(2 * k - 1) / (4 * al) ** k
    return s


def raw_basis(mol, bs):
    """Single primitives, Cartesian, of degree l-1, l and l+1 for every exponent of every shell of bs, atom
    by atom; returns the basis set and a map (atom, exponent, a, b, c) -> function number."""
    per_atom = {}
    for k in range(bs.nshell()):
        sh = bs.shell(k)
        for p in range(sh.nprimitive):
            for l in (sh.am - 1, sh.am, sh.am + 1):
                if l >= 0:
                    per_atom.setdefault(sh.ncenter, set()).add((l, sh.exp(p)))

    def spec(qmol, role):
        blocks = {}
        for a in range(qmol.natom()):
            lines = ["cartesian", "****", f"{qmol.symbol(a)} 0"]
            for l, al in sorted(per_atom[a]):
                lines += [f"{'SPDFGHI'[l]} 1 1.00", f"  {al!r}  1.0"]
            lines.append("****")
            qmol.set_basis_by_number(a, f"raw{a}", role=role)
            blocks[f"raw{a}"] = "\n".join(lines) + "\n"
        return blocks

    psi4.driver.qcdb.libmintsbasisset.basishorde["RAWDPT"] = spec
    psi4.set_options({"puream": False})  # the global option would turn the d primitives spherical
    raw = psi4.core.BasisSet.build(mol, "ORBITAL", "RAWDPT", puream=False)
    psi4.set_options({"puream": True})
    funcs = {}
    for k in range(raw.nshell()):
        sh = raw.shell(k)
        for (a, b, c) in cartesian_powers(sh.am):
            funcs[(sh.ncenter, sh.exp(0), a, b, c)] = len(funcs)
    return raw, funcs


def terms(name):
    geom, charge, mult, reference = psi4_dpt.MOLECULES[name][:4]
    psi4.core.clean()
    psi4.core.be_quiet()
    mol = psi4.geometry(f"{charge} {mult}\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n{geom}", name=name)
    psi4.set_options(dict(SETTINGS, reference=reference))
    energy, wfn = psi4.energy("scf", return_wfn=True)
    bs = wfn.basisset()
    mints = psi4.core.MintsHelper(bs)
    psi4.set_options({"puream": False})
    bsc = psi4.core.BasisSet.build(mol, "ORBITAL", "def2-svp", puream=False)
    psi4.set_options({"puream": True})
    s_cc = np.asarray(mints.ao_overlap(bsc, bsc))
    c_occ = np.linalg.solve(s_cc, np.asarray(mints.ao_overlap(bsc, bs))) @ np.asarray(wfn.Ca_subset("AO", "OCC"))
    eps = np.asarray(wfn.epsilon_a_subset("AO", "OCC"))
    # occupation of each occupied orbital: 2 closed, 1 open (ROHF: the nbeta first ones are closed)
    nclosed = wfn.nbeta()
    occ = np.array([2.0 if k < nclosed else 1.0 for k in range(wfn.nalpha())])
    d = (c_occ * occ) @ c_occ.T
    w = -2.0 * (c_occ * (occ * eps)) @ c_occ.T

    raw, funcs = raw_basis(mol, bsc)
    s_rr = np.asarray(mints.ao_overlap(raw, raw))
    nraw, nc = raw.nbf(), bsc.nbf()
    norm = np.array([sqrt(s_rr[funcs[key], funcs[key]] / monomial_norm2(*key[2:], key[1])) for key in
                     sorted(funcs, key=funcs.get)])
    # the Cartesian functions of the basis over the raw primitives, and their three derivatives
    x = np.zeros((nraw, nc))
    g = np.zeros((3, nraw, nc))
    i = 0
    for k in range(bsc.nshell()):
        sh = bsc.shell(k)
        for (a, b, c) in cartesian_powers(sh.am):
            for p in range(sh.nprimitive):
                al, cf = sh.exp(p), sh.coef(p)
                r = funcs[(sh.ncenter, al, a, b, c)]
                x[r, i] += cf / norm[r]
                for comp in range(3):
                    pw = [a, b, c]
                    if pw[comp] > 0:
                        lo = list(pw)
                        lo[comp] -= 1
                        r = funcs[(sh.ncenter, al, *lo)]
                        g[comp, r, i] += cf * pw[comp] / norm[r]
                    hi = list(pw)
                    hi[comp] += 1
                    r = funcs[(sh.ncenter, al, *hi)]
                    g[comp, r, i] += -2.0 * al * cf / norm[r]
            i += 1
    # the expansion reproduces psi4's own overlap of the basis
    assert np.allclose(x.T @ s_rr @ x, s_cc, atol=1e-12), "raw expansion"

    t = np.asarray(mints.ao_kinetic(bsc, bsc))
    # and the derivatives give psi4's kinetic energy: T = 1/2 sum_x <d_x chi|d_x chi>
    assert np.allclose(0.5 * sum(g[c].T @ s_rr @ g[c] for c in range(3)), t, atol=1e-10), "derivatives"
    v = np.asarray(mints.ao_potential(raw, raw))
    p = sum(g[c].T @ v @ g[c] for c in range(3))
    eri = np.asarray(mints.ao_eri(raw, raw, bsc, bsc))
    half = sum(np.einsum("ri,sj,rskl->ijkl", g[c], g[c], eri, optimize=True) for c in range(3))
    pgp = half + half.transpose(2, 3, 0, 1)
    j = np.einsum("ijkl,kl->ij", pgp, d)
    k = np.einsum("ikjl,kl->ij", pgp, d)
    if reference == "rhf":
        return {"reorth": np.sum(w * t), "pVp": np.sum(d * p), "pgp": 0.5 * np.sum(d * (j - 0.5 * k)),
                "pgp exchange only": 0.5 * np.sum(d * (-0.5 * k))}
    da = c_occ @ c_occ.T
    db = c_occ[:, :nclosed] @ c_occ[:, :nclosed].T
    # the alpha and beta Fock matrices from psi4's ordinary integrals over the Cartesian functions
    eri_cc = np.asarray(mints.ao_eri(bsc, bsc, bsc, bsc))
    h = t + np.asarray(mints.ao_potential(bsc, bsc))
    jd = np.einsum("ijkl,kl->ij", eri_cc, d)
    fa = h + jd - np.einsum("ikjl,kl->ij", eri_cc, da)
    fb = h + jd - np.einsum("ikjl,kl->ij", eri_cc, db)
    # the ROHF stationarity: no beta Fock coupling between closed and open orbitals, and the energy
    e_elec = 0.5 * (np.sum(da * (h + fa)) + np.sum(db * (h + fb)))
    assert abs(e_elec + mol.nuclear_repulsion_energy() - energy) < 1e-9, "ROHF energy"
    assert np.max(np.abs(c_occ[:, :nclosed].T @ fb @ c_occ[:, nclosed:])) < 1e-6, "ROHF stationarity"
    w_lagrange = -2.0 * (da @ fa @ da + db @ fb @ db)
    ga = j - np.einsum("ikjl,kl->ij", pgp, da)
    gb = j - np.einsum("ikjl,kl->ij", pgp, db)
    return {"reorth": np.sum(w * t), "pVp": np.sum(d * p),
            "pgp": 0.5 * (np.sum(da * ga) + np.sum(db * gb)),
            "reorth from the Lagrangian": np.sum(w_lagrange * t),
            "pgp closed-shell form": 0.5 * np.sum(d * (j - 0.5 * k))}


if __name__ == "__main__":
    for name in sys.argv[1:] or list(psi4_dpt.MOLECULES):
        for key, value in terms(name).items():
            print(f"{name} {key} {value:.12f}")
