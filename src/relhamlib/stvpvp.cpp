#include "relhamlib/stvpvp.hpp"

#include <array>
#include <cmath>
#include <ostream>
#include <sstream>

#include "algebralib/lapack.hpp"
#include "intlib/oneint_kernels.hpp"
#include "intlib/grfinnuc.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/constants.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
using triple = std::array<int, 3>;

constexpr double pi = 3.141592653589793;
constexpr double two_over_sqrtpi = 1.1283791670955126;
constexpr double ghost_charge = 1e-6;

// Cartesian block (row components outer) of shell a against b into the functions the shells present
// (real spherical, or the Cartesian ones themselves), stored into the triangle at the shells' first
// functions (ra, rb, from 0); diag: the same shell with itself.
struct spherical_store {
    // per presentation (Cartesian, spherical) and l: Cartesian (rows) over presented functions, by columns
    std::vector<std::vector<double>> T[2];
    std::vector<double> half, sph;
    explicit spherical_store(int lmax) {
        std::vector<i64> off;
        const auto tab = sphtrn_full(lmax + 1, off);
        for (int pure = 0; pure < 2; ++pure)
            for (int l = 0; l <= lmax; ++l) {
                const i64 nc = ncart(l), ns = pure ? nsph(l) : nc;
                const bool plain = !pure || l < 2; // the functions are the Cartesian ones
                std::vector<double> t(std::size_t(nc * ns), 0.0);
                for (i64 m = 0; m < ns; ++m)
                    for (i64 u = 0; u < nc; ++u) {
                        const std::size_t k = std::size_t(m * nc + u);
                        t[k] = plain ? (m == u ? 1.0 : 0.0) : tab[std::size_t(off[std::size_t(l)]) + k];
                    }
                T[pure].push_back(std::move(t));
            }
    }
    void store(const double* cart, const shell& a, const shell& b, i64 ra, i64 rb, bool diag, double* tri) {
        const int la = a.l, lb = b.l;
        const i64 ca = ncart(la), cb = ncart(lb), sa = a.size(), sb = b.size();
        const auto& Ta = T[a.pure ? 1 : 0][std::size_t(la)];
        const auto& Tb = T[b.pure ? 1 : 0][std::size_t(lb)];
        // the row-major blocks are their transposes by columns: sph^T = T_b^T cart^T T_a
        half.resize(std::size_t(sb * ca));
        sph.resize(std::size_t(sb * sa));
        dgemm('T', 'N', sb, ca, cb, 1.0, Tb.data(), cb, cart, cb, 0.0, half.data(), sb);
        dgemm('N', 'N', sb, sa, ca, 1.0, half.data(), sb, Ta.data(), ca, 0.0, sph.data(), sb);
        for (i64 m = 0; m < sa; ++m)
            for (i64 v = 0; v < (diag ? m + 1 : sb); ++v) {
                const i64 r = ra + m + 1, c = rb + v + 1;
                tri[r * (r - 1) / 2 + c - 1] = sph[std::size_t(m * sb + v)];
            }
    }
};

} // namespace

std::vector<double> rel_nuclear_exponents(const structure& mol, bool print, std::ostream& out) {
    std::vector<double> zeta(std::size_t(mol.natoms));
    for (i64 i = 0; i < mol.natoms; ++i) {
        const auto iu = std::size_t(i);
        const double A = std::max(mol.mass[iu], 1e-6);
        const double rfm = 0.836 * std::cbrt(A) + 0.570;
        const double rau = rfm * 1.0e-5 / bohr_angstrom_2010;
        zeta[iu] = 3.0 / (2.0 * rau * rau);
        if (!print) continue;
        const std::string label = pad_to(mol.symbol[iu], 8);
        bool seen = false;
        for (std::size_t k = 0; k < iu; ++k)
            seen = seen || pad_to(mol.symbol[k], 8) == label;
        if (!seen) out << fstr("(a,a,e13.6,a,e13.6,a)", " RMS radius: ", label, 0.001 * rfm, " pm,   ", rau, " a.u.");
    }
    return zeta;
}

