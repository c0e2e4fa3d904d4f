#!/usr/bin/env python3
"""psi4 1.3.2 (Debian) energies of three anion rows of anion_table.txt, a check of the stored values of
anion_reference.txt on a fine grid: aug-cc-pVDZ (spherical), PK integrals, e_convergence 1e-10,
d_convergence 1e-8, radial 200 (Treutler), spherical 1202 (Lebedev), basis tolerance 1e-16, geometries in
bohr as in anions/*.coord. Our b3-lyp is psi4's b3lyp5 (VWN5). Run from a scratch directory:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_anions.py > psi4_anions.txt
Output lines: the row of anion_table.txt whose m3 energy this checks, psi4's total energy.
"""
import psi4

psi4.core.set_output_file("psi4_anions.out", False)
psi4.set_memory("2 GB")
psi4.set_num_threads(2)

OH = "units bohr\n-1 1\nO 0 0 0\nH 0 0 1.8324\nsymmetry c1\nno_reorient\nno_com\n"
F = "units bohr\n-1 1\nF 0 0 0\nsymmetry c1\nno_reorient\nno_com\n"
H = "units bohr\n-1 1\nH 0 0 0\nsymmetry c1\nno_reorient\nno_com\n"

for row, geom, func in [("oh_aug_m3", OH, "b3lyp5"), ("f_aug_m3", F, "pbe"), ("h_aug_m3", H, "b3lyp5")]:
    psi4.core.clean()
    mol = psi4.geometry(geom)
    psi4.set_options({"basis": "aug-cc-pvdz", "reference": "rks", "scf_type": "pk", "e_convergence": 1e-10,
                      "d_convergence": 1e-8, "dft_radial_points": 200, "dft_spherical_points": 1202,
                      "dft_basis_tolerance": 1e-16})
    print(row, repr(psi4.energy(func, molecule=mol)), flush=True)
