#!/usr/bin/python3
"""Recomputes the independent reference values of the stored answer tables with RDKit 2022.09
(Debian python3-rdkit) and reports every stored value that disagrees.

    cd tests/pxinterface && /usr/bin/python3 reference_check.py

Not part of the test suite: RDKit only produced the stored values, the library never uses it.
Checked here:
  expected_answers.tsv  charges (formal-charge sum, or the hand-derived value listed in HAND_CHARGES),
                        sum formulae, stereo codes, unique SMILES;
  ../pxlib/stage_tables.inc  formulae, weights (the library's mass table), randomised SMILES, the
                        formula records, CIP labels from the SMILES and from the 3D records, isomers;
  ../pxlib/*_test.cpp   the RDKit tables of ring bonds, largest rings, aromatic atoms and CIP labels.
"""
import glob
import re
import sys

from rdkit import Chem, RDLogger, rdBase
from rdkit.Chem import rdCIPLabeler
from rdkit.Chem.rdMolDescriptors import CalcMolFormula

RDLogger.DisableLog("rdApp.*")

# Charges that are our own codes or belong to molecules RDKit does not read as the
# library does; each is derived by hand from the reading and charge rules (see the table header).
HAND_CHARGES = {
    "[NH3+]CC(=O)[O-]": " 90",  # net zero with two charged atoms: zwitterion
    "data/glycine_zw.mol": " 90",
    "data/glycine_zw_3d.sdf": " 90",
    "[Ar]": " 99",  # noble-gas atom: accepted at once, charge left open
    "[He]": " 99",
    "C[H]": "  1",  # refused (39) after the whole trial window, which ends on the +1 trials
    "FC(F)(F)(F)F": "  1",
    "[C]": "  0",  # single atom: the noble-gas rule leaves it uncharged, then refused (27)
    "C(": "  0",  # RDKit refuses these; the library reads methane, propane and H2
    "C1CC": "  0",
    "HH": "  0",
}
REFUSED_BEFORE_CHARGES = " 99"  # every refusal in the reading step leaves the opened charge 99

MASS = {1: 1.007947, 5: 10.8117, 6: 12.01078, 7: 14.00672, 8: 15.99943, 9: 18.99840325,
        11: 22.9897702, 15: 30.9737612, 16: 32.0655, 17: 35.4532, 35: 79.9041, 53: 126.904473}

bad = []


def fail(*what):
    bad.append(" ".join(str(w) for w in what))


def formula(m):
    return re.sub(r"[+-]\d*$", "", CalcMolFormula(m))


def cip(m, from_3d=False):
    if from_3d:
        Chem.AssignStereochemistryFrom3D(m)
    rdCIPLabeler.AssignCIPLabels(m)
    out = {a.GetProp("_CIPCode") + str(a.GetIdx() + 1) for a in m.GetAtoms() if a.HasProp("_CIPCode")}
    for b in m.GetBonds():
        if b.HasProp("_CIPCode"):
            i, j = sorted((b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1))
            out.add("%s%d-%d" % (b.GetProp("_CIPCode"), i, j))
    return out


def stereo_entries(code):
    out = set()
    for e in code.split(";")[2:]:
        if not e:
            continue
        if "-" in e:
            a, b = sorted(int(x) for x in e[1:].split("-"))
            e = "%s%d-%d" % (e[0], a, b)
        out.add(e)
    return out


def read(arg, meth):
    if meth.startswith("smiles"):
        return Chem.MolFromSmiles(arg.split("   ")[0])
    try:
        return Chem.MolFromMolFile(arg, removeHs=False)
    except OSError:
        return None


def check_answer_table():
    n = 0
    for line in open("expected_answers.tsv", encoding="utf-8"):
        if line.startswith("#"):
            continue
        meth, arg, ans = (line.rstrip("\n").split("\t") + [""])[:3]
        if arg == "<null>" or len(arg) > 200:
            continue
        if meth.endswith("Wcharge"):
            n += 1
            if arg in HAND_CHARGES:
                if ans != HAND_CHARGES[arg]:
                    fail("charge", arg, repr(ans), "hand-derived", repr(HAND_CHARGES[arg]))
                continue
            m = read(arg, meth)
            refused = m is None or answer_of("smiles2Check", arg).startswith("ERROR")
            want = REFUSED_BEFORE_CHARGES if refused else "%3d" % Chem.GetFormalCharge(m)
            if ans != want:
                fail("charge", arg, repr(ans), "reference", repr(want))
        elif meth.endswith("Sumform") and not ans.startswith("ERROR"):
            n += 1
            if formula(read(arg, meth)) != ans:
                fail("formula", arg, ans, formula(read(arg, meth)))
        elif meth.endswith("Strezchir") and not ans.startswith("ERROR"):
            n += 1
            labels = cip(read(arg, meth), from_3d=meth.startswith("mol"))
            if labels != stereo_entries(ans):
                fail("stereo", arg, ans, sorted(labels))
        elif meth.endswith("Usmiles") and not ans.startswith("ERROR"):
            n += 1
            if Chem.CanonSmiles(ans) != Chem.MolToSmiles(Chem.RemoveHs(read(arg, meth))):
                fail("unique SMILES", arg, ans)
    return n


