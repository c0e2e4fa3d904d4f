/*
 * Integrates Cartesian multipole operators, or the plain overlap, over pairs of Cartesian Gaussian
 * functions. For the shell pairs of the lower triangle that pass the screening, gocart tabulates
 * one-dimensional factors by Gauss-Hermite quadrature, multiplies three of them per function pair
 * and component into a block, and then stores the block as overlaps or contracts it with packed
 * densities. Bra shells are shared out over threads; in density mode each has its own slice of an
 * accumulator, summed serially after the loop. The component exponents come from a list built
 * once, on first use.
 */
#include "anelixlib/multipole_integrals.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "intlib/gauss_hermite.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

constexpr int max_power = 10; // powers 0 .. 9 of a function, 0 .. 9 of the operator

// Work of one thread: the one-dimensional factors of one primitive pair, the block of one shell pair.
struct pair_work {
    // f[d][(a * max_power + b) * nk + k], a and b the powers of the two functions, k the operator power
    std::vector<double> f[3];
    std::vector<double> block; // ncomp x npairs, function pair fastest
    std::vector<i64> pos;      // packed position of each function pair (from 0)
    // Exponents of both functions per direction, filled in step with pos, so that one index e
    // addresses pos, ea, eb and a row of block.
    std::vector<int> ea[3], eb[3];
    // u holds the quadrature nodes relative to the reference point; pw holds, at each node, the
    // weight times the powers of (u-A) and (u-B) reached so far.
    std::vector<double> u, pw;
};

} // namespace

