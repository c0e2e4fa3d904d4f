# Reference values of tests/relhamlib/relham_test.cpp, computed once with psi4 1.3.2 (Debian) and stored in
# x2c_reference.txt beside this script; the tests never call psi4.
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_x2c_reference.py > x2c_reference.txt
# Settings: spin-free X2C one-electron Hamiltonian (relativistic x2c, the relativistic basis the decontracted
# orbital basis, or for the ions the uncontracted even-tempered basis itself), UHF, scf_type pk, e_convergence 1e-12, d_convergence 1e-10, ints_tolerance 1e-16, point
# nuclei, geometry in bohr without reorientation or shift, symmetry c1, spherical functions.
import numpy as np
import psi4

psi4.core.be_quiet()
psi4.set_memory("1 GB")
common = {"reference": "uhf", "scf_type": "pk", "e_convergence": 1e-12, "d_convergence": 1e-10,
          "ints_tolerance": 1e-16, "relativistic": "x2c", "puream": True, "guess": "core"}


def even_tempered(symbol, first, count):
    lines = ["spherical", "****", symbol + " 0"]
    for k in range(count):
        lines += ["S 1 1.00", "  %.17g 1.0" % (first * 2.0 ** k)]
    lines.append("****")
    return "\n".join(lines)


def ion(symbol, charge, first, count):
    psi4.core.clean()
    mol = psi4.geometry("""
%d 2
%s 0.0 0.0 0.0
units bohr
no_reorient
no_com
symmetry c1
""" % (charge, symbol))
    psi4.basis_helper(even_tempered(symbol, first, count), name="evtemp", set_option=True)
    psi4.set_options(common)
    psi4.set_options({"basis_relativistic": "evtemp", "fail_on_maxiter": False})
    e, wfn = psi4.energy("scf", molecule=mol, return_wfn=True)
    return e, lowest(wfn)


def lowest(wfn):
    # one electron: the UHF energy is the lowest eigenvalue of the core Hamiltonian in the metric S
    H = np.asarray(wfn.H())
    S = np.asarray(wfn.S())
    s, U = np.linalg.eigh(S)
    X = U / np.sqrt(s)
    return np.linalg.eigvalsh(X.T @ H @ X)[0]


print("# psi4 %s, SFX2C-1e UHF energies of one-electron ions in even-tempered s bases" % psi4.__version__)
print("# (UHF energy, lowest eigenvalue of (H, S)); the SCF of Hg79+ may stop at its iteration limit, the")
print("# eigenvalue is the one-electron energy either way")
print("ne9+ exponents 0.2*2^k k=0..25: %.10f %.10f" % ion("Ne", 9, 0.2, 26))
print("hg79+ exponents 2^k k=0..27: %.10f %.10f" % ion("Hg", 79, 1.0, 28))

psi4.core.clean()
mol = psi4.geometry("""
35 2
Br 0.0 0.0 0.0
H  0.0 0.0 2.673
units bohr
no_reorient
no_com
symmetry c1
""")
psi4.core.clean_options()
psi4.set_options(common)
psi4.set_options({"basis": "cc-pvdz-dk"})  # X2C in the decontracted orbital basis
e, wfn = psi4.energy("scf", molecule=mol, return_wfn=True)
H = np.asarray(wfn.H())
S = np.asarray(wfn.S())
s, U = np.linalg.eigh(S)
X = U / np.sqrt(s)
eps = np.linalg.eigvalsh(X.T @ H @ X)
print("# HBr (Br at the origin, H at z = 2.673 bohr), cc-pVDZ-DK, X2C core Hamiltonian")
print("hbr35+ uhf energy: %.10f" % e)
print("hbr nuclear repulsion: %.10f" % mol.nuclear_repulsion_energy())
print("hbr core eigenvalues %d:" % len(eps))
for v in eps:
    print("%.12f" % v)
