#!/usr/bin/env python3
"""Reference populations, bond indices and electrostatic potentials of the population tests, computed once
by an independent program.

Run once with Debian's psi4 1.3.2 (apt-get install psi4; a one-off reference generator, not a dependency),
from the repository root:
    PYTHONPATH=/usr/lib/x86_64-linux-gnu:tools /usr/bin/python3 tests/data/anelixlib/pop/psi4_pop.py
It reruns the SCF of every molecule with the settings of tools/psi4_reference.py (units bohr, no_com,
no_reorient, scf_type pk, e_convergence 1e-12, d_convergence 1e-10) and calls oeprop with
MULLIKEN_CHARGES, LOWDIN_CHARGES and MAYER_INDICES on the converged wave function (psi4 works over the
functions of the run: real spherical ones with puream, Cartesian ones without). It writes NAME.pop here:
"mulliken A alpha beta spin total", "loewdin A alpha beta spin total" per atom (psi4's population columns
parsed from its output: charges in the total column, electron populations per spin),
"mayer A B value" per atom pair (A > B), and the charges at full precision as psi4 keeps them
(wfn.atomic_point_charges() after each population call): "charge_mulliken A q", "charge_loewdin A q".
"loewdin_unit A charge spin": the Loewdin analysis of psi4's overlap and densities (numpy) with each
Cartesian shell rescaled to the convention of a Cartesian basis here (see below). For the molecules below it also writes the SCF dump NAME.psi4,
which tools/psi4_to_calc turns into the calculation directory NAME/.
With a file NAME.grid (x y z per line, bohr) beside it, GRID_ESP gives the total electrostatic potential at
those points; it is written as NAME.esp ("x y z value" per line, atomic units).
"""
import os
import shutil
import sys

import numpy as np
import psi4
import psi4_reference as ref

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from psi4_moments import captured  # noqa: E402  (its psi4.energy keeps every SCF wave function)

HERE = os.path.dirname(os.path.abspath(__file__))

FURTHER = {
    # water in STO-3G, O at the origin
    "h2o_sto3g": ("""
O   0.000000000000   0.000000000000   0.000000000000
H   0.000000000000  -1.430000000000   1.110000000000
H   0.000000000000   1.430000000000   1.110000000000
""", 0, 1, "rhf", "sto-3g", True, "c2v"),
    # hydrogen molecule in STO-3G, 1.4 bohr
    "h2_sto3g": ("""
H   0.000000000000   0.000000000000  -0.700000000000
H   0.000000000000   0.000000000000   0.700000000000
""", 0, 1, "rhf", "sto-3g", True, "c2v"),
    # the hydronium cation in STO-3G, pyramidal, no symmetry: the charged ESP fit
    "h3o_sto3g": ("""
O   0.000000000000   0.000000000000   0.120000000000
H   1.780000000000   0.000000000000  -0.480000000000
H  -0.890000000000   1.541525000000  -0.480000000000
H  -0.890000000000  -1.541525000000  -0.480000000000
""", 1, 1, "rhf", "sto-3g", True, "c1"),
}

def table(text, heading):
    """Rows 'index symbol alpha beta spin total' of one psi4 population table."""
    rows = []
    start = text.rfind(heading)
    lines = text[start:].splitlines()[2:]
    for line in lines:
        w = line.split()
        if len(w) != 6 or not w[0].isdigit():
            break
        rows.append([int(w[0])] + [float(x) for x in w[2:]])
    return rows


# molecules whose potential is compared on points: 40 points around the atoms (seeded directions, 2.5 to
# 4.5 bohr from an atom, none closer than 2 bohr to another), written as NAME.grid when it is missing
ESP_GRIDS = ("h2o_sto3g", "h3o_sto3g", "h2co", "ch3")


def make_grid(name, wfn):
    mol = wfn.molecule()
    xyz = np.array([[mol.x(a), mol.y(a), mol.z(a)] for a in range(mol.natom())])
    rng = np.random.default_rng(20261219)
    pts = []
    while len(pts) < 40:
        a = rng.integers(mol.natom())
        u = rng.normal(size=3)
        p = xyz[a] + (2.5 + 2.0 * rng.random()) * u / np.linalg.norm(u)
        if np.min(np.linalg.norm(xyz - p, axis=1)) >= 2.0:
            pts.append(p)
    np.savetxt(os.path.join(HERE, f"{name}.grid"), np.array(pts), fmt="%.12f")


