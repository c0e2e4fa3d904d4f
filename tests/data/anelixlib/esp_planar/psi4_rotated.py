#!/usr/bin/env python3
"""Planar molecules in a general orientation (their plane no coordinate plane) for the ESP fit with
dipole constraints: formaldehyde (RHF) and the methyl radical (UHF), def2-SVP, the geometries of
tools/psi4_reference.py ("h2co", "ch3") turned by R = Rz(0.7) Ry(0.9) Rx(0.4) about the origin.

Run once with Debian's psi4 1.3.2 (settings as in tools/psi4_reference.py: scf_type pk,
e_convergence 1e-12, d_convergence 1e-10, ints_tolerance 1e-16, symmetry c1, no_reorient, no_com,
units bohr):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 \
        tests/data/anelixlib/esp_planar/psi4_rotated.py tests/data/anelixlib/esp_planar
    build/tools/psi4_to_calc tests/data/anelixlib/esp_planar/h2co_rot.psi4 tests/data/anelixlib/esp_planar/h2co_rot
    build/tools/psi4_to_calc tests/data/anelixlib/esp_planar/ch3_rot.psi4 tests/data/anelixlib/esp_planar/ch3_rot
"""
import sys

import numpy as np

import psi4_reference as ref


def rotation():
    a, b, c = 0.7, 0.9, 0.4
    rz = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
    ry = np.array([[np.cos(b), 0, np.sin(b)], [0, 1, 0], [-np.sin(b), 0, np.cos(b)]])
    rx = np.array([[1, 0, 0], [0, np.cos(c), -np.sin(c)], [0, np.sin(c), np.cos(c)]])
    return rz @ ry @ rx


def turned(name):
    geom, charge, mult, reference, basis, puream, _group, *_ = ref.MOLECULES[name]
    rows = []
    for line in geom.strip().splitlines():
        sym, *xyz = line.split()
        p = rotation() @ np.array([float(v) for v in xyz])
        rows.append(f"{sym} {p[0]:.12f} {p[1]:.12f} {p[2]:.12f}")
    return ("\n" + "\n".join(rows) + "\n", charge, mult, reference, basis, puream, "c1")


if __name__ == "__main__":
    outdir = sys.argv[1]
    for name in ("h2co", "ch3"):
        ref.MOLECULES[name + "_rot"] = turned(name)
        ref.dump(name + "_rot", outdir)
