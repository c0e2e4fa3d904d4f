#!/usr/bin/env python3
"""Whole qx2molden runs in default mode (a Molden file of atoms, basis and orbitals) on n-C33H68 in
def2-SVP (802 functions), with CPU time and peak memory, and the same runs of other qx2molden builds in
the same rounds, alternating, so that all see the same machine. A run takes about 0.15 s, so its CPU time
is taken from the kernel's resource usage of the process (microseconds), not from /usr/bin/time's
hundredths.

Run by hand from the source tree (psi4 is not a dependency), after building qx2molden and psi4_to_calc:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 \\
        QX2MOLDEN_BEFORE=<earlier build>/src/qx2molden/qx2molden [QX2MOLDEN_SAME=<another build's>] \\
        /usr/bin/python3 bench/qx2molden_alkane_run.py build [ROUNDS]
The calculation is the one of bench/orvex_natural_run.py (psi4 1.3.2's orbitals after one DF-SCF
iteration, symmetry c1, the geometry of bench/alkane_geometry.py, made by psi4_to_calc); its directory is
shared with that script (QX_BENCH_WORK). Each run takes a fresh copy of it and answers the two prompts
with empty lines; its CPU time is user + sys, its peak memory the maximum resident set. ROUNDS defaults to 5;
the best CPU time and the largest peak of each program are printed with their ratios to
QX2MOLDEN_BEFORE's, and the Molden files of all programs are compared byte for byte.

Best of 5 on the shared build machine (15 cores, load average 8 to 16 from other builds), 1 Jan 2027, one
thread, with QX2MOLDEN_BEFORE the build before the readers' domain checks (fedb008) and QX2MOLDEN_SAME main
d84e426 (whose reals went through a format look-up, a string and a scan for the exponent letter each):
    qx2molden cpu 0.143 s  peak 47.6 MB  (ratios 0.952 and 1.004)
    before    cpu 0.150 s  peak 47.4 MB
    same      cpu 0.195 s  peak 47.4 MB  (ratios 1.298 and 1.000)
and 0.940 / 1.246 in a second run of five rounds; the Molden files were identical each time.
"""
import filecmp
import os
import shutil
import subprocess
import sys

from alkane_geometry import alkane

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
work = os.environ.get("QX_BENCH_WORK", "/tmp/qx_bench_orvex_natural")
os.makedirs(f"{work}/molden", exist_ok=True)
os.chdir(work)  # psi4's scratch files go there, not into the source tree

molecule = "c33h68"
calc = f"{work}/calc"
if not os.path.exists(f"{calc}/mos"):
    import psi4

    import psi4_reference  # the dump layout of the reference orbitals

    psi4.core.be_quiet()
    psi4.set_num_threads(int(os.environ.get("QX_BENCH_PSI4_THREADS", "1")))
    psi4.set_output_file(f"{work}/psi4.out", False)
    mol = psi4.geometry("0 1\nunits bohr\nsymmetry c1\nno_com\nno_reorient\n" +
                        "\n".join("%s %.12f %.12f %.12f" % a for a in alkane(33)))
    settings = {"basis": "def2-svp", "scf_type": "df", "maxiter": 1, "fail_on_maxiter": False}
    psi4.set_options(settings)
    energy, wfn = psi4.energy("scf", return_wfn=True)
    psi4_reference.rhf_calculation(mol, wfn, energy, settings, molecule, "bench/qx2molden_alkane_run.py",
                                   f"{work}/{molecule}.psi4", calc, f"{build}/tools/psi4_to_calc")

programs = {"qx2molden": f"{build}/src/qx2molden/qx2molden"}
for name, var in (("before", "QX2MOLDEN_BEFORE"), ("same", "QX2MOLDEN_SAME")):
    if os.environ.get(var):
        programs[name] = os.environ[var]
best = {name: [1e9, 0] for name in programs}
for k in range(rounds):
    for name, program in programs.items():
        d = f"{work}/molden/{name}"
        if os.path.exists(d):
            shutil.rmtree(d)
        shutil.copytree(calc, d)
        with open(f"{d}/out", "w") as out, open(f"{d}/answers", "w+") as answers:
            answers.write("\n\n")
            answers.seek(0)
            p = subprocess.Popen([program], cwd=d, stdin=answers, stdout=out, stderr=subprocess.STDOUT)
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.exit(f"{program} ended with {p.returncode}")
        cpu = usage.ru_utime + usage.ru_stime
        peak = usage.ru_maxrss
        best[name] = [min(best[name][0], cpu), max(best[name][1], peak)]
        print(f"round {k + 1}  {name:9s}  cpu {cpu:6.3f} s  peak {peak / 1024:7.1f} MB", flush=True)
        shutil.copy(f"{d}/molden.input", f"{work}/molden/{name}.molden")

print(f"best of {rounds}:")
for name, (cpu, peak) in best.items():
    ratio = ""
    if "before" in best and name != "before":
        ratio = f"  ratios cpu {cpu / best['before'][0]:.3f}  peak {peak / best['before'][1]:.3f}"
    print(f"  {name:9s} cpu {cpu:.3f} s  peak {peak / 1024:.1f} MB{ratio}")
for name in programs:
    if name != "qx2molden":
        same = filecmp.cmp(f"{work}/molden/qx2molden.molden", f"{work}/molden/{name}.molden", shallow=False)
        print(f"molden.input identical to {name}: {'yes' if same else 'NO'}")