def populations(name, outdir):
    captured.clear()
    ref.dump(name, outdir)
    wfn = captured[-1]
    if name in ESP_GRIDS and not os.path.exists(os.path.join(HERE, f"{name}.grid")):
        make_grid(name, wfn)
    out = f"{outdir}/{name}.psi4.out"
    psi4.set_output_file(out, True)
    psi4.oeprop(wfn, "MULLIKEN_CHARGES")
    mulliken = np.asarray(wfn.atomic_point_charges())
    psi4.oeprop(wfn, "LOWDIN_CHARGES")
    loewdin = np.asarray(wfn.atomic_point_charges())
    psi4.oeprop(wfn, "MAYER_INDICES")
    # Loewdin populations depend on the scale of the functions. psi4 normalises x^l of a Cartesian shell
    # (xy then has norm 1/3); a Cartesian basis here normalises the components with the smallest norm (xy
    # of norm one, xx of norm three). The same analysis over psi4's matrices with every shell scaled by one
    # factor so that its smallest-norm component has norm one (identical to psi4's own analysis for
    # spherical functions, which are all of norm one):
    bs = wfn.basisset()
    s_ao = np.asarray(psi4.core.MintsHelper(bs).ao_overlap())
    scale = np.ones(bs.nbf())
    for k in range(bs.nshell()):
        first, n = bs.shell_to_basis_function(k), bs.shell(k).nfunction
        scale[first:first + n] = 1.0 / np.sqrt(np.min(np.diag(s_ao)[first:first + n]))
    s_unit = s_ao * np.outer(scale, scale)
    w, u = np.linalg.eigh(s_unit)
    half = u @ np.diag(np.sqrt(w)) @ u.T
    mol = wfn.molecule()
    atom_of = [wfn.basisset().function_to_center(k) for k in range(wfn.basisset().nbf())]
    spin_pops = []
    for dm in (wfn.Da_subset("AO"), wfn.Db_subset("AO")):
        d_unit = np.asarray(dm) / np.outer(scale, scale)
        q = np.diag(half @ d_unit @ half)
        spin_pops.append([sum(q[k] for k in range(len(q)) if atom_of[k] == a) for a in range(mol.natom())])
    z_val = [mol.Z(a) for a in range(mol.natom())]
    grid = os.path.join(HERE, f"{name}.grid")
    if os.path.exists(grid):
        shutil.copy(grid, "grid.dat")
        psi4.oeprop(wfn, "GRID_ESP")
        pts = np.loadtxt("grid.dat", ndmin=2)
        esp = np.loadtxt("grid_esp.dat", ndmin=1)
        with open(os.path.join(HERE, f"{name}.esp"), "w") as f:
            f.write(f"# psi4 {psi4.__version__} oeprop GRID_ESP of {name}: total potential, atomic units, "
                    "points in bohr; written by tests/data/anelixlib/pop/psi4_pop.py\n")
            for p, v in zip(pts, esp):
                f.write(f"{p[0]:.12f} {p[1]:.12f} {p[2]:.12f} {v:.14e}\n")
        os.remove("grid.dat")
        os.remove("grid_esp.dat")
    psi4.core.close_outfile()
    text = open(out).read()
    mayer = np.asarray(wfn.variable("MAYER_INDICES")) if hasattr(wfn, "variable") else None
    if mayer is None or mayer.ndim != 2:
        mayer = np.asarray(wfn.get_array("MAYER_INDICES"))
    with open(os.path.join(HERE, f"{name}.pop"), "w") as f:
        f.write(f"# psi4 {psi4.__version__} oeprop MULLIKEN_CHARGES LOWDIN_CHARGES MAYER_INDICES of {name}; SCF "
                "settings of tools/psi4_reference.py; written by tests/data/anelixlib/pop/psi4_pop.py\n")
        for word, heading in (("mulliken", "Mulliken Charges: (a.u.)"), ("loewdin", "Lowdin Charges: (a.u.)")):
            for r in table(text, heading):
                f.write(f"{word} {r[0]} {r[1]:.8f} {r[2]:.8f} {r[3]:.8f} {r[4]:.8f}\n")
        for word, q in (("charge_mulliken", mulliken), ("charge_loewdin", loewdin)):
            for a, v in enumerate(q):
                f.write(f"{word} {a + 1} {v:.12f}\n")
        for a in range(mol.natom()):
            pa, pb = spin_pops[0][a], spin_pops[1][a]
            f.write(f"loewdin_unit {a + 1} {z_val[a] - pa - pb:.12f} {pa - pb:.12f}\n")
        for a in range(mayer.shape[0]):
            for b in range(a):
                f.write(f"mayer {a + 1} {b + 1} {mayer[a, b]:.10f}\n")
    print(name, "written")


if __name__ == "__main__":
    ref.MOLECULES.update(FURTHER)
    tmp = "/tmp/psi4_pop_scratch"
    os.makedirs(tmp, exist_ok=True)
    os.chdir(tmp)
    for name in sys.argv[1:] or list(ref.MOLECULES):
        populations(name, HERE if name in FURTHER else tmp)
