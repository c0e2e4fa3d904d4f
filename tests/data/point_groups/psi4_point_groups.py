#!/usr/bin/env python3
"""Orbitals and reference values of the point-group table (tests/programs/orvex_point_groups_test.cpp),
computed once by an independent program.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a dependency), from the repository root
(the psi4 logs NAME.psi4.out and NAME.ref.out it leaves are not kept):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/point_groups/psi4_point_groups.py
psi4 runs Abelian groups only, so every molecule runs without symmetry (units bohr, no_com, no_reorient, and the
settings of tools/psi4_reference.py: scf_type pk, e_convergence 1e-12, d_convergence 1e-10). The SCF dump is
written twice beside this script, as NAME_c1.psi4 and as NAME_GROUP.psi4 with the molecule's full point group;
tools/psi4_to_calc turns each into its calculation directory (QUIVRDIR at the built share/), the same orbitals
over the SAOs of each group. NAME.ref holds, from psi4's own matrices of the same orbitals: the SCF energy,
the dipole moment (au, about the origin), the Cartesian second moments of the electrons and nuclei
sum Z x_i x_j - tr(D <x_i x_j>) (au, about the origin), and the Mulliken (D S) and Loewdin (S^1/2 D S^1/2)
charges over the basis functions of the run.
"""
import os
import sys

import numpy as np
import psi4
import psi4_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ibo"))
import psi4_iao  # noqa: E402  the ammonia of the intrinsic-orbital fixtures
ANG = 1.0 / 0.52917721092


def rows(atoms):
    return "\n" + "\n".join(f"{s} {x:.14f} {y:.14f} {z:.14f}" for s, x, y, z in atoms) + "\n"


def methane_td():
    a = 1.09 * ANG / np.sqrt(3.0)
    return rows([("C", 0, 0, 0), ("H", a, a, a), ("H", a, -a, -a), ("H", -a, a, -a), ("H", -a, -a, a)])


def ethane(upper):
    """C-C along z; the lower methyl group is the upper one turned by C2(x) (angles in degrees)."""
    zc, zh, rho = 0.765 * ANG, 1.125 * ANG, 1.02 * ANG
    atoms = [("C", 0, 0, zc), ("C", 0, 0, -zc)]
    for phi in upper:
        t = np.radians(phi)
        atoms.append(("H", rho * np.cos(t), rho * np.sin(t), zh))
    for phi in upper:
        t = np.radians(-phi)
        atoms.append(("H", rho * np.cos(t), rho * np.sin(t), -zh))
    return rows(atoms)


def allene():
    """C=C=C along z, the CH2 planes x = y (top) and x = -y (bottom): S4(z) and C2(x) keep it."""
    zc = 1.31 * ANG
    zh = zc + 1.087 * ANG * np.cos(np.radians(59.0))
    d = 1.087 * ANG * np.sin(np.radians(59.0)) / np.sqrt(2.0)
    return rows([("C", 0, 0, 0), ("C", 0, 0, zc), ("C", 0, 0, -zc),
                 ("H", d, d, zh), ("H", -d, -d, zh), ("H", d, -d, -zh), ("H", -d, d, -zh)])


def square_methane(zc):
    """Four H on the x and y axes; C at height zc (0: planar D4h, else a square pyramid C4v)."""
    r = 1.10 * ANG
    return rows([("C", 0, 0, zc), ("H", r, 0, 0), ("H", 0, r, 0), ("H", -r, 0, 0), ("H", 0, -r, 0)])


def sf6():
    r = 1.56 * ANG
    return rows([("S", 0, 0, 0), ("F", r, 0, 0), ("F", -r, 0, 0), ("F", 0, r, 0), ("F", 0, -r, 0),
                 ("F", 0, 0, r), ("F", 0, 0, -r)])


def benzene():
    atoms = []
    for radius, el in ((1.39 * ANG, "C"), (2.48 * ANG, "H")):
        for k in range(6):
            t = np.pi / 3 * k
            atoms.append((el, radius * np.cos(t), radius * np.sin(t), 0.0))
    return rows(atoms)


# Ammonia's calculation directories exist already (tests/data/ibo/nh3_svp_c3v, _c3, _c1, made from one psi4 SCF
# by tests/data/ibo/psi4_iao.py): only its reference values are written here, as nh3_svp.ref.
REFERENCES_ONLY = {"nh3_svp": (psi4_iao.AMMONIA, "def2-svp", True)}

