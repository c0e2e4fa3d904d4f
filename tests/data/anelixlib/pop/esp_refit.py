#!/usr/bin/env python3
"""Independent least-squares refit of stored esp.dat files (numpy), run once by hand:
    /usr/bin/python3 tests/data/anelixlib/pop/esp_refit.py   (Debian python3-numpy)
For every NAME.esp.dat here (atoms and fit points in bohr, potentials in atomic units, the layout the RESP
program reads) with its NAME.targets ("charge Q", optionally "dipole_z mu"), it minimises
sum_i (V_i - sum_k q_k / |r_i - R_k|)^2 over the atomic charges under sum_k q_k = Q (and
sum_k q_k z_k = mu) by the bordered normal equations, solved with numpy.linalg.solve, and writes
NAME.refit: "charges q_1 ... q_n" and "rms sqrt(mean of the squared deviations)".
"""
import glob
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def refit(name):
    lines = open(os.path.join(HERE, f"{name}.esp.dat")).read().splitlines()
    natoms, npts = int(lines[0][:5]), int(lines[0][5:10])
    atoms = np.array([[float(x) for x in l.split()] for l in lines[1:1 + natoms]])
    data = np.array([[float(x) for x in l.split()] for l in lines[1 + natoms:1 + natoms + npts]])
    v, pts = data[:, 0], data[:, 1:4]
    targets = {}
    for l in open(os.path.join(HERE, f"{name}.targets")):
        k, x = l.split()
        targets[k] = float(x)
    phi = 1.0 / np.linalg.norm(pts[:, None, :] - atoms[None, :, :], axis=2)  # npts x natoms
    rows = [np.ones(natoms)]
    rhs = [targets["charge"]]
    if "dipole_z" in targets:
        rows.append(atoms[:, 2])
        rhs.append(targets["dipole_z"])
    c = np.array(rows)
    m = len(rows)
    a = np.zeros((natoms + m, natoms + m))
    a[:natoms, :natoms] = phi.T @ phi
    a[:natoms, natoms:] = c.T
    a[natoms:, :natoms] = c
    b = np.concatenate([phi.T @ v, rhs])
    q = np.linalg.solve(a, b)[:natoms]
    rms = np.sqrt(np.mean((v - phi @ q) ** 2))
    with open(os.path.join(HERE, f"{name}.refit"), "w") as f:
        f.write(f"# numpy {np.__version__} constrained least-squares refit of {name}.esp.dat; "
                "written by tests/data/anelixlib/pop/esp_refit.py\n")
        f.write("charges " + " ".join(f"{x:.12f}" for x in q) + "\n")
        f.write(f"rms {rms:.12e}\n")
    print(name, q, rms)


if __name__ == "__main__":
    for path in sorted(glob.glob(os.path.join(HERE, "*.esp.dat"))):
        refit(os.path.basename(path)[:-len(".esp.dat")])
