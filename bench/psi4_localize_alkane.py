#!/usr/bin/env python3
"""psi4's Foster-Boys and Pipek-Mezey localisers on the orbitals of bench/localize_alkane.cpp, for the time ratio.

Run once with Debian's psi4 1.3.2 (not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 bench/psi4_localize_alkane.py
n-C33H68 with the geometry of bench/alkane_fixture.hpp (bohr, no reorientation), def2-SVP (spherical, 802
functions), one thread; the 134 lowest eigenvectors of the core Hamiltonian T + V in the metric S, localised by
psi4.core.Localizer.build("BOYS" / "PIPEK_MEZEY") with local_convergence 1e-12 and local_maxiter 1000. Prints
the cpu and wall-clock seconds of each localize() call and the functional reached (Boys: sum of <i|r|i>^2,
Pipek-Mezey: sum over atoms of the squared Mulliken charges Q^A_ii), computed with numpy from psi4's LMOs.

Output of two runs on the shared build machine (15 cores, loaded), one thread each:
    BOYS         cpu    1.685 s / 1.927 s  functional 230945.4054664831
    PIPEK_MEZEY  cpu    1.685 s / 1.831 s  functional 128.6600754402
bench_localize_alkane (OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1, the whole driver call with its integrals):
    BM_FosterBoys  cpu  2.03 s / 1.98 s    functional 230945.40466452585 (697 sweeps)
    BM_PipekMezey  cpu  0.63 s / 0.69 s    functional 128.66007544018242 (20 sweeps)
Three rounds alternating psi4 and the benchmark before and after the faster Foster-Boys sweeps (28 Dec 2026,
the machine loaded; best cpu of three): psi4 BOYS 4.40 s, bench_localize_alkane BM_FosterBoys 0.84 s after
(functional 230945.40466452585, 697 sweeps, 1541667 rotations, as before) and 1.97 s before.
"""
import time

import numpy as np
import psi4

from alkane_geometry import alkane


psi4.core.be_quiet()
psi4.set_num_threads(1)
atoms = alkane(33)
mol = psi4.geometry("0 1\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n" +
                    "\n".join("%s %.12f %.12f %.12f" % a for a in atoms))
psi4.set_options({"basis": "def2-svp", "local_convergence": 1e-12, "local_maxiter": 1000})
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
bs = wfn.basisset()
mints = psi4.core.MintsHelper(bs)
S = np.asarray(mints.ao_overlap())
H = np.asarray(mints.ao_kinetic()) + np.asarray(mints.ao_potential())
s, U = np.linalg.eigh(S)
X = U @ np.diag(s ** -0.5) @ U.T
e, V = np.linalg.eigh(X @ H @ X)
nocc = 134
C = X @ V[:, :nocc]
dip = [np.asarray(m) for m in mints.ao_dipole()]  # -r: the sign drops out of the squares
atom_of = np.array([bs.function_to_center(mu) for mu in range(bs.nbf())])
print("nbf", bs.nbf())

for kind in ("BOYS", "PIPEK_MEZEY"):
    loc = psi4.core.Localizer.build(kind, bs, psi4.core.Matrix.from_array(C))
    t0, w0 = time.process_time(), time.perf_counter()
    loc.localize()
    t1, w1 = time.process_time(), time.perf_counter()
    L = np.asarray(loc.L)
    if kind == "BOYS":
        f = sum(float(np.sum(np.einsum("mi,mn,ni->i", L, d, L) ** 2)) for d in dip)
    else:
        SL = S @ L
        f = 0.0
        for a in range(mol.natom()):
            q = np.sum(L[atom_of == a, :] * SL[atom_of == a, :], axis=0)
            f += float(np.sum(q ** 2))
    print("%-12s cpu %8.3f s  wall %8.3f s  converged %s  functional %.10f" % (kind, t1 - t0, w1 - w0,
                                                                            loc.converged, f))
