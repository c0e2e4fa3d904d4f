#!/usr/bin/env python3
"""Reference energies of water with one very diffuse function added to oxygen's def2-SVP set.

Run once with Debian's psi4 1.3.2 (a reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/basis_diffuse/psi4_diffuse.py \
        > tests/data/basis_diffuse/psi4_values.txt
Settings: RHF, def2-SVP from psi4's library (the sets of examples/h2o/basis) with the extra shell on O,
spherical functions, scf_type pk, e_convergence 1e-10, d_convergence 1e-10, ints_tolerance 1e-16,
s_tolerance 1e-14 (no function is dropped), guess core, the geometry of examples/h2o/coord in bohr, C1.
Output lines: "name energy" in hartree.
"""
import psi4

psi4.core.be_quiet()
psi4.set_memory("500 MB")
psi4.set_num_threads(1)

GEOM = ("O 0 0 -0.12403886030000\nH 0 -1.43143090135600 0.98429336271900\n"
        "H 0 1.43143090135600 0.98429336271900")

O_SVP = """S   5   1.00
   2266.1767785             -0.53431809926E-02
    340.87010191            -0.39890039230E-01
     77.363135167           -0.17853911985
     21.479644940           -0.46427684959
      6.6589433124          -0.44309745172
S   1   1.00
      0.80975975668          1.0000000
S   1   1.00
      0.25530772234          1.0000000
P   3   1.00
     17.721504317            0.43394573193E-01
      3.8635505440           0.23094120765
      1.0480920883           0.51375311064
P   1   1.00
      0.27641544411          1.0000000
D   1   1.00
      1.2000000              1.0000000
"""

# name, the extra shells on oxygen: (l letter, exponent)
CASES = [
    ("none", []),
    ("s_5e-5", [("S", "5.0e-5")]),
    ("s_1e-5", [("S", "1.0e-5")]),
    ("p_5e-5", [("P", "5.0e-5")]),
    ("p_1e-5", [("P", "1.0e-5")]),
    ("sp_1e-5", [("S", "1.0e-5"), ("P", "1.0e-5")]),
]


def energy(extra):
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry("0 1\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % GEOM)
    shells = "".join("%s   1   1.00\n  %s  1.0\n" % (l, e) for l, e in extra)
    basis_text = "assign H def2-svp\nassign O odiff\n[ odiff ]\nspherical\n****\nO 0\n%s%s****\n" % (
        O_SVP, shells)
    psi4.basis_helper(basis_text, name="h2odiff", set_option=True)
    psi4.set_options({"scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10,
                      "ints_tolerance": 1e-16, "s_tolerance": 1e-14, "guess": "core", "puream": True,
                      "reference": "rhf"})
    return psi4.energy("scf", molecule=mol)


print("# psi4", psi4.__version__, "RHF water def2-SVP + diffuse O shell, pk, e/d_conv 1e-10, guess core")
for name, extra in CASES:
    print(name, "%.12f" % energy(extra))
