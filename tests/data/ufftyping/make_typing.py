#!/usr/bin/python3
"""Writes typing.txt, the reference of the UFF typing and topology-count tests.

Geometries: RDKit 2022.09 (python3-rdkit), AddHs + ETKDG (EmbedMolecule, randomSeed=42), in bohr
(0.52917721067 A).  Types: Open Babel 3.1.1, `obenergy -ff UFF -v` on the RDKit mol block (its
ATOM TYPES table), lower case.  Bonds and the angle, torsion and inversion counts come from the RDKit
bond graph: angles are pairs of neighbours at an apex; torsions a-i-t-c over each bond i-t with
a != t, c != i, c != a, leaving out a quadruple where a-i-t or i-t-c is straight (| |cos| - 1 | < 1e-6);
inversions are atoms with exactly three neighbours.

Record per molecule: "mol NAME SET NATOMS NBONDS NANGLES NTORSIONS NINVERSIONS", NATOMS lines
"element x y z obtype", NBONDS lines "i j" (from 1, i < j).  SET is "same" (the element labels must
type exactly as Open Babel) or "differ" (aromatic C, one- and two-neighbour O and N differ).
"""
import os
import subprocess
import tempfile

import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem

BOHR = 0.52917721067

SAME = [
    ("methane", "C"), ("ethane", "CC"), ("propane", "CCC"), ("isobutane", "CC(C)C"),
    ("neopentane", "CC(C)(C)C"), ("cyclopropane", "C1CC1"), ("cyclohexane", "C1CCCCC1"),
    ("ethylene", "C=C"), ("propene", "CC=C"), ("butadiene", "C=CC=C"), ("acetylene", "C#C"),
    ("propyne", "CC#C"), ("methylamine", "CN"), ("trimethylamine", "CN(C)C"), ("ammonia", "N"),
    ("methanol", "CO"), ("ethanol", "CCO"), ("dimethylether", "COC"), ("water", "O"),
    ("dimethylsulfide", "CSC"), ("methanethiol", "CS"), ("trimethylphosphine", "CP(C)C"),
    ("phosphine", "P"), ("silane", "[SiH4]"), ("tetramethylsilane", "C[Si](C)(C)C"),
    ("fluoromethane", "CF"), ("chloroethane", "CCCl"), ("bromomethane", "CBr"),
    ("iodomethane", "CI"), ("tetrahydrofuran", "C1CCOC1"),
]
DIFFER = [
    ("benzene", "c1ccccc1"), ("toluene", "Cc1ccccc1"), ("pyridine", "c1ccncc1"),
    ("acetaldehyde", "CC=O"), ("acetone", "CC(C)=O"), ("formaldehyde", "C=O"),
    ("acetonitrile", "CC#N"), ("hydrogencyanide", "C#N"), ("methanimine", "C=N"),
    ("acetaldimine", "CC=NC"),
]


def ob_types(mol):
    with tempfile.TemporaryDirectory() as d:
        p = os.path.join(d, "m.mol")
        Chem.MolToMolFile(mol, p)
        out = subprocess.run(["obenergy", "-ff", "UFF", "-v", p], capture_output=True, text=True).stdout
    lines = out.splitlines()
    start = lines.index("IDX\tTYPE\tRING") + 1
    types = []
    for line in lines[start:start + mol.GetNumAtoms()]:
        types.append(line.split()[1].lower())
    return types


def straight(x, a, b, c):
    u = x[a] - x[b]
    v = x[c] - x[b]
    cos = np.dot(u, v) / np.linalg.norm(u) / np.linalg.norm(v)
    return abs(abs(cos) - 1.0) < 1e-6


def counts(mol, x):
    nb = [[n.GetIdx() for n in a.GetNeighbors()] for a in mol.GetAtoms()]
    nang = sum(len(n) * (len(n) - 1) // 2 for n in nb)
    ntor = 0
    for b in mol.GetBonds():
        i, t = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
        for a in nb[i]:
            if a == t or straight(x, a, i, t):
                continue
            for c in nb[t]:
                if c == i or c == a or straight(x, i, t, c):
                    continue
                ntor += 1
    ninv = sum(1 for n in nb if len(n) == 3)
    return nang, ntor, ninv


def main():
    out = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "typing.txt"), "w")
    out.write("# made by make_typing.py: RDKit 2022.09 ETKDG seed 42, Open Babel 3.1.1 UFF types\n")
    for kind, mols in (("same", SAME), ("differ", DIFFER)):
        for name, smi in mols:
            mol = Chem.AddHs(Chem.MolFromSmiles(smi))
            if AllChem.EmbedMolecule(mol, randomSeed=42) != 0:
                raise SystemExit("embedding failed: " + name)
            x = mol.GetConformer().GetPositions() / BOHR
            types = ob_types(mol)
            bonds = sorted(tuple(sorted((b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1))) for b in mol.GetBonds())
            nang, ntor, ninv = counts(mol, x)
            out.write("mol %s %s %d %d %d %d %d\n" % (name, kind, mol.GetNumAtoms(), len(bonds), nang, ntor, ninv))
            for a, p, t in zip(mol.GetAtoms(), x, types):
                out.write("%s %.12f %.12f %.12f %s\n" % (a.GetSymbol().lower(), p[0], p[1], p[2], t))
            for i, j in bonds:
                out.write("%d %d\n" % (i, j))


if __name__ == "__main__":
    main()
