#!/usr/bin/env python3
"""Writes tests/data/dft_grid/anion_basis: aug-cc-pVDZ and d-aug-cc-pVDZ of H, N, O and F as one $basis
group, from the Gaussian-94 files of Debian's psi4-data (/usr/share/psi4/basis), in the layout that
tools/basconv writes into share/basen (shell letters in lower case, numbers copied as written).
d-aug-cc-pVDZ is no set of the basis library, so the anion tests carry both sets here. With the word
"warning" it writes the sets of the final grid's electron-count warnings instead (aug-cc-pVDZ of Li,
d-aug-cc-pVTZ of H).
    /usr/bin/python3 tests/data/dft_grid/make_anion_basis.py > tests/data/dft_grid/anion_basis
    /usr/bin/python3 tests/data/dft_grid/make_anion_basis.py warning > tests/data/dft_grid/warning_basis
"""
import sys

SOURCE = "/usr/share/psi4/basis"
# (element, file, name), in the order written
ANIONS = [(el, gbs, name) for el in ["h", "n", "o", "f"]
          for gbs, name in [("aug-cc-pvdz", "aug-cc-pVDZ"), ("d-aug-cc-pvdz", "d-aug-cc-pVDZ")]]
WARNINGS = [("li", "aug-cc-pvdz", "aug-cc-pVDZ"), ("h", "d-aug-cc-pvtz", "d-aug-cc-pVTZ")]


def blocks(path):
    """element (lower case) -> list of (letter, [(exponent, coefficient) words])"""
    out, cur, lines = {}, None, open(path).read().splitlines()
    i = 0
    while i < len(lines):
        w = lines[i].split()
        i += 1
        if not w or w[0].startswith("!") or w[0] in ("spherical", "cartesian"):
            continue
        if w[0] == "****":
            cur = None
            continue
        if cur is None and len(w) == 2 and w[1] == "0":
            cur = w[0].lower()
            out[cur] = []
            continue
        if cur is not None:
            letter, n = w[0].lower(), int(w[1])
            prims = [lines[i + k].split() for k in range(n)]
            i += n
            out[cur].append((letter, prims))
    return out


def main():
    entries = WARNINGS if sys.argv[1:] == ["warning"] else ANIONS
    data = {gbs: blocks(f"{SOURCE}/{gbs}.gbs") for _, gbs, _ in entries}
    w = sys.stdout.write
    w("$basis\n*\n")
    for el, gbs, name in entries:
        w(f"{el} {name}\n# {gbs}.gbs\n*\n")
        for letter, prims in data[gbs][el]:
            if letter == "sp":
                raise SystemExit("no SP shells expected in " + gbs)
            w(f"{len(prims):4d}  {letter}\n")
            for p in prims:
                w(f"{p[0]:>22s}{p[1]:>22s}\n")
        w("*\n")
    w("$end\n")


main()
