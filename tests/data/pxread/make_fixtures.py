#!/usr/bin/python3
"""Writes the molecule files of the reader tests once; the tests only read what this stored.

    cd tests/data/pxread && /usr/bin/python3 make_fixtures.py

Geometries: RDKit 2022.09 (Debian python3-rdkit), AddHs, EmbedMolecule(randomSeed=42) (ETKDG); the
bond-perception set is then MMFF-optimised (MMFFOptimizeMolecule). Open Babel 3.1.1 (Debian
openbabel) converts each RDKit SD record into XYZ, MOL2, PDB and MOPAC Cartesian (-omop) and
Z-matrix (-omopin) input, with these commands, run from this directory:
    obabel -isdf NAME.sdf -oxyz -O NAME.xyz          (title "NAME CHARGE=q" for charged molecules)
    obabel -isdf NAME.sdf -omol2 -O NAME.mol2
    obabel -isdf NAME.sdf -opdb -O NAME.pdb           (charge by a name keyword: _anion, _cation)
    obabel -isdf NAME.sdf -omop -O NAME_crt.dat
    obabel -isdf NAME.sdf -omopin -O NAME_zmt.dat
    obabel -ixyz bonds/bNN.xyz -ocan                  (stored in bonds/obabel_can.txt as a cross-check)
The formats Open Babel cannot write (car, OLF, connection table, old-style .cos, .cosmo, ccf, MOPAC
archive and a three-job MOPAC output) are written below in the layouts their readers expect.
Tables written for the tests: routes.tsv (file, SMILES of the same molecule), bonds/bonds.tsv
(RDKit's bond graph of each bond-perception molecule, atoms numbered from 1).
"""
import math
import os
import subprocess

from rdkit import Chem
from rdkit.Chem import AllChem

# Name, SMILES; charged names carry the keyword that gives the charge to files without one.
MOLECULES = [
    ("alanine", "N[C@@H](C)C(=O)O"),
    ("butanol", "C[C@@H](O)CC"),
    ("ebutene", "C/C=C/C"),
    ("isocrotonic", "C/C=C\\C(=O)O"),
    ("benzene", "c1ccccc1"),
    ("pyridine", "c1ccncc1"),
    ("acetate_anion", "CC(=O)[O-]"),
    ("methylammonium_cation", "C[NH3+]"),
    ("phenolate_anion", "[O-]c1ccccc1"),
    ("ethanol", "CCO"),
    ("acetonitrile", "CC#N"),
    ("dimethylsulfone", "CS(C)(=O)=O"),
    ("dimethylcyclohexane", "C[C@@H]1CCCC[C@H]1C"),
    ("lactic", "C[C@H](O)C(=O)O"),
    ("chlorobenzene", "Clc1ccccc1"),
    ("bromoethane", "CCBr"),
    ("thiophene", "c1ccsc1"),
    ("imidazole", "c1cnc[nH]1"),
    ("stilbene", "C(/c1ccccc1)=C\\c1ccccc1"),
    ("trimethylphosphate", "COP(=O)(OC)OC"),
    ("tetramethylammonium_cation", "C[N+](C)(C)C"),
    ("guanidinium_cation", "NC(N)=[NH2+]"),
    ("benzoate_anion", "[O-]C(=O)c1ccccc1"),
    ("limonene", "CC1=CC[C@@H](CC1)C(C)=C"),
    ("menthol", "CC(C)[C@@H]1CC[C@@H](C)C[C@H]1O"),
    ("fluoroacetone", "FCC(C)=O"),
    ("hexadienoic", "C/C=C/C=C\\C(=O)O"),
    ("cyclohexanone", "O=C1CCCCC1"),
    ("urea", "NC(N)=O"),
    ("chlorobutane", "C[C@H](Cl)CC"),
]
# Files whose answers differ from the SMILES route for reasons outside the readers, listed in
# routes_open.tsv instead of routes.tsv: the PDB file of alanine names its atoms as a residue (CA, a
# chain identifier), which the PDB-like reader does not read. The resonance-charged molecules: the
# SMILES keeps its written bond orders (and moves a carboxylate charge onto the carbon, which then has
# two C=O), while from coordinates every order is open, so the charge trials find every resonance
# placement (both carboxylate oxygens; phenolate's ortho and para carbons) and the charge codes of the
# invariants average over them. Dimethyl sulfone: with all four S bonds open the first valence check
# makes them single, so the neutral trial fails and the first pair placement, S+ O-, is taken.
OPEN = {"alanine.pdb"}
OPEN_MOLECULES = {"acetate_anion", "phenolate_anion", "benzoate_anion", "guanidinium_cation", "dimethylsulfone"}

