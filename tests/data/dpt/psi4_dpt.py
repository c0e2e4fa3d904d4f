#!/usr/bin/env python3
"""Converged SCF orbitals of the direct-perturbation-theory invariance tests, from an independent program.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a dependency), from the repository
root:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/dpt/psi4_dpt.py
then convert each dump with the examples' tool (QUIVRDIR pointing at the built share/):
    build/tools/psi4_to_calc tests/data/dpt/NAME.psi4 tests/data/dpt/NAME
The SCF settings are those of tools/psi4_reference.py (units bohr, no_com, no_reorient, scf_type pk,
e_convergence 1e-12, d_convergence 1e-10). Molecules: the helium atom (RHF, def2-SVP), the water of
examples/h2o run without symmetry (RHF, def2-SVP, point group c1) and the triplet methylene of
tools/psi4_reference.py restricted open-shell (ROHF, def2-SVP, point group c1).

The ROHF dump names the doubly occupied orbitals as its occupied ones, so that the converter writes them
as closed shells, and its first line names the open shells; after the conversion
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/dpt/psi4_dpt.py --open ch2_rohf
adds them to the control file ($open shells type=1 with the singly occupied orbitals and $roothaan 1 with
a = 1 b = 2: the high-spin coupling, psi4's ROHF state).
"""
import os
import sys

import psi4_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))

MOLECULES = {
    "he": ("""
He  0.000000000000   0.000000000000   0.000000000000
""", 0, 1, "rhf", "def2-svp", True, "c1"),
    "h2o_c1": (ref.MOLECULES["h2o"][0], 0, 1, "rhf", "def2-svp", True, "c1"),
    "ch2_rohf": (ref.MOLECULES["ch2"][0], 0, 3, "rohf", "def2-svp", True, "c1"),
}

NUCLEAR_CHARGE = {"H": 1, "He": 2, "C": 6, "O": 8}


def mark_open_shells(name):
    """The dump's occupied count down to the doubly occupied orbitals, the open ones on its first line."""
    geom, charge, mult = MOLECULES[name][:3]
    electrons = sum(NUCLEAR_CHARGE[line.split()[0]] for line in geom.split("\n") if line.strip()) - charge
    nbeta = (electrons - (mult - 1)) // 2
    path = f"{HERE}/{name}.psi4"
    lines = open(path).read().split("\n")
    lines[0] = lines[0].replace("; written by", f"; open shells {nbeta + 1}-{nbeta + mult - 1}; written by")
    for k, line in enumerate(lines):
        if line.startswith("alpha "):
            lines[k] = " ".join(line.split()[:2] + [str(nbeta)])
    open(path, "w").write("\n".join(lines))


def add_open_shells(name):
    """The open shells named in the dump's first line, into the converted control file."""
    first = open(f"{HERE}/{name}.psi4").readline()
    shells = first.split("open shells ")[1].split(";")[0]
    control = f"{HERE}/{name}/control"
    text = open(control).read()
    assert "$open shells" not in text
    groups = f"$open shells type=1\n a  {shells}  ( 1 )\n$roothaan 1\n a = 1 b = 2\n"
    text = text.replace("$end\n", groups + "$end\n")
    open(control, "w").write(text)


if __name__ == "__main__":
    if sys.argv[1:2] == ["--open"]:
        for name in sys.argv[2:]:
            add_open_shells(name)
        sys.exit(0)
    ref.MOLECULES.update(MOLECULES)
    for name in sys.argv[1:] or list(MOLECULES):
        ref.dump(name, HERE)
        if MOLECULES[name][3] == "rohf":
            mark_open_shells(name)
