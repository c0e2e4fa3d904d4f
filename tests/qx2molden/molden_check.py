#!/usr/bin/env python3
"""Independent checks of the files qx2molden writes (run by the tests with Debian's python3-numpy and
python3-openbabel).

    molden_check.py orthonormal FILE ELECTRONS      C^T S C = 1 over unit-normalised Cartesian components
    molden_check.py aomix FILE ELECTRONS            the same, and C'^T S' C' = 1 with the file's own overlap
    molden_check.py ratio DEFAULT NORM spherical|cartesian
                                                    default coefficients = normalised ones times the factor ratio
    molden_check.py openbabel FILE COORD [SPECTRUM]  Open Babel's atoms against $coord (and its frequencies and
                                                    intensities against the spectrum group)
    molden_check.py frames FILE GRAD NATOMS         the [GEOMETRIES] XYZ frames read by Open Babel against $grad
    molden_check.py density FILE X Y Z [X Y Z ...]  prints, per point, sum over the orbitals of Occup times the
                                                    orbital's value (normalised file) squared

The overlap is this script's own: contracted Cartesian Gaussians x^a y^b z^c exp(-alpha r^2), each component
normalised to one, from the Gaussian product theorem and the one-dimensional moments. Checked once against
psi4 1.3.2's MintsHelper.ao_overlap for water def2-SVP (the overlap stored in
tests/data/calculation/h2o.psi4, psi4's Cartesian components normalised on x^l): largest difference 1.1e-15
(function psi4_compare below, run with `molden_check.py psi4 MOLDEN PSI4DUMP`).
Exit status 0 when every check holds; each failing check prints one line.
"""
import math
import sys

import numpy as np

ORDER = {
    0: [(0, 0, 0)],
    1: [(1, 0, 0), (0, 1, 0), (0, 0, 1)],
    2: [(2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1), (0, 1, 1)],
    # the file's f order: xxx yyy zzz xyy xxy xxz xzz yzz yyz xyz
    3: [(3, 0, 0), (0, 3, 0), (0, 0, 3), (1, 2, 0), (2, 1, 0), (2, 0, 1), (1, 0, 2), (0, 1, 2), (0, 2, 1),
        (1, 1, 1)],
    4: [(4, 0, 0), (0, 4, 0), (0, 0, 4), (3, 1, 0), (3, 0, 1), (1, 3, 0), (0, 3, 1), (1, 0, 3), (0, 1, 3),
        (2, 2, 0), (2, 0, 2), (0, 2, 2), (2, 1, 1), (1, 2, 1), (1, 1, 2)],
}
LETTER = "spdfg"
failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL", msg)


def dfact(n):
    return 1.0 if n <= 0 else n * dfact(n - 2)


def read_sections(path):
    sec, cur = {}, None
    with open(path) as f:
        for line in f:
            s = line.rstrip("\n")
            if s.startswith("["):
                cur = s.split("]")[0] + "]"
                sec[cur] = [s]
            elif cur:
                sec[cur].append(s)
    return sec


def num(t):
    return float(t.replace("D", "E"))


