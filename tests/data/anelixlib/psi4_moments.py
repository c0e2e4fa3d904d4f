#!/usr/bin/env python3
"""Reference multipole moments of the analysis tests, computed once by an independent program.

Run once with Debian's psi4 1.3.2 (apt-get install psi4; a one-off reference generator, not a dependency),
from the repository root:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/anelixlib/psi4_moments.py
It reruns the SCF of every molecule with the settings of tools/psi4_reference.py (units bohr, no_com,
no_reorient, scf_type pk, e_convergence 1e-12, d_convergence 1e-10; the molecules of that file and the
further ones below), calls oeprop with MULTIPOLE(9) on the converged wave function and writes
tests/data/anelixlib/NAME.moments: one line "m i j k value" per Cartesian component x^i y^j z^k of orders
1 to 9 of the total moment about the origin, in atomic units (psi4 stores them so), plus the charge.
For the further molecules it also writes the SCF dump NAME.psi4 beside it, which tools/psi4_to_calc turns
into the calculation directory NAME/ (psi4_to_calc NAME.psi4 NAME, with QUIVRDIR pointing at the built
share/).
"""
import math
import os
import sys

import psi4
import psi4_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))


def hexane():
    """n-hexane, all-staggered zigzag chain in the xy plane (C-C 1.53, C-H 1.09 Angstrom, tetrahedral)."""
    ang = 1.8897261254578281
    cc, ch = 1.53 * ang, 1.09 * ang
    half = math.radians(109.47 / 2)  # half the C-C-C angle
    carbons = [(k * cc * math.sin(half), 0.0 if k % 2 == 0 else cc * math.cos(half)) for k in range(6)]
    lines = [f"C {x:.12f} {y:.12f} 0.0" for x, y in carbons]
    tilt = math.radians(54.735)  # the two out-of-plane hydrogens, each this far from the plane's bisector
    for k, (x, y) in enumerate(carbons):
        away = -1.0 if k % 2 == 0 else 1.0  # in-plane bisector, pointing away from the neighbours
        for s in (1.0, -1.0):
            lines.append(f"H {x:.12f} {y + away * ch * math.cos(tilt):.12f} {s * ch * math.sin(tilt):.12f}")
        if k in (0, 5):  # an end carbon's third hydrogen continues the zigzag
            dx = -1.0 if k == 0 else 1.0
            lines.append(f"H {x + dx * ch * math.sin(half):.12f} {y - away * ch * math.cos(half):.12f} 0.0")
    return "\n" + "\n".join(lines) + "\n"


# further molecules: (geometry in bohr, charge, multiplicity, reference, basis, puream, point group)
FURTHER = {
    # hydroxide anion, the charged case
    "oh": ("""
O   0.000000000000   0.000000000000   0.000000000000
H   0.000000000000   0.000000000000   1.830000000000
""", -1, 1, "rhf", "def2-svp", True, "c2v"),
    # formaldehyde of tools/psi4_reference.py run without symmetry
    "h2co_c1": (ref.MOLECULES["h2co"][0], 0, 1, "rhf", "def2-svp", True, "c1"),
    # n-hexane, 20 atoms
    "hexane": (hexane(), 0, 1, "rhf", "sto-3g", True, "c1"),
}

# molecules whose calculation directory stands elsewhere (tests/data/calculation): only their moments here
sys.path.insert(0, os.path.join(HERE, "..", "qx2molden"))
import psi4_fixtures  # noqa: E402

ELSEWHERE = {
    # ammonia in C3v with its e orbitals (psi4 runs in Cs)
    "nh3_c3v": psi4_fixtures.FIXTURES["nh3_c3v"],
}

captured = []
_energy = psi4.energy


def energy(*args, **kwargs):
    e, wfn = _energy(*args, **kwargs)
    captured.append(wfn)
    return e, wfn


psi4.energy = energy


def exponents(label):
    return label.count("X"), label.count("Y"), label.count("Z")


def moments(name, outdir):
    captured.clear()
    ref.dump(name, outdir)
    wfn = captured[-1]
    psi4.oeprop(wfn, "MULTIPOLE(9)")
    values = psi4.core.variables()
    with open(os.path.join(HERE, f"{name}.moments"), "w") as f:
        f.write(f"# psi4 {psi4.__version__} oeprop MULTIPOLE(9) of {name} about the origin, atomic units; "
                "SCF settings of tools/psi4_reference.py; written by tests/data/anelixlib/psi4_moments.py\n")
        mol = wfn.molecule()
        charge = sum(mol.Z(a) for a in range(mol.natom())) - (wfn.nalpha() + wfn.nbeta())
        f.write(f"m 0 0 0 {charge:.16e}\n")
        for key in sorted(values):
            word = key.split(" ")
            if len(word) != 2 or not word[0].endswith("POLE") or key.startswith(("CURRENT", "SCF")):
                continue
            i, j, k = exponents(word[1])
            f.write(f"m {i} {j} {k} {values[key]:.16e}\n")
    print(name, "written")


if __name__ == "__main__":
    ref.MOLECULES.update(FURTHER)
    ref.MOLECULES.update(ELSEWHERE)
    tmp = "/tmp/psi4_moments_scratch"
    os.makedirs(tmp, exist_ok=True)
    for name in sys.argv[1:] or list(ref.MOLECULES):
        moments(name, HERE if name in FURTHER else tmp)