_answers = None


def answer_of(meth, arg):
    global _answers
    if _answers is None:
        _answers = {}
        for line in open("expected_answers.tsv", encoding="utf-8"):
            if not line.startswith("#"):
                f = (line.rstrip("\n").split("\t") + [""])[:3]
                _answers[(f[0], f[1])] = f[2]
    return _answers.get((meth, arg), "")


def check_stage_tables():
    src = open("../pxlib/stage_tables.inc").read()
    rows = re.findall(r'\{"([^"]*)", "([^"]*)", ([0-9.]+), \{([^}]*)\}\}', src)
    for k, (s, f, w, rnd) in enumerate(rows, 1):
        m = Chem.MolFromSmiles(s)
        mw = sum(MASS[a.GetAtomicNum()] + a.GetTotalNumHs() * MASS[1] for a in m.GetAtoms())
        if formula(m) != f:
            fail("stage formula", s, f, formula(m))
        if abs(mw - float(w)) > 5e-7:
            fail("stage weight", s, w, "%.6f" % mw)
        can = Chem.MolToSmiles(m)
        for r in re.findall(r'"([^"]*)"', rnd):
            if Chem.MolToSmiles(Chem.MolFromSmiles(r)) != can:
                fail("randomised SMILES", s, r)
        rec = Chem.MolFromMolFile("../pxlib/data/formula/f%02d.sdf" % k, removeHs=False)
        if rec is None or formula(rec) != f:
            fail("formula record", k, s)
    stereo = re.findall(r'\{"([^"]*)", "(stereo\d+\.sdf)", "([^"]*)", "([^"]*)"\}', src)
    for s, f, l, l3 in stereo:
        if cip(Chem.MolFromSmiles(s)) != set(l.split()):
            fail("CIP from SMILES", s, l)
        if cip(Chem.MolFromMolFile("../pxlib/data/" + f, removeHs=False), from_3d=True) != set(l3.split()):
            fail("CIP from 3D", f, l3)
    iso = re.findall(r'"([^"]*)"', re.search(r"isomers\[\] = \{(.*?)\};", src, re.S).group(1))
    if len({Chem.CanonSmiles(x) for x in iso}) != len(iso):
        fail("isomers not distinct")
    for f in sorted(glob.glob("../pxlib/data/shuffled/*.sdf")):
        base = "data/" + re.sub(r"_s\d\.sdf$", ".sdf", f.split("/")[-1])
        if Chem.MolToSmiles(Chem.MolFromMolFile(f)) != Chem.MolToSmiles(Chem.MolFromMolFile(base)):
            fail("shuffled record", f)
    return len(rows) + len(stereo) + len(iso)


def check_test_tables():
    """The RDKit tables written into the test sources: ring bonds and largest SSSR ring, aromatic
    atoms, and the CIP labels of the tetrahedral-mark cases."""
    n = 0
    t = open("../pxlib/stages_test.cpp").read()
    for s, rb, lr in re.findall(r'\{"([^"]*)", (\d+), (\d+)\}', t):
        m = Chem.MolFromSmiles(s)
        got = (sum(b.IsInRing() for b in m.GetBonds()), max([len(r) for r in Chem.GetSymmSSSR(m)], default=0))
        n += 1
        if got != (int(rb), int(lr)):
            fail("rings", s, rb, lr, got)
    for s, na in re.findall(r'\{"([^"]*)", (\d+)\}', t):
        n += 1
        if sum(a.GetIsAromatic() for a in Chem.MolFromSmiles(s).GetAtoms()) != int(na):
            fail("aromatic atoms", s, na)
    t = open("../pxlib/pxlib_test.cpp").read()
    for s, c, label in re.findall(r"\{\"([^\"]*)\", (\d+), '(\w)'\}", t):
        n += 1
        if "%s%s" % (label, c) not in cip(Chem.MolFromSmiles(s)):
            fail("tetrahedral label", s, c, label)
    return n


if __name__ == "__main__":
    print("RDKit", rdBase.rdkitVersion)
    n = check_answer_table() + check_stage_tables() + check_test_tables()
    for b in bad:
        print("DIFFERS:", b)
    print("%d reference values checked, %d differ" % (n, len(bad)))
    sys.exit(1 if bad else 0)