namespace {

// <d_i a| V |d_j b> over the root sums I(u, v) of the monomials u (exponent aa) and v (exponent ab), up to
// the pair's prefactor: d/dx_i (x_i^u e^(-aa x_i^2)) = u x_i^(u-1) - 2 aa x_i^(u+1).
template <class Sums>
double derivative_product(const Sums& I, const triple& u, const triple& v, int i, int j, double aa, double ab) {
    triple um = u, up = u, vm = v, vp = v;
    --um[std::size_t(i)];
    ++up[std::size_t(i)];
    --vm[std::size_t(j)];
    ++vp[std::size_t(j)];
    const double ai = u[std::size_t(i)], bj = v[std::size_t(j)];
    double w = 4.0 * aa * ab * I(up, vp);
    if (ai > 0 && bj > 0) w += ai * bj * I(um, vm);
    if (ai > 0) w -= 2.0 * ab * ai * I(um, vp);
    if (bj > 0) w -= 2.0 * aa * bj * I(up, vm);
    return w;
}

// Every pair of decontracted shells e >= f (from 1) that survives the screening by x: visit(e, f, K, fV,
// nuclei), where K is the pair's prefactor, fV the factor of its attraction integrals and nuclei(add) calls
// add(I) for every charged nucleus with I(u, v) the root sum over the monomials u of e and v of f (degrees
// up to one above the shells'). zeta: Gaussian nuclear exponents, empty for point nuclei.
template <class Visit>
void screened_pairs(const decontracted_basis& d, const structure& mol, double x, const std::vector<double>& zeta,
                    Visit visit) {
    const basis_view& bv = d.view;
    const double eps = std::exp(-x);
    rys_tables tab;
    for (i64 e = 1; e <= bv.nshell(); ++e)
        for (i64 f = 1; f <= e; ++f) {
            const shell& a = bv[e];
            const shell& b = bv[f];
            const double aa = a.alpha[0], ab = b.alpha[0], p = aa + ab;
            double r2 = 0.0;
            for (int k = 0; k < 3; ++k)
                r2 += (a.O[std::size_t(k)] - b.O[std::size_t(k)]) * (a.O[std::size_t(k)] - b.O[std::size_t(k)]);
            const bool same_atom = bv.shell2atom[std::size_t(e - 1)] == bv.shell2atom[std::size_t(f - 1)];
            const double mur2 = same_atom ? 0.0 : aa * ab * r2 / p;
            if (mur2 > x) continue;
            const double K = a.contr[0] * b.contr[0] * (same_atom ? 1.0 : std::exp(-mur2));
            // the whole pair goes when its potential prefactor is negligible
            if (std::fabs(2.0 * pi * K / p) < eps) continue;
            double P[3];
            for (int k = 0; k < 3; ++k)
                P[k] = (aa * a.O[std::size_t(k)] + ab * b.O[std::size_t(k)]) / p;
            const double fV = K * two_over_sqrtpi / p;
            const i64 na = a.l + 2, nb = b.l + 2, nroots = (a.l + b.l + 2) / 2 + 1;
            const auto nuclei = [&](auto add) {
                for (i64 c = 0; c < mol.natoms; ++c) {
                    const auto cu = std::size_t(c);
                    const double Z = mol.charge[cu];
                    if (std::fabs(Z) < ghost_charge) continue;
                    const double C[3] = {mol.xyz[3 * cu], mol.xyz[3 * cu + 1], mol.xyz[3 * cu + 2]};
                    if (!zeta.empty()) {
                        grfinnuc(a.O.data(), b.O.data(), C, P, p, zeta[cu], Z, nroots, na, nb, tab);
                    } else {
                        point_charge_tables(a.O.data(), b.O.data(), C, P, p, Z, nroots, na, nb, tab);
                    }
                    const i64 ld = tab.ld, st = tab.stride;
                    const auto I = [&](const triple& u, const triple& v) {
                        double s = 0.0;
                        for (i64 q = 0; q < nroots; ++q)
                            s += tab.x[std::size_t(q * st + u[0] * ld + v[0])] *
                                 tab.y[std::size_t(q * st + u[1] * ld + v[1])] *
                                 tab.z[std::size_t(q * st + u[2] * ld + v[2])];
                        return s;
                    };
                    add(I);
                }
            };
            visit(e, f, K, fV, nuclei);
        }
}

// f(e, u, v) for every pair of the monomials u of ma and v of mb, e the pair's place in a block with the
// rows of ma outer.
template <class F>
void monomial_pairs(const std::vector<triple>& ma, const std::vector<triple>& mb, F f) {
    for (std::size_t i = 0; i < ma.size(); ++i)
        for (std::size_t j = 0; j < mb.size(); ++j)
            f(i * mb.size() + j, ma[i], mb[j]);
}

std::vector<std::vector<triple>> monomials_to(int lmax) {
    std::vector<std::vector<triple>> mono(std::size_t(lmax + 1));
    for (int l = 0; l <= lmax; ++l)
        mono[std::size_t(l)] = cartesian_triples(l);
    return mono;
}

std::vector<double> nuclear_exponents_checked(const decontracted_basis& d, const structure& mol, bool finnuc,
                                              bool print, std::ostream& out, bool announce) {
    if (!finnuc) return {};
    const i64 L = std::max(d.view.max_l, 0) + 1, Q = L + 1;
    if (Q * (Q * Q + (L - 1) * Q + 2) > 1452) quit("l quantum number to large for finnuc");
    if (announce) out << fstr("(/,a)", " Using finite size model (Gaussian charge distribution) for the nuclei. ");
    return rel_nuclear_exponents(mol, print, out);
}

} // namespace

