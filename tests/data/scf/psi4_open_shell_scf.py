#!/usr/bin/env python3
"""Reference values of the open-shell SCF tests: ROHF NH2 (2B1) and UHF NO (2Pi), def2-SVP, C1.

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/scf/psi4_open_shell_scf.py \
        > tests/data/scf/psi4_open_shell_values.txt
Settings of every run: def2-SVP (spherical), scf_type pk, e_convergence 1e-10, d_convergence 1e-10,
ints_tolerance 1e-16, maxiter 300, no_reorient, no_com, symmetry c1, geometries in bohr as the test
control files give them (NH2: N at the origin, H at (0, +-1.5186, -1.1993); NO: N at the origin, O at
z = 2.1747). Each molecule from psi4's core, GWH (NH2 only) and SAD guesses; all end on one energy.
"""
import psi4

psi4.core.be_quiet()
psi4.set_memory("500 MB")
psi4.set_num_threads(1)


def run(geom, ref, guess):
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry("0 2\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % geom)
    psi4.set_options({"basis": "def2-svp", "scf_type": "pk", "reference": ref, "guess": guess,
                      "e_convergence": 1e-10, "d_convergence": 1e-10, "ints_tolerance": 1e-16,
                      "puream": True, "maxiter": 300})
    return psi4.energy("scf", molecule=mol)


print("# psi4", psi4.__version__, "def2-SVP pk e_conv 1e-10 d_conv 1e-10 ints_tolerance 1e-16 c1")
NH2 = "N 0 0 0\nH 0 1.5186 -1.1993\nH 0 -1.5186 -1.1993"
for guess in ("core", "gwh", "sad"):
    print("nh2_rohf_%s %.11f" % (guess, run(NH2, "rohf", guess)))
NO = "N 0 0 0\nO 0 0 2.1747"
for guess in ("core", "sad"):
    print("no_uhf_%s %.11f" % (guess, run(NO, "uhf", guess)))