def parse(path):
    sec = read_sections(path)
    atoms = []
    for s in sec["[Atoms]"][1:]:
        w = s.split()
        if len(w) >= 6:
            atoms.append(np.array([num(w[3]), num(w[4]), num(w[5])]))
    shells = []  # (atom, l, [(alpha, c)])
    lines = sec["[GTO]"][1:]
    i, atom = 0, 0
    while i < len(lines):
        w = lines[i].split()
        if not w:
            i += 1
            continue
        if len(w) == 2 and w[1] == "0":
            atom = int(w[0])
            i += 1
            continue
        l, n = LETTER.index(w[0]), int(w[1])
        prims = [tuple(num(x) for x in lines[i + 1 + k].split()) for k in range(n)]
        shells.append((atom, l, prims))
        i += n + 1
    mos = []
    cur = None
    for s in sec["[MO]"][1:]:
        w = s.split()
        if not w:
            continue
        if w[0].startswith("Sym="):
            cur = {"c": []}
            mos.append(cur)
        elif w[0] == "Ene=":
            cur["e"] = num(w[1])
        elif w[0] == "Spin=":
            cur["spin"] = w[1]
        elif w[0] == "Occup=":
            cur["occ"] = num(w[1])
        else:
            cur["c"].append(num(w[-1]))
    ovl = None
    if "[overlap matrix]" in sec:
        n = len(mos[0]["c"])
        ovl = np.zeros((n, n))
        for s in sec["[overlap matrix]"][1:]:
            if not s.strip():
                continue
            w = s.replace("(", " ").replace(")", " ").replace(",", " ").replace("=", " ").split()
            i, j, v = int(w[0]), int(w[1]), num(w[2])
            ovl[i - 1, j - 1] = ovl[j - 1, i - 1] = v
    return atoms, shells, mos, ovl


def overlap_1d(a, b, A, B, al, be):
    p = al + be
    P = (al * A + be * B) / p
    s = 0.0
    for i in range(a + 1):
        for j in range(b + 1):
            if (i + j) % 2:
                continue
            s += (math.comb(a, i) * math.comb(b, j) * (P - A) ** (a - i) * (P - B) ** (b - j) *
                  dfact(i + j - 1) / (2 * p) ** ((i + j) / 2))
    return s * math.sqrt(math.pi / p)


def functions(atoms, shells):
    out = []
    for atom, l, prims in shells:
        for e in ORDER[l]:
            out.append((atoms[atom - 1], e, l, prims))
    return out


def raw_overlap(f, g):
    A, ea, la, pa = f
    B, eb, lb, pb = g
    s = 0.0
    for al, ca in pa:
        na = (2 * al / math.pi) ** 0.75 * (4 * al) ** (la / 2)
        for be, cb in pb:
            nb = (2 * be / math.pi) ** 0.75 * (4 * be) ** (lb / 2)
            pre = math.exp(-al * be / (al + be) * float(np.sum((A - B) ** 2)))
            v = pre
            for d in range(3):
                v *= overlap_1d(ea[d], eb[d], A[d], B[d], al, be)
            s += ca * na * cb * nb * v
    return s


def unit_overlap(atoms, shells):
    fs = functions(atoms, shells)
    n = len(fs)
    S = np.zeros((n, n))
    for i in range(n):
        for j in range(i + 1):
            S[i, j] = S[j, i] = raw_overlap(fs[i], fs[j])
    d = np.sqrt(np.diag(S))
    return S / np.outer(d, d)


def orthonormal(path, electrons, own_overlap=False):
    atoms, shells, mos, ovl = parse(path)
    C = np.array([m["c"] for m in mos]).T
    S = unit_overlap(atoms, shells)
    spins = sorted(set(m["spin"] for m in mos))
    for spin in spins:
        cols = [k for k, m in enumerate(mos) if m["spin"] == spin]
        for name, M in [("own", S)] + ([("file", ovl)] if own_overlap else []):
            err = np.abs(C[:, cols].T @ M @ C[:, cols] - np.eye(len(cols))).max()
            if err > 1e-10:
                fail(f"{path}: C^T S C - 1 = {err:.2e} ({name} overlap, spin {spin})")
    if own_overlap and np.abs(ovl - S).max() > 1e-10:
        fail(f"{path}: file overlap differs from the unit-normalised one by {np.abs(ovl - S).max():.2e}")
    occ = sum(m["occ"] for m in mos)
    if abs(occ - electrons) > 1e-9:
        fail(f"{path}: occupations sum to {occ}, expected {electrons}")


NORM_FACTOR = {0: [1], 1: [1, 1, 1], 2: [math.sqrt(3)] * 3 + [1] * 3,
               3: [math.sqrt(15)] * 3 + [math.sqrt(3)] * 6 + [1],
               4: [math.sqrt(105)] * 3 + [math.sqrt(15)] * 6 + [3] * 3 + [math.sqrt(3)] * 3}


