"""What the psi4 reference scripts of this folder share: the molecules (bohr, psi4 kept from moving
them) and the shells of a psi4 basis written in the layout the tests read, with the permutation that takes
psi4's Cartesian order within a shell to ours (d: xx, yy, zz, xy, xz, yz)."""

WATER = """
units bohr
0 1
O 0 0 -0.124
H 0 1.430 0.984
H 0 -1.430 0.984
symmetry c1
no_reorient
no_com
"""

OH = """
units bohr
0 2
O 0 0 0
H 0 0 1.8324
symmetry c1
no_reorient
no_com
"""

OURS = {0: [(0, 0, 0)], 1: [(1, 0, 0), (0, 1, 0), (0, 0, 1)],
        2: [(2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1), (0, 1, 1)]}


def shell_lines(bas, mol):
    """The shells (count, then per shell "atom l nprim", exponents, coefficients with the primitive
    normalisation psi4 holds) and the atoms (count, then x y z); returns the lines and, for each of our
    Cartesian functions, psi4's function index."""
    order = []
    lines = [str(bas.nshell())]
    for i in range(bas.nshell()):
        sh = bas.shell(i)
        l = sh.am
        lines.append("%d %d %d" % (sh.ncenter + 1, l, sh.nprimitive))
        lines.append(" ".join(repr(sh.exp(j)) for j in range(sh.nprimitive)))
        lines.append(" ".join(repr(sh.coef(j)) for j in range(sh.nprimitive)))
        psi = [(l - a, a - c, c) for a in range(l + 1) for c in range(a + 1)]  # psi4's order in the shell
        order += [sh.function_index + psi.index(x) for x in OURS[l]]
    lines.append(str(mol.natom()))
    for a in range(mol.natom()):
        lines.append("%r %r %r" % (mol.x(a), mol.y(a), mol.z(a)))
    return lines, order


def xc_potential(bas, spec, restricted):
    """psi4's initialised XC potential object of spec on its grid (the caller finalises it)."""
    import psi4
    sup = psi4.driver.dft.build_superfunctional(spec, restricted)[0]
    sup.set_max_points(psi4.core.get_option("SCF", "DFT_BLOCK_MAX_POINTS"))
    sup.set_deriv(1)
    sup.allocate()
    V = psi4.core.VBase.build(bas, sup, "RV" if restricted else "UV")
    V.initialize()
    return V


def xc_lines(bas, wfn, order, restricted, spec):
    """The XC energy and electron count of spec on wfn's density over psi4's grid (one line), then the XC
    matrices (alpha, and beta for an unrestricted wfn), full and in our Cartesian order."""
    import numpy as np
    import psi4
    V = xc_potential(bas, spec, restricted)
    n = bas.nbf()
    dens = [wfn.Da()] if restricted else [wfn.Da(), wfn.Db()]
    V.set_D(dens)
    mats = [psi4.core.Matrix(n, n) for _ in dens]
    V.compute_V(mats)
    q = V.quadrature_values()
    lines = ["%r %r" % (q["FUNCTIONAL"], q["RHO_A"] if restricted else q["RHO_A"] + q["RHO_B"])]
    for m in mats:
        a = np.array(m)[np.ix_(order, order)]
        for r in range(n):
            lines.append(" ".join(repr(float(v)) for v in a[r]))
    V.finalize()
    return lines


def ks_energy(geom, func, reference, return_wfn=False):
    """psi4's converged Kohn-Sham energy with the settings of the scf_harness DFT references: def2-SVP, PK,
    e_convergence 1e-10, d_convergence 1e-8, radial 200 (Treutler), spherical 1202 (Lebedev), basis
    tolerance 1e-16; func a psi4 name or a functional dictionary; with return_wfn also the wavefunction."""
    import psi4
    psi4.core.clean()
    mol = psi4.geometry(geom)
    psi4.set_options({"basis": "def2-SVP", "reference": reference, "scf_type": "pk", "e_convergence": 1e-10,
                      "d_convergence": 1e-8, "dft_radial_points": 200, "dft_spherical_points": 1202,
                      "dft_basis_tolerance": 1e-16})
    if isinstance(func, dict):
        return psi4.energy("scf", dft_functional=func, molecule=mol, return_wfn=return_wfn)
    return psi4.energy(func, molecule=mol, return_wfn=return_wfn)
