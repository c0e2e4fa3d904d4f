#!/usr/bin/env python3
"""psi4's G = 2 J - K on the molecule and density of bench/fock_build.cpp, and psi4's direct-JK timing.

Run once with Debian's psi4 1.3.2 (not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 bench/psi4_jk_dodecane.py
n-dodecane (bench/dodecane.xyz), def2-SVP over Cartesian functions (puream false, as the benchmark), one
thread. The density is defined over the benchmark's own functions: D = C C^T with
C(p, k) = cos(0.37 p k) / sqrt(n), p = 1 ... n, k = 1 ... 49.

The benchmark's functions are psi4's in another order and normalisation: shells atom after atom as in the
basis file, the Cartesian components of a shell in the order xx yy zz xy xz yz (psi4: xx xy xz yy yz zz),
and each function the monomial x^i y^j z^k times the file's contraction with x^l-normalised primitives,
without renormalising the contraction. Function u is matched to psi4's function pi(u) of the same atom,
shell and monomial, and phi_u = s_u psi_pi(u) with s_u = sqrt(<u|u> / <pi(u)|pi(u)>): <u|u> in closed form
from the primitives, <pi(u)|pi(u)> from psi4's overlap. Then psi4 is given C_psi4(pi(u), k) = s_u C(u, k)
and its result comes back as G(u, v) = s_u s_v G_psi4(pi(u), pi(v)).

The reference G comes from psi4's PK (scf_type pk, ints_tolerance 0 and JK cutoff 0: every integral of the
supermatrix kept). For the 310 functions of the whole molecule the supermatrix holds 1.16e9 integrals
(about 9 GB), so psi4 builds it out of core in batches of 1 GB: about 18 GB of scratch space (psi4's
PSI_SCRATCH, /tmp by default) and some five minutes. psi4's unscreened direct JK (cutoff 0) gave the same G
to 8e-14. Written: bench/dodecane_g.txt (all 38 atoms) and tests/data/fock/dodecane_c3h7_g.txt (the slice of
atoms 1-3 and 13-19: the first three carbons and their seven hydrogens), each the lower triangle G(u, v),
v <= u, row after row over the benchmark's functions. The timing is psi4's direct JK as in a production run
(cutoff and ints_tolerance 1e-12) on the same density, printed for the benchmark's note together with its
largest difference from PK.

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 bench/psi4_jk_dodecane.py --timing THREADS
times only psi4's direct JK (cutoff and ints_tolerance 1e-12) of the whole molecule on THREADS threads, with
no reference written: the psi4 side of bench/fock_build_side_by_side.
"""
import os
import sys
import time
from math import pi, prod, sqrt

# one thread for the integrals and for any BLAS call beneath them, so that the timing compares like with like
THREADS = int(sys.argv[2]) if len(sys.argv) == 3 and sys.argv[1] == "--timing" else 1
os.environ.setdefault("OMP_NUM_THREADS", str(THREADS))
os.environ.setdefault("OPENBLAS_NUM_THREADS", str(THREADS))

import numpy as np  # noqa: E402
import psi4  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SLICE = list(range(1, 4)) + list(range(13, 20))
MEMORY_WORDS = 125_000_000  # 1 GB for the JK objects: a shared machine


def dfact(k):
    return prod(range(k, 0, -2)) if k > 0 else 1


def our_monomials(l):
    """The benchmark's Cartesian order: partitions a >= b >= c of l, largest part falling, then the middle
    part; each gives its distinct permutations (a,b,c), (a,c,b), (b,a,c), (c,a,b), (b,c,a), (c,b,a)."""
    out = []
    for a in range(l, -1, -1):
        for b in range(min(a, l - a), -1, -1):
            c = l - a - b
            if c > b:
                continue
            for m in ((a, b, c), (a, c, b), (b, a, c), (c, a, b), (b, c, a), (c, b, a)):
                if m not in out:
                    out.append(m)
    return out


def psi4_monomials(l):
    return [(i, j, l - i - j) for i in range(l, -1, -1) for j in range(l - i, -1, -1)]


def self_overlap(sh, mono, coefs):
    """<u|u> of x^i y^j z^k sum_p coefs[p] exp(-a_p r^2)."""
    l = sum(mono)
    ang = prod(dfact(2 * m - 1) for m in mono)
    total = 0.0
    for p in range(sh.nprimitive):
        for q in range(sh.nprimitive):
            g = sh.exp(p) + sh.exp(q)
            total += coefs[p] * coefs[q] * ang / (2 * g) ** l * (pi / g) ** 1.5
    return total


def molecule(atoms):
    with open(os.path.join(HERE, "dodecane.xyz")) as f:
        lines = f.read().splitlines()[2:]
    psi4.core.clean()
    return psi4.geometry("units angstrom\nsymmetry c1\nno_reorient\nno_com\n" +
                         "\n".join(lines[a - 1] for a in atoms), name="dodecane")


