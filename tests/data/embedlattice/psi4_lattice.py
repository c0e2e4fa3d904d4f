# Water HF/def2-SVP inside a rock-salt lattice of unit charges 5 bohr apart, the water at the centre of a
# cube of eight sites (sites at 2.5 + 5 i, 2.5 + 5 j, 2.5 + 5 k bohr, charge (-1)^(i+j+k)). The infinite
# lattice is stood in for by a neutral Evjen cube of 12 sites a side (i, j, k from -6 to 5; the sites on
# its faces weighted 1/2 per face): its potential at the molecule agrees with larger cubes to 5e-9 au
# (cubes of 16, 24 and 32 sites a side were compared by direct summation). psi4 takes the sites as
# external point charges, in C1 (the lattice keeps only the C2 axis of the water).
# Run once with psi4 1.3.2 (PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_lattice.py, from a
# scratch directory); the printed values are stored in psi4_lattice.txt beside this script.
import numpy as np
import psi4

psi4.set_output_file("psi4_lattice.out", False)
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
psi4.set_options({"basis": "def2-svp", "scf_type": "pk", "e_convergence": 1e-10, "d_convergence": 1e-10,
                  "ints_tolerance": 1e-16})
n = 6
qmmm = psi4.QMMM()
for i in range(-n, n):
    for j in range(-n, n):
        for k in range(-n, n):
            q = 1.0 if (i + j + k) % 2 == 0 else -1.0
            for m in (i, j, k):
                if m in (-n, n - 1):
                    q *= 0.5
            qmmm.extern.addCharge(q, 2.5 + 5 * i, 2.5 + 5 * j, 2.5 + 5 * k)
psi4.core.set_global_option_python("EXTERN", qmmm.extern)
e = psi4.energy("scf")
print("lattice_energy %.11f" % e)
