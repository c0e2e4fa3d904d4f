#include "relhamlib/stvpvp.hpp"

#include <array>
#include <cmath>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "intlib/oneint_kernels.hpp"
#include "relhamlib/grfinnuc.hpp"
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
constexpr double pi32 = 5.568327996831708;
constexpr double two_over_sqrtpi = 1.1283791670955126;
constexpr double ghost_charge = 1e-6;

// Cartesian block (row components outer) of shell a against b into spherical functions, stored into the
// triangle at the shells' first spherical functions (ra, rb, from 0); diag: the same shell with itself.
struct spherical_store {
    std::vector<std::vector<double>> T; // per l: Cartesian (rows) over spherical functions, by columns
    std::vector<double> half, sph;
    explicit spherical_store(int lmax) {
        std::vector<i64> off;
        const auto tab = sphtrn_full(lmax + 1, off);
        for (int l = 0; l <= lmax; ++l) {
            const i64 nc = ncart(l), ns = nsph(l);
            std::vector<double> t(std::size_t(nc * ns), 0.0);
            for (i64 m = 0; m < ns; ++m)
                for (i64 u = 0; u < nc; ++u)
                    t[std::size_t(m * nc + u)] =
                        l < 2 ? (m == u ? 1.0 : 0.0) : tab[std::size_t(off[std::size_t(l)] + m * nc + u)];
            T.push_back(std::move(t));
        }
    }
    void store(const double* cart, int la, int lb, i64 ra, i64 rb, bool diag, std::vector<double>& tri) {
        const i64 ca = ncart(la), cb = ncart(lb), sa = nsph(la), sb = nsph(lb);
        // the row-major blocks are their transposes by columns: sph^T = T_b^T cart^T T_a
        half.resize(std::size_t(sb * ca));
        sph.resize(std::size_t(sb * sa));
        dgemm('T', 'N', sb, ca, cb, 1.0, T[std::size_t(lb)].data(), cb, cart, cb, 0.0, half.data(), sb);
        dgemm('N', 'N', sb, sa, ca, 1.0, half.data(), sb, T[std::size_t(la)].data(), ca, 0.0, sph.data(), sb);
        for (i64 m = 0; m < sa; ++m)
            for (i64 v = 0; v < (diag ? m + 1 : sb); ++v) {
                const i64 r = ra + m + 1, c = rb + v + 1;
                tri[std::size_t(r * (r - 1) / 2 + c - 1)] = sph[std::size_t(m * sb + v)];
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

rel_integrals stvpvp(const decontracted_basis& d, const structure& mol, double x, bool finnuc, bool print,
                     std::ostream& out) {
    const basis_view& bv = d.view;
    const int lmax = std::max(bv.max_l, 0);
    std::vector<double> zeta;
    if (finnuc) {
        const i64 L = lmax + 1, Q = L + 1;
        if (Q * (Q * Q + (L - 1) * Q + 2) > 1452) quit("l quantum number to large for finnuc");
        out << fstr("(/,a)", " Using finite size model (Gaussian charge distribution) for the nuclei. ");
        zeta = rel_nuclear_exponents(mol, print, out);
    }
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
    std::vector<std::vector<triple>> mono(std::size_t(lmax + 3));
    for (int l = 0; l <= lmax + 2; ++l)
        mono[std::size_t(l)] = cartesian_triples(l);
    std::vector<double> sblk, tblk, vblk, wblk;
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
            const i64 ca = ncart(a.l), cb = ncart(b.l);
            sblk.assign(std::size_t(ca * cb), 0.0);
            tblk = sblk;
            vblk = sblk;
            wblk = sblk;
            const double eS = K / std::pow(p, 1.5), eT = aa * ab / p * eS;
            if (std::max(std::fabs(eS), std::fabs(eT)) >= eps)
                overlap_kinetic_block(a, b, sblk.data(), tblk.data(), x + 1.0);
            double P[3];
            for (int k = 0; k < 3; ++k)
                P[k] = (aa * a.O[std::size_t(k)] + ab * b.O[std::size_t(k)]) / p;
            const double fV = K * two_over_sqrtpi / p;
            const i64 na = a.l + 2, nb = b.l + 2, nroots = (a.l + b.l + 2) / 2 + 1;
            const auto& ma = mono[std::size_t(a.l)];
            const auto& mb = mono[std::size_t(b.l)];
            for (i64 c = 0; c < mol.natoms; ++c) {
                const auto cu = std::size_t(c);
                const double Z = mol.charge[cu];
                if (std::fabs(Z) < ghost_charge) continue;
                const double C[3] = {mol.xyz[3 * cu], mol.xyz[3 * cu + 1], mol.xyz[3 * cu + 2]};
                if (finnuc) {
                    grfinnuc(a.O.data(), b.O.data(), C, P, p, zeta[cu], Z, nroots, na, nb, tab);
                } else {
                    point_charge_tables(a.O.data(), b.O.data(), C, P, p, Z, nroots, na, nb, tab);
                }
                const i64 ld = tab.ld, st = tab.stride;
                // sum over roots of Ix Iy Iz for the powers u on A and v on B
                const auto I = [&](const triple& u, const triple& v) {
                    double s = 0.0;
                    for (i64 q = 0; q < nroots; ++q)
                        s += tab.x[std::size_t(q * st + u[0] * ld + v[0])] *
                             tab.y[std::size_t(q * st + u[1] * ld + v[1])] *
                             tab.z[std::size_t(q * st + u[2] * ld + v[2])];
                    return s;
                };
                for (i64 i = 0; i < ca; ++i)
                    for (i64 j = 0; j < cb; ++j) {
                        const triple& u = ma[std::size_t(i)];
                        const triple& v = mb[std::size_t(j)];
                        vblk[std::size_t(i * cb + j)] += fV * I(u, v);
                        // d/dk (x^a e^(-alpha x^2)) = a x^(a-1) - 2 alpha x^(a+1) on both sides
                        double w = 0.0;
                        for (int k = 0; k < 3; ++k) {
                            triple um = u, up = u, vm = v, vp = v;
                            --um[std::size_t(k)];
                            ++up[std::size_t(k)];
                            --vm[std::size_t(k)];
                            ++vp[std::size_t(k)];
                            const double ak = u[std::size_t(k)], bk = v[std::size_t(k)];
                            if (ak > 0 && bk > 0) w += ak * bk * I(um, vm);
                            if (ak > 0) w -= 2.0 * ab * ak * I(um, vp);
                            if (bk > 0) w -= 2.0 * aa * bk * I(up, vm);
                            w += 4.0 * aa * ab * I(up, vp);
                        }
                        wblk[std::size_t(i * cb + j)] += fV * w;
                    }
            }
            const bool diag = e == f;
            const i64 ra = d.first_sph[std::size_t(e - 1)], rb = d.first_sph[std::size_t(f - 1)];
            store.store(sblk.data(), a.l, b.l, ra, rb, diag, r.S);
            store.store(tblk.data(), a.l, b.l, ra, rb, diag, r.T);
            store.store(vblk.data(), a.l, b.l, ra, rb, diag, r.V);
            store.store(wblk.data(), a.l, b.l, ra, rb, diag, r.W);
        }
    return r;
}

} // namespace qx