# Molecules of the formats written here (no stereo elements, so that the connection table, which
# has no coordinates, gives the same answers).
OWN_FORMATS = ["benzene", "pyridine", "acetate_anion", "methylammonium_cation", "ethanol", "acetonitrile",
               "dimethylsulfone", "thiophene", "urea", "cyclohexanone"]

# Bond-perception set: 50 molecules of the elements the library handles.
BOND_SET = [
    "C", "CC", "C=C", "C#C", "CO", "C=O", "CN", "C#N", "CF", "CCl", "CBr", "CI", "CS", "CSC", "CS(=O)C",
    "CS(=O)(=O)C", "CP(C)C", "COP(=O)(OC)OC", "c1ccccc1", "c1ccncc1", "c1ccoc1", "c1ccsc1", "c1cc[nH]c1",
    "C1CC1", "C1CCC1", "C1CCCCC1", "O=C1CCCCC1", "CC(=O)O", "CC(=O)N", "NC(N)=O", "CC#N", "C[N+](=O)[O-]",
    "OCCO", "CCOCC", "CC(C)(C)C", "c1ccc2ccccc2c1", "Oc1ccccc1", "Nc1ccccc1", "FC(F)(F)C", "ClC(Cl)Cl",
    "C[Si](C)(C)C", "BrCCBr", "CCCCCCCC", "O=CC=O", "OC(=O)C(=O)O", "c1ccc(cc1)C(=O)O", "CC(=O)OC",
    "C1COCCO1", "N#CC#N", "CSSC",
]


def embed(smiles, mmff=False):
    m = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(m, randomSeed=42)
    if mmff:
        AllChem.MMFFOptimizeMolecule(m)
    Chem.AssignStereochemistryFrom3D(m)
    return m


def positions(m, conf_id=-1):
    c = m.GetConformer(conf_id)
    return [(a.GetSymbol(), c.GetAtomPosition(a.GetIdx())) for a in m.GetAtoms()]


def obabel(*args):
    subprocess.run(["obabel", *args], check=True, capture_output=True)


def write_car(name, m):
    with open(name + ".car", "w") as f:
        f.write("!BIOSYM archive 3\nPBC=OFF\n%s\n!DATE\n" % name)
        for k, (s, p) in enumerate(positions(m), 1):
            label = "%s%d" % (s, k)
            f.write("%-5s%15.9f%15.9f%15.9f%21s%-2s\n" % (label[:5], p.x, p.y, p.z, "", s))
        f.write("end\nend\n")


def write_olf(name, m):
    with open(name + ".olf", "w") as f:
        f.write("<molecule name = \"%s\">\n" % name)
        for k, (s, p) in enumerate(positions(m), 1):
            f.write("<atom element = \"%s\" id = \"a1_%d\" active = \"true\">\n" % (s, k))
            f.write("<position x = \"%.6f\" y = \"%.6f\" z = \"%.6f\"/>\n</atom>\n" % (p.x, p.y, p.z))
        for b in m.GetBonds():
            f.write("<bond atom0 = \"a1_%d\" atom1 = \"a1_%d\">\n" % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1))
            f.write("</bond>\n")
        f.write("</molecule>\n")


