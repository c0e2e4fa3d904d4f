"""Reference energy terms of one NEO energy evaluation, from numpy traces of full matrices.

Run once:  /usr/bin/python3 numpy_neonewerg.py > neonewerg.txt   (numpy 1.24.2); lines "key values", read by
qx_test::read_key_values.
Electrons: two spin channels, irreps of 3 and 2 SAOs with degeneracies 1 and 2. Nuclei: one channel,
irreps of 2 and 1 SAOs, degeneracies 1 and 2. Each matrix is written packed (lower triangle by rows, one
irrep after the other, sets one after the other), then the expected terms.
"""
import numpy as np

rng = np.random.default_rng(20261219)
EL = [3, 2]
NU = [2, 1]
DEG = [1, 2]


def sym(n):
    a = rng.uniform(-1, 1, (n, n))
    return a + a.T


def packed(mats):
    out = []
    for m in mats:
        n = m.shape[0]
        for p in range(n):
            for q in range(p + 1):
                out.append(m[p, q])
    return out


def kind(dims, nset):
    return {name: [[sym(n) for n in dims] for _ in range(nset if name in ("D", "F", "M") else 1)]
            for name in ("D", "H", "F", "M")}


def tr(a, b):
    return float(np.trace(a @ b))


def traces(k, dims, twospin):
    h = sum(DEG[i] * tr(k["D"][0][i], k["H"][0][i]) for i in range(len(dims)))

    def two(F):
        if not twospin:
            return sum(DEG[i] * tr(k["D"][0][i], F[0][i]) for i in range(len(dims)))
        s = 0.0
        for i in range(len(dims)):
            d1, d2 = k["D"][0][i], k["D"][1][i]
            s += DEG[i] * 0.5 * (tr(d1 + d2, F[0][i]) + tr(d1 - d2, F[1][i]))
        return s

    return h, two(k["F"]), two(k["M"])


el = kind(EL, 2)
nu = kind(NU, 1)
erep, eadd = 23.5, -0.125
he, fe, me = traces(el, EL, True)
hn, fn, mn = traces(nu, NU, False)
e1e = he + eadd
e2e = 0.5 * (fe - me)
mixe = 0.5 * me
e1n = hn
e2n = 0.5 * (fn - mn)
mixn = 0.5 * mn
etot = erep + e1n + e1e + e2e + mixe + e2n + mixn

for name, k in (("el", el), ("nu", nu)):
    for key in ("D", "H", "F", "M"):
        vals = sum((packed(s) for s in k[key]), [])
        print(name + key, " ".join(repr(v) for v in vals))
print("erep", erep)
print("eadd", eadd)
for name, v in (("e1e", e1e), ("e2e", e2e), ("mixe", mixe), ("e1n", e1n), ("e2n", e2n), ("mixn", mixn),
                ("etot", etot)):
    print(name, repr(v))
