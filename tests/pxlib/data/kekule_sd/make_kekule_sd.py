#!/usr/bin/python3
"""Writes one SD record per molecule of MOLECULES, named <name>_<charge word>.mol so that the perception
library takes the total charge from the name (and clears the charges of the atom block): all hydrogens
explicit, Kekule bonds, 3D coordinates.

Program: RDKit 2022.09 (Debian python3-rdkit). Settings: Chem.AddHs of Chem.MolFromSmiles,
AllChem.EmbedMolecule(randomSeed=7), Chem.Kekulize(clearAromaticFlags=True),
Chem.MolToMolBlock(kekulize=True).

    cd tests/pxlib/data/kekule_sd && /usr/bin/python3 make_kekule_sd.py

The test (UniqueCode.KekuleSdRecordsNamedByTheirChargeGiveTheSmilesCode) reads the stored files.
"""
from rdkit import Chem
from rdkit.Chem import AllChem

MOLECULES = [
    ("pyridinium_cation", "c1cc[nH+]cc1"),
    ("pyrylium_cation", "c1cc[o+]cc1"),
    ("tropylium_cation", "[cH+]1cccccc1"),
    ("cyclopentadienide_anion", "[cH-]1cccc1"),
    ("benzoate_anion", "[O-]C(=O)c1ccccc1"),
    ("anilinium_cation", "[NH3+]c1ccccc1"),
]


def main():
    for name, smiles in MOLECULES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
        assert AllChem.EmbedMolecule(mol, randomSeed=7) == 0, name
        Chem.Kekulize(mol, clearAromaticFlags=True)
        with open(name + ".mol", "w") as out:
            out.write(Chem.MolToMolBlock(mol, kekulize=True))


if __name__ == "__main__":
    main()
