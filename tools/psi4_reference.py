#!/usr/bin/env python3
"""Converged SCF orbitals of the shipped examples and test molecules, computed by an independent program.

Run once with Debian's psi4 (apt-get install psi4; it is a one-off reference generator, not a build
dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/psi4_reference.py OUTDIR [NAME ...]
For every molecule it writes OUTDIR/NAME.psi4: a plain text dump that tools/psi4_to_calc.cpp turns into a
calculation directory (control, coord, basis, MO groups). The dump holds psi4's version and settings,
the SCF energy (and <S^2> for UHF), the geometry, the Cartesian overlap matrix and the orbitals over
psi4's Cartesian functions. A spherical basis's orbitals are taken to the Cartesian functions exactly
(C_cart = S_cc^-1 S_cp C_pure, psi4's own overlaps), so the converter never needs psi4's order or signs
of the real spherical functions, only its Cartesian order (x^l first: xx xy xz yy yz zz, ...) and its
normalisation, which the dumped overlap lets the converter check.
"""
import sys

import numpy as np
import psi4

# name: (geometry in bohr, charge, multiplicity, reference, basis, puream, point group of the run[, point
# group of the calculation directory, when psi4 runs in an Abelian subgroup of it])
MOLECULES = {
    # examples/h2o: closed-shell water
    "h2o": ("""
O   0.000000000000   0.000000000000  -0.124038860300
H   0.000000000000  -1.431430901356   0.984293362719
H   0.000000000000   1.431430901356   0.984293362719
""", 0, 1, "rhf", "def2-svp", True, "c2v"),
    # examples/ch3: planar methyl radical, D3h run in its C2v subgroup (C2 along one C-H bond, plane yz)
    "ch3": ("""
C   0.000000000000   0.000000000000   0.000000000000
H   0.000000000000   0.000000000000   2.039000000000
H   0.000000000000   1.765826604600  -1.019500000000
H   0.000000000000  -1.765826604600  -1.019500000000
""", 0, 2, "uhf", "def2-svp", True, "c2v"),
    # formaldehyde, d functions over real spherical functions
    "h2co": ("""
C   0.000000000000   0.000000000000  -1.000000000000
O   0.000000000000   0.000000000000   1.280000000000
H   0.000000000000   1.770000000000  -2.090000000000
H   0.000000000000  -1.770000000000  -2.090000000000
""", 0, 1, "rhf", "def2-svp", True, "c2v"),
    # ammonia, d functions over Cartesian functions, C3v run in its Cs subgroup (C3 along x, mirror plane xy)
    "nh3": ("""
N   0.220000000000   0.000000000000   0.000000000000
H  -0.510000000000   1.772000000000   0.000000000000
H  -0.510000000000  -0.886000000000   1.534596000000
H  -0.510000000000  -0.886000000000  -1.534596000000
""", 0, 1, "rhf", "6-31g*", False, "cs"),
    # triplet methylene, unrestricted, d functions over Cartesian functions
    "ch2": ("""
C   0.000000000000   0.000000000000   0.190000000000
H   0.000000000000   1.880000000000  -0.570000000000
H   0.000000000000  -1.880000000000  -0.570000000000
""", 0, 3, "uhf", "6-31g*", False, "c2v"),
    # hydrogen iodide, iodine with the def2 ECP (28 core electrons)
    "hi": ("""
I   0.000000000000   0.000000000000   0.000000000000
H   0.000000000000   0.000000000000   3.040000000000
""", 0, 1, "rhf", "def2-svp", True, "c2v"),
}


def write_structure_and_orbitals(f, mol, bs_cart, s_cc, to_cart, spins):
    """The part of a dump after its header: geometry, Cartesian shells and overlap, and each spin's orbitals
    taken to the Cartesian functions by to_cart (spins: name, psi4 matrix, energies, occupied count)."""
    f.write(f"natoms {mol.natom()}\n")
    for a in range(mol.natom()):
        f.write(f"atom {mol.symbol(a).lower()} {mol.x(a):.12f} {mol.y(a):.12f} {mol.z(a):.12f}\n")
    f.write(f"nshell {bs_cart.nshell()}\n")
    for k in range(bs_cart.nshell()):
        sh = bs_cart.shell(k)
        f.write(f"shell {sh.ncenter + 1} {sh.am} {sh.nprimitive} {sh.exp(0):.10e}\n")
    n = bs_cart.nbf()
    f.write(f"ncart {n}\n")
    for i in range(n):
        f.write("overlap " + " ".join(f"{x:.16e}" for x in s_cc[i]) + "\n")
    for spin, c, eps, nocc in spins:
        cc = to_cart @ np.asarray(c)
        e = np.asarray(eps)
        f.write(f"{spin} {cc.shape[1]} {nocc}\n")
        for k in range(cc.shape[1]):
            f.write(f"mo {e[k]:.14e} " + " ".join(f"{x:.16e}" for x in cc[:, k]) + "\n")


