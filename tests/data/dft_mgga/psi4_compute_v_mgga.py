# TPSS and SCAN XC energies and matrices on psi4's own grid, for the meta-GGA and two-component drivers: psi4 1.3.2,
# with exactly the settings of ../dft/psi4_compute_v.py (water 6-31G* Cartesian RKS, OH 6-31G* UKS, HF
# density, radial 30 Treutler, spherical 50 Lebedev, basis tolerance 1e-30), so the grid and the density
# are those stored in ../dft/water_631gs_xc.txt and ../dft/oh_631gs_xc.txt; the script checks that its
# grid and density agree with those files.
# Run from a scratch directory with ../dft/psi4_common.py on the path:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu:<this folder>/../dft /usr/bin/python3 psi4_compute_v_mgga.py <this folder>
# Writes water_631gs_mgga.txt and oh_631gs_mgga.txt: per functional its name, the XC energy, the electron
# count, then the XC matrices (alpha, and beta for OH; full, our Cartesian order).
import os
import sys

import numpy as np
import psi4

from psi4_common import OH, WATER, shell_lines, xc_lines, xc_potential

here = sys.argv[1]
# psi4 1.3 has no SCAN keyword: libxc's SCAN exchange and correlation
SCAN = {"name": "scan", "x_functionals": {"MGGA_X_SCAN": {}}, "c_functionals": {"MGGA_C_SCAN": {}}}
psi4.core.set_output_file("psi4_compute_v_mgga.out", False)
psi4.set_memory("500 MB")


def stored_grid(path):
    with open(path) as f:
        tok = f.read().split()
    pos = 0
    nsh = int(tok[pos]); pos += 1
    for _ in range(nsh):
        npr = int(tok[pos + 2]); pos += 3 + 2 * npr
    nat = int(tok[pos]); pos += 1 + 3 * nat
    nb = int(tok[pos]); pos += 1
    pts = []
    for _ in range(nb):
        n = int(tok[pos]); pos += 1
        pts += [float(x) for x in tok[pos:pos + 4 * n]]; pos += 4 * n
    return np.array(pts), tok, pos


def run(label, stored, geom, reference):
    psi4.core.clean()
    mol = psi4.geometry(geom)
    psi4.set_options({"basis": "6-31G*", "puream": False, "reference": reference, "scf_type": "pk",
                      "e_convergence": 1e-10, "d_convergence": 1e-10,
                      "dft_radial_points": 30, "dft_spherical_points": 50, "dft_basis_tolerance": 1e-30})
    e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
    bas = wfn.basisset()
    lines, order = shell_lines(bas, mol)
    restricted = reference == "rhf"
    body = []
    for name, spec in [("tpss", "tpss"), ("scan", SCAN)]:
        body += compute(bas, wfn, order, stored, restricted, name, spec)
    with open(os.path.join(here, label), "w") as f:
        f.write("\n".join(body) + "\n")


def compute(bas, wfn, order, stored, restricted, name, spec):
    V = xc_potential(bas, spec, restricted)
    pts = []
    for i in range(V.nblocks()):
        blk = V.get_block(i)
        for p in range(blk.npoints()):
            pts += [blk.x().get(p), blk.y().get(p), blk.z().get(p), blk.w().get(p)]
    V.finalize()
    ref_pts, tok, pos = stored_grid(os.path.join(here, "..", "dft", stored))
    assert len(ref_pts) == len(pts) and np.max(np.abs(ref_pts - np.array(pts))) < 1e-12
    n = bas.nbf()
    da = np.array(wfn.Da())[np.ix_(order, order)]
    db = np.array(wfn.Db())[np.ix_(order, order)]
    ref_d = np.array([float(x) for x in tok[pos:pos + n * n * (1 if restricted else 2)]])
    ours_d = np.concatenate([da.ravel()] + ([] if restricted else [db.ravel()]))
    assert np.max(np.abs(ref_d - ours_d)) < 1e-9
    return [name] + xc_lines(bas, wfn, order, restricted, spec)


run("water_631gs_mgga.txt", "water_631gs_xc.txt", WATER, "rhf")
run("oh_631gs_mgga.txt", "oh_631gs_xc.txt", OH, "uhf")