rel_integrals stvpvp(const decontracted_basis& d, const structure& mol, double x, bool finnuc, bool print,
                     std::ostream& out) {
    const basis_view& bv = d.view;
    const int lmax = std::max(bv.max_l, 0);
    const std::vector<double> zeta = nuclear_exponents_checked(d, mol, finnuc, print, out, true);
    const double eps = std::exp(-x);
    out << fstr("(/,a,e12.6,/)", " 1e-integrals will be neglected if expon. factor < ", eps);

    rel_integrals r;
    r.n = d.n_s;
    const auto len = std::size_t(d.n_s * (d.n_s + 1) / 2);
    r.S.assign(len, 0.0);
    r.T = r.S;
    r.V = r.S;
    r.W = r.S;
    spherical_store store(lmax);
    const auto mono = monomials_to(lmax);
    std::vector<double> sblk, tblk, vblk, wblk;
    screened_pairs(d, mol, x, zeta, [&](i64 e, i64 f, double K, double fV, auto nuclei) {
        const shell& a = bv[e];
        const shell& b = bv[f];
        const double aa = a.alpha[0], ab = b.alpha[0], p = aa + ab;
        const i64 ca = ncart(a.l), cb = ncart(b.l);
        sblk.assign(std::size_t(ca * cb), 0.0);
        tblk = sblk;
        vblk = sblk;
        wblk = sblk;
        const double eS = K / std::pow(p, 1.5), eT = aa * ab / p * eS;
        if (std::max(std::fabs(eS), std::fabs(eT)) >= eps) overlap_kinetic_block(a, b, sblk.data(), tblk.data(), x + 1.0);
        nuclei([&](const auto& I) {
            monomial_pairs(mono[std::size_t(a.l)], mono[std::size_t(b.l)], [&](std::size_t uv, const triple& u, const triple& v) {
                vblk[uv] += fV * I(u, v);
                double w = 0.0;
                for (int k = 0; k < 3; ++k)
                    w += derivative_product(I, u, v, k, k, aa, ab);
                wblk[uv] += fV * w;
            });
        });
        const bool diag = e == f;
        const i64 ra = d.first_sph[std::size_t(e - 1)], rb = d.first_sph[std::size_t(f - 1)];
        store.store(sblk.data(), a, b, ra, rb, diag, r.S.data());
        store.store(tblk.data(), a, b, ra, rb, diag, r.T.data());
        store.store(vblk.data(), a, b, ra, rb, diag, r.V.data());
        store.store(wblk.data(), a, b, ra, rb, diag, r.W.data());
    });
    return r;
}

