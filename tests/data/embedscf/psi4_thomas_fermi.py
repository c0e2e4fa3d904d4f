# PBE/def2-SVP for the frozen-density kinetic-energy test: the Thomas-Fermi kinetic energy of the
# converged Kohn-Sham density and its potential matrix, summed over psi4's own DFT grid, for closed-shell
# water and unrestricted OH. Per spin: E_TF = 2^(2/3) C_F sum_s int rho_s^(5/3) and
# V_s(m, n) = int phi_m phi_n (5/3) 2^(2/3) C_F rho_s^(2/3), C_F = 3/10 (3 pi^2)^(2/3) (closed shell:
# rho_s = rho/2, so E_TF = C_F int rho^(5/3)). Each matrix is given by two numbers that do not depend on the
# order or sign convention of the functions of a shell: its trace and its Frobenius norm.
# Run once with psi4 1.3.2 from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu:<this repository>/tests/data/dft /usr/bin/python3 psi4_thomas_fermi.py
# The printed values are stored in psi4_thomas_fermi.txt beside this script. Molecules and settings are
# those of the Kohn-Sham harness references (tests/data/dft/psi4_common.py: PK integrals, e_convergence
# 1e-10, d_convergence 1e-8, radial 200 (Treutler), spherical 1202 (Lebedev), basis tolerance 1e-16; bohr,
# no reorientation).
import numpy as np
import psi4
from psi4_common import OH, WATER, ks_energy

psi4.set_output_file("psi4_thomas_fermi.out", False)
psi4.set_memory("2 GB")
cases = [("water", "rks", WATER), ("oh", "uks", OH)]
cf = 0.3 * (3.0 * np.pi ** 2) ** (2.0 / 3.0) * 2.0 ** (2.0 / 3.0)
for name, ref, geom in cases:
    e, wfn = ks_energy(geom, "pbe", ref, return_wfn=True)
    vpot = wfn.V_potential()
    points = vpot.properties()[0]
    spins = ("RHO_A",) if ref == "rks" else ("RHO_A", "RHO_B")
    if ref == "rks":
        points.set_pointers(wfn.Da())
    else:
        points.set_pointers(wfn.Da(), wfn.Db())
    nbf = wfn.basisset().nbf()
    V = [np.zeros((nbf, nbf)) for _ in spins]
    etf = 0.0
    for b in range(vpot.nblocks()):
        block = vpot.get_block(b)
        npts = block.npoints()
        points.compute_points(block)
        lpos = np.array(block.functions_local_to_global())
        w = np.array(block.w())
        phi = np.array(points.basis_values()["PHI"])[:npts, :lpos.shape[0]]
        for s, key in enumerate(spins):
            # the restricted points function holds the total density in RHO_A
            rho = np.array(points.point_values()[key])[:npts] / (2.0 if ref == "rks" else 1.0)
            r = np.maximum(rho, 1e-100)
            etf += (2.0 if ref == "rks" else 1.0) * cf * np.dot(w, r ** (5.0 / 3.0))
            v = (5.0 / 3.0) * cf * r ** (2.0 / 3.0) * w
            V[s][np.ix_(lpos, lpos)] += np.einsum("p,pm,pn->mn", v, phi, phi)
    print(name + "_pbe_energy", repr(e))
    print(name + "_tf_energy", repr(etf))
    for s, m in zip(("alpha", "beta") if ref == "uks" else ("closed",), V):
        print(name + "_tf_trace_" + s, repr(np.trace(m)))
        print(name + "_tf_norm_" + s, repr(np.linalg.norm(m)))
