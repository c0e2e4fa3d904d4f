#!/usr/bin/env python3
"""Reference values of the UHF runs from the core-Hamiltonian start in C1 (the UHF rows of open_shell_convergence_test.cpp).

Run once with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/scf/psi4_uhf_core_start.py \
        > tests/data/scf/psi4_uhf_core_start_values.txt
psi4 writes its protocol to psi4_uhf_core_start.out in the working directory, which the script reads for
<S^2> and the pass count. Settings of every run: reference uhf, def2-SVP (spherical; cc-pVDZ, spherical, for
the molecules whose name ends in _ccpvdz), scf_type pk, e_convergence 1e-10, d_convergence 1e-10,
ints_tolerance 1e-16, maxiter 300, no_reorient, no_com, symmetry c1, geometries in bohr exactly as the
test's coord groups give them. Each molecule runs from psi4's core guess and from its SAD guess; the values
are written only when both end on one state (same energy to 1e-9), so every stored energy is the lowest
state psi4 finds and not an accident of one start. Per molecule: the energy (<name>_energy), <S^2> of the
UHF determinant (<name>_s2, psi4's "@S^2 Observed") and the passes psi4 takes from the core guess
(<name>_core_passes, for comparison only).
"""
import re
import psi4

psi4.set_memory("500 MB")
psi4.set_num_threads(1)

MOLECULES = [
    ("no", "0 2", "N 0 0 0\nO 0 0 2.1747"),
    ("o2", "0 3", "O 0 0 0\nO 0 0 2.28165"),
    ("cn", "0 2", "C 0 0 0\nN 0 0 2.2144"),
    ("ch", "0 2", "C 0 0 0\nH 0 0 2.1163"),
    ("co_plus", "1 2", "C 0 0 0\nO 0 0 2.1077"),
    ("bo", "0 2", "B 0 0 0\nO 0 0 2.2766"),
    ("ch2", "0 3", "C 0 0 0\nH 0 1.8797 0.7992\nH 0 -1.8797 0.7992"),
    ("b", "0 2", "B 0 0 0"),
    ("c", "0 3", "C 0 0 0"),
    ("n", "0 4", "N 0 0 0"),
    ("o", "0 3", "O 0 0 0"),
    ("no_ccpvdz", "0 2", "N 0 0 0\nO 0 0 2.1747"),
]


def run(name, charge_mult, geom, guess):
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.core.set_output_file("psi4_uhf_core_start.out", False)
    mol = psi4.geometry("%s\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % (charge_mult, geom))
    basis = "cc-pvdz" if name.endswith("_ccpvdz") else "def2-svp"
    psi4.set_options({"basis": basis, "scf_type": "pk", "reference": "uhf", "guess": guess,
                      "e_convergence": 1e-10, "d_convergence": 1e-10, "ints_tolerance": 1e-16,
                      "puream": True, "maxiter": 300})
    energy = psi4.energy("scf", molecule=mol)
    text = open("psi4_uhf_core_start.out").read()
    s2 = float(re.findall(r"@S\^2 Observed:\s+(\S+)", text)[-1])
    passes = len(re.findall(r"@UHF iter\s+\d+:", text))
    return energy, s2, passes


print("# psi4", psi4.__version__, "uhf def2-SVP (cc-pVDZ for *_ccpvdz) pk e_conv 1e-10 d_conv 1e-10 ints_tolerance 1e-16 c1")
for name, charge_mult, geom in MOLECULES:
    e_core, s2, passes = run(name, charge_mult, geom, "core")
    e_sad, _, _ = run(name, charge_mult, geom, "sad")
    if abs(e_core - e_sad) > 1e-9:
        print("# %s: core %.11f and SAD %.11f differ, not stored" % (name, e_core, e_sad))
        continue
    print("%s_energy %.11f" % (name, e_core))
    print("%s_s2 %.8f" % (name, s2))
    print("%s_core_passes %d" % (name, passes))
