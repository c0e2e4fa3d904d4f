/*
 * Computes overlap and moment matrices by writing each requested operator component as a sum of
 * monomials and integrating these with Gauss-Hermite sums, one direction at a time. The request is
 * checked first, then its five families become one flat operator list that remembers family and
 * column. For each shell pair with the second not above the first, the kept primitive pairs fill a
 * table of one-dimensional sums whose products build a Cartesian block. The block is turned to
 * spherical functions if asked and stored in the packed triangles. Shells, functions and
 * quadrature positions count from 1, the arrays behind them from 0.
 */
#include "intlib/locint.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "intlib/gauss_hermite.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;
std::size_t z(i64 i) { return std::size_t(i); }

// One term of an operator component: coefficient times x^k[0] y^k[1] z^k[2].
struct term {
    double f;
    std::array<int, 3> k;
};
using op = std::vector<term>;

// Builds the components of one total degree in the column order of the result; count picks the
// variant, and 0 gives an empty list. The counts must have passed check before: for degrees 2 to 4
// an unlisted one would quietly yield the full monomial list.
std::vector<op> family(int degree, i64 count) {
    std::vector<op> out;
    const auto mono = [&](int d) {
        for (const auto& e : cartesian_monomials(d))
            out.push_back({{1.0, e}});
    };
    if (count == 0) return out;
    switch (degree) {
    case 0: out.push_back({{1.0, {0, 0, 0}}}); break;
    case 1: mono(1); break;
    case 2:
        mono(2);
        // The squares lead the monomial order, so cutting the list to three leaves xx, yy, zz.
        if (count == 3) out.resize(3);
        break;
    case 3:
        if (count == 3) {
            // Component a is coordinate a times r^2, spread over three terms. For a = 0 the
            // exponents are 3,0,0 then 1,2,0 then 1,0,2; the += 2 is needed because b can equal a.
            for (int a = 0; a < 3; ++a) {
                op o;
                for (int b = 0; b < 3; ++b) {
                    std::array<int, 3> k{0, 0, 0};
                    ++k[z(a)];
                    k[z(b)] += 2;
                    o.push_back({1.0, k});
                }
                out.push_back(o);
            }
        } else {
            mono(3);
            if (count == 9) out.resize(9);
        }
        break;
    case 4:
        if (count == 1) {
            // The square of x^2 + y^2 + z^2 multiplied out: fourth powers with coefficient 1,
            // mixed squares with 2.
            out.push_back({{1, {4, 0, 0}}, {1, {0, 4, 0}}, {1, {0, 0, 4}}, {2, {2, 2, 0}}, {2, {2, 0, 2}}, {2, {0, 2, 2}}});
        } else {
            mono(4);
            // Picks the pure fourth powers and the products of two squares by position, so this
            // line depends on the order in which cartesian_monomials lists degree 4.
            if (count == 6) out = {out[0], out[1], out[2], out[9], out[10], out[11]};
        }
        break;
    }
    return out;
}

void check(i64 value, std::initializer_list<i64> allowed, const char* what) {
    for (i64 a : allowed)
        if (value == a) return;
    quit(std::string("illegal ") + what);
}
} // namespace

