#!/usr/bin/env python3
"""Reference values of the intrinsic-orbital tests, computed once by an independent program.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a dependency), from the repository root:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/ibo/psi4_iao.py
For every molecule below it runs the SCF with the settings of tools/psi4_reference.py (units bohr, no_com,
no_reorient, scf_type pk, e_convergence 1e-12, d_convergence 1e-10) and writes the SCF dump NAME.psi4 beside
this script (tools/psi4_to_calc NAME.psi4 NAME turns it into the calculation directory, QUIVRDIR at the built
share/). For the molecules marked "iao" it then builds the intrinsic atomic orbitals in closed form (G. Knizia,
J. Chem. Theory Comput. 9, 4834 (2013)) with numpy on psi4's own overlaps of the orbital basis and of the
minimal basis cc-pvtz-minao (spherical):
    P12 = S1^-1 S12,  Ct = orth(P12 S2^-1 S21 C),  O = C C^T S1,  Ot = Ct Ct^T S1,
    A = (1 - O - Ot + 2 O Ot) P12,  IAO = A (A^T S1 A)^-1/2,
and writes NAME.iao with the IAO charges q_A = Z_A - 2 sum_i sum_{rho on A} (IAO_rho^T S1 C_i)^2.
"""
import os
import sys

import numpy as np
import psi4
import psi4_reference as ref

HERE = os.path.dirname(os.path.abspath(__file__))

WATER = """
O   0.000000000000   0.000000000000  -0.124063000000
H   0.000000000000  -1.430429000000   0.984470000000
H   0.000000000000   1.430429000000   0.984470000000
"""
ETHYLENE = """
C   0.000000000000   0.000000000000   1.262853000000
C   0.000000000000   0.000000000000  -1.262853000000
H   0.000000000000   1.745345000000   2.333573000000
H   0.000000000000  -1.745345000000   2.333573000000
H   0.000000000000   1.745345000000  -2.333573000000
H   0.000000000000  -1.745345000000  -2.333573000000
"""
AMMONIA = """
N   0.000000000000   0.000000000000   0.000000000000
H   1.772000000000   0.000000000000  -0.700000000000
H  -0.886000000000   1.534597015506  -0.700000000000
H  -0.886000000000  -1.534597015506  -0.700000000000
"""


def benzene():
    """Benzene in the xy plane: C-C 1.39, C-H 1.09 Angstrom, in bohr."""
    ang = 1.0 / psi4.constants.bohr2angstroms
    rows = []
    for k in range(6):
        phi = np.pi / 3 * k
        rows.append(("C", 1.39 * ang * np.cos(phi), 1.39 * ang * np.sin(phi)))
    for k in range(6):
        phi = np.pi / 3 * k
        rows.append(("H", 2.48 * ang * np.cos(phi), 2.48 * ang * np.sin(phi)))
    return "\n" + "\n".join(f"{s} {x:.12f} {y:.12f} 0.000000000000" for s, x, y in rows) + "\n"


# name: (geometry in bohr, charge, multiplicity, reference, basis, puream, point group, iao reference)
MOLECULES = {
    "h2o_svp": (WATER, 0, 1, "rhf", "def2-svp", True, "c1", True),
    "h2o_svp_c2v": (WATER, 0, 1, "rhf", "def2-svp", True, "c2v", True),
    "h2o_631gs": (WATER, 0, 1, "rhf", "6-31g*", True, "c1", True),
    "h2o_ccpvdz": (WATER, 0, 1, "rhf", "cc-pvdz", True, "c1", True),
    # psi4 runs abelian groups only: ammonia runs in Cs and its dump is handed to the converter as C3v
    "nh3_svp_c3v": (AMMONIA, 0, 1, "rhf", "def2-svp", True, "cs", True),
    # triplet methylene of tools/psi4_reference.py over real spherical def2-SVP functions (unrestricted)
    "ch2_svp": (ref.MOLECULES["ch2"][0], 0, 3, "uhf", "def2-svp", True, "c2v", False),
    "c2h4_svp": (ETHYLENE, 0, 1, "rhf", "def2-svp", True, "d2h", False),
    "c6h6_svp": (benzene(), 0, 1, "rhf", "def2-svp", True, "d2h", False),
}


def iao_charges(name):
    geom, charge, mult, reference, basis, puream, group, _ = MOLECULES[name]
    psi4.core.clean()
    psi4.set_output_file(os.path.join(HERE, f"{name}.iao.out"), False)
    mol = psi4.geometry(f"{charge} {mult}\nunits bohr\nsymmetry c1\nno_reorient\nno_com\n{geom}", name=name)
    psi4.set_options({"basis": basis, "puream": puream, "reference": reference, "scf_type": "pk",
                      "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16})
    energy, wfn = psi4.energy("scf", return_wfn=True)
    bs = wfn.basisset()
    minao = psi4.core.BasisSet.build(mol, "MINAO", "cc-pvtz-minao", puream=True)
    mints = psi4.core.MintsHelper(bs)
    s1 = np.asarray(mints.ao_overlap())
    s12 = np.asarray(mints.ao_overlap(bs, minao))
    s2 = np.asarray(mints.ao_overlap(minao, minao))
    c = np.asarray(wfn.Ca_subset("AO", "OCC"))

    def orth(a):
        w, v = np.linalg.eigh(a.T @ s1 @ a)
        return a @ v @ np.diag(w ** -0.5) @ v.T

    p12 = np.linalg.solve(s1, s12)
    ct = orth(p12 @ np.linalg.solve(s2, s12.T @ c))
    o = c @ c.T @ s1
    ot = ct @ ct.T @ s1
    one = np.eye(s1.shape[0])
    iao = orth((one - o - ot + 2 * o @ ot) @ p12)
    t = iao.T @ s1 @ c
    atom_of = np.array([minao.function_to_center(m) for m in range(minao.nbf())])
    with open(os.path.join(HERE, f"{name}.iao"), "w") as f:
        f.write(f"# psi4 {psi4.__version__} RHF/{basis} (puream {int(puream)}) SCF energy {energy:.10f}; IAO charges "
                "by Knizia's closed form on psi4's overlaps with the minimal basis cc-pvtz-minao (spherical); "
                "written by tests/data/ibo/psi4_iao.py\n")
        for a in range(mol.natom()):
            q = mol.Z(a) - 2.0 * np.sum(t[atom_of == a, :] ** 2)
            f.write(f"charge {mol.symbol(a).lower()} {q:.10f}\n")
    print(name, "IAO charges written")


if __name__ == "__main__":
    for name, (geom, charge, mult, reference, basis, puream, group, iao) in MOLECULES.items():
        ref.MOLECULES[name] = (geom, charge, mult, reference, basis, puream, group)
        ref.dump(name, HERE)
        if name == "nh3_svp_c3v":
            path = os.path.join(HERE, f"{name}.psi4")
            text = open(path).read().replace("\nsymmetry cs\n", "\nsymmetry c3v\n", 1)
            open(path, "w").write(text)
            # the same orbitals handed to the converter in C3 (its e irrep a pair of complex-conjugate
            # irreps) and without symmetry; the IAO charges of nh3_svp_c3v.iao hold for all three
            for group in ("c3", "c1"):
                other = text.replace("nh3_svp_c3v", f"nh3_svp_{group}", 1).replace(
                    "\nsymmetry c3v\n", f"\nsymmetry {group}\n", 1)
                open(os.path.join(HERE, f"nh3_svp_{group}.psi4"), "w").write(other)
        if iao:
            iao_charges(name)
