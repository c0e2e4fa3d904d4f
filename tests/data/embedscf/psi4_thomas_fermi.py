# Water PBE/def2-SVP for the frozen-density kinetic-energy test: the Thomas-Fermi kinetic energy
# E_TF = C_F * int rho^(5/3) of the converged Kohn-Sham density (C_F = 3/10 (3 pi^2)^(2/3)) and its
# potential matrix V_mn = int phi_m phi_n (5/3) C_F rho^(2/3), summed over psi4's own DFT grid. The
# matrix is given by two numbers that do not depend on the order or sign convention of the functions of
# a shell: its trace and its Frobenius norm.
# Run once with psi4 1.3.2 (PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_thomas_fermi.py,
# from a scratch directory); the printed values are stored in psi4_thomas_fermi.txt beside this script.
# Settings as the Kohn-Sham harness references: PK integrals, e_convergence 1e-10, d_convergence 1e-8,
# radial 200 (Treutler), spherical 1202 (Lebedev), basis tolerance 1e-16.
import numpy as np
import psi4

psi4.set_output_file("psi4_thomas_fermi.out", False)
psi4.set_memory("2 GB")
psi4.geometry("""
units bohr
symmetry c1
no_reorient
no_com
0 1
O 0.0 0.0 -0.124
H 0.0 -1.430 0.984
H 0.0 1.430 0.984
""")
psi4.set_options({"basis": "def2-svp", "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-8,
                  "dft_radial_points": 200, "dft_spherical_points": 1202, "dft_basis_tolerance": 1e-16})
e, wfn = psi4.energy("pbe", return_wfn=True)
vpot = wfn.V_potential()
points = vpot.properties()[0]
points.set_pointers(wfn.Da())
cf = 0.3 * (3.0 * np.pi ** 2) ** (2.0 / 3.0)
nbf = wfn.basisset().nbf()
V = np.zeros((nbf, nbf))
etf = 0.0
nel = 0.0
for b in range(vpot.nblocks()):
    block = vpot.get_block(b)
    npts = block.npoints()
    points.compute_points(block)
    lpos = np.array(block.functions_local_to_global())
    nl = lpos.shape[0]
    w = np.array(block.w())
    # the restricted points function holds the total density in RHO_A
    rho = np.array(points.point_values()["RHO_A"])[:npts]
    phi = np.array(points.basis_values()["PHI"])[:npts, :nl]
    r = np.maximum(rho, 1e-100)
    nel += np.dot(w, rho)
    etf += cf * np.dot(w, r ** (5.0 / 3.0))
    v = (5.0 / 3.0) * cf * r ** (2.0 / 3.0) * w
    V[np.ix_(lpos, lpos)] += np.einsum("p,pm,pn->mn", v, phi, phi)
print("pbe_energy", repr(e))
print("electrons", repr(nel))
print("tf_energy", repr(etf))
print("tf_potential_trace", repr(np.trace(V)))
print("tf_potential_norm", repr(np.linalg.norm(V)))