def ratio(default, norm, kind):
    _, shells, md, _ = parse(default)
    _, _, mn, _ = parse(norm)
    r = []
    for _, l, _ in shells:
        for k in range(len(ORDER[l])):
            r.append(1 / math.sqrt(dfact(2 * l - 1)) if kind == "spherical" else 1 / NORM_FACTOR[l][k])
    r = np.array(r)
    for a, b in zip(md, mn):
        ca, cb = np.array(a["c"]), np.array(b["c"])
        err = np.abs(ca - cb * r).max() / max(1e-300, np.abs(ca).max())
        if err > 1e-12:
            fail(f"{default}: default = normalised x ratio off by {err:.2e} (relative)")
            return


def density(path, coords):
    atoms, shells, mos, _ = parse(path)
    fs = functions(atoms, shells)
    C = np.array([m["c"] for m in mos]).T
    occ = np.array([m["occ"] for m in mos])
    # each contracted Cartesian component normalised to one, as unit_overlap does
    unit = [1.0 / math.sqrt(raw_overlap(f, f)) for f in fs]
    for k in range(0, len(coords) - 2, 3):
        r = np.array([float(x) for x in coords[k:k + 3]])
        phi = np.zeros(len(fs))
        for i, (A, e, l, prims) in enumerate(fs):
            d = r - A
            ang = d[0] ** e[0] * d[1] ** e[1] * d[2] ** e[2]
            for al, c in prims:
                norm = (2 * al / math.pi) ** 0.75 * (4 * al) ** (l / 2)
                phi[i] += unit[i] * c * norm * ang * math.exp(-al * float(d @ d))
        print(f"{float(occ @ (C.T @ phi) ** 2):.12e}")


def group(path, name):
    """The lines of data group name in a control-type file, up to the next line that begins with $."""
    out, inside = [], False
    with open(path) as f:
        for line in f:
            if line.startswith("$"):
                inside = line.startswith(name)
                continue
            if inside:
                out.append(line)
    return out


def read_coord(path):
    return np.array([[float(w) for w in l.split()[:3]] for l in group(path, "$coord") if l.split()])