def write_ctb(name, m):
    with open(name + ".ctb", "w") as f:
        f.write("%d %d\n%s\n" % (m.GetNumAtoms(), m.GetNumBonds(), name))
        for a in m.GetAtoms():
            f.write("  %s\n" % a.GetSymbol())
        for b in m.GetBonds():
            f.write("%d %d\n" % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1))


def screening_charges(m):
    # The screening charge of each atom: minus its formal charge, so that minus their sum is the
    # molecule's charge.
    return [-float(a.GetFormalCharge()) for a in m.GetAtoms()]


def write_old_cos(name, m):
    with open(name + ".cos", "w") as f:
        f.write(" COSMO RESULT\n")
        f.write("%-39s%20.8f\n" % ("          TOTAL ENERGY", -1234.5))
        f.write("%-39s%20.8f%20.8f\n" % ("          DIELECTRIC ENERGY", 1.0, -0.25))
        f.write(" ATOMIC COORDINATES\n")
        for k, ((s, p), a, q) in enumerate(zip(positions(m), m.GetAtoms(), screening_charges(m)), 1):
            f.write("%5d%5d%12.6f%12.6f%12.6f%10.4f%10.4f\n" % (k, a.GetAtomicNum(), p.x, p.y, p.z, 1.5, q))
        f.write("\n")


BOHR = 0.529177249


def write_cosmo_sections(f, pos, q, volume_line=None):
    """The sections of a .cosmo result up to the segment table's header; pos: (symbol, (x, y, z) in
    Angstrom); q: the screening charge."""
    f.write("$info\nprogram: test fixture\n$cosmo\n  epsilon=infinity\n$cosmo_data\n")
    f.write("  area=        100.00\n")
    f.write(volume_line or "  volume=      150.00  A**3\n")
    f.write("$coord_rad\n#atom   x                  y                  z             element  radius [A]\n")
    for k, (s, p) in enumerate(pos, 1):
        f.write("%4d %18.14f %18.14f %18.14f  %-2s %11.5f\n" % (k, p[0] / BOHR, p[1] / BOHR, p[2] / BOHR, s.lower(), 2.0))
    f.write("$coord_car\n!BIOSYM archive 3\nPBC=OFF\ncoordinates from COSMO calculation\n!DATE\n")
    for k, (s, p) in enumerate(pos, 1):
        f.write("%-5s%15.9f%15.9f%15.9f%21s%-2s\n" % ((s + str(k))[:5], p[0], p[1], p[2], "", s))
    f.write("end\nend\n$screening_charge\n  cosmo      = %12.6f\n  corrected  = %12.6f\n" % (q, q))
    f.write("$cosmo_energy\n")
    f.write("%-37s%17.10f\n" % ("  Total energy [a.u.]            =", -100.0))
    f.write("%-37s%17.10f\n" % ("  Total energy + OC corr. [a.u.]  =", -100.0))
    f.write("%-37s%17.10f\n" % ("  Diel. energy + OC corr. [a.u.]  =", -0.01))
    f.write("$segment_information\n# n  atom  position (X, Y, Z)  charge  area  charge/area  potential\n#\n#\n")


def write_cosmo(name, m, segments=None, volume_line=None):
    """A .cosmo result: coordinates in bohr, energies, screening charge, volume, BIOSYM atoms in
    Angstrom and the segment table (segment coordinates in bohr)."""
    pos = [(s, (p.x, p.y, p.z)) for s, p in positions(m)]
    with open(name + ".cosmo", "w") as f:
        write_cosmo_sections(f, pos, -float(Chem.GetFormalCharge(m)), volume_line)
        for k, (ia, x, y, z, qs, a, pot) in enumerate(segments or [], 1):
            f.write("%5d%5d%15.9f%15.9f%15.9f%15.9f%15.9f%15.9f%15.9f\n" % (k, ia, x / BOHR, y / BOHR, z / BOHR, qs, a, qs / a, pot))


