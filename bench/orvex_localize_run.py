#!/usr/bin/env python3
"""Whole orvex runs on n-C33H68 def2-SVP (802 functions, 133 occupied orbitals) with no analysis group, with
$localize boys, with $localize pm and with the default density cube ($pointval dens: 0.2 bohr, the atoms' box
widened by 4 bohr), timed in the same rounds as psi4's cubeprop density on the same orbitals and grid.

Run by hand from the source tree (psi4 is not a dependency), after building orvex and psi4_to_calc:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu QUIVRDIR=build/share OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 \
        /usr/bin/python3 bench/orvex_localize_run.py build [ROUNDS]
psi4 1.3.2: converged RHF (scf_type df, d_convergence 1e-6, on SCF_THREADS threads, default 1; symmetry c1,
no reorientation, bohr; the geometry of bench/alkane_geometry.py), dumped in the layout of
tools/psi4_reference.py and turned into a calculation directory by psi4_to_calc, so both programs see the same
orbitals. Then, on one thread, ROUNDS times (default 3): psi4.cubeprop density (spacing 0.2 bohr, overage 4
bohr; the call alone), and every orvex run (CPU user+sys of the child and wall) in its own copy of the
directory. With ORVEX_BEFORE naming another orvex (an earlier build), that one runs in the same rounds too and
its printouts are compared with ours. Prints each round, the best of each and the ratios. The printouts stay
in /tmp/qx_bench_orvex_localize/out (QX_BENCH_WORK names another work directory).

Best of 5 on the shared build machine (loaded by other builds), 29 Dec 2026, one thread, SCF_THREADS=4;
grids 435 x 60 x 57 points (ours) and 436 x 62 x 58 (psi4, which writes Da, Db, Dt and Ds).
With ORVEX_BEFORE the build before the per-orbital population work (a709e4d):
    psi4 cubeprop  cpu 15.344 s
    orvex  none 0.283 s, boys 0.434 s (1.53), pm 0.613 s (2.17), cube 7.032 s (0.46 of psi4)
    before none 0.280 s, boys 1.563 s (5.58), pm 1.586 s (5.66), cube 7.508 s (0.49 of psi4)
With ORVEX_BEFORE the build before the factored density on points and the screened moment integrals
(f3d7b50; the run without analysis takes about twice as long as above on that build and machine state):
    psi4 cubeprop  cpu 15.361 s
    orvex  none 0.561 s, boys 0.684 s (1.22), pm 0.870 s (1.55), cube 5.953 s (0.39 of psi4)
    before none 0.559 s, boys 0.716 s (1.28), pm 0.909 s (1.63), cube 7.155 s (0.47 of psi4)
Both times the printouts (but for dates and times) and the cube file td.plt came out identical.
With ORVEX_BEFORE the build before the Pipek-Mezey sweeps over grouped rows, the shared overlap and the line
reader by pieces (55e9890), 29 Dec 2026, a machine under heavy load (load average up to 120):
    psi4 cubeprop  cpu 15.145 s
    orvex  none 0.300 s, boys 0.407 s (1.36), pm 0.456 s (1.52), cube 5.845 s (0.39 of psi4)
    before none 0.339 s, boys 0.454 s (1.34), pm 0.632 s (1.86), cube 5.810 s (0.38 of psi4)
The printouts (but for dates, times and the build stamp), td.plt and the Boys lmos came out identical; the
Pipek-Mezey lmos differ in the last digit of 81417 of its 106666 numbers (at most 1.0e-14): S V is one
symmetric product, no longer one packed product per orbital, so its elements are summed in another order;
the sweeps take the same 37678 rotations.
With ORVEX_BEFORE the build before the Pipek-Mezey block sums in registers and the rotation with its
populations in one pass (8228bf1), 29 Dec 2026, load average about 60:
    psi4 cubeprop  cpu 15.008 s
    orvex  none 0.300 s, boys 0.400 s (1.33), pm 0.425 s (1.42), cube 5.725 s (0.38 of psi4)
    before none 0.301 s, boys 0.402 s (1.34), pm 0.445 s (1.48), cube 5.728 s (0.38 of psi4)
The printouts (but for dates, times and the build stamp), td.plt and both lmos files came out identical.
With ORVEX_BEFORE the build before the expansion of the selected orbitals only, the E/D digits from integer
arithmetic, one square overlap for the Pipek-Mezey product and the listing, the LMO file grown in one
string and the contributions sorted once (d139ea2), 29 Dec 2026, load average 40 to 55:
    psi4 cubeprop  cpu 14.996 s
    orvex  none 0.302 s, boys 0.372 s (1.23), pm 0.406 s (1.34), cube 5.770 s (0.38 of psi4)
    before none 0.300 s, boys 0.398 s (1.33), pm 0.435 s (1.45), cube 5.731 s (0.38 of psi4)
The printouts (but for dates, times and the build stamp), td.plt and both lmos files came out identical.
With ORVEX_BEFORE the build before tritrn's uncleared work arrays (3ad5910), 29 Dec 2026, load average 8 to 20:
    psi4 cubeprop  cpu 15.096 s
    orvex  none 0.305 s, boys 0.382 s (1.25), pm 0.412 s (1.35), cube 5.697 s (0.38 of psi4)
    before none 0.301 s, boys 0.380 s (1.26), pm 0.409 s (1.36), cube 5.665 s (0.38 of psi4)
The printouts (but for dates, times and the build stamp), td.plt and both lmos files came out identical. The
rest of the Pipek-Mezey run beyond the one without analysis is its sweeps; of what lies outside them, the
moment integrals take about 8 ms (spread over the shell-pair walk, no one loop ahead), and writing lmos
(2.2 MB) about 3.5 ms, of which the write itself about 2.5 ms and the fsync that makes the replacement
durable about 1 ms.
With ORVEX_BEFORE the build before the Pipek-Mezey pass that turns a pair forming the next pair's sums, the
pair terms read from consecutive places when the atoms are in the sums' order and the sums starting from the
atoms' first blocks (763b013), 29 Dec 2026, load average 20 to 35:
    psi4 cubeprop  cpu 25.545 s
    orvex  none 0.296 s, boys 0.377 s (1.28), pm 0.398 s (1.35), cube 7.147 s (0.28 of psi4)
    before none 0.271 s, boys 0.383 s (1.41), pm 0.390 s (1.44), cube 7.308 s (0.29 of psi4)
At that load the times do not resolve the change. Under callgrind (one thread) the sweeps take 506 million
instructions where they took 585 million, the Pipek-Mezey run as a whole 3487 million where it took 3574
million (1.30 and 1.33 times the 2686 million of the run without analysis). The printouts (but for dates,
times and the build stamp), td.plt and both lmos files came out identical; the sweeps take the same 37565
rotations in 72902 pair tests. The rest of the sweeps' cost lies in the pair sums, the rotations with the
populations formed again (about as many instructions each) and the ordered sum over the atoms; the working
copies of V and S V (1.8 MB) exceed the core's L2.
With ORVEX_BEFORE the build before the Pipek-Mezey segments padded to whole vectors, the loops of their own
for blocks of 1, 2, 3 and 6 functions, the one-function blocks summed with an atom's first block and S V as
a general product (3f1836f), 29 Dec 2026, load average 30 to 37:
    psi4 cubeprop  cpu 16.188 s
    orvex  none 0.331 s, boys 0.375 s (1.13), pm 0.420 s (1.27), cube 6.192 s (0.38 of psi4)
    before none 0.339 s, boys 0.457 s (1.35), pm 0.471 s (1.39), cube 5.962 s (0.37 of psi4)
A second run at load 20 to 38 gave pm 1.47 and before pm 1.18 (none 0.312 s against 0.471 s): at such
loads the times do not resolve the change, nor the Boys run, whose code did not change. Under callgrind
(one thread) the Pipek-Mezey run takes 3423 million instructions where it took 3482 million (1.275 and
1.296 times the 2686 million of the run without analysis, which is unchanged), the sweeps 463 million where
they took 519 million, S V 48 million where it took 51 million; the Boys run is unchanged at 3307 million
(1.231). The printouts (but for dates, times and the build stamp), td.plt and both lmos files came out
identical; the sweeps take the same 37652 rotations in 71408 pair tests. Of the 737 million the Pipek-Mezey
run adds, the sweeps hold 463 million, near the arithmetic the same rotations need (the rotation of V and
S V with the populations formed again, about 200 million, is nearly all multiplications and additions); the
rest is the lmos writer (84 million, 71 of them the "(4d20.14)" formatting), the Mulliken listing (75
million, 48 of them its product of the overlap with the LMOs), the overlap integrals (48 million) and S V.
With ORVEX_BEFORE the build before the merge of that work and of the audits after it (1732321), 30 Dec 2026,
best of 5, load average 2 to 5 (two builds of other work beside it):
    psi4 cubeprop  cpu 17.881 s
    orvex  none 0.339 s, boys 0.422 s (1.25), pm 0.445 s (1.31), cube 6.592 s (0.37 of psi4)
    before none 0.336 s, boys 0.423 s (1.26), pm 0.447 s (1.33), cube 6.758 s (0.38 of psi4)
The printouts (but for dates, times and the build stamp), td.plt and both lmos files came out identical. The
run without analysis is the first after psi4's cube in each round and came out 0.34 to 0.52 s: the spread of
the rounds is larger than the change.
With ORVEX_BEFORE the build before the Pipek-Mezey population listing from the S V the sweeps turn (dfcdb03),
30 Dec 2026, best of 7, SCF_THREADS=14, a quiet machine (load average 1 to 2, nothing else running):
    psi4 cubeprop  cpu 17.347 s
    orvex  none 0.342 s, boys 0.411 s (1.20), pm 0.439 s (1.29), cube 6.326 s (0.36 of psi4)
    before none 0.348 s, boys 0.433 s (1.25), pm 0.444 s (1.28), cube 6.346 s (0.37 of psi4)
The printouts (but for dates, times and the build stamp), td.plt and both lmos files came out identical. The
rounds still spread by up to half the run (the run without analysis 0.342 to 0.503 s): a run of the build
before alone on the same quiet machine an hour earlier gave pm 1.35. Under callgrind (one thread) the
Pipek-Mezey run takes 3382 million instructions where it took 3426 million (1.259 and 1.275 times the 2686
million of the run without analysis): the listing no longer forms S V a second time.
"""
import filecmp
import os
import re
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
work = os.environ.get("QX_BENCH_WORK", "/tmp/qx_bench_orvex_localize")  # a directory of its own per run
os.makedirs(f"{work}/out", exist_ok=True)
os.chdir(work)  # psi4's scratch files and cube go there, not into the source tree

