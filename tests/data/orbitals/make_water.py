#!/usr/bin/env python3
"""Writes the hand-made water orbitals (C2v: a1 11, a2 2, b1 4, b2 7 SAOs) in the three forms the
MO reader takes: inline in a control file, in a text file named by file=, and as a .bin file.
The numbers are short decimals, so a test can state each one exactly (see water_value in the tests)."""
from decimal import Decimal
import struct

IRREPS = [("a1", 11), ("a2", 2), ("b1", 4), ("b2", 7)]

def eig(i, k):
    if i == 0 and k == 1:
        return Decimal("-20.550412345678")
    return Decimal(-3 + i) + Decimal(k) * Decimal("0.3125") - Decimal("0.0001") * (i + 1)

def coef(i, k, j):
    v = Decimal(((i + 1) * 1000 + k * 37 + j * 11) % 9973) / Decimal(10000)
    return -v if (k + j) % 3 == 0 else v

def d20_14(x):
    if x == 0:
        return " .00000000000000D+00"
    sign = "-" if x < 0 else " "
    a = abs(x)
    e = a.adjusted() + 1
    m = a.scaleb(-e).quantize(Decimal("1e-14"))
    if m >= 1:
        e += 1
        m = a.scaleb(-e).quantize(Decimal("1e-14"))
    digits = str(m)[2:].ljust(14, "0")
    return f"{sign}.{digits}D{'+' if e >= 0 else '-'}{abs(e):02d}"

def body():
    lines = []
    for i, (lab, n) in enumerate(IRREPS):
        for k in range(1, n + 1):
            lines.append(f"{k:6d}  {lab:<4s}   eigenvalue={d20_14(eig(i, k))}   nsaos={n}")
            vals = [d20_14(coef(i, k, j)) for j in range(1, n + 1)]
            for c in range(0, n, 4):
                lines.append("".join(vals[c:c + 4]))
    return lines

header = "$scfmo    scfconv=7   format(4d20.14)"
with open("control_inline", "w") as f:
    f.write("$title\nwater\n$symmetry c2v\n" + header + "\n")
    f.write("# hand-made water orbitals\n")
    f.write("\n".join(body()) + "\n$end\n")
with open("control_file", "w") as f:
    f.write("$title\nwater\n$symmetry c2v\n$scfmo    file=mos\n$end\n")
with open("mos", "w") as f:
    f.write(header + "\n#comment line\n" + "\n".join(body()) + "\n$end\n")

def rec(b):
    return struct.pack("<i", len(b)) + b + struct.pack("<i", len(b))

def text(t):
    t = t.rstrip().encode()
    return rec(struct.pack("<q", len(t))) + rec(t)

with open("mos.bin", "wb") as f:
    f.write(text(header))
    f.write(text("# a comment pair of any length " + "x" * 100))
    for i, (lab, n) in enumerate(IRREPS):
        for k in range(1, n + 1):
            f.write(text(f"{k:6d}  {lab:<4s}   eigenvalue={d20_14(eig(i, k))}   nsaos={n}"))
            f.write(rec(b"".join(struct.pack("<d", float(coef(i, k, j))) for j in range(1, n + 1))))
    f.write(text("$end"))
