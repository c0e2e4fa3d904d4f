#!/usr/bin/env python3
"""Whole orvex runs that write the natural orbitals of n-C33H68 in def2-SVP (802 functions) as a text group
($natural orbitals file=natural), with CPU time and peak memory, and the same runs of another orvex (an
earlier build) in the same rounds, alternating, so that both see the same machine.

Run by hand from the source tree (psi4 is not a dependency), after building orvex and psi4_to_calc:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu QUIVRDIR=build/share OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 \\
        ORVEX_BEFORE=<other build>/src/qvrnix/orvex /usr/bin/python3 bench/orvex_natural_run.py build [ROUNDS]
The orbitals are psi4 1.3.2's after one DF-SCF iteration from its start guess (symmetry c1, no
reorientation, bohr; the geometry of bench/alkane_geometry.py), as in bench/orvex_moments_run.py, turned into
a calculation directory by psi4_to_calc. Each run takes a fresh copy of that directory; /usr/bin/time -v
gives its CPU time (user + sys) and its peak memory (maximum resident set). ROUNDS defaults to 5; the best
CPU time and the largest peak of each program are printed with their ratios to ORVEX_BEFORE's. The files the
runs write (natural, control) and their printouts (but for the lines of dates, times and the build) are
compared between the programs.

Best of 5 on the shared build machine (15 cores, load average about 60 from other builds), 1 Jan 2027, one
thread, with ORVEX_BEFORE the build before the domain checks of the readers (fedb008):
    orvex  cpu 1.460 s  peak 95.9 MB   (ratios 0.967 and 1.011)
    before cpu 1.510 s  peak 94.9 MB
and, best of 3 in the same hour, with ORVEX_BEFORE the build whose group rewrite kept every line of the new
file padded to 1024 characters (4c0522e):
    orvex  cpu 1.450 s  peak 96.0 MB   (ratios 0.681 and 0.393)
    before cpu 2.130 s  peak 244.4 MB
natural, control and the printouts came out identical each time. n-C36H74 in def2-TZVP (1560 functions;
QX_BENCH_ALKANE=36 QX_BENCH_BASIS=def2-tzvp), best of 3 on the same day beside fedb008:
    orvex  cpu 7.980 s  peak 317.1 MB  (ratios 0.979 and 1.005)
    before cpu 8.150 s  peak 315.5 MB
"""
import filecmp
import os
import re
import shutil
import subprocess
import sys

import psi4

from alkane_geometry import alkane

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import psi4_reference  # noqa: E402  (the dump layout of the reference orbitals)

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
work = os.environ.get("QX_BENCH_WORK", "/tmp/qx_bench_orvex_natural")
os.makedirs(f"{work}/out", exist_ok=True)
os.chdir(work)  # psi4's scratch files go there, not into the source tree

# QX_BENCH_ALKANE and QX_BENCH_BASIS take another alkane and basis (n-C36H74 def2-TZVP: 36, def2-tzvp);
# QX_BENCH_PSI4_THREADS the threads of the one psi4 iteration that makes the orbitals.
carbons = int(os.environ.get("QX_BENCH_ALKANE", "33"))
basis = os.environ.get("QX_BENCH_BASIS", "def2-svp")
molecule = f"c{carbons}h{2 * carbons + 2}"
calc = f"{work}/calc"
if not os.path.exists(f"{calc}/control.orig"):
    psi4.core.be_quiet()
    psi4.set_num_threads(int(os.environ.get("QX_BENCH_PSI4_THREADS", "1")))
    psi4.set_output_file(f"{work}/psi4.out", False)
    mol = psi4.geometry("0 1\nunits bohr\nsymmetry c1\nno_com\nno_reorient\n" +
                        "\n".join("%s %.12f %.12f %.12f" % a for a in alkane(carbons)))
    settings = {"basis": basis, "scf_type": "df", "maxiter": 1, "fail_on_maxiter": False}
    psi4.set_options(settings)
    energy, wfn = psi4.energy("scf", return_wfn=True)
    psi4_reference.rhf_calculation(mol, wfn, energy, settings, molecule, "bench/orvex_natural_run.py",
                                   f"{work}/{molecule}.psi4", calc, f"{build}/tools/psi4_to_calc")
    with open(f"{calc}/control") as f:
        control = f.read()
    with open(f"{calc}/control.orig", "w") as f:
        f.write(control[:control.rfind("$end")] + "$natural orbitals file=natural\n$end\n")

programs = {"orvex": f"{build}/src/qvrnix/orvex"}
if os.environ.get("ORVEX_BEFORE"):
    programs["before"] = os.environ["ORVEX_BEFORE"]
best = {name: [1e9, 0] for name in programs}
for k in range(rounds):
    for name, program in programs.items():
        d = f"{work}/{name}"
        if os.path.exists(d):
            shutil.rmtree(d)
        shutil.copytree(calc, d)
        shutil.copy(f"{d}/control.orig", f"{d}/control")
        with open(f"{work}/out/{name}.out", "w") as out:
            r = subprocess.run(["/usr/bin/time", "-v", program], cwd=d, stdout=out, stderr=subprocess.PIPE,
                               text=True, check=True)
        cpu = sum(float(re.search(rf"{kind} time \(seconds\): ([0-9.]+)", r.stderr).group(1))
                  for kind in ("User", "System"))
        peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
        best[name] = [min(best[name][0], cpu), max(best[name][1], peak)]
        print(f"round {k + 1}  {name:6s}  cpu {cpu:6.3f} s  peak {peak / 1024:7.1f} MB", flush=True)
        for f in ("natural", "control"):
            shutil.copy(f"{d}/{f}", f"{work}/out/{name}.{f}")

print(f"best of {rounds}:")
for name, (cpu, peak) in best.items():
    ratio = ""
    if "before" in best and name != "before":
        ratio = f"  ratios cpu {cpu / best['before'][0]:.3f}  peak {peak / best['before'][1]:.3f}"
    print(f"  {name:6s} cpu {cpu:.3f} s  peak {peak / 1024:.1f} MB{ratio}")
if "before" in programs:
    stamp = re.compile(r"(\d\d:\d\d:\d\d|\d{4}-\d\d-\d\d|cpu-time|wall-time|build|version|seconds|minutes)", re.I)

    def printout(name):
        with open(f"{work}/out/{name}.out") as f:
            return [line for line in f if not stamp.search(line)]

    same = {f: filecmp.cmp(f"{work}/out/orvex.{f}", f"{work}/out/before.{f}", shallow=False)
            for f in ("natural", "control")}
    same["printout"] = printout("orvex") == printout("before")
    print("identical to before: " + ", ".join(f"{f} {'yes' if s else 'NO'}" for f, s in same.items()))
