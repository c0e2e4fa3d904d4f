#!/usr/bin/python3
"""Writes c33h68.txt, the start geometry of the C33H68 benchmark (bench/uff_c33h68.cpp).

RDKit 2022.09 (python3-rdkit), run once by hand: tritriacontane from SMILES, AddHs, ETKDG
(EmbedMolecule, randomSeed=42).  One line per atom in RDKit's atom order (carbons first, then the
hydrogens as AddHs places them): "element x y z" in bohr (0.52917721067 A).
"""
import os

from rdkit import Chem
from rdkit.Chem import AllChem

BOHR = 0.52917721067
HERE = os.path.dirname(os.path.abspath(__file__))

mol = Chem.AddHs(Chem.MolFromSmiles("C" * 33))
if AllChem.EmbedMolecule(mol, randomSeed=42) != 0:
    raise SystemExit("embedding failed")
with open(os.path.join(HERE, "c33h68.txt"), "w") as out:
    out.write("# made by make_c33h68.py: RDKit 2022.09, C33H68 AddHs + ETKDG seed 42, bohr\n")
    for a, p in zip(mol.GetAtoms(), mol.GetConformer().GetPositions()):
        out.write("%s %.12f %.12f %.12f\n" % (a.GetSymbol().lower(), p[0] / BOHR, p[1] / BOHR, p[2] / BOHR))
