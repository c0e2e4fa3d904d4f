# D2 dispersion reference values from psi4 1.3.2 (libdisp, "d2" with alpha6 = 20, sr6 = 1.1).
# Run from /tmp:  PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 d2_psi4.py
# Its output is stored in d2_psi4.out and copied into tests/dftlib/dispersion_test.cpp.
#
# The dimer is a T-shaped ethene-ethyne complex built for these tests: ethene in the xy plane with
# C=C 1.339 A, C-H 1.087 A, HCH 117.4 deg; ethyne on the z axis, C-H 1.062 A, C#C 1.203 A, its
# hydrogen 2.4 A above the C=C midpoint. All pairs count, intramolecular ones included.
import psi4

psi4.core.be_quiet()
dimer = psi4.geometry("""
units angstrom
no_reorient
no_com
symmetry c1
C  -0.6695  0.0000  0.0000
C   0.6695  0.0000  0.0000
H  -1.2321  0.9289  0.0000
H  -1.2321 -0.9289  0.0000
H   1.2321  0.9289  0.0000
H   1.2321 -0.9289  0.0000
H   0.0000  0.0000  2.4000
C   0.0000  0.0000  3.4620
C   0.0000  0.0000  4.6650
H   0.0000  0.0000  5.7270
""")
for name, s6 in (("b3-lyp", 1.05), ("pbe", 0.75)):
    d = psi4.core.Dispersion.build("d2", s6, 20.0, 1.1)
    print(name, "energy %.12e" % d.compute_energy(dimer))
    g = d.compute_gradient(dimer).np
    for row in g:
        print(name, "gradient %.12e %.12e %.12e" % tuple(row))
cc = psi4.geometry("""
units bohr
no_reorient
no_com
symmetry c1
C 0 0 0
C 0 0 3.0
""")
d = psi4.core.Dispersion.build("d2", 1.05, 20.0, 1.1)
print("c-c 3 bohr b3-lyp energy %.12e" % d.compute_energy(cc))

# The water of examples/h2o (bohr), for the orvex runs of tests/programs/orvex_dispersion_test.cpp.
water = psi4.geometry("""
units bohr
no_reorient
no_com
symmetry c1
O   0.00000000000000   0.00000000000000  -0.12403886030000
H   0.00000000000000  -1.43143090135600   0.98429336271900
H   0.00000000000000   1.43143090135600   0.98429336271900
""")
for s6 in (0.9, 1.05):
    d = psi4.core.Dispersion.build("d2", s6, 20.0, 1.1)
    print("water s6 %.2f energy %.12e" % (s6, d.compute_energy(water)))
