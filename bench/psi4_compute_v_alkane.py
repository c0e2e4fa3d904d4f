# psi4 1.3.2's grid construction plus one PBE compute_V for n-C33H68 in def2-SVP (the geometry of
# alkane_fixture.hpp), one thread, on a grid of about the point count bench_xc_grid_pbe reports
# (radial 30, spherical 146, no pruning: 101 x 4380 = 442380 points), with the density of random
# orthonormal orbitals (134 occupied). Run (threads: the first argument, 1 when absent; compute_V is
# timed three times, the best is printed):
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_compute_v_alkane.py [threads]
# Measured once (this machine, 19 Dec 2026): points 439936, grid 11.227 s, compute_V 5.478 s, total 16.704 s;
# bench_xc_grid_pbe on the same machine: 439112 points, grid and PBE 5.30 s, PBE alone 2.90 s (ratio 0.32,
# and 0.53 for the evaluation alone).
import sys
import time

import numpy as np
import psi4

from alkane_geometry import alkane

geom = "units bohr\nsymmetry c1\nno_reorient\nno_com\n" + "\n".join("%s %.12f %.12f %.12f" % a for a in alkane(33))

psi4.core.set_output_file("psi4_compute_v_alkane.out", False)
psi4.set_memory("4 GB")
psi4.set_num_threads(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
mol = psi4.geometry(geom)
psi4.set_options({"basis": "def2-SVP", "dft_radial_points": 30, "dft_spherical_points": 146})
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
bas = wfn.basisset()
s = np.array(psi4.core.MintsHelper(bas).ao_overlap())
e, u = np.linalg.eigh(s)
shalf = u @ np.diag(e ** -0.5) @ u.T
q, _ = np.linalg.qr(np.random.RandomState(7).normal(size=s.shape))
c = shalf @ q[:, :134]
d = psi4.core.Matrix.from_array(c @ c.T)
t0 = time.time()
sup = psi4.driver.dft.build_superfunctional("pbe", True)[0]
sup.set_max_points(psi4.core.get_option("SCF", "DFT_BLOCK_MAX_POINTS"))
sup.set_deriv(1)
sup.allocate()
V = psi4.core.VBase.build(bas, sup, "RV")
V.initialize()
t1 = time.time()
V.set_D([d])
vm = psi4.core.Matrix(bas.nbf(), bas.nbf())
best = None
for _ in range(3):
    ta = time.time()
    V.compute_V([vm])
    best = time.time() - ta if best is None else min(best, time.time() - ta)
t2 = t1 + best
npts = sum(V.get_block(i).npoints() for i in range(V.nblocks()))
print("points", npts, "grid s", round(t1 - t0, 3), "compute_V s", round(t2 - t1, 3), "total s", round(t2 - t0, 3),
      "Exc", V.quadrature_values()["FUNCTIONAL"])
