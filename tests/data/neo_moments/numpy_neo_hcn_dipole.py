"""Dipole moment of HCN with its proton quantum after NEO-HF, written in numpy over psi4's integrals.

Run once:  cd tests/data/neo_moments && PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 numpy_neo_hcn_dipole.py
(psi4 1.3.2, numpy 1.24.2); writes neo_hcn_dipole.txt.

The calculation is that of ../neo/numpy_neo_hcn.py, whose set-up and iteration are taken over unchanged
(its code runs here, up to its result output, with run() returning the converged densities): same
geometry, bases, proton mass; closed-shell electrons. The dipole about the origin (the molecule is
neutral, so any origin gives the same) counts the classical C and N, the electrons and the proton's
density, one positive charge:
  mu = sum_A Z_A R_A + tr(De <-r>) - tr(Dn <-r>)     (psi4's ao_dipole carries the electron's charge -1)
and the proton's centroid <z>_n = -tr(Dn <-z>).
"""
import os

here = os.path.dirname(os.path.abspath(__file__))
src = open(os.path.join(here, "..", "neo", "numpy_neo_hcn.py")).read()
ret = "            return e, it, 0.5 * np.sum(dt * jt), -0.5 * (np.sum(da * ka) + np.sum(db * kb))"
assert ret in src
src = src.replace(ret, "            return e, dt, dn").split("e_rhf, n_rhf, ej_rhf, ek_rhf = run(False)")[0]
exec(src)

e, dt, dn = run(False)
dip_e = [np.asarray(m) for m in mints.ao_dipole()]
dip_n = [np.asarray(m) for m in mints_n.ao_dipole()]
nuc = [0.0, 0.0, 0.0]
for a in range(mol.natom()):
    for c, x in enumerate((mol.x(a), mol.y(a), mol.z(a))):
        nuc[c] += mol.Z(a) * x
mu = [nuc[c] + np.sum(dt * dip_e[c]) - np.sum(dn * dip_n[c]) for c in range(3)]
zn = -np.sum(dn * dip_n[2])
with open(os.path.join(here, "neo_hcn_dipole.txt"), "w") as f:
    f.write("# psi4 %s, numpy %s; see numpy_neo_hcn_dipole.py (NEO-HF energy %.12f)\n"
            % (psi4.__version__, np.__version__, e))
    f.write("dipole_x %r\n" % mu[0])
    f.write("dipole_y %r\n" % mu[1])
    f.write("dipole_z %r\n" % mu[2])
    f.write("proton_z %r\n" % zn)
print(e, mu, zn)
