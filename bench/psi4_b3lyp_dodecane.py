#!/usr/bin/env python3
"""psi4's whole B3-LYP SCF of n-dodecane def2-SVP, timed: the psi4 side of bench/b3lyp_side_by_side.

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 bench/psi4_b3lyp_dodecane.py THREADS RADIAL SPHERICAL [MAXITER]

Debian's psi4 1.3.2 (not a build dependency). The molecule is bench/dodecane.xyz (Angstrom), def2-SVP over
spherical functions, restricted B3-LYP with VWN5 in the correlation (psi4's b3lyp5: the functional our b3-lyp
is; psi4's b3lyp would take VWN1-RPA), direct integrals as our SCF builds them (scf_type direct, ints_tolerance 1e-12),
psi4's default SAD guess and density-fitted pre-iterations, convergence e_convergence 1e-7 and
d_convergence 1e-6. The grid has RADIAL
Treutler radial points and a SPHERICAL-point Lebedev sphere on every atom, unpruned, so that its size can be
matched to ours (bench/b3lyp_side_by_side picks the pair). Prints one line:
    psi4 THREADS threads wall W s cpu C s iterations SAD+dfM+directN points P energy E
W is the wall time of the energy() call (the whole SCF: guess, integrals, grid, iterations); P is psi4's
"Total Points" of the DFT grid. MAXITER (for a quick check of the scripts) stops the SCF after that many
iterations without failing.
"""
import os
import re
import shutil
import sys
import tempfile
import time

THREADS, RADIAL, SPHERICAL = (int(a) for a in sys.argv[1:4])
MAXITER = int(sys.argv[4]) if len(sys.argv) > 4 else 0
os.environ.setdefault("OMP_NUM_THREADS", str(THREADS))
os.environ.setdefault("OPENBLAS_NUM_THREADS", str(THREADS))

import psi4  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    with open(os.path.join(HERE, "dodecane.xyz")) as f:
        lines = f.read().splitlines()
    atoms = "\n".join(lines[2:2 + int(lines[0])])
    work = tempfile.mkdtemp(prefix="qx_psi4_b3lyp_")
    out = os.path.join(work, "output.dat")
    psi4.core.set_output_file(out, False)
    psi4.set_memory("2 GB")
    psi4.set_num_threads(THREADS)
    psi4.geometry("0 1\nunits angstrom\nsymmetry c1\nno_reorient\nno_com\n" + atoms)
    psi4.set_options({
        "basis": "def2-svp",
        "scf_type": "direct",
        "ints_tolerance": 1e-12,
        "e_convergence": 1e-7,
        "d_convergence": 1e-6,
        "dft_radial_points": RADIAL,
        "dft_spherical_points": SPHERICAL,
    })
    if MAXITER:
        # without the density-fitted pre-iterations of a direct run, which would stop at the limit
        psi4.set_options({"maxiter": MAXITER, "fail_on_maxiter": False, "df_scf_guess": False})
    c0, t0 = time.process_time(), time.perf_counter()
    energy, wfn = psi4.energy("b3lyp5", return_wfn=True)
    wall, cpu = time.perf_counter() - t0, time.process_time() - c0
    text = open(out).read()
    shutil.rmtree(work)
    points = re.findall(r"Total Points\s*=\s*(\d+)", text)
    # how many density-fitted pre-iterations and how many with the exact integrals psi4 made (its direct
    # iterations go on with the numbers of the fitted ones: "iter 10" after nine fitted ones is the first)
    df = re.findall(r"@DF-RKS iter\s+(\d+):", text)
    direct = re.findall(r"@RKS iter\s+(\d+):", text)
    iterations = "SAD+df%d+direct%d" % (len(df), len(direct))
    print("psi4 %d threads wall %.3f s cpu %.3f s iterations %s points %s energy %.10f" %
          (THREADS, wall, cpu, iterations, points[-1] if points else "?", energy))


main()
