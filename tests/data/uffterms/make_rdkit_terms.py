#!/usr/bin/python3
"""Writes rdkit_terms.txt, the RDKit reference of the UFF term tests.

RDKit 2022.09 (python3-rdkit), run once by hand: the molecules and geometries of
../ufftyping/typing.txt (same SMILES, AddHs + ETKDG seed 42), leaving out those with the known
differences between the two force fields (listed at LEFT_OUT).
Per molecule: "mol NAME NATOMS", then
  "bond i j kb r0"            GetUFFBondStretchParams, hartree/bohr^2 and bohr
  "angle i j k ka theta0"     GetUFFAngleBendParams (j the apex), hartree/rad^2 and radians
  "torsion a i t c v"         GetUFFTorsionParams for every torsion a-i-t-c (a != c) about a bond i-t
                              RDKit's force field forms, as the barrier of the one term, hartree
  "inversion i j k l k"       GetUFFInversionParams with i the central atom, j k l its neighbours in
                              RDKit's atom order, hartree; only centres RDKit gives a parameter for
  "vdw E"                     the van der Waals energy over RDKit's pair list, arithmetic-mean x_ij,
                              hartree
  "energy E"                  the bonded force field (vdW threshold 0, no pairs), hartree
  "grad gx gy gz"             one line per atom, hartree/bohr
Torsions: GetUFFTorsionParams returns V, the barrier of the whole bond in kcal/mol (2.119 for ethane,
5 sqrt(U_j U_k)(1 + 4.18 ln 2) = 38.97 for ethylene); RDKit's force field shares it among the N
torsions it forms about the bond, E = V / (2 N) (1 - cos(n phi0) cos(n phi)) each (checked: rotating
one methyl of ethane rigidly by 20 degrees changes the force-field energy by exactly that sum). The
file holds V / (2 N) / 627.509474, the per-term barrier, which is column 4 of our torsion record.
A torsion RDKit gives no parameter for (about a bond to an sp atom) is not written: ours must be 0.
Inversions: GetUFFInversionParams(mol, j, i, k, l) takes the central atom second and returns K in
kcal/mol already divided by the three permutations of the outer atoms (2.0 for sp2 carbon, 6 / 3), the
same for every order of j k l; it returns None for a centre without the term (n_3). That is columns 4
to 6 of our inversion record (the same value for the three permutations); RDKit exposes no C0 C1 C2.
Van der Waals: RDKit's pairs are the atom pairs more than two bonds apart (topological distance
at least 3) within vdwThresh (default 10) times x_ij, which here is every such pair. The script checks
that the sum over them of D_ij ((x_ij/r)^12 - 2 (x_ij/r)^6) with RDKit's GetUFFVdWParams (geometric
x_ij = sqrt(x_i x_j), D_ij = sqrt(D_i D_j)) equals RDKit's force-field energy with the default
threshold less the one with threshold 0, to 1e-10 relative, and then writes the same sum with
x_ij = (x_i + x_j) / 2, x_i from GetUFFVdWParams(mol, i, i).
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


def write_torsions(out, mol):
    for b in mol.GetBonds():
        i, t = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
        quads = [(a.GetIdx(), i, t, c.GetIdx()) for a in mol.GetAtomWithIdx(i).GetNeighbors()
                 for c in mol.GetAtomWithIdx(t).GetNeighbors()
                 if a.GetIdx() != t and c.GetIdx() != i and a.GetIdx() != c.GetIdx()]
        for q in quads:
            v = rdForceFieldHelpers.GetUFFTorsionParams(mol, *q)
            if v is not None:
                out.write("torsion %d %d %d %d %.12e\n" % (q[0] + 1, q[1] + 1, q[2] + 1, q[3] + 1,
                                                          v / (2.0 * len(quads)) / HARTREE))


def write_inversions(out, mol):
    for a in mol.GetAtoms():
        nb = [n.GetIdx() for n in a.GetNeighbors()]
        if len(nb) != 3:
            continue
        k = rdForceFieldHelpers.GetUFFInversionParams(mol, nb[0], a.GetIdx(), nb[1], nb[2])
        if k is not None:
            out.write("inversion %d %d %d %d %.12e\n" % (a.GetIdx() + 1, nb[0] + 1, nb[1] + 1, nb[2] + 1,
                                                        k / HARTREE))


def vdw_energy(mol, bonded_energy):
    """The van der Waals energy, kcal/mol, over RDKit's pairs with the arithmetic-mean distance."""
    x = mol.GetConformer().GetPositions()
    apart = Chem.GetDistanceMatrix(mol)
    own = [rdForceFieldHelpers.GetUFFVdWParams(mol, i, i)[0] for i in range(mol.GetNumAtoms())]
    geometric = arithmetic = 0.0
    for i in range(mol.GetNumAtoms()):
        for j in range(i + 1, mol.GetNumAtoms()):
            if apart[i, j] < 3:
                continue
            xij, dij = rdForceFieldHelpers.GetUFFVdWParams(mol, i, j)
            r = np.linalg.norm(x[i] - x[j])
            geometric += dij * ((xij / r) ** 12 - 2.0 * (xij / r) ** 6)
            xm = 0.5 * (own[i] + own[j])
            arithmetic += dij * ((xm / r) ** 12 - 2.0 * (xm / r) ** 6)
    full = rdForceFieldHelpers.UFFGetMoleculeForceField(mol).CalcEnergy() - bonded_energy
    if abs(full - geometric) > 1e-10 * max(abs(full), 1e-12):
        raise SystemExit("the pair list is not RDKit's: %.12e against %.12e" % (geometric, full))
    return arithmetic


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
        write_torsions(out, mol)
        write_inversions(out, mol)
        ff = rdForceFieldHelpers.UFFGetMoleculeForceField(mol, vdwThresh=0.0)
        out.write("energy %.12e\n" % (ff.CalcEnergy() / HARTREE))
        g = np.array(ff.CalcGrad()).reshape(-1, 3) / HARTREE * BOHR
        for v in g:
            out.write("grad %.12e %.12e %.12e\n" % tuple(v))
        out.write("vdw %.12e\n" % (vdw_energy(mol, ff.CalcEnergy()) / HARTREE))


if __name__ == "__main__":
    main()
