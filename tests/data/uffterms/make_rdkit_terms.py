#!/usr/bin/python3
"""Writes rdkit_terms.txt, the RDKit reference of the UFF term tests.

RDKit 2022.09 (python3-rdkit), run once by hand: the molecules and geometries of
../ufftyping/typing.txt (same SMILES, AddHs + ETKDG seed 42), leaving out those with the known
differences between the two force fields (listed at LEFT_OUT).
Per molecule: "mol NAME NATOMS", then
  "bond i j kb r0"            GetUFFBondStretchParams, hartree/bohr^2 and bohr
  "angle i j k ka theta0"     GetUFFAngleBendParams (j the apex), hartree/rad^2 and radians
  "energy E"                  the bonded force field (vdW threshold 0, no pairs), hartree
  "grad gx gy gz"             one line per atom, hartree/bohr
Units: 1 hartree = 627.509474 kcal/mol, 1 bohr = 0.52917721067 A; atoms counted from 1.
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
# Torsions about sp3 bonds to a group-16 atom are set up differently by the two force fields.
LEFT_OUT = {"methanol", "ethanol", "dimethylether", "dimethylsulfide", "methanethiol", "tetrahydrofuran"}
# Differences of definition between the two force fields: butadiene (the conjugated c_2-c_2 single bond
# gets bond order 2 from the type marks here, 1 from the bond graph in RDKit, so its r0, k and barrier
# differ); propene (a torsion about the sp3-sp2 bond takes V = 2 kcal/mol, n = 3 here when the sp2 atom
# has a further sp2 neighbour besides the torsion's outer atom, in RDKit when that outer atom itself is
# sp2: the two codes land on opposite torsions); cyclopropane (a bond's barrier is divided by
# (n_j - 1)(n_k - 1) = 9 here, by the 8 torsions it forms in RDKit, where the two outer atoms of the
# ring coincide); phosphine and trimethylphosphine (the group-15 inversion coefficients of p_3 here
# belong to omega0 = 85.1 degrees, c1 / c2 = -4 cos omega0, RDKit takes 84.4339 degrees).
LEFT_OUT |= {"butadiene", "propene", "cyclopropane", "phosphine", "trimethylphosphine"}


def main():
    out = open(os.path.join(HERE, "rdkit_terms.txt"), "w")
    out.write("# made by make_rdkit_terms.py: RDKit 2022.09 UFF, ETKDG seed 42 geometries of typing.txt\n")
    for name, smi in SAME:
        if name in LEFT_OUT:
            continue
        mol = Chem.AddHs(Chem.MolFromSmiles(smi))
        if AllChem.EmbedMolecule(mol, randomSeed=42) != 0:
            raise SystemExit("embedding failed: " + name)
        out.write("mol %s %d\n" % (name, mol.GetNumAtoms()))
        for b in mol.GetBonds():
            i, j = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
            kb, r0 = rdForceFieldHelpers.GetUFFBondStretchParams(mol, i, j)
            out.write("bond %d %d %.12e %.12e\n" % (i + 1, j + 1, kb / HARTREE * BOHR * BOHR, r0 / BOHR))
        for a in mol.GetAtoms():
            nb = [n.GetIdx() for n in a.GetNeighbors()]
            for p in range(len(nb)):
                for q in range(p + 1, len(nb)):
                    ka, th = rdForceFieldHelpers.GetUFFAngleBendParams(mol, nb[p], a.GetIdx(), nb[q])
                    out.write("angle %d %d %d %.12e %.12e\n" % (nb[p] + 1, a.GetIdx() + 1, nb[q] + 1, ka / HARTREE,
                                                              np.radians(th)))
        ff = rdForceFieldHelpers.UFFGetMoleculeForceField(mol, vdwThresh=0.0)
        out.write("energy %.12e\n" % (ff.CalcEnergy() / HARTREE))
        g = np.array(ff.CalcGrad()).reshape(-1, 3) / HARTREE * BOHR
        for v in g:
            out.write("grad %.12e %.12e %.12e\n" % tuple(v))


if __name__ == "__main__":
    main()
