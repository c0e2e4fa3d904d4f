#!/usr/bin/env python3
"""psi4's direct JK on the molecule and density of bench/fock_build.cpp, for the time ratio.

Run once with Debian's psi4 1.3.2 (not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 bench/psi4_jk_dodecane.py
n-dodecane (bench/dodecane.xyz), def2-SVP over Cartesian functions (puream false, as the benchmark), one
thread, scf_type direct with ints_tolerance 1e-12; the dense density D = C C^T with
C(p, k) = cos(0.37 p k) / sqrt(n), p = 1 ... n, k = 1 ... 49. Prints the wall-clock and cpu seconds of one J and K build.
"""
import os
import time

import numpy as np
import psi4

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "dodecane.xyz")) as f:
    lines = f.read().splitlines()[2:]
psi4.core.be_quiet()
psi4.set_num_threads(1)
mol = psi4.geometry("0 1\nunits angstrom\nsymmetry c1\nno_reorient\nno_com\n" + "\n".join(lines))
psi4.set_options({"basis": "def2-svp", "puream": False, "scf_type": "direct", "ints_tolerance": 1e-12})
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
bs = wfn.basisset()
jk = psi4.core.JK.build(bs, jk_type="DIRECT")
jk.set_cutoff(1e-12)
jk.set_do_J(True)
jk.set_do_K(True)
jk.initialize()
n = bs.nbf()
c = np.array([[np.cos(0.37 * (p + 1) * (k + 1)) / np.sqrt(n) for k in range(49)] for p in range(n)])
jk.C_left_add(psi4.core.Matrix.from_array(c))
w0, c0 = time.time(), time.process_time()
jk.compute()
print(f"psi4 {psi4.__version__} direct JK, {bs.nbf()} functions: wall {time.time() - w0:.3f} s, "
      f"cpu {time.process_time() - c0:.3f} s")
