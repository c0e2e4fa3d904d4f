#!/usr/bin/env python3
"""A whole orvex run that prints the electrostatic moments of n-C33H68 in def2-SVP (802 functions), timed beside
psi4's oeprop MULTIPOLE(3) on the same orbitals (the psi4 side of bench/psi4_oeprop_moments.py).

Run by hand from the source tree (psi4 is not a dependency), after building orvex and psi4_to_calc:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu QUIVRDIR=build/share OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 \
        /usr/bin/python3 bench/orvex_moments_run.py build [ROUNDS]
psi4 1.3.2, one thread: the orbitals of one DF-SCF iteration from psi4's start guess (symmetry c1, no
reorientation, bohr; the geometry of bench/alkane_geometry.py). They are dumped in the layout of
tools/psi4_reference.py and turned into a calculation directory by psi4_to_calc ($symmetry c1, ASCII mos), so
both programs see the same orbitals. Then, ROUNDS times (default 3), alternately: psi4.oeprop (CPU and wall of
the call alone) and a whole orvex run in that directory (CPU user+sys of the child process and wall). Prints
each round and the best of each.

Best of 5 on the shared build machine (15 cores, loaded by other builds), 28 Dec 2026, one thread, with
ORVEX_BEFORE the build before the set-up work (a38628a):
    psi4 oeprop  cpu 1.006 s  wall 1.014 s
    orvex        cpu 0.435 s  wall 0.473 s   (cpu ratio to psi4 0.43)
    before       cpu 1.043 s  wall 1.063 s   (1.04)
The same psi4 call took 0.910 s wall in bench/psi4_oeprop_moments.py in the same minutes (0.25 s when that
script was first run, on a quieter machine).
"""
import os
import resource
import shutil
import subprocess
import sys
import time

import psi4

from alkane_geometry import alkane

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import psi4_reference  # noqa: E402  (the dump layout of the reference orbitals)

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
work = "/tmp/qx_bench_orvex_moments"
os.makedirs(work, exist_ok=True)
os.chdir(work)  # psi4's scratch listing goes there, not into the source tree

psi4.core.be_quiet()
psi4.set_num_threads(1)
psi4.set_output_file(f"{work}/psi4.out", False)
atoms = alkane(33)
mol = psi4.geometry("0 1\nunits bohr\nsymmetry c1\nno_com\nno_reorient\n" +
                    "\n".join("%s %.12f %.12f %.12f" % a for a in atoms))
settings = {"basis": "def2-svp", "scf_type": "df", "maxiter": 1, "fail_on_maxiter": False}
psi4.set_options(settings)
energy, wfn = psi4.energy("scf", return_wfn=True)
calc = f"{work}/calc"
made = os.path.exists(f"{calc}/mos")
psi4_reference.rhf_calculation(mol, wfn, energy, settings, "c33h68", "bench/orvex_moments_run.py", f"{work}/c33h68.psi4",
                               calc, f"{build}/tools/psi4_to_calc")
if not made:
    shutil.copy(f"{calc}/control", f"{calc}/control.orig")

# ORVEX_BEFORE: another orvex (an earlier build) timed in the same rounds
runs = {"orvex": f"{build}/src/qvrnix/orvex"}
if os.environ.get("ORVEX_BEFORE"):
    runs["before"] = os.environ["ORVEX_BEFORE"]
best = {name: [1e9, 1e9] for name in ["psi4", *runs]}
for k in range(rounds):
    t, w = time.process_time(), time.perf_counter()
    psi4.oeprop(wfn, "MULTIPOLE(3)")
    cpu, wall = time.process_time() - t, time.perf_counter() - w
    best["psi4"] = [min(best["psi4"][0], cpu), min(best["psi4"][1], wall)]
    print(f"round {k + 1}  psi4 oeprop MULTIPOLE(3)  cpu {cpu:6.3f} s  wall {wall:6.3f} s", flush=True)
    for name, program in runs.items():
        shutil.copy(f"{calc}/control.orig", f"{calc}/control")  # the run rewrites $dipole
        r0, w = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter()
        with open(f"{work}/{name}.out", "w") as out:
            subprocess.run([program], cwd=calc, stdout=out, check=True)
        r1, wall = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter() - w
        cpu = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
        best[name] = [min(best[name][0], cpu), min(best[name][1], wall)]
        print(f"round {k + 1}  {name:6s} whole run          cpu {cpu:6.3f} s  wall {wall:6.3f} s", flush=True)
print(f"best of {rounds} (psi4 {psi4.__version__}, nbf {wfn.basisset().nbf()}):")
for name, (cpu, wall) in best.items():
    print(f"  {name:6s} cpu {cpu:.3f} s  wall {wall:.3f} s  cpu ratio to psi4 {cpu / best['psi4'][0]:.2f}")
