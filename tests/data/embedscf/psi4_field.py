# Water HF/def2-SVP for the embedding tests: the electric field of the density and nuclei at the
# polarizable site (0, 0, 30) bohr (the reference polarisation energy is -1/2 alpha |F|^2), and the
# Coulomb and exchange energies of the converged density (E_J = 1/2 tr(D J), E_K = -1/4 tr(D K), D the
# total density; closed shell: 2 tr(Da Ja) and -tr(Da Ka)).
# Run once with psi4 1.3.2 (PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_field.py, from a
# scratch directory); the printed values are stored in psi4_values.txt beside this script.
import psi4

psi4.set_output_file("psi4_field.out", False)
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
psi4.set_options({"basis": "def2-svp", "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10})
with open("grid.dat", "w") as g:
    g.write("0.0 0.0 30.0\n")
e, wfn = psi4.energy("scf", return_wfn=True)
psi4.oeprop(wfn, "GRID_FIELD")
fx, fy, fz = [float(x) for x in open("grid_field.dat").read().split()]
jk = psi4.core.JK.build(wfn.basisset())
jk.initialize()
jk.C_left_add(wfn.Ca_subset("SO", "OCC"))
jk.compute()
da = wfn.Da()
print("h2o_energy %.11f" % e)
print("coulomb_energy %.11f" % (2.0 * da.vector_dot(jk.J()[0])))
print("exchange_energy %.11f" % (-da.vector_dot(jk.K()[0])))
print("field_z_30 %.10e" % fz)
print("field_xy_30 %.3e %.3e" % (fx, fy))
