#!/usr/bin/python3
"""Writes kekule.tsv: each molecule of MOLECULES written aromatic and Kekule, in its own atom order
and in three random renumberings of its atoms, one line per molecule:

    name <TAB> aromatic atoms <TAB> aromatic writing <TAB> Kekule writing <TAB> then for seeds 1..3
    the renumbered aromatic writing <TAB> the renumbered Kekule writing

Program: RDKit 2022.09 (Debian python3-rdkit). Settings: "aromatic atoms" is the number of atoms
with GetIsAromatic() after Chem.MolFromSmiles (RDKit's own aromaticity model). The aromatic writing
is Chem.MolToSmiles(mol, canonical=False); the Kekule writing is the same after
Chem.Kekulize(clearAromaticFlags=True) with kekuleSmiles=True. For seed k a permutation of the atom
indices by random.Random(k).shuffle goes through Chem.RenumberAtoms before both writings. Every
stored SMILES is checked to be the same molecule (the same canonical SMILES) before it is stored.

    cd tests/pxlib/data/renumbered && /usr/bin/python3 make_kekule.py

The test (UniqueCode.AromaticAndKekuleWritingsGiveOneCode) never runs RDKit; it reads the stored file.
"""
import random

from rdkit import Chem

MOLECULES = [
    ("pyrylium", "c1cc[o+]cc1"),
    ("benzoate", "[O-]C(=O)c1ccccc1"),
    ("phenolate", "[O-]c1ccccc1"),
    ("thiophenolate", "[S-]c1ccccc1"),
    ("anilinium", "[NH3+]c1ccccc1"),
    ("phenyltrimethylammonium", "C[N+](C)(C)c1ccccc1"),
    ("phenyldimethylsulfonium", "C[S+](C)c1ccccc1"),
    ("phenyltrimethylphosphonium", "C[P+](C)(C)c1ccccc1"),
    ("tetraphenylphosphonium", "c1ccc([P+](c2ccccc2)(c2ccccc2)c2ccccc2)cc1"),
    ("benzyltrimethylammonium", "C[N+](C)(C)Cc1ccccc1"),
    ("tropylium", "[cH+]1cccccc1"),
    ("cyclopentadienide", "[cH-]1cccc1"),
    ("tetrazolate", "c1nn[n-]n1"),
    ("pyrrolide", "[n-]1cccc1"),
    ("pyridinium", "c1cc[nH+]cc1"),
    ("n-methylpyridinium", "C[n+]1ccccc1"),
    ("imidazolium", "c1c[nH]c[nH+]1"),
    ("quinolinium", "c1ccc2[nH+]cccc2c1"),
    ("2-aminopyridinium", "Nc1cccc[nH+]1"),
    ("4-nitrophenolate", "[O-]c1ccc(cc1)[N+](=O)[O-]"),
    ("benzene", "c1ccccc1"),
    ("pyridine", "c1ccncc1"),
    ("naphthalene", "c1ccc2ccccc2c1"),
    ("toluene", "Cc1ccccc1"),
    ("furan", "c1ccoc1"),
    # a charged molecule with an eight-ring polyene: not aromatic however it is written
    ("cyclooctatetraenylmethylammonium", "[NH3+]CC1=CC=CC=CC=C1"),
]


def writings(mol):
    kek = Chem.Mol(mol)
    Chem.Kekulize(kek, clearAromaticFlags=True)
    return (Chem.MolToSmiles(mol, canonical=False),
            Chem.MolToSmiles(kek, canonical=False, kekuleSmiles=True))


def main():
    with open("kekule.tsv", "w") as out:
        out.write("# Written by make_kekule.py (RDKit 2022.09): name, aromatic atoms, aromatic and Kekule\n")
        out.write("# writing, then both writings after Chem.RenumberAtoms with random.Random(1..3).\n")
        for name, smiles in MOLECULES:
            mol = Chem.MolFromSmiles(smiles)
            want = Chem.MolToSmiles(mol)
            aromatic = sum(1 for a in mol.GetAtoms() if a.GetIsAromatic())
            row = [name, str(aromatic), *writings(mol)]
            for seed in range(1, 4):
                perm = list(range(mol.GetNumAtoms()))
                random.Random(seed).shuffle(perm)
                row.extend(writings(Chem.RenumberAtoms(mol, perm)))
            for s in row[2:]:
                assert Chem.MolToSmiles(Chem.MolFromSmiles(s)) == want, (name, s)
            out.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
