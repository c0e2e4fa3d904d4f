#!/usr/bin/env python3
"""Reference values of the open-shell convergence table (tests/programs/open_shell_convergence_test.cpp).

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/scf/psi4_open_shell_table.py \
        > tests/data/scf/psi4_open_shell_table.txt
It also writes tests/data/scf/open_shell/basis, the basis sets of the table in the control-file format,
converted from psi4's own basis files (the ones its values are computed with).

Settings of every run: scf_type pk, e_convergence 1e-10, d_convergence 1e-10, ints_tolerance 1e-16,
maxiter 300, puream as psi4's basis file says (STO-3G has no d; cc-pVDZ and def2-SVP spherical),
no_reorient, no_com, geometries in bohr as the test control files give them. Each state is computed in
the point group the test names with psi4's docc/socc fixed, so the value is that state's energy whatever
path a guess takes; the test's C1 rows expect the same number. The number of psi4 iterations from its
core guess is printed as a comment (psi4's own DIIS and damping, not a bound of the test).
"""
import os
import re
import psi4

psi4.core.be_quiet()
psi4.set_memory("500 MB")
psi4.set_num_threads(1)

BOHR = "units bohr\nno_reorient\nno_com\n"
CH2 = "C 0 0 0\nH 0 1.8745 0.7980\nH 0 -1.8745 0.7980"
NH2 = "N 0 0 0\nH 0 1.5186 -1.1993\nH 0 -1.5186 -1.1993"
NO = "N 0 0 0\nO 0 0 2.1747"
NH = "N 0 0 0\nH 0 0 1.9580"
O2 = "O 0 0 -1.1410\nO 0 0 1.1410"
CH3 = "C 0 0 0\nH 0 0 2.0390\nH 0 1.76582 -1.0195\nH 0 -1.76582 -1.0195"
OH = "O 0 0 0\nH 0 0 1.8324"

# name, geometry, charge multiplicity, basis, reference, point group, docc, socc
CASES = [
    ("ch2_3b1_sto3g", CH2, "0 3", "sto-3g", "rohf", "c2v", [2, 0, 0, 1], [1, 0, 1, 0]),
    ("ch2_3b1_svp", CH2, "0 3", "def2-svp", "rohf", "c2v", [2, 0, 0, 1], [1, 0, 1, 0]),
    ("ch2_3b1_ccpvdz", CH2, "0 3", "cc-pvdz", "rohf", "c2v", [2, 0, 0, 1], [1, 0, 1, 0]),
    ("nh2_2b1_svp", NH2, "0 2", "def2-svp", "rohf", "c2v", [3, 0, 0, 1], [0, 0, 1, 0]),
    ("no_2pi_svp", NO, "0 2", "def2-svp", "rohf", "c2v", [5, 0, 1, 1], [0, 0, 1, 0]),
    ("no_2pi_ccpvdz", NO, "0 2", "cc-pvdz", "rohf", "c2v", [5, 0, 1, 1], [0, 0, 1, 0]),
    ("nh_3sigma_svp", NH, "0 3", "def2-svp", "rohf", "c2v", [3, 0, 0, 0], [0, 0, 1, 1]),
    ("o2_3sigma_svp", O2, "0 3", "def2-svp", "rohf", "d2h", [3, 0, 0, 0, 0, 2, 1, 1], [0, 0, 1, 1, 0, 0, 0, 0]),
    ("ch3_2a2_svp", CH3, "0 2", "def2-svp", "rohf", "c2v", [3, 0, 0, 1], [0, 0, 1, 0]),
    ("oh_2pi_ccpvdz", OH, "0 2", "cc-pvdz", "rohf", "c2v", [3, 0, 1, 0], [0, 0, 0, 1]),
]


def run(geom, cm, basis, ref, group, docc, socc, guess="core"):
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry("%s\n%s\n%ssymmetry %s\n" % (cm, geom, BOHR, group))
    opts = {"basis": basis, "scf_type": "pk", "reference": ref, "guess": guess, "e_convergence": 1e-10,
            "d_convergence": 1e-10, "ints_tolerance": 1e-16, "maxiter": 300}
    if docc is not None:
        opts["docc"] = docc
        opts["socc"] = socc
    psi4.set_options(opts)
    e, wfn = psi4.energy("scf", molecule=mol, return_wfn=True)
    return e, wfn.iteration_


def basis_file(path):
    """The table's basis sets from psi4's .gbs files, element by element, SP shells split into s and p."""
    libdir = os.path.join(psi4.core.get_datadir(), "basis")
    names = {"sto-3g": "STO-3G", "def2-svp": "def2-SVP", "cc-pvdz": "cc-pVDZ"}
    need = {"sto-3g": ["h", "c"], "def2-svp": ["h", "c", "n", "o"], "cc-pvdz": ["h", "c", "n", "o"]}
    out = ["$basis"]
    for b, elements in need.items():
        lines = open(os.path.join(libdir, b + ".gbs")).read().splitlines()
        for el in elements:
            start = next(i for i, l in enumerate(lines) if re.match(r"^%s\s+0\s*$" % el.upper(), l.strip() + " ")
                         or re.match(r"^%s\s+0$" % el.upper(), l.strip()))
            out += ["*", "%s %s" % (el, names[b]), "*"]
            i = start + 1
            while not lines[i].startswith("****"):
                w = lines[i].split()
                kind, nprim = w[0].lower(), int(w[1])
                prims = [l.replace("D", "E").split() for l in lines[i + 1:i + 1 + nprim]]
                for col, k in enumerate(["s", "p"] if kind == "sp" else [kind]):
                    out.append("%4d  %s" % (nprim, k))
                    for p in prims:
                        out.append("  %s  %s" % (p[0], p[1 + col]))
                i += 1 + nprim
    out += ["*", "$end"]
    open(path, "w").write("\n".join(out) + "\n")


here = os.path.dirname(os.path.abspath(__file__))
basis_file(os.path.join(here, "open_shell", "basis"))
print("# psi4", psi4.__version__, "pk e_conv 1e-10 d_conv 1e-10 ints_tolerance 1e-16, states by docc/socc")
for name, geom, cm, basis, ref, group, docc, socc in CASES:
    e, it = run(geom, cm, basis, ref, group, docc, socc)
    e1, it1 = run(geom, cm, basis, ref, "c1", None, None)
    print("# %s: %d iterations in %s; from the core guess in c1 %.11f after %d iterations"
          % (name, it, group, e1, it1))
    print("%s %.11f" % (name, e))