void gocart(double* overlap, const double* dens, double* moments, i64 ndens, gocart_mode mode, i64 ld,
            i64 nord, i64 mxcomp, const std::array<double, 3>& P, const basis_view& view) {
    if (nord > max_moment_orders) quit("Error in gocart: mxmom>ndilmx");
    const bool dmode = mode == gocart_mode::density;
    const i64 ncomp = dmode ? moment_components(nord) : 1;
    if (dmode && mxcomp < ncomp) quit("Error in gocart: mxcomp too small");
    // At least one slot is kept even for nord 0, because fab[0] below is written without a test.
    // For nord 3 the powers are 0, 1, 2 and ncomp is 3*4*5/6 = 10.
    const i64 nk = dmode ? std::max<i64>(nord, 1) : 1; // operator powers 0 .. nk-1
    const auto& mono = moment_monomial_list();
    const i64 tmax = view.max_l + 1;
    // Covers the largest rule requested below, max_l + (nord+1)/2 points when both shells have
    // max_l; nord/2 + max_l + 1 is never less than that.
    const i64 npts_max = std::max<i64>(11, nord / 2 + tmax);
    const hermite_table gh = make_hermite_table(npts_max);
    const i64 nsh = view.nshell();

    // relative to the reference point, so the operator is centred at the origin
    std::vector<std::array<double, 3>> centre(z(nsh));
    for (i64 s = 0; s < nsh; ++s)
        for (int d = 0; d < 3; ++d)
            centre[z(s)][z(d)] = view.shells[z(s)].O[z(d)] - P[z(d)];
    // exponent triples of every Cartesian function of a shell of angular momentum l
    std::vector<std::vector<std::array<int, 3>>> triples(z(view.max_l + 1));
    for (int l = 0; l <= view.max_l; ++l) {
        // Number of monomials of degree below l, hence the index of the first one of degree l: l =
        // 2 gives 2*3*4/6 = 4, just past 1, x, y, z.
        const i64 first = l * (l + 1) * (l + 2) / 6;
        for (i64 k = first; k < first + ncart(l); ++k)
            triples[z(l)].push_back({int(mono.ix[z(k)]), int(mono.iy[z(k)]), int(mono.iz[z(k)])});
    }

    // the moments of every bra shell, added in shell order after the loop: the same bits on any team
    const i64 nacc = dmode ? ndens * ncomp : 0;
    std::vector<double> acc_of(z(nacc * nsh), 0.0);

    run_ranges(nsh, 4, 0, [&](i64 s0, i64 s1) {
        pair_work w;
        for (i64 sa = s0; sa < s1; ++sa) {
            double* acc = acc_of.data() + sa * nacc;
            const shell& A = view.shells[z(sa)];
            const auto& ra = centre[z(sa)];
            const auto& ta = triples[z(A.l)];
            const i64 fa = view.shell2cart[z(sa)], na = A.cartesian_size();
            for (i64 sb = 0; sb <= sa; ++sb) {
                const shell& B = view.shells[z(sb)];
                const auto& rb = centre[z(sb)];
                const double ab[3] = {ra[0] - rb[0], ra[1] - rb[1], ra[2] - rb[2]};
                const double r2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
                const double za = view.min_alpha[z(sa)], zb = view.min_alpha[z(sb)];
                // The product exponent grows with either alpha, so if the smallest pair exceeds
                // the cutoff every primitive pair does. With za = zb = 0.5 and r2 = 120 it is
                // 0.25*120/1 = 30, and the pair is dropped.
                if (za * zb * r2 / (za + zb) > pair_exponent_cutoff) continue;
                const bool same = sa == sb;
                const auto& tb = triples[z(B.l)];
                const i64 fb = view.shell2cart[z(sb)], nb = B.cartesian_size();
                // function pairs mu of A, nu of B (nu <= mu on one shell)
                w.pos.clear();
                for (int d = 0; d < 3; ++d) {
                    w.ea[d].clear();
                    w.eb[d].clear();
                }
                for (i64 i = 0; i < na; ++i)
                    for (i64 j = 0; j < (same ? i + 1 : nb); ++j) {
                        const i64 mu = fa + i, nu = fb + j;
                        // Function numbers count from 1 and nu must not exceed mu: mu = 3, nu = 2
                        // gives 3 + 2 - 1 = 4, the fifth element of the triangle.
                        w.pos.push_back(mu * (mu - 1) / 2 + nu - 1);
                        for (int d = 0; d < 3; ++d) {
                            w.ea[d].push_back(ta[z(i)][z(d)]);
                            w.eb[d].push_back(tb[z(j)][z(d)]);
                        }
                    }
                const i64 np = i64(w.pos.size());
                w.block.assign(z(np * ncomp), 0.0);
                const int la = A.l, lb = B.l;
                // A rule of n points is exact up to degree 2n-1, and the integrand has degree
                // la+lb+nk-1. Two d shells with nk = 3 give degree 6 and 8/2 = 4 points, exact up
                // to 7.
                const i64 npts = (la + lb + nk - 1 + 2) / 2; // exact for the highest degree needed
                // The entries of first count from 1, so the subtraction gives the zero-based start
                // of the npts-point rule within roots and weights.
                const i64 r0 = gh.first[z(npts - 1)] - 1;
                for (int d = 0; d < 3; ++d)
                    w.f[d].assign(z((la + 1) * max_power * nk), 0.0);
                w.u.resize(z(npts));
                w.pw.resize(z(npts));
                for (std::size_t p = 0; p < A.nprim(); ++p) {
                    // On one shell both primitives share a centre, so swapping p and q leaves the
                    // integral unchanged. Only q <= p is computed and the unequal pairs are
                    // doubled below: three primitives need 6 pairs instead of 9.
                    const std::size_t qend = same ? p + 1 : B.nprim();
                    for (std::size_t q = 0; q < qend; ++q) {
                        const double ap = A.alpha[p], aq = B.alpha[q], s = ap + aq;
                        const double mu_pq = ap * aq / s;
                        if (mu_pq * r2 > pair_exponent_cutoff) continue;
                        // The power of s gathers the factor 1/sqrt(s) that the substitution for u
                        // brings in each of the three directions.
                        double K = A.contr[p] * B.contr[q] * std::pow(s, -1.5) * std::exp(-mu_pq * r2);
                        if (same && q != p) K *= 2.0;
                        if (std::abs(K) < pair_prefactor_cutoff) continue;
                        const double rs = 1.0 / std::sqrt(s);
                        for (int d = 0; d < 3; ++d) {
                            const double pc = (ap * ra[z(d)] + aq * rb[z(d)]) / s;
                            double* f = w.f[d].data();
                            // sum_r w_r (u-A)^a (u-B)^b u^k, u = pc + t_r / sqrt(s)
                            for (i64 r = 0; r < npts; ++r)
                                w.u[z(r)] = pc + rs * gh.roots[z(r0 + r)];
                            for (int a = 0; a <= la; ++a) {
                                for (i64 r = 0; r < npts; ++r) {
                                    double v = gh.weights[z(r0 + r)];
                                    for (int m = 0; m < a; ++m)
                                        v *= w.u[z(r)] - ra[z(d)];
                                    w.pw[z(r)] = v;
                                }
                                // pw enters with the factor (u-A)^a and gains one factor (u-B)
                                // after each b, so the powers of b are not recomputed.
                                for (int b = 0; b <= lb; ++b) {
                                    // The stride max_power leaves room for b up to 9 only; a
                                    // larger lb would run into the slots of the next a.
                                    double* fab = f + (a * max_power + b) * nk;
                                    for (i64 r = 0; r < npts; ++r) {
                                        double v = w.pw[z(r)];
                                        fab[0] += v;
                                        for (i64 k = 1; k < nk; ++k) {
                                            v *= w.u[z(r)];
                                            fab[k] += v;
                                        }
                                    }
                                    for (i64 r = 0; r < npts; ++r)
                                        w.pw[z(r)] *= w.u[z(r)] - rb[z(d)];
                                }
                            }
                        }
                        // the factors of this primitive pair, weighted by K, into the block
                        for (i64 c = 0; c < ncomp; ++c) {
                            const i64 kx = mono.ix[z(c)], ky = mono.iy[z(c)], kz = mono.iz[z(c)];
                            double* blk = w.block.data() + c * np;
                            for (i64 e = 0; e < np; ++e) {
                                const double x =
                                    w.f[0][z((w.ea[0][z(e)] * max_power + w.eb[0][z(e)]) * nk + kx)];
                                const double y =
                                    w.f[1][z((w.ea[1][z(e)] * max_power + w.eb[1][z(e)]) * nk + ky)];
                                const double zz =
                                    w.f[2][z((w.ea[2][z(e)] * max_power + w.eb[2][z(e)]) * nk + kz)];
                                // K is applied once, to the finished product; put into the
                                // one-dimensional factors it would enter cubed.
                                blk[e] += K * x * y * zz;
                            }
                        }
                        // The tables are accumulated with +=, so they must be zero again before
                        // the next primitive pair. Pairs skipped by the screening leave them
                        // untouched.
                        for (int d = 0; d < 3; ++d)
                            std::fill(w.f[d].begin(), w.f[d].end(), 0.0);
                    }
                }
                if (!dmode) {
                    // A packed position belongs to exactly one shell pair, so plain assignment is
                    // enough and no two threads write the same element. The densities are not read
                    // in this mode.
                    for (i64 e = 0; e < np; ++e)
                        overlap[z(w.pos[z(e)])] = w.block[z(e)];
                    continue;
                }
                for (i64 d = 0; d < ndens; ++d) {
                    const double* D = dens + d * ld;
                    for (i64 c = 0; c < ncomp; ++c) {
                        const double* blk = w.block.data() + c * np;
                        double sum = 0.0;
                        for (i64 e = 0; e < np; ++e)
                            sum += D[z(w.pos[z(e)])] * blk[e];
                        acc[d * ncomp + c] += sum;
                    }
                }
            }
        }
    });
    if (dmode)
        for (i64 d = 0; d < ndens; ++d)
            for (i64 c = 0; c < ncomp; ++c) {
                double total = 0.0;
                for (i64 sa = 0; sa < nsh; ++sa)
                    total += acc_of[z(sa * nacc + d * ncomp + c)];
                // The offset d+1 passes over the first column: with mxcomp 220, the second
                // component of the first density lands at 220 + 1 = 221.
                moments[z((d + 1) * mxcomp + c)] += total;
            }
}

// The static is initialised once even if several threads arrive together, and the reference stays
// valid for the rest of the run. The arrays need 11*12*13/6 = 286 entries for the degrees 0 to 10.
const moment_monomials& moment_monomial_list() {
    static const moment_monomials m = [] {
        moment_monomials r;
        // room for the monomials of all degrees 0 .. 10, as the generator wants
        r.ix.resize(286);
        r.iy.resize(286);
        r.iz.resize(286);
        monom(max_moment_orders, r.n, r.ix.data(), r.iy.data(), r.iz.data(), nullptr, 286, 9, 0);
        return r;
    }();
    return m;
}

} // namespace qx
