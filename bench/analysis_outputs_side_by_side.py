#!/usr/bin/env python3
"""The analyses of orvex and the files of qx2molden from two builds, compared file by file: every calculation
directory of examples/ and of the test fixtures that holds orbitals, with the analysis groups of the point-group
test's runs (populations, ESP fit, the three localisations, the density cube, natural orbitals, the density of
states, MAOs, orbital values and potential, the WFN file, MVD and DPT) and with none, each in a fresh copy.
Prints one line per run that differs (a file written by one build only, a file's text, the exit status, the
printout but for its lines of dates, times and the build) and the count of runs compared.

Usage: bench/analysis_outputs_side_by_side.py <build directory> <other build directory>
(QUIVRDIR is the first build's share/ for both, so that both read the same basis sets.)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
builds = [os.path.abspath(b) for b in sys.argv[1:3]]
env = dict(os.environ, QUIVRDIR=f"{builds[0]}/share", OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")

dirs = [f"{src}/examples/h2o", f"{src}/examples/ch3"]
for parent in ("tests/data/calculation", "tests/data/qx2molden"):
    for name in sorted(os.listdir(f"{src}/{parent}")):
        d = f"{src}/{parent}/{name}"
        if os.path.isfile(f"{d}/control"):
            dirs.append(d)

groups = {
    "none": "",
    "pop": "$pop mulliken loewdin wiberg nbo\n$esp_fit\n$localize boys center\n$pointval dens fmt=cub\n"
           "$natural orbitals file=natural\n",
    "pm": "$localize pm center\n",
    "ibo": "$localize ibo center\n",
    "later": "$pop mulliken paboon dos moene -100.0 100.0\n$mao selection info\n$pointval mo 1 pot fld\n"
             "$wfn\n$mvd\n$dpt\n",
}
stamp = re.compile(r"\d\d:\d\d:\d\d|\d{4}-\d\d-\d\d|\b(cpu|wall)[- ]time|build|version|\bsec(onds?)?\b|\bminutes?\b",
                   re.I)


def files(d):
    out = {}
    for root, _, names in os.walk(d):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, d)] = f.read()
    return out


def run(program, d, answers=None):
    r = subprocess.run([program], cwd=d, env=env, input=answers, capture_output=True, text=True)
    return r.returncode, [line for line in r.stdout.splitlines() if not stamp.search(line)]


work = tempfile.mkdtemp(prefix="qx_analysis_sbs_")
compared = differ = 0
for d in dirs:
    with open(f"{d}/control") as f:
        control = f.read()
    cases = [("orvex", k, g) for k, g in groups.items()] + [("qx2molden", "default", "")]
    for program, kind, group in cases:
        seen = []
        for b in builds:
            w = f"{work}/calc"  # one path for both, as the printouts may name it
            shutil.rmtree(w, ignore_errors=True)
            shutil.copytree(d, w)
            with open(f"{w}/control", "w") as f:
                f.write(control[:control.rfind("$end")] + group + "$end\n")
            exe = f"{b}/src/qvrnix/orvex" if program == "orvex" else f"{b}/src/qx2molden/qx2molden"
            status, printout = run(exe, w, "\n\n\n\n\n\n" if program == "qx2molden" else None)
            seen.append((status, printout, files(w)))
        compared += 1
        (s0, p0, f0), (s1, p1, f1) = seen
        what = []
        if s0 != s1:
            what.append(f"exit {s0} against {s1}")
        if p0 != p1:
            what.append("printout")
        for name in sorted(set(f0) | set(f1)):
            if f0.get(name) != f1.get(name):
                what.append(name if name in f0 and name in f1 else f"{name} (one build only)")
        if what:
            differ += 1
            print(f"{os.path.relpath(d, src)} {program} {kind}: {', '.join(what)}", flush=True)
shutil.rmtree(work, ignore_errors=True)
print(f"{compared} runs compared, {differ} differ")
