# Reference XC energies and matrices on psi4's own grid: psi4 1.3.2, water 6-31G* (Cartesian d) RKS and
# OH 6-31G* UKS, on the psi4 HF density of each, for Slater exchange alone, PBE and BLYP. Grid: radial 30
# (Treutler), spherical 50 (Lebedev), no pruning (the default); screening tightened (basis tolerance 1e-30).
# Run from a scratch directory:
#   PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 psi4_compute_v.py
# Writes water_631gs_xc.txt and oh_631gs_xc.txt: the shells and atoms (as in psi4_basis_functions.py),
# the grid blocks (count, then per block its points x y z w), the density matrices (full, our Cartesian
# order), then the functional count and per functional its name, the XC energy, the electron count and the XC matrices.
import numpy as np
import psi4

from psi4_common import OH, WATER, shell_lines, xc_lines, xc_potential

psi4.core.set_output_file("psi4_compute_v.out", False)
psi4.set_memory("500 MB")
functionals = {"slater": {"name": "slater", "x_functionals": {"LDA_X": {}}, "c_functionals": {}},
               "pbe": "pbe", "blyp": "blyp"}

def run(label, geom, reference, mult):
    psi4.core.clean()
    mol = psi4.geometry(geom)
    psi4.set_options({"basis": "6-31G*", "puream": False, "reference": reference, "scf_type": "pk",
                      "e_convergence": 1e-10, "d_convergence": 1e-10,
                      "dft_radial_points": 30, "dft_spherical_points": 50, "dft_basis_tolerance": 1e-30})
    e, wfn = psi4.energy("scf", return_wfn=True, molecule=mol)
    bas = wfn.basisset()
    lines, order = shell_lines(bas, mol)
    restricted = reference == "rhf"
    da = np.array(wfn.Da())[np.ix_(order, order)]
    db = np.array(wfn.Db())[np.ix_(order, order)]
    V = xc_potential(bas, functionals["slater"], restricted)  # the grid depends on the basis and the options only
    blocks = [V.get_block(i) for i in range(V.nblocks())]
    lines.append(str(len(blocks)))
    for blk in blocks:
        x, y, z, w = (np.array(blk.x()), np.array(blk.y()), np.array(blk.z()), np.array(blk.w()))
        lines.append(str(len(w)))
        for p in range(len(w)):
            lines.append("%r %r %r %r" % (x[p], y[p], z[p], w[p]))
    V.finalize()
    n = bas.nbf()
    for d in ([da] if restricted else [da, db]):
        for r in range(n):
            lines.append(" ".join(repr(float(v)) for v in d[r]))
    body = []
    for name, spec in functionals.items():
        body.append(name)
        body += xc_lines(bas, wfn, order, restricted, spec)
    lines.append(str(len(functionals)))
    with open(label, "w") as f:
        f.write("\n".join(lines + body) + "\n")

run("water_631gs_xc.txt", WATER, "rhf", 1)
run("oh_631gs_xc.txt", OH, "uhf", 2)