psi4.core.be_quiet()
psi4.set_num_threads(int(os.environ.get("SCF_THREADS", "1")))  # the SCF only; everything timed runs on one
psi4.set_memory("4 GB")
psi4.set_output_file(f"{work}/psi4.out", False)
atoms = alkane(33)
mol = psi4.geometry("0 1\nunits bohr\nsymmetry c1\nno_com\nno_reorient\n" +
                    "\n".join("%s %.12f %.12f %.12f" % a for a in atoms))
settings = {"basis": "def2-svp", "scf_type": "df", "d_convergence": 1e-6, "e_convergence": 1e-8}
psi4.set_options(settings)
energy, wfn = psi4.energy("scf", return_wfn=True)
calc = f"{work}/calc"
psi4_reference.rhf_calculation(mol, wfn, energy, settings, "c33h68", "bench/orvex_localize_run.py", f"{work}/c33h68.psi4",
                               calc, f"{build}/tools/psi4_to_calc")

# one directory per kind of run, each with its group before $end
groups = {"none": "", "boys": "$localize boys\n", "pm": "$localize pm\n", "cube": "$pointval dens\n"}
with open(f"{calc}/control") as f:
    control = f.read()
for kind, group in groups.items():
    d = f"{work}/{kind}"
    if os.path.exists(d):
        shutil.rmtree(d)
    shutil.copytree(calc, d)
    with open(f"{d}/control.orig", "w") as f:
        f.write(control[:control.rfind("$end")] + group + "$end\n")

