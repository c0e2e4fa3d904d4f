# The electric field of water's HF/def2-SVP density and nuclei at the polarizable site of the embedding
# test (0, 0, 30) bohr; the test's reference polarisation energy is -1/2 alpha |F|^2.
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
print("h2o_energy %.11f" % e)
print("field_z_30 %.10e" % fz)
print("field_xy_30 %.3e %.3e" % (fx, fy))
