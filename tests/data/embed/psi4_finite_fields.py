#!/usr/bin/env python3
"""Water in the 18 standard fields of the second numerical derivatives, and its analytic dipole and
polarizability, from psi4.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/embed/psi4_finite_fields.py OUTFILE
Water O (0, 0, -0.124), H (0, +-1.430, 0.984) bohr, no_com, no_reorient, C1, def2-svp with puream, RHF,
scf_type pk, e_convergence 1e-12, d_convergence 1e-10, ints_tolerance 1e-16. Field F (edelt 0.001, the
order of the standard direction table) through perturb_h with perturb_with dipole and perturb_dipole = -F,
so that the energy is E0 - mu.F - 1/2 F alpha F with psi4's sign of the dipole; the runs' energies include
the nuclei's share of the field energy (psi4 adds it to the nuclear repulsion). OUTFILE holds "energy i E"
for i = 0 (no field) .. 18, psi4's SCF dipole ("dipole x y z", a.u.) and its CPHF polarizability
("alpha xx yy zz xy xz yz").
"""
import sys

import psi4

GEOM = """0 1
units bohr
symmetry c1
no_com
no_reorient
O 0.000 0.000 -0.124
H 0.000 1.430 0.984
H 0.000 -1.430 0.984
"""
DIRS = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1),
        (1, 1, 0), (1, -1, 0), (-1, 1, 0), (-1, -1, 0), (1, 0, 1), (1, 0, -1),
        (-1, 0, 1), (-1, 0, -1), (0, 1, 1), (0, 1, -1), (0, -1, 1), (0, -1, -1)]
EDELT = 0.001
BASE = {"basis": "def2-svp", "puream": True, "reference": "rhf", "scf_type": "pk",
        "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16}

psi4.set_output_file(sys.argv[1] + ".out", False)
lines = []
for i, d in enumerate([None] + DIRS):
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.geometry(GEOM)
    opts = dict(BASE)
    if d is not None:
        opts.update({"perturb_h": True, "perturb_with": "dipole",
                     "perturb_dipole": [-EDELT * c for c in d]})
    psi4.set_options(opts)
    e = psi4.energy("scf")
    lines.append(f"energy {i} {e:.14f}")
psi4.core.clean()
psi4.core.clean_options()
psi4.geometry(GEOM)
psi4.set_options(BASE)
psi4.properties("scf", properties=["dipole_polarizabilities", "dipole"])
dip = [psi4.variable(f"SCF DIPOLE {c}") / psi4.constants.dipmom_au2debye for c in "XYZ"]
alpha = [psi4.variable(f"DIPOLE POLARIZABILITY {c}") for c in ("XX", "YY", "ZZ", "XY", "XZ", "YZ")]
with open(sys.argv[1], "w") as f:
    f.write(f"# psi4 {psi4.__version__}; written by tests/data/embed/psi4_finite_fields.py (settings there)\n")
    f.write("\n".join(lines) + "\n")
    f.write("dipole " + " ".join(f"{x:.10f}" for x in dip) + "\n")
    f.write("alpha " + " ".join(f"{x:.10f}" for x in alpha) + "\n")