psi4.set_num_threads(1)
psi4.set_options({"cubeprop_tasks": ["density"], "cubic_grid_spacing": [0.2, 0.2, 0.2],
                  "cubic_grid_overage": [4.0, 4.0, 4.0]})

programs = {"orvex": f"{build}/src/qvrnix/orvex"}
if os.environ.get("ORVEX_BEFORE"):
    programs["before"] = os.environ["ORVEX_BEFORE"]
best = {"psi4 cubeprop": [1e9, 1e9]}
for k in range(rounds):
    t, w = time.process_time(), time.perf_counter()
    psi4.cubeprop(wfn)
    cpu, wall = time.process_time() - t, time.perf_counter() - w
    best["psi4 cubeprop"] = [min(best["psi4 cubeprop"][0], cpu), min(best["psi4 cubeprop"][1], wall)]
    print(f"round {k + 1}  psi4 cubeprop density      cpu {cpu:6.3f} s  wall {wall:6.3f} s", flush=True)
    for name, program in programs.items():
        for kind in groups:
            d = f"{work}/{kind}"
            shutil.copy(f"{d}/control.orig", f"{d}/control")  # a run may rewrite groups
            r0, w = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter()
            with open(f"{work}/out/{name}.{kind}", "w") as out:
                subprocess.run([program], cwd=d, stdout=out, check=True)
            r1, wall = resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter() - w
            cpu = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
            key = f"{name} {kind}"
            best[key] = [min(best.get(key, [1e9])[0], cpu), min(best.get(key, [1e9, 1e9])[1], wall)]
            print(f"round {k + 1}  {key:20s}      cpu {cpu:6.3f} s  wall {wall:6.3f} s", flush=True)
            if kind == "cube":
                shutil.copy(f"{d}/td.plt", f"{work}/out/{name}.td.plt")
            if kind in ("boys", "pm"):
                shutil.copy(f"{d}/lmos", f"{work}/out/{name}.{kind}.lmos")