def mapping(bs, s_psi4):
    """pi(u) and s_u for every benchmark function u, in the benchmark's order."""
    index, scale = [], []
    for k in range(bs.nshell()):
        sh = bs.shell(k)
        l = sh.am
        # the file's coefficients with x^l-normalised primitives, as the benchmark builds them
        ours = [sh.original_coef(p) * sqrt(2 ** l * (2 * sh.exp(p)) ** (l + 1.5) / (pi ** 1.5 * dfact(2 * l - 1)))
                for p in range(sh.nprimitive)]
        order = psi4_monomials(l)
        first = bs.shell_to_basis_function(k)
        # psi4's x^l component is normalised to one: a check that its coefficients are read as meant
        assert abs(self_overlap(sh, (l, 0, 0), [sh.coef(p) for p in range(sh.nprimitive)]) - 1) < 1e-12
        for m in our_monomials(l):
            i = first + order.index(m)
            index.append(i)
            scale.append(sqrt(self_overlap(sh, m, ours) / s_psi4[i, i]))
    return np.array(index), np.array(scale)


def density_factor(n):
    p = np.arange(1, n + 1)[:, None]
    k = np.arange(1, 50)[None, :]
    return np.cos(0.37 * p * k) / np.sqrt(n)


def jk(bs, c, kind, cutoff):
    """G = 2 J - K of D = c c^T by psi4's JK of the kind (PK or DIRECT), and its wall and cpu seconds."""
    psi4.set_options({"scf_type": kind.lower(), "ints_tolerance": cutoff})
    j = psi4.core.JK.build(bs, jk_type=kind)
    j.set_cutoff(cutoff)
    j.set_memory(MEMORY_WORDS)
    j.set_do_J(True)
    j.set_do_K(True)
    j.initialize()
    j.C_left_add(psi4.core.Matrix.from_array(c))
    w0, c0 = time.time(), time.process_time()
    j.compute()
    wall, cpu = time.time() - w0, time.process_time() - c0
    return 2 * np.asarray(j.J()[0]) - np.asarray(j.K()[0]), wall, cpu


def run(atoms, out, timing):
    mol = molecule(atoms)
    psi4.set_options({"basis": "def2-svp", "puream": False})
    wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
    bs = wfn.basisset()
    n = bs.nbf()
    s_psi4 = np.asarray(psi4.core.MintsHelper(bs).ao_overlap())
    index, scale = mapping(bs, s_psi4)
    assert sorted(index) == list(range(n))
    c_psi4 = np.zeros((n, 49))
    c_psi4[index] = scale[:, None] * density_factor(n)
    g_psi4, wall, cpu = jk(bs, c_psi4, "PK", 0.0)
    g = scale[:, None] * scale[None, :] * g_psi4[np.ix_(index, index)]
    with open(out, "w") as f:
        f.write(f"# psi4 {psi4.__version__}: G = 2 J - K of D = C C^T, C(p, k) = cos(0.37 p k) / sqrt(n), k = 1 ... 49, "
                f"over the benchmark's {n} functions (def2-SVP, Cartesian) of the dodecane.xyz atoms "
                f"{' '.join(map(str, atoms))}; psi4's PK without screening (cutoff 0, ints_tolerance 0), "
                f"one thread; lower triangle, row after row; written by bench/psi4_jk_dodecane.py\n")
        f.write(f"{n}\n")
        for u in range(n):
            f.write(" ".join(f"{x:.16e}" for x in g[u, :u + 1]) + "\n")
    print(f"{out}: {n} functions, psi4 PK (unscreened) contraction wall {wall:.3f} s, cpu {cpu:.3f} s")
    if timing:
        g12, wall, cpu = jk(bs, c_psi4, "DIRECT", 1e-12)
        print(f"psi4 {psi4.__version__} direct JK (cutoff 1e-12), {n} functions: wall {wall:.3f} s, cpu {cpu:.3f} s; "
              f"max |G(direct, 1e-12) - G(PK)| {np.max(np.abs(g12 - g_psi4)):.3e}")


def timing_only(threads):
    mol = molecule(list(range(1, 39)))
    psi4.set_options({"basis": "def2-svp", "puream": False})
    wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
    bs = wfn.basisset()
    n = bs.nbf()
    index, scale = mapping(bs, np.asarray(psi4.core.MintsHelper(bs).ao_overlap()))
    c_psi4 = np.zeros((n, 49))
    c_psi4[index] = scale[:, None] * density_factor(n)
    _, wall, cpu = jk(bs, c_psi4, "DIRECT", 1e-12)
    print(f"psi4 {psi4.__version__} direct JK (cutoff 1e-12), {n} functions, {threads} threads: wall {wall:.3f} s, "
          f"cpu {cpu:.3f} s")


if __name__ == "__main__":
    psi4.core.be_quiet()
    psi4.set_num_threads(THREADS)
    if len(sys.argv) == 3 and sys.argv[1] == "--timing":
        timing_only(THREADS)
        sys.exit(0)
    run(SLICE, os.path.join(HERE, "..", "tests", "data", "fock", "dodecane_c3h7_g.txt"), False)
    run(list(range(1, 39)), os.path.join(HERE, "dodecane_g.txt"), True)
