#!/usr/bin/python3
"""Writes renumbered.tsv: each molecule of MOLECULES written in its own atom order and in five
random renumberings of its atoms, one line per molecule:

    name <TAB> SMILES as given <TAB> renumbering 1 <TAB> ... <TAB> renumbering 5

Program: RDKit 2022.09 (Debian python3-rdkit). Settings: for seed k = 1..5 a permutation of the
atom indices by random.Random(k).shuffle, Chem.RenumberAtoms with it, then
Chem.MolToSmiles(canonical=False, isomericSmiles=True), which writes the atoms from the new atom 1
on, in the new order, with ring closures, branches and stereo marks (also on ring-closure bonds)
where that order puts them. Every written SMILES is checked to be the same molecule (the same
canonical isomeric SMILES) before it is stored.

    cd tests/pxlib/data/renumbered && /usr/bin/python3 make_renumbered.py

The test (UniqueCode.RenumberedAtomsGiveOneCode) never runs RDKit; it reads the stored file.
"""
import random

from rdkit import Chem

MOLECULES = [
    ("pyridinium", "c1cc[nH+]cc1"),
    ("n-methylpyridinium", "C[n+]1ccccc1"),
    ("pyridine-n-oxide", "[O-][n+]1ccccc1"),
    ("quinolinium", "c1ccc2[nH+]cccc2c1"),
    ("imidazolium", "c1c[nH]c[nH+]1"),
    ("2-aminopyridinium", "Nc1cccc[nH+]1"),
    ("cyclopentadienide", "[cH-]1cccc1"),
    ("phenolate", "[O-]c1ccccc1"),
    ("anilinium", "[NH3+]c1ccccc1"),
    ("glycine-zwitterion", "[NH3+]CC(=O)[O-]"),
    ("benzoate", "[O-]C(=O)c1ccccc1"),
    ("nitrobenzene", "O=[N+]([O-])c1ccccc1"),
    ("tetramethylammonium", "C[N+](C)(C)C"),
    ("pyrrolidinium", "C1CC[NH2+]C1"),
    ("e-cyclooctene", "C1CCC/C=C/CC1"),
    ("z-cyclooctene", "C1CCC/C=C\\CC1"),
    ("e-cyclodecene", "C1CCCC/C=C/CCC1"),
    ("e-acetophenone-oxime", "C/C(=N\\O)c1ccccc1"),
    ("z-acetophenone-oxime", "C/C(=N/O)c1ccccc1"),
    ("e-propanal-oxime", "CC/C=N/O"),
    ("e-2-butene", "C/C=C/C"),
    ("z-2-butene", "C/C=C\\C"),
    ("e-cinnamic-acid", "OC(=O)/C=C/c1ccccc1"),
    ("z-cinnamic-acid", "OC(=O)/C=C\\c1ccccc1"),
    ("e-stilbene", "c1ccc(cc1)/C=C/c1ccccc1"),
    ("z-stilbene", "c1ccc(cc1)/C=C\\c1ccccc1"),
    ("e-azobenzene", "c1ccc(cc1)/N=N/c1ccccc1"),
    ("ee-sorbic-acid", "C/C=C/C=C/C(=O)O"),
    ("ze-sorbic-acid", "C/C=C\\C=C\\C(=O)O"),
    ("e-crotonaldehyde", "C/C=C/C=O"),
    ("e-n-methylethanimine", "C/C=N/C"),
    ("l-alanine", "N[C@@H](C)C(=O)O"),
    ("d-alanine", "N[C@H](C)C(=O)O"),
    ("r-2-butanol", "C[C@@H](O)CC"),
    ("s-2-butanol", "C[C@H](O)CC"),
    ("l-proline", "OC(=O)[C@@H]1CCCN1"),
    ("l-histidine", "N[C@@H](Cc1c[nH]cn1)C(=O)O"),
    ("menthol", "CC(C)[C@@H]1CC[C@@H](C)C[C@H]1O"),
    ("pseudoephedrine", "C[C@H](NC)[C@@H](O)c1ccccc1"),
    ("r-limonene", "CC1=CC[C@@H](CC1)C(=C)C"),
    ("cis-1-4-dimethylcyclohexane", "C[C@H]1CC[C@@H](C)CC1"),
    ("trans-1-4-dimethylcyclohexane", "C[C@H]1CC[C@H](C)CC1"),
    ("naphthalene", "c1ccc2ccccc2c1"),
    ("indole", "c1ccc2[nH]ccc2c1"),
    ("thiophene", "c1ccsc1"),
    ("caffeine", "Cn1cnc2c1c(=O)n(C)c(=O)n2C"),
    ("uracil", "O=c1cc[nH]c(=O)[nH]1"),
    ("dmso", "CS(C)=O"),
    ("benzenesulfonamide", "NS(=O)(=O)c1ccccc1"),
    ("methyl-phosphate", "COP(=O)(O)O"),
    ("dimethylaminopyridine", "CN(C)c1ccncc1"),
]


def main():
    with open("renumbered.tsv", "w") as out:
        out.write("# Written by make_renumbered.py (RDKit 2022.09, Chem.RenumberAtoms with random.Random(1..5),\n")
        out.write("# Chem.MolToSmiles(canonical=False, isomericSmiles=True)); name, SMILES, five renumberings.\n")
        for name, smiles in MOLECULES:
            mol = Chem.MolFromSmiles(smiles)
            want = Chem.MolToSmiles(mol)
            row = [name, smiles]
            for seed in range(1, 6):
                perm = list(range(mol.GetNumAtoms()))
                random.Random(seed).shuffle(perm)
                s = Chem.MolToSmiles(Chem.RenumberAtoms(mol, perm), canonical=False, isomericSmiles=True)
                assert Chem.MolToSmiles(Chem.MolFromSmiles(s)) == want, (name, s)
                row.append(s)
            out.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
