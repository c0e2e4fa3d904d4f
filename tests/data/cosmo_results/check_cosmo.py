#!/usr/bin/env python3
"""Independent reader of a .cosmo result file, used by the program tests.

usage: check_cosmo.py FILE.cosmo PROTOCOL COORD EPSILON_LINE

It parses the file on its own (plain Python, no part of the suite) and checks the layout against the
protocol of the same run and the coordinate file:
  - one segment line per segment, nps of them, and npsd = nps + npspher;
  - the sum of the segment areas (A**2) equals area (bohr**2) * 0.28002851778;
  - column 8 (charge/area) equals column 6 / column 7 to the printed digits;
  - the sum of the charges equals the printed total screening charge;
  - the energy values stand in columns 38 to 54 and agree with the protocol;
  - the $coord_rad atoms are the coordinates of COORD in bohr;
  - the $cosmo block holds the given epsilon line.
Prints "ok" and exits 0, or prints each failure and exits 1.
"""
import re
import sys

BOHR2 = 0.28002851778


def main():
    path, protocol_path, coord_path, eps_line = sys.argv[1:5]
    lines = open(path).read().split("\n")
    protocol = open(protocol_path).read()
    fails = []

    def check(cond, text):
        if not cond:
            fails.append(text)

    def block(name):
        start = lines.index(name)
        out = []
        for l in lines[start + 1:]:
            if l.startswith("$"):
                break
            out.append(l)
        return out

    def keyword(blk, key):
        for l in blk:
            m = re.match(r"\s*" + re.escape(key) + r"=\s*(\S+)", l)
            if m:
                return m.group(1)
        raise KeyError(key)

    data = block("$cosmo_data")
    nps, npsd, npspher = int(keyword(data, "nps")), int(keyword(data, "npsd")), int(keyword(data, "npspher"))
    area = float(keyword(data, "area"))
    check(npsd == nps + npspher, "npsd %d != nps %d + npspher %d" % (npsd, nps, npspher))
    check(eps_line in block("$cosmo"), "no line %r in $cosmo" % eps_line)

    segs = [l.split() for l in block("$segment_information") if l.strip() and not l.lstrip().startswith("#")]
    check(len(segs) == nps, "%d segment lines for nps %d" % (len(segs), nps))
    area_sum = sum(float(s[6]) for s in segs)
    check(abs(area_sum - area * BOHR2) < 0.01, "area sum %.6f vs %.6f" % (area_sum, area * BOHR2))
    for s in segs:
        q, a, sigma = float(s[5]), float(s[6]), float(s[7])
        check(abs(q / a - sigma) < 1e-8 + 1e-9 / a, "segment %s: charge/area %s vs %.9f" % (s[0], s[7], q / a))
    qsum = sum(float(s[5]) for s in segs)
    total = float(re.search(r"total      :\s+(\S+)", protocol).group(1))
    check(abs(qsum - total) < 1e-6 + 1e-9 * nps, "charge sum %.9f vs printed total %.6f" % (qsum, total))

    energies = {}
    for l in block("$cosmo_energy"):
        check(l[36] == " " and l[37:54].strip() != "" and (len(l) == 54 or l[54] == " "),
              "energy value not in columns 38-54: %r" % l)
        energies[l[:37].strip()] = float(l[37:54])
    printed_total = float(re.search(r"Total energy            =\s+(\S+)", protocol).group(1))
    printed_oc = float(re.search(r"Total energy \+ OC corr\. =\s+(\S+)", protocol).group(1))
    printed_diel = float(re.search(r"Dielectric energy       =\s+(\S+)", protocol).group(1))
    check(abs(energies["Total energy [a.u.]            ="] - printed_total) < 1e-9, "total energy")
    check(abs(energies["Total energy + OC corr. [a.u.] ="] - printed_oc) < 1e-9, "total energy + OC")
    check(abs(energies["Dielectric energy [a.u.]       ="] - printed_diel) < 1e-9, "dielectric energy")

    coord = []
    for l in open(coord_path).read().split("\n"):
        w = l.split()
        if len(w) == 4 and not l.startswith("$"):
            coord.append([float(x) for x in w[:3]])
    rad = [l.split() for l in block("$coord_rad") if not l.startswith("#")]
    check(len(rad) == len(coord), "%d $coord_rad atoms for %d in coord" % (len(rad), len(coord)))
    for r, c in zip(rad, coord):
        check(all(abs(float(r[1 + k]) - c[k]) < 1e-12 for k in range(3)), "atom %s not at %s" % (r[0], c))

    if fails:
        print("\n".join(fails))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
