#!/usr/bin/env python3
"""Water at its HF/6-31G minimum with psi4 1.3.2's harmonic frequencies, for the qx2molden fixture h2o_freq.

Run from the repository root (a one-off reference generator, not a build or test dependency):
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/qx2molden/psi4_vibrations.py OUTDIR
It optimises the geometry (scf_type pk, e_convergence 1e-12, d_convergence 1e-10, g_convergence
gau_verytight, symmetry c2v, no_reorient, no_com, bohr), runs psi4's frequency analysis there (analytic
Hessian; psi4's IR intensities in km/mol), dumps the SCF orbitals at that geometry through
tools/psi4_reference.py as OUTDIR/h2o_freq.psi4 and writes the two vibrational groups as OUTDIR/h2o_freq.vib.
Then: `QUIVRDIR=build/share build/tools/psi4_to_calc OUTDIR/h2o_freq.psi4 tests/data/qx2molden/h2o_freq`
and insert OUTDIR/h2o_freq.vib into its control file before `$end`.
The spectrum lists the six translations and rotations first with wave number and intensity 0 (the
program's convention); each normal mode is psi4's Cartesian displacement vector scaled to unit length.
"""
import sys

import numpy as np
import psi4

import psi4_reference as ref

START = """
O   0.000000000000   0.000000000000  -0.124038860300
H   0.000000000000  -1.431430901356   0.984293362719
H   0.000000000000   1.431430901356   0.984293362719
"""


def main(outdir):
    psi4.set_output_file(f"{outdir}/h2o_freq.opt.out", False)
    mol = psi4.geometry(f"0 1\nunits bohr\nsymmetry c2v\nno_reorient\nno_com\n{START}", name="h2o_freq")
    psi4.set_options({"basis": "6-31g", "scf_type": "pk", "e_convergence": 1e-12, "d_convergence": 1e-10,
                      "g_convergence": "gau_verytight"})
    psi4.optimize("scf")
    _, wfn = psi4.frequency("scf", return_wfn=True)
    va = wfn.frequency_analysis
    g = np.asarray(mol.geometry())
    g[np.abs(g) < 1e-12] = 0.0
    geom = "\n" + "\n".join(f"{mol.symbol(a)} {g[a][0]:.12f} {g[a][1]:.12f} {g[a][2]:.12f}"
                            for a in range(mol.natom())) + "\n"
    ref.MOLECULES["h2o_freq"] = (geom, 0, 1, "rhf", "6-31g", False, "c2v")
    ref.dump("h2o_freq", outdir)

    omega, gamma, ir = va["omega"].data, va["gamma"].data, va["IR_intensity"].data
    x = np.asarray(va["x"].data)
    n = x.shape[0]
    lines = ["$vibrational spectrum",
             "#  mode     symmetry     wave number   IR intensity    selection rules",
             "#                         cm**(-1)        km/mol         IR     RAMAN"]
    modes = []
    for k in range(n):
        vib = gamma[k] is not None
        wave = omega[k].real if vib else 0.0
        inten = ir[k] if vib else 0.0
        label = gamma[k].lower() if vib else "a1"
        ir_rule, raman_rule = ("YES", "YES") if vib else ("-", "-")
        # (I6,8X,A4,6X,F10.2,F16.5,7X,A3,5X,A3), the layout the reader takes
        lines.append(f"{k + 1:6d}{'':8s}{label:<4s}{'':6s}{wave:10.2f}{inten:16.5f}{'':7s}{ir_rule:<3s}{'':5s}"
                     f"{raman_rule:<3s}")
        v = x[:, k] / np.linalg.norm(x[:, k])
        modes.append(v)
    lines.append("$vibrational normal modes")
    m = np.array(modes).T  # rows: Cartesian coordinates, columns: modes
    for r in range(n):
        for c0 in range(0, n, 5):
            lines.append(f"{r + 1:3d}  " + "".join(f"{m[r][c]:15.10f}" for c in range(c0, min(c0 + 5, n))))
    with open(f"{outdir}/h2o_freq.vib", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
