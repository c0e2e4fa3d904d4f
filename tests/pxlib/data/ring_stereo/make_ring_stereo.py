#!/usr/bin/python3
"""Writes 3D SD records of ring isomers whose substituents sit on the same side of the ring (cis)
or on both sides (trans), one file per molecule: <name>.sdf (commas of the name written "_").

Program: RDKit 2022.09 (Debian python3-rdkit). Settings: Chem.MolFromSmiles, Chem.AddHs,
AllChem.EmbedMolecule(randomSeed=11), AllChem.MMFFOptimizeMolecule, Chem.MolToMolBlock; the atom
parities and the chiral flag are blanked, so only the geometry carries the stereo. The heavy atoms
keep the order of the SMILES (hydrogens come after them).

The side of each substituent is checked on the embedded geometry itself, not taken from the SMILES
marks: the sign of (substituent - ring atom) along the normal of the ring's best plane. Every
substituent on one side is "cis", otherwise "trans"; the name must say the same.

    cd tests/pxlib/data/ring_stereo && PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 make_ring_stereo.py

The test (Stereo.RingStereoFromGeometry) never runs RDKit; it reads the stored files.
"""
import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem

MOLECULES = [
    ("cis-1,4-dimethylcyclohexane", "C[C@H]1CC[C@@H](C)CC1"),
    ("trans-1,4-dimethylcyclohexane", "C[C@H]1CC[C@H](C)CC1"),
    ("cis-1,3,5-trimethylcyclohexane", "C[C@H]1C[C@@H](C)C[C@@H](C)C1"),
    ("cis-1,3-dimethylcyclobutane", "C[C@H]1C[C@@H](C)C1"),
    ("trans-1,3-dimethylcyclobutane", "C[C@H]1C[C@H](C)C1"),
]


def side_of_substituents(mol):
    ring = list(mol.GetRingInfo().AtomRings()[0])
    xyz = mol.GetConformer().GetPositions()
    centre = xyz[ring].mean(axis=0)
    normal = np.linalg.svd(xyz[ring] - centre)[2][2]
    signs = []
    for a in ring:
        for nb in mol.GetAtomWithIdx(a).GetNeighbors():
            if nb.GetIdx() not in ring and nb.GetAtomicNum() > 1:
                signs.append(np.sign(np.dot(xyz[nb.GetIdx()] - xyz[a], normal)))
    return "cis" if len(set(signs)) == 1 else "trans"


for name, smiles in MOLECULES:
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert AllChem.EmbedMolecule(mol, randomSeed=11) == 0, name
    AllChem.MMFFOptimizeMolecule(mol)
    assert name.startswith(side_of_substituents(mol) + "-"), name
    lines = Chem.MolToMolBlock(mol).split("\n")
    lines[3] = lines[3][:12] + "  0" + lines[3][15:]  # chiral flag
    natoms = int(lines[3][:3])
    for k in range(4, 4 + natoms):
        lines[k] = lines[k][:39] + "  0" + lines[k][42:]  # atom parity
    with open(name.replace(",", "_") + ".sdf", "w") as f:
        f.write("\n".join(lines))
