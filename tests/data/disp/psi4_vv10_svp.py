# VV10 reference energies from psi4 1.3.2 on the HF density of water in def2-SVP of
# tests/data/dft/psi4_hf_density_xc.py (RHF, PK integrals, e/d convergence 1e-10): the nonlocal
# correlation alone, b 4.8, 6.4 and 4.0 with C 0.0093, on the VV10 grid radial 99 / spherical 590.
# Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu:<this repository>/tests/data/dft /usr/bin/python3 psi4_vv10_svp.py > psi4_vv10_svp.out
import psi4

from psi4_common import WATER
from psi4_vv10_common import vv10

psi4.core.set_output_file("psi4_vv10_svp.log", False)
psi4.set_memory("2 GB")
mol = psi4.geometry(WATER)
psi4.set_options({"basis": "def2-SVP", "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10,
                  "dft_vv10_radial_points": 99, "dft_vv10_spherical_points": 590})
e, wfn = psi4.energy("scf", return_wfn=True)
bas = wfn.basisset()
for b in (4.8, 6.4, 4.0):
    print("b %.1f vv10 %r" % (b, vv10(bas, wfn, b)[0]), flush=True)
