# Reference basis-function values, gradients and second derivatives for the grid evaluators: psi4 1.3.2
# (BasisFunctions, deriv 2) on 200 random points around water in 6-31G* with Cartesian d functions.
# Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_basis_functions.py > water_631gs_functions.txt
# Output: the shells as psi4 holds them (centre atom, l, exponents, contraction coefficients with the
# primitive normalisation included), the points, then per point and function (in our Cartesian order
# xx, yy, zz, xy, xz, yz for d) the value, d/dx, d/dy, d/dz, d2/dx2, d2/dy2, d2/dz2, d2/dxdy, d2/dxdz, d2/dydz.
import numpy as np
import psi4

from psi4_common import WATER, shell_lines

psi4.core.set_output_file("psi4_basis_functions.out", False)
mol = psi4.geometry(WATER)

psi4.set_options({"basis": "6-31G*", "puream": False})
wfn = psi4.core.Wavefunction.build(mol, psi4.core.get_global_option("BASIS"))
bas = wfn.basisset()
rng = np.random.RandomState(7)
npt = 200
pts = rng.uniform(-3.0, 3.0, size=(npt, 3))
x, y, z = (psi4.core.Vector.from_array(pts[:, i].copy()) for i in range(3))
w = psi4.core.Vector.from_array(np.ones(npt))
blk = psi4.core.BlockOPoints(x, y, z, w, psi4.core.BasisExtents(bas, 0.0))
bf = psi4.core.BasisFunctions(bas, npt, bas.nbf())
bf.set_deriv(2)
bf.compute_functions(blk)
v = {k: np.array(m)[:npt, :bas.nbf()] for k, m in bf.basis_values().items()}
keys = ["PHI", "PHI_X", "PHI_Y", "PHI_Z", "PHI_XX", "PHI_YY", "PHI_ZZ", "PHI_XY", "PHI_XZ", "PHI_YZ"]
lines, order = shell_lines(bas, mol)
print("\n".join(lines))
print(npt, bas.nbf())
for p in range(npt):
    print(" ".join(repr(c) for c in pts[p]))
for p in range(npt):
    for f in order:
        print(" ".join(repr(float(v[k][p, f])) for k in keys))
