#!/usr/bin/python3
"""Writes rdkit_minima.txt, the RDKit reference of the ffgeom end-to-end optimisations.

RDKit 2022.09 (python3-rdkit), run once by hand.  Start geometries: those of ../ufftyping/typing.txt
(same SMILES, AddHs + ETKDG seed 42; the Open Babel 3.1.1 UFF types of that file serve ffgeom as atom
labels).  Minimum: UFFGetMoleculeForceField, then Minimize(maxIts=100000, forceTol=1e-8) repeated until it
reports convergence.  ITERM 111110 (van der Waals on, electrostatics off) for molecules whose non-bonded
pairs all join atoms of one type, where the arithmetic-mean distance of ffgeom equals RDKit's geometric
one: vdwThresh=100 so that every pair beyond 1-3 is in RDKit's list.  ITERM 111100 (bonded terms only)
for the rest: vdwThresh=0, no pairs.  Left out: cyclopropane (see WITH_VDW), molecules with torsions about sp3 C-O/C-S bonds or
conjugated single bonds (the known differences) and propene, butadiene, phosphine and
trimethylphosphine (bonded terms seen to differ, see ../uffterms/make_rdkit_terms.py).

Record per molecule: "mol NAME ITERM NATOMS", "energy E" (hartree), then NATOMS lines
"label x0 y0 z0 x y z": the Open Babel type, the start and the RDKit minimum coordinates in bohr.
Units: 1 hartree = 627.509474 kcal/mol, 1 bohr = 0.52917721067 A.
"""
import os
import sys

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdForceFieldHelpers

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ufftyping"))
from make_typing import SAME  # noqa: E402

BOHR = 0.52917721067
HARTREE = 627.509474
# Cyclopropane is left out: RDKit divides the barrier of a bond by the number of torsions it forms (8 in a
# three-membered ring, where the two outer atoms coincide), ffgeom by (n_j - 1)(n_k - 1) = 9; its minimum
# lies 9.0e-4 hartree (one eighth of the torsion energy) below RDKit's.
WITH_VDW = ["methane", "ethane", "water", "ethylene"]
BONDED = ["propane", "isobutane", "neopentane", "cyclohexane", "propyne", "methylamine", "trimethylamine",
          "ammonia", "tetramethylsilane", "chloroethane"]


def typing_labels():
    labels = {}
    name = None
    for line in open(os.path.join(HERE, "..", "ufftyping", "typing.txt")):
        w = line.split()
        if w and w[0] == "mol":
            name = w[1]
            labels[name] = []
        elif name and len(w) == 5:
            labels[name].append(w[4])
    return labels


def main():
    smiles = dict(SAME)
    labels = typing_labels()
    out = open(os.path.join(HERE, "rdkit_minima.txt"), "w")
    out.write("# made by make_rdkit_minima.py: RDKit 2022.09 UFF minima from the ETKDG seed 42 geometries\n")
    for name in WITH_VDW + BONDED:
        vdw = name in WITH_VDW
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles[name]))
        if AllChem.EmbedMolecule(mol, randomSeed=42) != 0:
            raise SystemExit("embedding failed: " + name)
        start = mol.GetConformer().GetPositions() / BOHR
        ff = rdForceFieldHelpers.UFFGetMoleculeForceField(mol, vdwThresh=100.0 if vdw else 0.0)
        while ff.Minimize(maxIts=100000, forceTol=1e-8) != 0:
            pass
        e = ff.CalcEnergy() / HARTREE
        x = np.array(ff.Positions()).reshape(-1, 3) / BOHR
        out.write("mol %s %s %d\n" % (name, "111110" if vdw else "111100", mol.GetNumAtoms()))
        out.write("energy %.12e\n" % e)
        for lab, a, b in zip(labels[name], start, x):
            out.write("%s %.12f %.12f %.12f %.12f %.12f %.12f\n" % ((lab,) + tuple(a) + tuple(b)))


if __name__ == "__main__":
    main()