std::vector<double> snso_table(std::int64_t set, std::int64_t ntypes) {
    if (set != 0 && set != 1) quit("No such SNSO approximation implemented");
    std::vector<double> q(std::size_t(std::max<i64>(ntypes, 4)));
    for (std::size_t t = 0; t < q.size(); ++t) {
        const double l = double(t);
        q[t] = l * (l + 1.0) * (2.0 * l + 1.0) / 3.0;
    }
    if (set == 1) {
        q[1] = 2.34;
        q[2] = 11.0;
        q[3] = 28.84;
    }
    return q;
}

double snso_charge(const std::vector<double>& table, std::int64_t set, int l, double alpha, double Z) {
    // p functions tighter than the nucleus see less of its screening
    const auto q_of = [&](std::size_t t) { return t == 1 && set == 1 ? table[t] * std::erf(34500.0 / alpha) : table[t]; };
    std::size_t t = std::size_t(l);
    double Q = q_of(t);
    if (set == 1) {
        while (Q >= Z && t > 0) {
            --t;
            Q = q_of(t);
        }
    }
    return Q;
}

std::vector<double> stvpvp_so(const decontracted_basis& d, const structure& mol, double x, bool finnuc, bool snso,
                              std::int64_t snsopara, std::ostream& out) {
    const basis_view& bv = d.view;
    const int lmax = std::max(bv.max_l, 0);
    std::ostringstream quiet;
    const std::vector<double> zeta = nuclear_exponents_checked(d, mol, finnuc, false, quiet, false);
    const std::vector<double> table = snso ? snso_table(snsopara, lmax + 1) : std::vector<double>{};
    const auto L = std::size_t(d.n_s * (d.n_s + 1) / 2);
    std::vector<double> r(3 * L, 0.0);
    spherical_store store(lmax);
    const auto mono = monomials_to(lmax);
    // D[i][j]: <d_i a| V |d_j b>; component c is D[i][j] - D[j][i] for (i, j) = (y, z), (z, x), (x, y)
    constexpr int dirs[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    std::vector<double> blk[3];
    bool reversed = false;
    screened_pairs(d, mol, x, zeta, [&](i64 e, i64 f, double, double fV, auto nuclei) {
        const shell& a = bv[e];
        const shell& b = bv[f];
        const double aa = a.alpha[0], ab = b.alpha[0];
        const i64 ca = ncart(a.l), cb = ncart(b.l);
        for (auto& x3 : blk)
            x3.assign(std::size_t(ca * cb), 0.0);
        nuclei([&](const auto& I) {
            monomial_pairs(mono[std::size_t(a.l)], mono[std::size_t(b.l)], [&](std::size_t uv, const triple& u, const triple& v) {
                for (int c = 0; c < 3; ++c) {
                    const int p = dirs[c][0], q = dirs[c][1];
                    blk[c][uv] += fV * (derivative_product(I, u, v, p, q, aa, ab) - derivative_product(I, u, v, q, p, aa, ab));
                }
            });
        });
        double scale = 1.0;
        if (snso) {
            const double Za = mol.charge[std::size_t(bv.shell2atom[std::size_t(e - 1)] - 1)];
            const double Zb = mol.charge[std::size_t(bv.shell2atom[std::size_t(f - 1)] - 1)];
            // a centre without nuclear charge (a ghost atom carrying functions) has nothing to screen
            if (Za >= ghost_charge && Zb >= ghost_charge) {
                const double Qa = snso_charge(table, snsopara, a.l, aa, Za), Qb = snso_charge(table, snsopara, b.l, ab, Zb);
                const double fs = std::sqrt(Qa / Za) * std::sqrt(Qb / Zb);
                reversed = reversed || fs > 1.0;
                scale = 1.0 - fs;
            }
        }
        const bool diag = e == f;
        const i64 ra = d.first_sph[std::size_t(e - 1)], rb = d.first_sph[std::size_t(f - 1)];
        for (int c = 0; c < 3; ++c) {
            if (scale != 1.0) dscal(ca * cb, scale, blk[c].data(), 1);
            store.store(blk[c].data(), a, b, ra, rb, diag, r.data() + std::size_t(c) * L);
        }
    });
    if (reversed)
        out << lstr("WARNING: SNSO factor 1 - f below zero for shells whose screening charge exceeds the nuclear "
                    "charge: their spin-orbit coupling is reversed");
    return r;
}

} // namespace qx
