#!/usr/bin/env python3
"""Reference cube files of the density, the spin density and one orbital, computed once by psi4.

Run with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/anelixlib/psi4_cubes.py OUTDIR
Settings: the geometries of examples/h2o (RHF) and examples/ch3 (UHF), bohr, no_com, no_reorient, basis
def2-svp with puream, scf_type pk, e_convergence 1e-12, d_convergence 1e-10, the run's point group c2v;
cubeprop with cubic_grid_spacing 0.5 bohr and cubic_grid_overage 4 bohr in every direction. The cube
files land in OUTDIR/h2o and OUTDIR/ch3 as psi4 names them (Dt.cube, Ds.cube, Psi_a_5_*.cube).
"""
import os
import sys

import psi4

MOLECULES = {
    "h2o": ("""
0 1
O   0.000000000000   0.000000000000  -0.124038860300
H   0.000000000000  -1.431430901356   0.984293362719
H   0.000000000000   1.431430901356   0.984293362719
""", "rhf", ["density", "orbitals"]),
    "ch3": ("""
0 2
C   0.000000000000   0.000000000000   0.000000000000
H   0.000000000000   0.000000000000   2.039000000000
H   0.000000000000   1.765826604600  -1.019500000000
H   0.000000000000  -1.765826604600  -1.019500000000
""", "uhf", ["density"]),
}


def main():
    out = os.path.abspath(sys.argv[1])
    for name, (geom, ref, tasks) in MOLECULES.items():
        run(out, name, geom, ref, tasks)


def run(out, name, geom, ref, tasks):
    mol, wfn = scf(out, name, geom, ref, {"cubeprop_tasks": tasks, "cubeprop_orbitals": [5],
                                           "cubic_grid_spacing": [0.5, 0.5, 0.5],
                                           "cubic_grid_overage": [4.0, 4.0, 4.0]})
    psi4.cubeprop(wfn)
    psi4.core.clean()


def scf(out, name, geom, ref, extra):
    """The converged SCF of one molecule, run in OUTDIR/NAME; returns the molecule and the wave function."""
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)
    os.chdir(d)
    psi4.core.set_output_file(os.path.join(d, "psi4.out"), False)
    mol = psi4.geometry(geom + "units bohr\nno_com\nno_reorient\nsymmetry c2v\n")
    options = {"basis": "def2-svp", "puream": True, "reference": ref, "scf_type": "pk",
               "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16}
    options.update(extra)
    psi4.set_options(options)
    e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
    return mol, wfn


if __name__ == "__main__":
    main()