def openbabel_check(path, coord, spectrum=None):
    from openbabel import openbabel as ob
    conv = ob.OBConversion()
    conv.SetInFormat("molden")
    mol = ob.OBMol()
    conv.ReadFile(mol, path)
    ref = read_coord(coord)
    if mol.NumAtoms() != len(ref):
        fail(f"{path}: Open Babel reads {mol.NumAtoms()} atoms, $coord holds {len(ref)}")
        return
    got = np.array([[a.GetX(), a.GetY(), a.GetZ()] for a in ob.OBMolAtomIter(mol)])
    bohr = 0.529177249  # the factor Open Babel 3.1.1 reads [Atoms] AU with (measured on the water file)
    err = np.abs(got - ref * bohr).max()
    if err > 1e-6:
        fail(f"{path}: Open Babel coordinates differ from $coord by {err:.2e} A")
    if spectrum:
        nu, inten = [], []
        for line in group(spectrum, "$vibrational spectrum"):
            if len(line) > 34 and line[:6].strip().isdigit():
                nu.append(float(line[24:34]))
                inten.append(float(line[34:50]))
        vib = ob.toVibrationData(mol.GetData(ob.VibrationData))
        fr, it = list(vib.GetFrequencies()), list(vib.GetIntensities())
        # Open Babel keeps the modes with nonzero wave numbers
        want = [(a, b) for a, b in zip(nu, inten) if a != 0.0]
        if len(fr) != len(want):
            fail(f"{path}: Open Babel reads {len(fr)} frequencies, expected {len(want)}")
            return
        for (a, b), x, y in zip(want, fr, it):
            if abs(x - a) > 1e-10 * abs(a) or abs(y - b) > 1e-10 * max(abs(b), 1e-300):
                fail(f"{path}: frequency/intensity {x} {y}, expected {a} {b}")
        # the displacement vectors of those modes: row r of the group holds coordinate r of every mode
        rows = {}
        for line in group(spectrum, "$vibrational normal modes"):
            if line.strip():
                rows.setdefault(int(line[:5]), []).extend(float(line[5 + 15 * k:20 + 15 * k])
                                                          for k in range((len(line.rstrip()) - 5) // 15))
        if rows:
            modes = np.array([rows[r] for r in sorted(rows)])
            kept = [k for k, a in enumerate(nu) if a != 0.0]
            for k, lx in zip(kept, vib.GetLx()):
                got = np.array([[v.GetX(), v.GetY(), v.GetZ()] for v in lx]).ravel()
                err = np.abs(got - modes[:, k]).max()
                if err > 1e-10:
                    fail(f"{path}: Open Babel's displacements of mode {k + 1} differ from the group by {err:.2e}")


def frames(path, grad, natoms):
    from openbabel import openbabel as ob
    natoms = int(natoms)
    sec = read_sections(path)
    xyz = "\n".join(sec["[GEOMETRIES]"][1:]) + "\n"
    conv = ob.OBConversion()
    conv.SetInFormat("xyz")
    mols = []
    mol = ob.OBMol()
    ok = conv.ReadString(mol, xyz)
    while ok:
        mols.append(mol)
        mol = ob.OBMol()
        ok = conv.Read(mol)
    cycles = []
    for line in group(grad, "$grad"):
        if "cycle" in line:
            cycles.append([])
        elif cycles and len(cycles[-1]) < natoms:
            w = line.split()
            cycles[-1].append([num(w[0]), num(w[1]), num(w[2])])
    if len(mols) != len(cycles):
        fail(f"{path}: {len(mols)} frames for {len(cycles)} cycles")
        return
    for m, c in zip(mols, cycles):
        got = np.array([[a.GetX(), a.GetY(), a.GetZ()] for a in ob.OBMolAtomIter(m)])
        err = np.abs(got - np.array(c) * 0.52917721067).max()
        if err > 1e-9:
            fail(f"{path}: frame differs from $grad by {err:.2e}")


def psi4_compare(path, dump):
    atoms, shells, _, _ = parse(path)
    S = unit_overlap(atoms, shells)
    rows = [list(map(float, l.split()[1:])) for l in open(dump) if l.startswith("overlap ")]
    P = np.array(rows)
    # psi4's Cartesian order per shell (x^l first, then lexicographic) and its x^l normalisation
    perm, scale = [], []
    k = 0
    for _, l, _ in shells:
        mine = ORDER[l]
        theirs = [(a, b, l - a - b) for a in range(l, -1, -1) for b in range(l - a, -1, -1)]
        for e in theirs:
            perm.append(k + mine.index(e))
            scale.append(math.sqrt(dfact(2 * e[0] - 1) * dfact(2 * e[1] - 1) * dfact(2 * e[2] - 1) / dfact(2 * l - 1)))
        k += len(mine)
    scale = np.array(scale)
    mineS = S[np.ix_(perm, perm)] * np.outer(scale, scale)
    print("largest difference to psi4", np.abs(mineS - P).max())


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "orthonormal":
        orthonormal(sys.argv[2], float(sys.argv[3]))
    elif what == "aomix":
        orthonormal(sys.argv[2], float(sys.argv[3]), own_overlap=True)
    elif what == "ratio":
        ratio(sys.argv[2], sys.argv[3], sys.argv[4])
    elif what == "openbabel":
        openbabel_check(*sys.argv[2:])
    elif what == "frames":
        frames(*sys.argv[2:])
    elif what == "density":
        density(sys.argv[2], sys.argv[3:])
    elif what == "psi4":
        psi4_compare(sys.argv[2], sys.argv[3])
    sys.exit(1 if failures else 0)