print(f"best of {rounds} (psi4 {psi4.__version__}, nbf {wfn.basisset().nbf()}, occupied {wfn.nalpha()}):")
for key, (cpu, wall) in best.items():
    name, kind = key.split(" ", 1)
    ratio = ""
    if name in programs and kind != "none":
        base = best[f"{name} none"][0]
        ratio = f"  cpu ratio to {name} none {cpu / base:.2f}"
    if kind == "cube" and name in programs:
        ratio += f"  cpu ratio to psi4 cubeprop {cpu / best['psi4 cubeprop'][0]:.2f}"
    print(f"  {key:20s} cpu {cpu:7.3f} s  wall {wall:7.3f} s{ratio}")


def printout(path):
    """The lines of a printout without its dates and times."""
    stamp = re.compile(r"^\s+\d{4}-\d\d-\d\d \d\d:\d\d:|cpu-time :|wall-time :|\(build qx-native")
    with open(path) as f:
        return [line for line in f if not stamp.search(line)]


if "before" in programs:
    for kind in groups:
        a, b = printout(f"{work}/out/orvex.{kind}"), printout(f"{work}/out/before.{kind}")
        print(f"  printout {kind:5s}: {len(a)} lines, {'identical' if a == b else 'DIFFERENT'} but for dates, times "
              "and the build stamp")
    same = filecmp.cmp(f"{work}/out/orvex.td.plt", f"{work}/out/before.td.plt", shallow=False)
    print(f"  density cube td.plt: {'identical' if same else 'DIFFERENT'}")
    for kind in ("boys", "pm"):
        a, b = f"{work}/out/orvex.{kind}.lmos", f"{work}/out/before.{kind}.lmos"
        if filecmp.cmp(a, b, shallow=False):
            print(f"  lmos of {kind:4s}: identical")
            continue
        # the coefficients of both files side by side: how far apart, and in how many of them
        def values(path):
            with open(path) as f:
                return [float(line[k:k + 20].replace("D", "E")) for line in f
                        if not line.startswith(("$", "#")) and "eigenvalue" not in line
                        for k in range(0, len(line.rstrip("\n")), 20) if line[k:k + 20].strip()]
        x, y = values(a), values(b)
        differ = sum(1 for p, q in zip(x, y) if p != q)
        print(f"  lmos of {kind:4s}: DIFFERENT in {differ} of {len(x)} numbers ({len(y)} before), largest "
              f"difference {max((abs(p - q) for p, q in zip(x, y)), default=0.0):.1e}")
