#!/usr/bin/env python3
"""Independent check of a WFN file (run by the tests with Debian's python3-numpy).

    wfn_check.py FILE ELECTRONS [MU_X MU_Y MU_Z]

Reads the nuclei, primitive tables and orbitals of the file and, with this script's own integrals of plain
Cartesian Gaussians x^a y^b z^c exp(-alpha r^2) (the one-dimensional overlap of tests/qx2molden/
molden_check.py, checked there against psi4), checks that the written orbitals are orthonormal, that their
occupations give the electron count, and that electrons plus nuclei give the dipole moment (atomic units)
of another program. The file's coefficients have eight digits (D16.8), so the checks hold to 1e-6. The
primitive types follow the file's table: within each angular momentum the
Cartesian components in the program's order, f as xxx yyy zzz xxy xxz yyz xyy xzz yzz xyz.
Exit status 0 when every check holds; each failing check prints one line.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qx2molden"))
from molden_check import ORDER, overlap_1d  # noqa: E402

F_TYPES = [(3, 0, 0), (0, 3, 0), (0, 0, 3), (2, 1, 0), (2, 0, 1), (0, 2, 1), (1, 2, 0), (1, 0, 2), (0, 1, 2),
           (1, 1, 1)]
TYPES = ORDER[0] + ORDER[1] + ORDER[2] + F_TYPES + ORDER[4]


def num(t):
    return float(t.replace("D", "E"))


def read(path):
    with open(path) as f:
        lines = f.read().split("\n")
    w = lines[1].split()
    nmo, nprim, nat = int(w[1]), int(w[4]), int(w[6])
    atoms, charges = [], []
    for line in lines[2:2 + nat]:
        atoms.append(np.array([float(line[24 + 12 * k:36 + 12 * k]) for k in range(3)]))
        charges.append(float(line[70:75]))
    centre, types, expo, orbitals = [], [], [], []
    i = 2 + nat
    while not lines[i].startswith("END DATA"):
        line = lines[i]
        if line.startswith("CENTER ASSIGNMENTS"):
            centre += [int(line[20 + 3 * k:23 + 3 * k]) for k in range((len(line) - 20) // 3)]
        elif line.startswith("TYPE ASSIGNMENTS"):
            types += [int(line[20 + 3 * k:23 + 3 * k]) for k in range((len(line) - 20) // 3)]
        elif line.startswith("EXPONENTS"):
            expo += [num(line[10 + 14 * k:24 + 14 * k]) for k in range((len(line) - 10) // 14)]
        elif "OCC NO =" in line:
            orbitals.append([float(line[35:47]), []])  # (a2,i3,a7,a2,a11,a10,f12.8,...)
        else:
            orbitals[-1][1] += [num(line[16 * k:16 * k + 16]) for k in range(len(line) // 16)]
        i += 1
    assert len(centre) == len(types) == len(expo) == nprim and len(orbitals) == nmo and nat == len(atoms)
    return atoms, charges, centre, types, expo, orbitals


def integrals(atoms, centre, types, expo):
    """Overlap and the three dipole matrices over the primitives."""
    n = len(expo)
    S, D = np.zeros((n, n)), np.zeros((3, n, n))
    for i in range(n):
        A, a, al = atoms[centre[i] - 1], TYPES[types[i] - 1], expo[i]
        for j in range(n):
            B, b, be = atoms[centre[j] - 1], TYPES[types[j] - 1], expo[j]
            pre = np.exp(-al * be / (al + be) * float(np.sum((A - B) ** 2)))
            s1 = [overlap_1d(a[d], b[d], A[d], B[d], al, be) for d in range(3)]
            S[i, j] = pre * s1[0] * s1[1] * s1[2]
            for d in range(3):
                # r_d = (r_d - B_d) + B_d raises b by one along d
                m = overlap_1d(a[d], b[d] + 1, A[d], B[d], al, be) + B[d] * s1[d]
                D[d, i, j] = pre * m * np.prod([s1[e] for e in range(3) if e != d])
    return S, D


def main(path, electrons, mu):
    atoms, charges, centre, types, expo, orbitals = read(path)
    S, D = integrals(atoms, centre, types, expo)
    C = np.array([c for _, c in orbitals]).T
    occ = np.array([o for o, _ in orbitals])
    bad = []
    err = np.abs(C.T @ S @ C - np.eye(len(occ))).max()
    if err > 1e-6:
        bad.append(f"orbitals not orthonormal under the primitive overlap ({err:.2e})")
    n = float(sum(occ[k] * C[:, k] @ S @ C[:, k] for k in range(len(occ))))
    if abs(n - electrons) > 1e-6 * electrons:
        bad.append(f"{n} electrons, expected {electrons}")
    for d in range(3 if mu else 0):
        el = -sum(occ[k] * C[:, k] @ D[d] @ C[:, k] for k in range(len(occ)))
        nuc = sum(q * A[d] for q, A in zip(charges, atoms))
        if abs(el + nuc - mu[d]) > 1e-6:
            bad.append(f"dipole component {d}: {el + nuc}, expected {mu[d]}")
    for b in bad:
        print("FAIL", path + ":", b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2]), [float(x) for x in sys.argv[3:6]]))