# ccf coding: a character stands for the digit (code - 33 - parity), the parity alternates from
# line to line; reals are five base-222 digits S with mantissa S mod 1e10 and exponent S // 1e10 - 10.
def ccf_real5(v, p):
    if v <= 0:
        s = 0
    else:
        e = 10 + math.floor(math.log10(v)) - 9  # mantissa between 1e9 and 1e10
        s = e * 10**10 + round(v * 10 ** (10 - e))
    d = []
    for _ in range(5):
        d.append(s % 222)
        s //= 222
    return "".join(chr(x + 33 + p) for x in reversed(d))


def ccf_real3(v, p):
    # three digits, completed by the reader with two characters of code 144
    if v <= 0:
        return chr(33 + p) * 3
    e = 10 + math.floor(math.log10(v)) - 9
    low = (144 - 33 - p) * 222 + (144 - 33 - p)
    s = e * 10**10 + round(v * 10 ** (10 - e))
    hi = round((s - low) / 222**2)
    d = [hi // 222**2, (hi // 222) % 222, hi % 222]
    return "".join(chr(x + 33 + p) for x in d)


def ccf_int2(n, p):
    return chr(n // 222 + 33 + p) + chr(n % 222 + 33 + p)


def write_ccf(name, m, nseg_per_atom=2):
    """Geometry and one charge density per atom such that the segment sums give the molecule's charge."""
    pos = positions(m)
    n = len(pos)
    charge = float(Chem.GetFormalCharge(m))
    lines = ["ccf fixture " + name]
    lines.append(ccf_real5(100.0, 0))
    p = 2  # even header value: line 4 has parity 0
    lines.append(ccf_real5(float(p), 0))
    par = 0
    lines.append((ccf_int2(n, par) + ccf_int2(n * nseg_per_atom, par)))
    atom_lines, seg_lines = [], []
    for k, ((s, q), a) in enumerate(zip(pos, m.GetAtoms())):
        par = 1 - par
        coords = [q.x, q.y, q.z]
        # the molecule's charge sits on the first atom: each of its segments has area 1 (R3 = 100)
        # and density -charge/nseg (R4 = R5)
        sigma = -charge / nseg_per_atom if k == 0 else 0.0
        signed = coords + [100 * sigma, 100 * sigma, 1.0, 1.0]  # bit k: value k is negative
        bits = sum(1 << b for b, v in enumerate(signed) if v < 0)
        txt = chr(a.GetAtomicNum() // 222 + 33 + par) + chr(a.GetAtomicNum() % 222 + 33 + par)
        txt += ccf_int2(nseg_per_atom, par) + chr(bits + 33 + par)
        for v in coords:
            txt += ccf_real3(abs(v) + 0.1, par)
        for v in (2.0, 1.0, 100.0):
            txt += ccf_real3(v + 0.1, par)
        for v in (abs(100 * sigma), abs(100 * sigma), 1.0, 1.0):
            txt += ccf_real3(v + 0.1, par)
        atom_lines.append(txt)
    lines += atom_lines
    for k in range(n):
        for _ in range(nseg_per_atom):
            par = 1 - par
            # character 5: area digit 221 (area = R3/100 = 1); character 6: density digit 221 (R4)
            seg_lines.append(chr(33 + par) * 4 + chr(221 + 33 + par) + chr(221 + 33 + par))
    lines += seg_lines
    with open(name + ".ccf", "w", encoding="latin-1") as f:
        f.write("\n".join(lines) + "\n")


def write_arc(name, m):
    with open(name + ".arc", "w") as f:
        f.write(" MOPAC archive\n\n          FINAL GEOMETRY OBTAINED\n")
        q = Chem.GetFormalCharge(m)
        f.write(" PM3 CHARGE=%d\n%s\n\n" % (q, name))
        for s, p in positions(m):
            f.write("  %-2s %12.6f +1 %12.6f +1 %12.6f +1\n" % (s, p.x, p.y, p.z))
        f.write("\n")


def write_out(name, m, conf_ids):
    """A MOPAC output with one job per conformer."""
    q = Chem.GetFormalCharge(m)
    with open(name + ".out", "w") as f:
        for j, cid in enumerate(conf_ids):
            pos = positions(m, cid)
            f.write(" ******* MOPAC job %d\n" % (j + 1))
            if q:
                f.write("   PM3 CHARGE=%d\n" % q)
            f.write("\n                             CARTESIAN COORDINATES\n\n")
            f.write("    NO.       ATOM         X         Y         Z\n\n")
            for k, (s, p) in enumerate(pos, 1):
                f.write("%6d%8s%-2s%14.4f%10.4f%10.4f\n" % (k, "", s, p.x, p.y, p.z))
            f.write("\n\n          FINAL HEAT OF FORMATION =        %10.5f KCAL/MOL\n" % (-50.0 - j))
            f.write("          ELECTRONIC ENERGY       =       -1000.00000 EV\n")
            f.write("          CORE-CORE REPULSION     =         800.00000 EV\n")
            f.write("          COSMO AREA              =         100.00000 SQUARE ANGSTROMS\n")
            f.write("          DIELECTRIC ENERGY       =          -0.50000 EV\n")
            f.write("          SUM  1.0 2.0 3.0 %d.0\n" % (j + 4))
            f.write("\n\n                             CARTESIAN COORDINATES\n\n")
            f.write("    NO.       ATOM               X         Y         Z\n\n")
            for k, (s, p) in enumerate(pos, 1):
                f.write("%6d%8s%-2s%14s%10.4f%10.4f%10.4f\n" % (k, "", s, "", p.x, p.y, p.z))
            f.write("\n == MOPAC DONE ==\n")
            if j + 1 < len(conf_ids):
                f.write(" next job\n")


# Surface-potential fixtures of the ESP fit and the dielectric estimate: rigid molecules (no bond
# that the estimate turns), chosen atomic charges (RDKit's Gasteiger charges) and atomic dipoles, and
# segments on spheres around the atoms whose potentials those charges and dipoles generate exactly.
ESP_MOLECULES = [
    # name, SMILES, ring bonds, multiple or conjugated bonds (aromatic bonds, double and triple bonds,
    # and single bonds whose two atoms are each nitrogen or in a multiple bond), with dipoles
    ("water", "O", 0, 0, True),
    ("methanol", "CO", 0, 0, False),
    ("formaldehyde", "C=O", 0, 1, True),
    ("acetone", "CC(C)=O", 0, 1, True),
    ("acetonitrile", "CC#N", 0, 1, True),
    ("benzene", "c1ccccc1", 6, 6, True),
    ("pyridine", "c1ccncc1", 6, 6, True),
    ("acetate_anion", "CC(=O)[O-]", 0, 1, True),
]
REFRACTION = {"H": 0.708068123, "C": 3.21504329, "N": 2.18228339, "O": 1.07914084}
VOLUME = {"H": 2.8274, "C": 11.117, "N": 9.2092, "O": 7.8164}


def sphere_points(n):
    golden = math.pi * (3.0 - math.sqrt(5.0))
    pts = []
    for k in range(n):
        z = 1.0 - 2.0 * (k + 0.5) / n
        r = math.sqrt(1.0 - z * z)
        pts.append((r * math.cos(golden * k), r * math.sin(golden * k), z))
    return pts


def esp_segments(pos, charges, dipoles):
    """Segments (atom, x, y, z in Angstrom as the reader will hold them, charge, area, potential)."""
    segs = []
    radius = [1.2 if s == "H" else 1.7 for s, _ in pos]
    for i, (s, p) in enumerate(pos):
        n = 40
        area = 4.0 * math.pi * radius[i] ** 2 / n
        for u in sphere_points(n):
            x = [p[c] + radius[i] * u[c] for c in range(3)]
            if any(math.dist(x, q) < radius[j] - 1e-9 for j, (_, q) in enumerate(pos) if j != i):
                continue
            # the file holds bohr; the reader multiplies by its bohr radius
            xb = [float(repr(v / BOHR)) for v in x]
            xr = [v * BOHR for v in xb]
            pot = 0.0
            for (_, q), qa, pa in zip(pos, charges, dipoles):
                d = [xr[c] - q[c] for c in range(3)]
                D = math.sqrt(d[0] ** 2 + d[1] ** 2 + d[2] ** 2)
                pot += qa / D + (pa[0] * d[0] + pa[1] * d[1] + pa[2] * d[2]) / D**3
            segs.append((i + 1, xb, xr, -0.5 * pot * area, area, pot))
    return segs


def sigma2(segs):
    # second moment of the averaged density, by its definition
    tot = 0.0
    for _, _, xi, _, ai, _ in segs:
        num = den = 0.0
        for _, _, xj, qj, aj, _ in segs:
            c = 1.0 / (aj / math.pi + 0.25)
            w = c * math.exp(-math.dist(xi, xj) ** 2 * c)
            num += qj * w
            den += aj * w
        tot += ai * (num / den) ** 2
    return tot


def write_esp(name, smi, nring, nconj, with_dipoles, table, fitted):
    m = embed(smi)
    AllChem.ComputeGasteigerCharges(m)
    charges = [a.GetDoubleProp("_GasteigerCharge") for a in m.GetAtoms()]
    # Positions as the atom section stores them (nine decimals).
    pos = [(s, [float("%.9f" % v) for v in (p.x, p.y, p.z)]) for s, p in positions(m)]
    centre = [sum(p[c] for _, p in pos) / len(pos) for c in range(3)]
    dipoles = []
    for k, (_, p) in enumerate(pos):
        d = [p[c] - centre[c] for c in range(3)]
        n = math.sqrt(sum(v * v for v in d)) or 1.0
        f = 0.1 * ((k % 3) - 1) if with_dipoles else 0.0
        dipoles.append([f * v / n for v in d])
    segs = esp_segments(pos, charges, dipoles)
    q = -float(Chem.GetFormalCharge(m))
    with open("esp/" + name + ".cosmo", "w") as f:
        write_cosmo_sections(f, pos, q)
        for k, (ia, xb, _, qs, a, pot) in enumerate(segs, 1):
            f.write("%5d %5d %r %r %r %r %r %r %r\n" % (k, ia, xb[0], xb[1], xb[2], qs, a, qs / a, pot))
    for k, (qa, pa) in enumerate(zip(charges, dipoles), 1):
        fitted.write("%s.cosmo\t%d\t%r\t%r\t%r\t%r\n" % (name, k, qa, pa[0], pa[1], pa[2]))
    # The estimate from the chosen values: |mu|^2 of the one conformer, refraction and volume
    # from the element increments, the hydroxy hydrogens.
    mu = [sum(qa * p[c] + pa[c] for (_, p), qa, pa in zip(pos, charges, dipoles)) for c in range(3)]
    w = sum(v * v for v in mu)
    s2 = sigma2(segs)
    rm = sum(REFRACTION[s] for s, _ in pos) - 0.1629 * nring + 0.5486 * nconj + 1.2333
    vol = sum(VOLUME[s] for s, _ in pos) - 2.1928 * nring - 0.2537 * s2 + 26.1144
    noh = sum(a.GetTotalNumHs(includeNeighbors=True) for a in m.GetAtoms() if a.GetSymbol() == "O")
    eps = (2150.0 * w + 950.0 * noh) / (vol / 0.6023) + (2.0 * rm + vol) / (vol - rm)
    if abs(sum(charges)) > 0.5:
        eps = 15.0  # a charged molecule without the charge correction
    table.write("%s.cosmo\t%.10f\t%.10f\t%.10f\t%.10f\t%.10f\n" % (name, eps, w, s2, rm, vol))


def main():
    os.makedirs("esp", exist_ok=True)
    with open("esp/estimates.tsv", "w") as t, open("esp/fitted.tsv", "w") as f:
        t.write("# file<TAB>estimate<TAB>|mu|^2<TAB>second moment<TAB>molar refraction<TAB>volume\n")
        f.write("# file<TAB>atom<TAB>charge<TAB>dipole x<TAB>y<TAB>z (the values the potentials come from)\n")
        for row in ESP_MOLECULES:
            write_esp(*row, t, f)
    routes = []
    for name, smi in MOLECULES:
        m = embed(smi)
        q = Chem.GetFormalCharge(m)
        m.SetProp("_Name", name + (" CHARGE=%d" % q if q else ""))
        Chem.MolToMolFile(m, name + ".sdf")
        obabel("-isdf", name + ".sdf", "-oxyz", "-O", name + ".xyz")
        obabel("-isdf", name + ".sdf", "-omol2", "-O", name + ".mol2")
        obabel("-isdf", name + ".sdf", "-opdb", "-O", name + ".pdb")
        obabel("-isdf", name + ".sdf", "-omop", "-O", name + "_crt.dat")
        obabel("-isdf", name + ".sdf", "-omopin", "-O", name + "_zmt.dat")
        os.remove(name + ".sdf")
        for ext in (".xyz", ".mol2", ".pdb", "_crt.dat", "_zmt.dat"):
            routes.append((name + ext, smi))
        if name in OWN_FORMATS:
            write_car(name, m)
            write_olf(name, m)
            write_ctb(name, m)
            write_old_cos(name, m)
            write_cosmo(name, m)
            write_ccf(name, m)
            write_arc(name, m)
            for ext in (".car", ".olf", ".ctb", ".cos", ".cosmo", ".ccf", ".arc"):
                routes.append((name + ext, smi))
    # three conformers of one molecule in one output file
    m = Chem.AddHs(Chem.MolFromSmiles("CCCO"))
    ids = list(AllChem.EmbedMultipleConfs(m, numConfs=3, randomSeed=42))
    write_out("propanol_jobs", m, ids)
    for table, keep in (("routes.tsv", False), ("routes_open.tsv", True)):
        with open(table, "w") as f:
            f.write("# file<TAB>SMILES of the same molecule (written by make_fixtures.py)\n")
            for fn, smi in routes:
                is_open = fn in OPEN or any(fn.startswith(n + ".") or fn.startswith(n + "_") for n in OPEN_MOLECULES)
                if is_open == keep:
                    f.write("%s\t%s\n" % (fn, smi))

    os.makedirs("bonds", exist_ok=True)
    with open("bonds/bonds.tsv", "w") as t, open("bonds/obabel_can.txt", "w") as c:
        t.write("# file<TAB>SMILES<TAB>RDKit bonds a-b (atoms from 1, file order)\n")
        for k, smi in enumerate(BOND_SET, 1):
            m = embed(smi, mmff=True)
            fn = "b%02d.xyz" % k
            with open("bonds/" + fn, "w") as f:
                f.write("%d\n%s\n" % (m.GetNumAtoms(), smi))
                for s, p in positions(m):
                    f.write("%-2s %12.6f %12.6f %12.6f\n" % (s, p.x, p.y, p.z))
            bonds = sorted(tuple(sorted((b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1))) for b in m.GetBonds())
            t.write("%s\t%s\t%s\n" % (fn, smi, " ".join("%d-%d" % b for b in bonds)))
            can = subprocess.run(["obabel", "-ixyz", "bonds/" + fn, "-ocan"], capture_output=True, text=True).stdout
            c.write("%s\t%s\t%s\n" % (fn, smi, can.split("\t")[0].strip()))


if __name__ == "__main__":
    main()
