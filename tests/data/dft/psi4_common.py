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
