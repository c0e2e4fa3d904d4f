# Meta-GGA references for the scf_harness runs and for the XC energy of a fixed density: psi4 1.3.2,
# def2-SVP, PK integrals. Water: O (0, 0, -0.124), H (0, +-1.430, 0.984) bohr; OH: O at the origin, H at
# z = 1.8324 (../dft/psi4_common.py).
# 1. Converged Kohn-Sham energies: e_convergence 1e-10, d_convergence 1e-8, radial 200 (Treutler),
#    spherical 1202 (Lebedev), basis tolerance 1e-16 (the settings of ../dft/psi4_ks_energies.py).
# 2. XC energies (compute_V's FUNCTIONAL value) of the HF density of water stored in
#    ../dft/water_svp_hf_xc.txt, on radial 250 / spherical 1454 (the settings of ../dft/psi4_hf_density_xc.py).
# Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu:<this folder>/../dft /usr/bin/python3 psi4_mgga_energies.py > mgga_energies.txt
# Output lines: "scf", our functional keyword, the molecule, psi4's total energy; "hfxc", keyword, XC energy.
import psi4

from psi4_common import OH, WATER, ks_energy, xc_lines

psi4.core.set_output_file("psi4_mgga_energies.out", False)
psi4.set_memory("2 GB")
psi4.set_num_threads(2)
# psi4 1.3 has no SCAN keyword: libxc's SCAN exchange and correlation
scan = {"name": "scan", "x_functionals": {"MGGA_X_SCAN": {}}, "c_functionals": {"MGGA_C_SCAN": {}}}
print("# psi4 1.3.2 values of psi4_mgga_energies.py (its header gives the settings)")
for ours, geom, func, ref in [("tpss", WATER, "tpss", "rks"), ("tpss", OH, "tpss", "uks"),
                              ("scan", WATER, scan, "rks")]:
    e = ks_energy(geom, func, ref)
    print("scf", ours, "water" if geom is WATER else "oh", repr(e), flush=True)
psi4.core.clean()
mol = psi4.geometry(WATER)
psi4.set_options({"basis": "def2-SVP", "reference": "rhf", "scf_type": "pk", "e_convergence": 1e-10,
                  "d_convergence": 1e-10, "dft_radial_points": 250, "dft_spherical_points": 1454,
                  "dft_basis_tolerance": 1e-16})
e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
order = list(range(wfn.basisset().nbf()))
for ours, spec in [("tpss", "tpss"), ("revtpss", "revtpss"), ("scan", scan)]:
    print("hfxc", ours, repr(float(xc_lines(wfn.basisset(), wfn, order, True, spec)[0].split()[0])), flush=True)