# name: (geometry in bohr, basis, puream, full point group)
MOLECULES = {
    "ch4_td": (methane_td(), "def2-svp", True, "td"),
    "c2h6_d3d": (ethane([30.0, 150.0, 270.0]), "sto-3g", True, "d3d"),
    "c2h6_d3h": (ethane([0.0, 120.0, 240.0]), "sto-3g", True, "d3h"),
    "c2h6_d3": (ethane([10.0, 130.0, 250.0]), "sto-3g", True, "d3"),
    "c3h4_d2d": (allene(), "sto-3g", True, "d2d"),
    "ch4_d4h": (square_methane(0.0), "sto-3g", True, "d4h"),
    "ch4_c4v": (square_methane(0.6), "sto-3g", True, "c4v"),
    "sf6_oh": (sf6(), "sto-3g", True, "oh"),
    "c6h6_d6h": (benzene(), "sto-3g", True, "d6h"),
}


def references(name, wfn, mol):
    bs = wfn.basisset()
    mints = psi4.core.MintsHelper(bs)
    s = np.asarray(mints.ao_overlap())
    d = 2.0 * np.asarray(wfn.Da())
    z = np.array([mol.Z(a) for a in range(mol.natom())])
    xyz = np.array([[mol.x(a), mol.y(a), mol.z(a)] for a in range(mol.natom())])
    # psi4's dipole and quadrupole integrals carry the electron's charge: -<x_i>, -<x_i x_j>
    dip = [z @ xyz[:, k] + np.sum(d * np.asarray(m)) for k, m in enumerate(mints.ao_dipole())]
    quad = [np.asarray(m) for m in mints.ao_quadrupole()]
    pairs = [(0, 0), (0, 1), (0, 2), (1, 1), (1, 2), (2, 2)]
    second = [z @ (xyz[:, i] * xyz[:, j]) + np.sum(d * q) for (i, j), q in zip(pairs, quad)]
    atom_of = np.array([bs.function_to_center(m) for m in range(bs.nbf())])
    ds = d @ s
    w, v = np.linalg.eigh(s)
    half = v @ np.diag(np.sqrt(w)) @ v.T
    low = half @ d @ half
    with open(os.path.join(HERE, f"{name}.ref"), "w") as f:
        f.write(f"# psi4 {psi4.__version__} RHF/{bs.name()} in c1 (settings of tools/psi4_reference.py); "
                "written by tests/data/point_groups/psi4_point_groups.py\n")
        f.write(f"energy {wfn.energy():.12f}\n")
        f.write("dipole " + " ".join(f"{x:.10f}" for x in dip) + "\n")
        f.write("second_moments " + " ".join(f"{x:.10f}" for x in second) + "\n")
        f.write("mulliken " + " ".join(f"{z[a] - ds.diagonal()[atom_of == a].sum():.10f}"
                                       for a in range(mol.natom())) + "\n")
        f.write("loewdin " + " ".join(f"{z[a] - low.diagonal()[atom_of == a].sum():.10f}"
                                      for a in range(mol.natom())) + "\n")


def reference_run(name, geom, basis, puream):
    psi4.core.clean()
    psi4.set_output_file(os.path.join(HERE, f"{name}.ref.out"), False)
    mol = psi4.geometry(f"0 1\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n{geom}", name=name)
    psi4.set_options({"basis": basis, "puream": puream, "reference": "rhf", "scf_type": "pk",
                      "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16})
    _, wfn = psi4.energy("scf", return_wfn=True)
    references(name, wfn, mol)


if __name__ == "__main__":
    for name, (geom, basis, puream, group) in MOLECULES.items():
        ref.MOLECULES[name] = (geom, 0, 1, "rhf", basis, puream, "c1")
        ref.dump(name, HERE)
        dump = os.path.join(HERE, f"{name}.psi4")
        text = open(dump).read()
        os.remove(dump)
        for g in ("c1", group):
            open(os.path.join(HERE, f"{name}_{g}.psi4" if g == "c1" else f"{name}.psi4"), "w").write(
                text.replace("\nsymmetry c1\n", f"\nsymmetry {g}\n", 1))
        reference_run(name, geom, basis, puream)
    for name, (geom, basis, puream) in REFERENCES_ONLY.items():
        reference_run(name, geom, basis, puream)
