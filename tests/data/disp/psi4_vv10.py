# VV10 reference values from psi4 1.3.2: the nonlocal correlation alone (b 4.8, 6.4 and 4.0, C 0.0093) on
# the psi4 HF density of water 6-31G* (Cartesian d) of tests/data/dft/psi4_compute_v.py, with the VV10 grid
# set to that file's grid (radial 30 Treutler, spherical 50 Lebedev, no pruning), so that both programs
# sum over the same points. Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu:<this repository>/tests/data/dft /usr/bin/python3 psi4_vv10.py > psi4_vv10.out
# Prints per b the VV10 energy, and for b 4.8 the VV10 potential matrix in our Cartesian order (row by row);
# last the b 4.8 energy with a converged VV10 grid (radial 99, spherical 590) on the same density.
import psi4
from psi4_common import WATER, shell_lines
from psi4_vv10_common import vv10

psi4.core.set_output_file("psi4_vv10.log", False)
psi4.set_memory("500 MB")
mol = psi4.geometry(WATER)
psi4.set_options({"basis": "6-31G*", "puream": False, "reference": "rhf", "scf_type": "pk",
                  "e_convergence": 1e-10, "d_convergence": 1e-10,
                  "dft_radial_points": 30, "dft_spherical_points": 50, "dft_basis_tolerance": 1e-30,
                  "dft_vv10_radial_points": 30, "dft_vv10_spherical_points": 50})
e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
bas = wfn.basisset()
order = shell_lines(bas, mol)[1]
for b in (4.8, 6.4, 4.0):
    energy, m = vv10(bas, wfn, b, order)
    print("b %.1f vv10 %r" % (b, energy))
    if b == 4.8:
        print("matrix %d" % bas.nbf())
        for r in range(bas.nbf()):
            print(" ".join(repr(float(v)) for v in m[r]))
psi4.set_options({"dft_vv10_radial_points": 99, "dft_vv10_spherical_points": 590})
print("fine 4.8 vv10 %r" % vv10(bas, wfn, 4.8)[0])
