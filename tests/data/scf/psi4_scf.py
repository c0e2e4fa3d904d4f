#!/usr/bin/env python3
"""Reference values of the SCF harness tests, computed once by an independent program.

Run with Debian's psi4 1.3.2 (a one-off reference generator, not a build dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tests/data/scf/psi4_scf.py > tests/data/scf/psi4_values.txt
Settings of every run: def2-SVP (spherical), scf_type pk, e_convergence 1e-10, d_convergence 1e-10,
ints_tolerance 1e-16, guess core, no_reorient, no_com, geometries in bohr as the test control files give
them. Output lines: "name value ..." (energies in hartree; the one- and two-electron energies as psi4
reports them; T = tr(D T_ao) from psi4's kinetic integrals; virial = (E - T)/E; orbital energies of the
HOMO and LUMO over all irreps; <S^2> of the UHF run; the finite-field energies with perturb_dipole -F
along z and psi4's analytic dipole moment, z component, in atomic units).
The test's basis file (tests/data/scf/basis) holds the same def2-SVP sets: O and H as in examples/h2o, N
copied from psi4 1.3.2's def2-svp.gbs.
"""
import numpy as np
import psi4

psi4.core.be_quiet()
psi4.set_memory("500 MB")
psi4.set_num_threads(1)

GEOM = {
    "h2o": "O 0 0 -0.124\nH 0 -1.430 0.984\nH 0 1.430 0.984",
    "oh": "O 0 0 0\nH 0 0 1.8324",
    "nh3": "N 0 0 0\nH 1.772 0 -0.700\nH {x2} {y2} -0.700\nH {x2} {y3} -0.700",
}
r = 1.772
GEOM["nh3"] = GEOM["nh3"].format(x2=repr(r * np.cos(2 * np.pi / 3)), y2=repr(r * np.sin(2 * np.pi / 3)),
                                 y3=repr(-r * np.sin(2 * np.pi / 3)))


def run(name, geom, mult, ref, extra=None, guess="core"):
    psi4.core.clean()
    psi4.core.clean_options()
    mol = psi4.geometry("0 %d\n%s\nunits bohr\nno_reorient\nno_com\nsymmetry c1\n" % (mult, geom))
    opts = {"basis": "def2-svp", "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10,
            "ints_tolerance": 1e-16, "reference": ref, "guess": guess, "puream": True}
    if extra:
        opts.update(extra)
    psi4.set_options(opts)
    e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
    return e, wfn


def kinetic(wfn):
    mints = psi4.core.MintsHelper(wfn.basisset())
    t = np.asarray(mints.ao_kinetic())
    d = np.asarray(wfn.Da()) + np.asarray(wfn.Db())
    return float(np.sum(d * t))


def frontier(wfn):
    ea = np.asarray(wfn.epsilon_a())
    na = wfn.nalpha()
    return ea[na - 1], ea[na]


print("# psi4", psi4.__version__, "def2-SVP pk e_conv 1e-10 d_conv 1e-10 ints_tolerance 1e-16 guess core")
e, w = run("h2o", GEOM["h2o"], 1, "rhf")
t = kinetic(w)
h, l = frontier(w)
print("h2o_energy %.12f" % e)
print("h2o_e1 %.12f" % w.get_energies("One-Electron"))
print("h2o_e2 %.12f" % w.get_energies("Two-Electron"))
print("h2o_kinetic %.12f" % t)
print("h2o_virial %.12f" % ((e - t) / e))
print("h2o_homo %.9f" % h)
print("h2o_lumo %.9f" % l)
psi4.oeprop(w, "DIPOLE")
# psi4 1.3.2 reports the dipole in debye; 2.541746473 debye per atomic unit (its constant)
print("h2o_dipole_z_au %.9f" % (psi4.core.variable("SCF DIPOLE Z") / psi4.constants.dipmom_au2debye))
for f in (0.001, -0.001):
    ef, _ = run("h2o", GEOM["h2o"], 1, "rhf", {"perturb_h": True, "perturb_with": "dipole",
                                                "perturb_dipole": [0.0, 0.0, -f]})
    print("h2o_field_%+.3f %.12f" % (f, ef))
# from the core guess psi4's UHF ends in an excited state; the superposition of atomic densities finds
# the ground state
e, w = run("oh", GEOM["oh"], 2, "uhf", guess="sad")
print("oh_uhf_energy %.12f" % e)
mints = psi4.core.MintsHelper(w.basisset())
s = np.asarray(mints.ao_overlap())
ca = np.asarray(w.Ca_subset("AO", "OCC"))
cb = np.asarray(w.Cb_subset("AO", "OCC"))
ov = ca.T @ s @ cb
na, nb = ca.shape[1], cb.shape[1]
sz = 0.5 * (na - nb)
print("oh_uhf_s2 %.12f" % (sz * (sz + 1) + nb - np.sum(ov * ov)))
e, w = run("oh", GEOM["oh"], 2, "rohf")
print("oh_rohf_energy %.12f" % e)
e, w = run("nh3", GEOM["nh3"], 1, "rhf")
print("nh3_energy %.12f" % e)
