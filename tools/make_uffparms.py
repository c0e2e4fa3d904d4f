#!/usr/bin/env python3
"""Writes share/parameter/uffparms.in, the atom-type table of ffgeom, from Open Babel 3.1.1's UFF.prm.

Usage: tools/make_uffparms.py [/usr/share/openbabel/3.1.1/UFF.prm] > share/parameter/uffparms.in

The "param" lines of UFF.prm hold, per type: r1 (A), theta0 (deg), x1 (A), D1 (kcal/mol), zeta, Z1,
Vi (kcal/mol), Uj (kcal/mol), Xi (eV), hardness (eV), radius (A).  ffgeom works in atomic units, so
lengths become bohr, angles radians, energies hartree; its QEq idempotential is twice the tabulated
hardness.  The dummy atom "Du" and deuterium "D" carry no element of the periodic table and are left
out; the two hydrogen types come first because the charge equilibration counts types 1 and 2 as
hydrogen.
"""
import math
import textwrap
import sys

BOHR_ANGSTROM = 0.52917721067     # CODATA 2014
KCAL_HARTREE = 0.001593601        # hartree per kcal/mol, the force field's own factor
HARTREE_EV = 27.21138602          # CODATA 2014

# Charge bounds of the equilibration: hydrogen -1 ... +1 so that its Slater exponent zeta_H0 + q stays
# positive; every other type -3 ... +3, wide enough for main-group molecules and a guard against a
# runaway solution.
QBOUNDS_H = (-1.0, 1.0)
QBOUNDS = (-3.0, 3.0)


def read_params(path):
    rows = []
    with open(path) as f:
        for line in f:
            w = line.split()
            if len(w) == 13 and w[0] == "param":
                rows.append((w[1], [float(x) for x in w[2:]]))
    return rows


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/openbabel/3.1.1/UFF.prm"
    rows = [r for r in read_params(path) if r[0] not in ("Du", "D")]
    first = [r for r in rows if r[0] in ("H_", "H_b")]
    rest = [r for r in rows if r[0] not in ("H_", "H_b")]
    first.sort(key=lambda r: r[0] != "H_")
    out = sys.stdout
    header = (
        "UFF atom types of ffgeom in atomic units (bohr, radians, hartree, charges). "
        "Source: the UFF table of A. K. Rappe, C. J. Casewit, K. S. Colwell, W. A. Goddard III, "
        "W. M. Skiff, J. Am. Chem. Soc. 114 (1992) 10024, with the QEq data of A. K. Rappe, "
        "W. A. Goddard III, J. Phys. Chem. 95 (1991) 3358, as listed in Open Babel 3.1.1 UFF.prm. "
        "Made by tools/make_uffparms.py: names in lower case, A -> bohr (0.52917721067), "
        "degrees -> radians, kcal/mol * 0.001593601, eV / 27.21138602, Jhard = 2 * hardness, "
        "Rqeq = tabulated radius in bohr; Du and D left out, h_ and h_b first. "
        "qmin, qmax (ours): hydrogen -1 ... +1 so that zeta_H0 + q stays positive, "
        "every other type -3 ... +3.")
    for line in textwrap.wrap(header, 76):
        out.write("c " + line + "\n")
    out.write("c Records: name / r1 theta0 x1 D1 zeta / Z1 Vi Uj Xi Jhard / Rqeq qmin qmax\n")
    for name, p in first + rest:
        r1, th, x1, d1, zeta, z1, vi, uj, xi, hard, rad = p
        qmin, qmax = QBOUNDS_H if name.startswith("H_") else QBOUNDS
        out.write(name.lower() + "\n")
        out.write(" %.15g %.15g %.15g %.15g %.15g\n" % (r1 / BOHR_ANGSTROM, math.radians(th),
                                                     x1 / BOHR_ANGSTROM, d1 * KCAL_HARTREE, zeta))
        out.write(" %.15g %.15g %.15g %.15g %.15g\n" % (z1, vi * KCAL_HARTREE, uj * KCAL_HARTREE,
                                                     xi / HARTREE_EV, 2.0 * hard / HARTREE_EV))
        out.write(" %.15g %.15g %.15g\n" % (rad / BOHR_ANGSTROM, qmin, qmax))


if __name__ == "__main__":
    main()