locint_matrices locint(const basis_view& basis, const locint_request& rq) {
    check(rq.novl, {0, 1}, "novl");
    check(rq.ndip, {0, 3}, "ndip");
    check(rq.nsec, {0, 3, 6}, "nsec");
    check(rq.nthrd, {0, 3, 9, 10}, "nthrd");
    check(rq.nfrth, {0, 1, 6, 15}, "nfrth");
    const i64 ns = basis.nshell();
    for (i64 s = 1; s <= ns; ++s)
        if (basis[s].l > 9) quit("dimension error in locint");

    // The position in this array is also the degree of the family and the index of its matrix in
    // dest.
    const std::array<i64, 5> counts{rq.novl, rq.ndip, rq.nsec, rq.nthrd, rq.nfrth};
    std::vector<op> ops;
    std::vector<int> fam_of;
    for (int f = 0; f < 5; ++f)
        for (const op& o : family(f, counts[z(f)])) {
            ops.push_back(o);
            fam_of.push_back(f);
        }
    // Highest power of a coordinate that a requested family needs. The sums for powers 0 to K are
    // built once per primitive pair and shared by all operators, so asking for a fourth moment
    // also lengthens the quadrature of the overlap.
    const int K = rq.nfrth ? 4 : rq.nthrd ? 3 : rq.nsec ? 2 : rq.ndip ? 1 : 0;
    const int L = basis.max_l + 1;
    // The longest rule used below has K/2 + max_l + 1 = K/2 + L points, so this size covers it.
    const hermite_table gh = make_hermite_table(std::max<i64>(11, L + K / 2 + 1));

    // Function numbering of the output: Cartesian, or spherical shell after shell.
    std::vector<i64> first(z(ns + 1)), size(z(ns + 1));
    i64 nbf = 0;
    for (i64 s = 1; s <= ns; ++s) {
        const int l = basis[s].l;
        // first is the number of functions before the shell, counted from 0; the packed index
        // later adds 1.
        first[z(s)] = nbf;
        size[z(s)] = rq.spherical && l >= 2 ? nsph(l) : ncart(l);
        nbf += size[z(s)];
    }
    std::vector<i64> sph_off;
    std::vector<double> table;
    // The transformation table is needed only if a shell of l = 2 or higher exists, since s and p
    // stay as they are.
    if (rq.spherical && L > 2) table = sphtrn_full(L, sph_off);

    locint_matrices m;
    m.nbf = nbf;
    const i64 ntri = nbf * (nbf + 1) / 2;
    std::array<std::vector<double>*, 5> dest{&m.ovl, &m.dip, &m.sec, &m.thrd, &m.frth};
    // The zeros matter: shell pairs skipped by the distance screen are never written, and their
    // elements must read 0.
    for (int f = 0; f < 5; ++f)
        dest[z(f)]->assign(z(ntri * counts[z(f)]), 0.0);
    std::vector<i64> col_in_family(ops.size());
    // Numbers the operators within their family, restarting whenever the family changes. The start
    // value 99 matches no family, so the first operator restarts the count too.
    for (std::size_t o = 0, prev = 99, n = 0; o < ops.size(); ++o) {
        if (std::size_t(fam_of[o]) != prev) n = 0, prev = std::size_t(fam_of[o]);
        col_in_family[o] = i64(n++);
    }

    const std::size_t nops = ops.size();
    std::vector<std::vector<std::array<int, 3>>> mono(z(L));
    for (int l = 0; l < L; ++l)
        mono[z(l)] = cartesian_monomials(l);
    // A primitive pair whose Gaussian product carries exp(-25) or less is left out, as is one whose prefactor
    // falls below 1e-14, and a shell pair whose most diffuse primitives are that far apart (a b / (a + b)
    // grows with either exponent) is skipped whole; on one atom the distance screens never act.
    constexpr double pair_cut = 25.0, prefactor_cut = 1e-14;
    std::vector<double> amin(z(ns));
    // Takes the most diffuse exponent of each shell, which requires at least one primitive per
    // shell.
    for (i64 s = 1; s <= ns; ++s)
        amin[z(s - 1)] = *std::min_element(basis[s].alpha.begin(), basis[s].alpha.end());
    std::vector<double> X, block, outb;
    for (i64 si = 1; si <= ns; ++si)
        for (i64 sj = 1; sj <= si; ++sj) {
            const shell& A = basis[si];
            const shell& B = basis[sj];
            double ab2 = 0;
            for (int d = 0; d < 3; ++d)
                ab2 += (A.O[z(d)] - B.O[z(d)]) * (A.O[z(d)] - B.O[z(d)]);
            {
                const double a = amin[z(si - 1)], b = amin[z(sj - 1)];
                if (a * b / (a + b) * ab2 > pair_cut) continue;
            }
            const auto &ea = mono[z(A.l)], &eb = mono[z(B.l)];
            const i64 na = i64(ea.size()), nb = i64(eb.size());
            // block(cj fastest, ci, operator)
            block.assign(z(na * nb) * nops, 0.0);
            const int la = A.l + 1, lb = B.l + 1, K1 = K + 1;
            X.assign(z(3 * K1 * la * lb), 0.0);
            const auto xi = [&](int d, int k, int a, int b) -> double& {
                return X[z(((d * K1 + k) * la + a) * lb + b)];
            };
            // An n-point rule is exact up to degree 2n - 1, and the integrand has degree K + la +
            // lb at most. With K = 4 and two d shells that is 8, giving 5 points, exact to degree
            // 9.
            const i64 npts = (K + A.l + B.l) / 2 + 1;
            for (std::size_t pa = 0; pa < A.nprim(); ++pa)
                for (std::size_t pb = 0; pb < B.nprim(); ++pb) {
                    const double a = A.alpha[pa], b = B.alpha[pb], p = a + b;
                    if (a * b / p * ab2 > pair_cut) continue;
                    // The factor p^(-3/2) comes from substituting u = P + root / sqrt(p) in three
                    // directions, so the weights below go in unscaled.
                    const double pref = std::exp(-a * b / p * ab2) * A.contr[pa] * B.contr[pb] / std::sqrt(p * p * p);
                    // within one shell both orders of two primitives are visited: their joint weight decides
                    if ((si == sj && pa != pb ? 2.0 : 1.0) * std::fabs(pref) < prefactor_cut) continue;
                    // xi only accumulates, so the sums of the previous primitive pair must be
                    // cleared first.
                    std::fill(X.begin(), X.end(), 0.0);
                    const double sp = 1.0 / std::sqrt(p);
                    for (int d = 0; d < 3; ++d) {
                        const double P = (a * A.O[z(d)] + b * B.O[z(d)]) / p;
                        for (i64 t = gh.first[z(npts - 1)]; t <= gh.last[z(npts - 1)]; ++t) {
                            const double u = P + gh.roots[z(t - 1)] * sp, w = gh.weights[z(t - 1)];
                            double uk = w;
                            // Running products: uk carries weight times u^k, ua adds the powers of
                            // u - A, ub those of u - B. The moment factor is u itself, which puts
                            // the moments about the origin.
                            for (int k = 0; k <= K; ++k, uk *= u) {
                                double ua = uk;
                                for (int ia = 0; ia <= A.l; ++ia, ua *= (u - A.O[z(d)])) {
                                    double ub = ua;
                                    for (int ib = 0; ib <= B.l; ++ib, ub *= (u - B.O[z(d)]))
                                        xi(d, k, ia, ib) += ub;
                                }
                            }
                        }
                    }
                    for (std::size_t o = 0; o < nops; ++o)
                        for (const term& t : ops[o])
                            for (i64 ci = 0; ci < na; ++ci)
                                for (i64 cj = 0; cj < nb; ++cj) {
                                    const auto& u = ea[z(ci)];
                                    const auto& v = eb[z(cj)];
                                    block[o * z(na * nb) + z(ci * nb + cj)] +=
                                        pref * t.f * xi(0, t.k[0], u[0], v[0]) * xi(1, t.k[1], u[1], v[1]) *
                                        xi(2, t.k[2], u[2], v[2]);
                                }
                }
            i64 ma = na, mb = nb;
            if (rq.spherical && (A.l >= 2 || B.l >= 2)) {
                // T_j^T block T_i per operator, only on the sides above p.
                ma = size[z(si)], mb = size[z(sj)];
                outb.resize(z(ma * mb) * nops);
                for (std::size_t o = 0; o < nops; ++o) {
                    const double* bl = block.data() + o * z(na * nb);
                    for (i64 ii = 0; ii < ma; ++ii)
                        for (i64 jj = 0; jj < mb; ++jj) {
                            double s = 0;
                            for (i64 ci = 0; ci < na; ++ci) {
                                // For s and p the transformation is the identity, so only ci == ii
                                // contributes.
                                const double ti = A.l >= 2 ? table[z(sph_off[z(A.l)] + ii * na + ci)] : (ci == ii);
                                if (ti == 0) continue;
                                for (i64 cj = 0; cj < nb; ++cj) {
                                    const double tj =
                                        B.l >= 2 ? table[z(sph_off[z(B.l)] + jj * nb + cj)] : (cj == jj);
                                    s += ti * tj * bl[ci * nb + cj];
                                }
                            }
                            outb[o * z(ma * mb) + z(ii * mb + jj)] = s;
                        }
                }
                // From here block holds ma * mb values per operator, the stride used when storing.
                block.swap(outb);
            }
            for (std::size_t o = 0; o < nops; ++o) {
                double* dst = dest[z(fam_of[o])]->data() + col_in_family[o] * ntri;
                for (i64 ci = 0; ci < ma; ++ci)
                    for (i64 cj = 0; cj < mb; ++cj) {
                        const i64 pp = first[z(si)] + ci + 1, qq = first[z(sj)] + cj + 1;
                        // Within one shell the upper half is dropped; for two different shells qq
                        // is always below pp. Element (3, 2) lands at 3 * 2 / 2 + 2 - 1 = 4.
                        if (qq > pp) continue;
                        dst[pp * (pp - 1) / 2 + qq - 1] = block[o * z(ma * mb) + z(ci * mb + cj)];
                    }
            }
        }
    return m;
}

std::vector<double> locint_overlap(const basis_view& basis) {
    return locint(basis, {.novl = 1}).ovl;
}

} // namespace qx
