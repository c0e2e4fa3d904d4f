# PBE/def2-SVP for the frozen-density kinetic-energy test: the Thomas-Fermi kinetic energy of the
# converged Kohn-Sham density and its potential matrix, summed over psi4's own DFT grid, for closed-shell
# water and unrestricted OH. Per spin: E_TF = 2^(2/3) C_F sum_s int rho_s^(5/3) and
# V_s(m, n) = int phi_m phi_n (5/3) 2^(2/3) C_F rho_s^(2/3), C_F = 3/10 (3 pi^2)^(2/3) (closed shell:
# rho_s = rho/2, so E_TF = C_F int rho^(5/3)). Each matrix is given by two numbers that do not depend on the
# order or sign convention of the functions of a shell: its trace and its Frobenius norm.
# Run once with psi4 1.3.2 (PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_thomas_fermi.py,
# from a scratch directory); the printed values are stored in psi4_thomas_fermi.txt beside this script.
# Settings as the Kohn-Sham harness references: PK integrals, e_convergence 1e-10, d_convergence 1e-8,
# radial 200 (Treutler), spherical 1202 (Lebedev), basis tolerance 1e-16; bohr, no reorientation.
import numpy as np
import psi4

psi4.set_output_file("psi4_thomas_fermi.out", False)
psi4.set_memory("2 GB")
cases = [("water", "rks", "0 1\nO 0.0 0.0 -0.124\nH 0.0 -1.430 0.984\nH 0.0 1.430 0.984"),
         ("oh", "uks", "0 2\nO 0.0 0.0 0.0\nH 0.0 0.0 1.8324")]
cf = 0.3 * (3.0 * np.pi ** 2) ** (2.0 / 3.0) * 2.0 ** (2.0 / 3.0)
for name, ref, geom in cases:
    psi4.core.clean()
    psi4.geometry("units bohr\nsymmetry c1\nno_reorient\nno_com\n" + geom)
    psi4.set_options({"basis": "def2-svp", "reference": ref, "scf_type": "pk", "e_convergence": 1e-10,
                      "d_convergence": 1e-8, "dft_radial_points": 200, "dft_spherical_points": 1202,
                      "dft_basis_tolerance": 1e-16})
    e, wfn = psi4.energy("pbe", return_wfn=True)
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
