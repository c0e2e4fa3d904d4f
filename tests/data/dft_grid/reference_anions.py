#!/usr/bin/env python3
"""The converged energies and pass counts of the anion runs of anion_table.txt, from an SCF harness built
from a commit whose grid check does not stop them (fedb0086, the commit before the grid's electron-count
check, built side by side):
    git worktree add /work/ref-fedb fedb0086 && (cd /work/ref-fedb && cmake -S . -B build -G Ninja \
        -DCMAKE_BUILD_TYPE=Release && cmake --build build --target qx_scf_harness)
    /usr/bin/python3 tests/data/dft_grid/reference_anions.py /work/ref-fedb/build/tests/programs/scf_harness/qx_scf_harness \
        > tests/data/dft_grid/anion_reference.txt
Each run: the molecule's coord, atoms and occupation groups of anions/ (BASIS replaced by the row's set),
the basis file anion_basis, $scfconv 10, $denconv 1e-8, $dft with the row's functional and gridsize; the
start is the core Hamiltonian ($scfmo none). Output lines: name, energy (the last "total energy" line),
passes (the "convergence criteria satisfied after" count), the grid's N of the last pass, and the largest
departure |N - n|/n of any pass's N from the n electrons of the molecule (the "N =" lines under each pass).
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def control(mol, basis, functional, grid):
    r = lambda f: open(os.path.join(HERE, "anions", f"{mol}.{f}")).read()
    return ("$title\nanion\n$coord file=coord\n$atoms\n" + r("atoms").replace("BASIS", basis) +
            "$basis file=basis\n" + r("groups") + "$scfconv 10\n$denconv 1e-8\n$dft\n" +
            f"   functional {functional}\n   gridsize {grid}\n$end\n"), r("coord")


def run(harness, mol, basis, functional, grid):
    with tempfile.TemporaryDirectory() as d:
        ctl, coord = control(mol, basis, functional, grid)
        open(os.path.join(d, "control"), "w").write(ctl)
        open(os.path.join(d, "coord"), "w").write(coord)
        open(os.path.join(d, "basis"), "w").write(open(os.path.join(HERE, "anion_basis")).read())
        env = {k: v for k, v in os.environ.items() if k not in ("OMP_NUM_THREADS", "SMPCPUS", "QUIVRTMPDIR")}
        p = subprocess.run([harness], cwd=d, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        out = p.stdout
        if p.returncode != 0:
            raise SystemExit(f"{mol} {basis} {functional} {grid}: exit {p.returncode}\n{out[-2000:]}")
        energy = float(out[out.rfind("|  total energy      =") + 22:].split()[0])
        passes = int(re.search(r"convergence criteria satisfied after\s+(\d+)", out).group(1))
        ns = [float(m) for m in re.findall(r"     N =\s*(\S+)", out)]
        ne = round(ns[-1])
        return energy, passes, ns[-1], max(abs(n - ne) / ne for n in ns)


def main():
    harness = sys.argv[1]
    print("# name energy passes N worst: " + " ".join(sys.argv[1:]) + " (reference_anions.py)")
    for line in open(os.path.join(HERE, "anion_table.txt")):
        if not line.strip() or line.startswith("#"):
            continue
        name, mol, basis, functional, grid = line.split()
        e, passes, n, worst = run(harness, mol, basis, functional, grid)
        print(f"{name} {e:.10f} {passes} {n:.8f} {worst:.5f}", flush=True)


main()