def rhf_calculation(mol, wfn, energy, settings, name, writer, dump_file, calc, psi4_to_calc):
    """The closed-shell C1 orbitals of wfn (settings: the options of its psi4 run) as the dump dump_file
    (first line names the molecule and the writing script) and, through psi4_to_calc, the calculation
    directory calc, made once: an existing calc with its mos is kept."""
    import os
    import subprocess
    if os.path.exists(f"{calc}/mos"):
        return
    bs = wfn.basisset()
    mints = psi4.core.MintsHelper(bs)
    psi4.set_options({"puream": False})
    bs_cart = psi4.core.BasisSet.build(mol, "ORBITAL", bs.name(), puream=False)
    psi4.set_options({"puream": True})
    s_cc = np.asarray(mints.ao_overlap(bs_cart, bs_cart))
    to_cart = np.linalg.solve(s_cc, np.asarray(mints.ao_overlap(bs_cart, bs)))
    with open(dump_file, "w") as f:
        f.write(f"# psi4 {psi4.__version__}, {name}: " + ", ".join(f"{k} {v}" for k, v in settings.items()) +
                f", symmetry c1, no_reorient, no_com, units bohr; written by {writer}\n")
        f.write(f"reference rhf\nbasis {bs.name()}\npuream 1\nsymmetry c1\n")
        f.write(f"energy {energy:.12f}\nnuclear_repulsion {mol.nuclear_repulsion_energy():.12f}\n")
        spins = [("alpha", wfn.Ca_subset("AO", "ALL"), wfn.epsilon_a_subset("AO", "ALL"), wfn.nalpha())]
        write_structure_and_orbitals(f, mol, bs_cart, s_cc, to_cart, spins)
    subprocess.run([psi4_to_calc, dump_file, calc], check=True)


def dump(name, outdir):
    geom, charge, mult, ref, basis, puream, group, *full = MOLECULES[name]
    calc_group = full[0] if full else group
    psi4.core.clean()
    psi4.set_output_file(f"{outdir}/{name}.psi4.out", False)
    mol = psi4.geometry(f"{charge} {mult}\nunits bohr\nsymmetry {group}\nno_reorient\nno_com\n{geom}", name=name)
    settings = {"basis": basis, "puream": puream, "reference": ref, "scf_type": "pk",
                "e_convergence": 1e-12, "d_convergence": 1e-10, "ints_tolerance": 1e-16}
    psi4.set_options(settings)
    energy, wfn = psi4.energy("scf", return_wfn=True)
    bs = wfn.basisset()
    mints = psi4.core.MintsHelper(bs)
    # the same shells over Cartesian functions
    psi4.set_options({"puream": False})
    bs_cart = psi4.core.BasisSet.build(mol, "ORBITAL", basis, puream=False)
    psi4.set_options({"puream": puream})
    s_cc = np.asarray(mints.ao_overlap(bs_cart, bs_cart))
    s_cp = np.asarray(mints.ao_overlap(bs_cart, bs))
    to_cart = np.linalg.solve(s_cc, s_cp) if puream else np.eye(bs.nbf())
    spins = [("alpha", wfn.Ca_subset("AO", "ALL"), wfn.epsilon_a_subset("AO", "ALL"), wfn.nalpha())]
    if ref == "uhf":
        spins.append(("beta", wfn.Cb_subset("AO", "ALL"), wfn.epsilon_b_subset("AO", "ALL"), wfn.nbeta()))
    with open(f"{outdir}/{name}.psi4", "w") as f:
        f.write(f"# psi4 {psi4.__version__}, {name}: " +
                ", ".join(f"{k} {v}" for k, v in settings.items()) +
                f", symmetry {group}, no_reorient, no_com, units bohr; written by tools/psi4_reference.py\n")
        f.write(f"reference {ref}\nbasis {bs.name()}\npuream {int(puream)}\nsymmetry {calc_group}\n")
        ecp = sorted({mol.symbol(a).lower() for a in range(mol.natom()) if bs.n_ecp_core(mol.label(a)) > 0})
        if ecp:
            f.write("ecp " + " ".join(ecp) + "\n")
        f.write(f"energy {energy:.12f}\nnuclear_repulsion {mol.nuclear_repulsion_energy():.12f}\n")
        if ref == "uhf":
            ca, cb, s = (np.asarray(wfn.Ca_subset("AO", "OCC")), np.asarray(wfn.Cb_subset("AO", "OCC")),
                         np.asarray(mints.ao_overlap()))
            na, nb = wfn.nalpha(), wfn.nbeta()
            sz = 0.5 * (na - nb)
            s2 = sz * (sz + 1) + nb - np.sum((ca.T @ s @ cb) ** 2)
            f.write(f"s2 {s2:.12f}\n")
        write_structure_and_orbitals(f, mol, bs_cart, s_cc, to_cart, spins)
    print(name, energy)


if __name__ == "__main__":
    outdir = sys.argv[1]
    for name in sys.argv[2:] or MOLECULES:
        dump(name, outdir)
