#!/usr/bin/python3
"""Charge-equilibration charges of ten reference molecules, solved independently of ffgeom (numpy, with the
Coulomb integrals integrated numerically from their definition by tests/data/uffcoulomb/integrate_jab.py).

Run once from the repository root:
    /usr/bin/python3 tests/data/uffqeq/qeq_reference.py > tests/data/uffqeq/qeq_reference.txt
The equations are the charge equilibration of ffgeom's rules: exponents zeta = (2n + 1) 0.24565 / Rqeq for
heavy atoms (n = 1 for period 1, 2 otherwise) and zeta_H0 + q for hydrogen (zeta_H0 = 0.73695 / Rqeq of type
1), J_ii = Jhard (times 1 + q / zeta_H0 for hydrogen), J_ij the Coulomb integral of the two Slater s densities
(the first exponent for both when the two atoms' element symbols agree), the first row charge conservation,
row i the equilibrium of atom i minus that of atom 1, charges bounded by qmin and qmax, passes until no
charge moves by 1e-6. Parameters from share/parameter/uffparms.in, geometries (bohr) and the Open Babel
types of tests/data/ufftyping/typing.txt. Output: "mol NAME", then one charge per atom.
"""
import math
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "uffcoulomb"))
from integrate_jab import jab  # noqa: E402

MOLECULES = ["water", "ammonia", "methanol", "methylamine", "fluoromethane", "chloroethane", "dimethylsulfide",
             "silane", "trimethylphosphine", "ethylene"]
PERIOD = {"h": 1, "c": 2, "n": 2, "o": 2, "f": 2, "si": 3, "p": 3, "s": 3, "cl": 3}


def parameters():
    with open(os.path.join(here, "..", "..", "..", "share", "parameter", "uffparms.in")) as f:
        lines = [l for l in f.read().splitlines()]
    while lines and lines[0][:1] in ("c", "C"):
        lines.pop(0)
    types = {}
    order = []
    for k in range(0, len(lines) - 3, 4):
        name = lines[k][:5].strip()
        v3 = [float(x) for x in lines[k + 2].split()]
        v4 = [float(x) for x in lines[k + 3].split()]
        types[name] = dict(index=len(order) + 1, xi=v3[3], jhard=v3[4], rqeq=v4[0], qmin=v4[1], qmax=v4[2])
        order.append(name)
    return types, order


def molecules():
    out = {}
    with open(os.path.join(here, "..", "ufftyping", "typing.txt")) as f:
        lines = f.read().splitlines()
    k = 0
    while k < len(lines):
        w = lines[k].split()
        if w and w[0] == "mol":
            name, natoms, nbonds = w[1], int(w[3]), int(w[4])
            atoms = [lines[k + 1 + a].split() for a in range(natoms)]
            out[name] = [(a[0], np.array([float(a[1]), float(a[2]), float(a[3])]), a[4]) for a in atoms]
            k += 1 + natoms + nbonds
        else:
            k += 1
    return out


def qeq(atoms, types, h_type):
    n = len(atoms)
    t = [types[a[2]] for a in atoms]
    zh0 = 0.73695 / h_type["rqeq"]
    b = np.array([0.0] + [t[0]["xi"] - t[i]["xi"] for i in range(1, n)])
    q = np.zeros(n)
    hyd = [ti["index"] <= 2 for ti in t]
    nq = [min(PERIOD[a[0]], 2) for a in atoms]
    for _ in range(50):
        old = q.copy()
        zeta = [zh0 + q[i] if hyd[i] else (2 * nq[i] + 1) * 0.24565 / t[i]["rqeq"] for i in range(n)]
        J = np.zeros((n, n))
        for i in range(n):
            J[i, i] = (1 + q[i] / zh0) * t[i]["jhard"] if hyd[i] else t[i]["jhard"]
            for j in range(i):
                r = float(np.linalg.norm(atoms[i][1] - atoms[j][1]))
                same = atoms[i][0][:2] == atoms[j][0][:2]
                zj = zeta[i] if same else zeta[j]
                J[i, j] = J[j, i] = jab(nq[i], zeta[i], nq[j], zj, r)
        A = np.zeros((n, n))
        A[0, :] = 1.0
        for i in range(1, n):
            A[i, :] = J[i, :] - J[0, :]
        q = np.linalg.solve(A, b)
        moved = 0
        for i in range(n):
            if q[i] < t[i]["qmin"]:
                q[i] = t[i]["qmin"]
                moved += 1
            if q[i] > t[i]["qmax"]:
                q[i] = t[i]["qmax"]
                moved += 1
        if np.max(np.abs(q - old)) < 1e-6 or moved == n:
            break
    return q


if __name__ == "__main__":
    types, order = parameters()
    mols = molecules()
    print("# made by qeq_reference.py (numpy, scipy dblquad Coulomb integrals)")
    for name in MOLECULES:
        q = qeq(mols[name], types, types[order[0]])
        print("mol", name)
        for x in q:
            print("%.12f" % x)
