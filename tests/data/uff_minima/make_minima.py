#!/usr/bin/python3
"""Writes starts.txt: the start structures of the ffgeom default-optimisation tests.

Geometries: RDKit 2022.09 (python3-rdkit), AddHs + ETKDG (AllChem.EmbedMolecule, randomSeed=7), no
force-field clean-up, in bohr (0.52917721067 A).  Atom labels: the UFF types Open Babel 3.1.1 assigns
(`obenergy -ff UFF -v` on the RDKit mol block, its ATOM TYPES table), lower case; ffgeom types them to
the same names.  Run once by hand: /usr/bin/python3 make_minima.py

Record per molecule: "mol NAME NATOMS", then NATOMS lines "label x y z".  The tests run ffgeom on these
starts with the default settings and, separately, with quasi-Newton steps throughout (epssteep 1e-6)
and compare the two end energies; no energy of another program is stored here.
"""
import os
import sys

from rdkit import Chem
from rdkit.Chem import AllChem

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "ufftyping"))
from make_typing import ob_types  # noqa: E402

BOHR = 0.52917721067
MOLECULES = [
    ("dmso", "CS(C)=O"),
    ("urea", "NC(N)=O"),
    ("glycine_zwitterion", "[NH3+]CC(=O)[O-]"),
    ("styrene", "C=Cc1ccccc1"),
]


def main():
    out = open(os.path.join(HERE, "starts.txt"), "w")
    out.write("# made by make_minima.py: RDKit 2022.09 ETKDG seed 7 starts, Open Babel 3.1.1 UFF types\n")
    for name, smiles in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        if AllChem.EmbedMolecule(mol, randomSeed=7) != 0:
            raise SystemExit("embedding failed: " + name)
        x = mol.GetConformer().GetPositions() / BOHR
        types = ob_types(mol)
        out.write("mol %s %d\n" % (name, mol.GetNumAtoms()))
        for t, p in zip(types, x):
            out.write("%s %.12f %.12f %.12f\n" % (t, p[0], p[1], p[2]))


if __name__ == "__main__":
    main()
