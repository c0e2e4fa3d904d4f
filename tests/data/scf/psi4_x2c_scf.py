#!/usr/bin/env python3
"""Spin-free X2C RHF energies of HBr and Kr for the SCF harness tests, computed once by an independent program.

Run with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/scf/psi4_x2c_scf.py > tests/data/scf/psi4_x2c_values.txt
Settings: cc-pVDZ-DK (spherical) as orbital basis, relativistic x2c with psi4's default relativistic basis
(the orbital basis decontracted; naming cc-pvdz-dk there would keep it contracted), point nuclei, scf_type pk, e_convergence 1e-10,
d_convergence 1e-10, ints_tolerance 1e-16, no_reorient, no_com, geometries in bohr (Br at the origin, H at
z = 2.673; Kr at the origin), symmetry c1.
"""
import psi4

psi4.core.be_quiet()
psi4.set_memory("1000 MB")
psi4.set_num_threads(1)

print("# psi4", psi4.__version__, "SFX2C-1e RHF, cc-pVDZ-DK, pk e_conv 1e-10 d_conv 1e-10 ints_tolerance 1e-16")
for name, geom in (("hbr", "Br 0 0 0\nH 0 0 2.673"), ("kr", "Kr 0 0 0")):
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry("0 1\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % geom)
    psi4.set_options({"basis": "cc-pvdz-dk", "relativistic": "x2c",
                      "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10,
                      "ints_tolerance": 1e-16, "reference": "rhf", "puream": True})
    e = psi4.energy("scf", molecule=mol)
    print("%s_x2c_energy %.10f" % (name, e))
