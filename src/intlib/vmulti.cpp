/*
 * Evaluates integrals of a Cartesian shell pair with the potential of point multipoles, and a
 * Gaussian-smeared form of such site terms. The point path starts with multipole_rank_tables,
 * which fixes the offsets; vmompre then uses vpotcoeff to turn Cartesian moments into coefficients
 * of polynomial terms, one column per site. vmulti reads those columns together with the term
 * table and sums over Rys roots, taking its one-dimensional factors from ghint. These steps must
 * share the same lmax, rank tables and term table. vgsmtp is separate: it screens the shell pair
 * and goes through gaussian_site_triint. vmulti adds to its output and vgsmtp subtracts, so the
 * caller sets the starting values.
 */
#include "intlib/vmulti.hpp"
#include "utilmod/shells.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include "algebralib/lapack.hpp"
#include "intlib/gauss_hermite.hpp"
#include "intlib/rys.hpp"
#include "intlib/triint.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace qx {

namespace {

// Number of polynomial terms in a rank-l derivative: the monomials of degree l, l-2, and so on
// down to 1 or 0. This gives 1, 3, 7 and 13 for ranks 0 to 3, for example 1 + 6 for rank 2.
std::int64_t nterm_of(std::int64_t l) {
    return l < 0 ? 0 : (l < 2 ? 2 * l + 1 : nterm_of(l - 2) + ncart(l));
}

// Built on the first call and then shared. The size 11 matches the limit on nmax in vmulti,
// because ghint uses as many Hermite points as there are Rys roots.
const hermite_table& gh_table() {
    static const hermite_table t = make_hermite_table(11);
    return t;
}

} // namespace

// Builds, for each rank l, an nterm by ncart(l) matrix stored by columns: a column expands one
// Cartesian derivative with respect to C of a Gaussian exp(-q|r-C|^2) in monomials of r-C. The
// powers of 2q are kept out of the matrix and go to the fourth entry of the term table. For xx the
// recursion gives (2q)^2 x^2 - 2q, so the column holds +1 for x^2 and -1 for the constant. With
// lmax 0 it returns before terms is written.
void vpotcoeff(std::int64_t lmax, double* store, const std::int64_t* coff, std::int64_t nstore,
               std::int64_t* terms, std::int64_t ncmp, std::int64_t norm) {
    if (lmax < 0) {
        fio::output_stream() << lstr("maxl:", lmax);
        quit("illegal maxl in vpotcoeff");
    }
    store[coff[0]] = 1.0;
    if (lmax == 0) return;
    // Rank 1 is the 3 by 3 identity, since one derivative gives a single linear term. It seeds the
    // recursion, which starts at rank 2.
    for (int k = 0; k < 9; ++k)
        store[coff[1] + k] = 0.0;
    for (int k = 0; k < 3; ++k)
        store[coff[1] + 4 * k] = 1.0;
    const std::int64_t nall = (lmax + 1) * (lmax + 2) * (lmax + 3) / 6;
    std::vector<std::int64_t> ix(static_cast<std::size_t>(nall)), iy(ix.size()), iz(ix.size());
    std::vector<std::int64_t> pos(static_cast<std::size_t>((lmax + 1) * (lmax + 1) * (lmax + 1)), 0);
    std::int64_t nft = 0;
    monom(lmax + 1, nft, ix.data(), iy.data(), iz.data(), pos.data(), nall, lmax, 1);
    const auto position = [&](std::int64_t a, std::int64_t b, std::int64_t c) {
        return pos[static_cast<std::size_t>(a + (lmax + 1) * (b + (lmax + 1) * c))];
    };
    // Number of monomials of degree below l, hence the index where degree l begins: 0, 1, 4, 10
    // for l = 0 to 3.
    const auto ioffl = [](std::int64_t l) { return l * (l + 1) * (l + 2) / 6; };
    // term table
    std::int64_t col = 0;
    for (std::int64_t l = 0; l <= lmax; ++l)
        for (std::int64_t d = l % 2; d <= l; d += 2)
            for (std::int64_t w = ioffl(d); w < ioffl(d + 1); ++w) {
                if (col + 1 > ncmp) quit("vpotcoeff: ncmptot too small!");
                const auto u = static_cast<std::size_t>(w);
                terms[4 * col] = ix[u];
                terms[4 * col + 1] = iy[u];
                terms[4 * col + 2] = iz[u];
                // Power of 2q that goes with a degree-d term of rank l. Raising the degree adds
                // one factor and lowering it adds none, so rank 2 has power 1 for its constant and
                // 2 for its quadratic terms.
                terms[4 * col + 3] = (l + d) / 2;
                ++col;
            }
    // index of term (n, degree d) within rank l: the blocks of degrees below d come first
    const auto term_index = [&](std::int64_t l, std::int64_t a, std::int64_t b, std::int64_t c) {
        const std::int64_t d = a + b + c;
        std::int64_t before = 0;
        // Only degrees of the same parity as l occur. In rank 3 the linear terms take indices 0 to
        // 2 and the cubic ones start at 3.
        for (std::int64_t e = l % 2; e < d; e += 2)
            before += ncart(e);
        return before + position(a, b, c) - ioffl(d);
    };
    for (std::int64_t l = 2; l <= lmax; ++l) {
        const std::int64_t nt = nterm_of(l), nc = ncart(l);
        if (coff[l] + nt * nc > nstore) {
            fio::output_stream() << lstr(l, coff[l], nt * nc, nstore);
            quit("ncoeff too small in vpotcoeff!");
        }
        double* m = store + coff[l];
        std::fill(m, m + nt * nc, 0.0);
        const std::int64_t ntp = nterm_of(l - 1);
        const double* mp = store + coff[l - 1];
        for (std::int64_t w = ioffl(l); w < ioffl(l + 1); ++w) {
            const auto u = static_cast<std::size_t>(w);
            std::int64_t e[3] = {ix[u], iy[u], iz[u]};
            // Derivatives commute, so any direction with a nonzero exponent could be peeled off;
            // the first one gives a unique parent in rank l - 1.
            const int dir = e[0] >= 1 ? 0 : (e[1] >= 1 ? 1 : 2);
            std::int64_t pe[3] = {e[0], e[1], e[2]};
            --pe[dir];
            const std::int64_t pcol = position(pe[0], pe[1], pe[2]) - ioffl(l - 1);
            const std::int64_t ccol = w - ioffl(l);
            // walk the terms of rank l - 1
            for (std::int64_t d = (l - 1) % 2; d <= l - 1; d += 2)
                for (std::int64_t t = ioffl(d); t < ioffl(d + 1); ++t) {
                    const auto tu = static_cast<std::size_t>(t);
                    const std::int64_t n[3] = {ix[tu], iy[tu], iz[tu]};
                    const double k = mp[pcol * ntp + term_index(l - 1, n[0], n[1], n[2])];
                    if (k == 0.0) continue;
                    std::int64_t up[3] = {n[0], n[1], n[2]};
                    ++up[dir];
                    // Differentiating the Gaussian multiplies the term by 2q times the coordinate,
                    // which raises the degree by one with the coefficient unchanged.
                    m[ccol * nt + term_index(l, up[0], up[1], up[2])] += k;
                    // Differentiating the monomial with respect to C gives -n times the next lower
                    // power. The guard keeps a negative exponent out of the position lookup.
                    if (n[dir] > 0) {
                        std::int64_t dn[3] = {n[0], n[1], n[2]};
                        --dn[dir];
                        m[ccol * nt + term_index(l, dn[0], dn[1], dn[2])] -= static_cast<double>(n[dir]) * k;
                    }
                }
        }
    }
    // Scaling waits until all ranks are built, because the recursion reads the unscaled block of
    // rank l - 1. Ranks 0 and 1 have factor 1 in each mode.
    if (norm <= 0 || lmax < 2) return;
    if (norm > 3) quit("Illegal inorm in vpotcoeff!");
    std::vector<double> fac(static_cast<std::size_t>(nall), 1.0);
    // Ranks must ascend, as each factor is built from its parent's. Mode 1 gives 1/l!, mode 2 the
    // multinomial l!/(i!j!k!), mode 3 gives 1/(i!j!k!). For xx these are 1/2, 1 and 1/2; for xy
    // they are 1/2, 2 and 1.
    for (std::int64_t l = 2; l <= lmax; ++l)
        for (std::int64_t w = ioffl(l); w < ioffl(l + 1); ++w) {
            const auto u = static_cast<std::size_t>(w);
            std::int64_t e[3] = {ix[u], iy[u], iz[u]};
            const int dir = e[0] >= 1 ? 0 : (e[1] >= 1 ? 1 : 2);
            const double lowered = static_cast<double>(e[dir]);
            --e[dir];
            const double parent = fac[static_cast<std::size_t>(position(e[0], e[1], e[2]))];
            double f = 1.0;
            if (norm == 1) f = parent / static_cast<double>(l);
            if (norm == 2) f = parent * static_cast<double>(l) / lowered;
            if (norm == 3) f = parent / lowered;
            fac[u] = f;
            const std::int64_t nt = nterm_of(l);
            double* cm = store + coff[l] + (w - ioffl(l)) * nt;
            for (std::int64_t t = 0; t < nt; ++t)
                cm[t] *= f;
        }
}

// Offsets of each rank in the coefficient store (coff) and in a site's term list (toff), with the
// term counts. For lmax 3, coff is 0, 1, 10, 52, toff is 0, 1, 4, 11 and ncmp is 24.
multipole_ranks multipole_rank_tables(std::int64_t lmax) {
    multipole_ranks r;
    // At least two entries, because rank 1 is filled in below even when lmax is 0. The sum for
    // ncmp still stops at lmax.
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(lmax + 1, 2));
    r.coff.assign(n, 0);
    r.toff.assign(n, 0);
    r.nterm.assign(n, 0);
    r.nterm[0] = 1;
    r.nterm[1] = 3;
    r.toff[1] = 1;
    r.coff[1] = 1;
    for (std::int64_t l = 2; l <= lmax; ++l) {
        const auto u = static_cast<std::size_t>(l);
        r.nterm[u] = r.nterm[u - 2] + ncart(l);
        r.toff[u] = r.toff[u - 1] + r.nterm[u - 1];
        r.coff[u] = r.coff[u - 1] + r.nterm[u - 1] * ncart(l - 1);
    }
    r.ncmp = 0;
    for (std::int64_t l = 0; l <= lmax; ++l)
        r.ncmp += r.nterm[static_cast<std::size_t>(l)];
    return r;
}

// Fills one column per site: the coordinates if ncoord is 3, then the potential coefficients in
// toff order. moments is stored with the site index fastest. terms is written only when lmax is
// above 0.
void vmompre(double* block, std::int64_t ncoord, const double* xyz, const double* moments,
             const multipole_ranks& r, std::int64_t* terms, std::int64_t lmax, std::int64_t ncomp,
             std::int64_t nsites) {
    const std::int64_t rows = ncoord + r.ncmp;
    if (lmax != 0) {
        const std::int64_t nstore = lmax < 2 ? 10
                                             : r.coff[static_cast<std::size_t>(lmax)] +
                                                   r.nterm[static_cast<std::size_t>(lmax)] * ncart(lmax);
        // The floor of 10 covers the one rank-0 value and the nine of rank 1, which vpotcoeff
        // writes before it makes any size check.
        std::vector<double> store(static_cast<std::size_t>(std::max<std::int64_t>(nstore, 10)), 0.0);
        // Mode 3 supplies the Taylor factors 1/(i!j!k!), so a moment xx enters the x^2 term with
        // +1/2 and the constant term with -1/2.
        vpotcoeff(lmax, store.data(), r.coff.data(), static_cast<std::int64_t>(store.size()), terms, r.ncmp,
                  3);
        for (std::int64_t s = 0; s < nsites; ++s)
            for (std::int64_t l = 2; l <= lmax; ++l) {
                const auto u = static_cast<std::size_t>(l);
                const std::int64_t nt = r.nterm[u], nc = ncart(l), first = l * (l + 1) * (l + 2) / 6;
                // The site's moments of rank l lie nsites apart, starting after the lower-rank
                // components, hence the stride. Beta 0 overwrites the target rows, so block need
                // not be cleared for these ranks.
                dgemv('n', nt, nc, 1.0, store.data() + r.coff[u], nt, moments + first * nsites + s, nsites,
                      0.0, block + s * rows + ncoord + r.toff[u], 1);
            }
    }
    for (std::int64_t s = 0; s < nsites; ++s) {
        if (ncoord == 3)
            for (int d = 0; d < 3; ++d)
                block[s * rows + d] = xyz[3 * s + d];
        // Charge and dipole need no transformation, as their coefficient matrices are 1 and the
        // identity. They are copied straight into the first four term rows.
        for (std::int64_t c = 0; c < std::min<std::int64_t>(ncomp, 4); ++c)
            block[s * rows + ncoord + c] = moments[c * nsites + s];
    }
}

// Adds one primitive pair's contribution for all sites to v. lit and ljt are the angular momenta
// plus one, and block must have been laid out with three coordinate rows. ixl, iyl and izl are
// 1-based positions within one K by K slab of ghint's tables.
void vmulti(const vmulti_pair& pr, std::int64_t npair, const std::int64_t* ixl, const std::int64_t* iyl,
            const std::int64_t* izl, const double* block, const std::int64_t* terms, double* v,
            const multipole_ranks& r, std::int64_t nsites, std::int64_t lmax) {
    const std::int64_t nmax = (pr.lit + pr.ljt + lmax) / 2;
    if (nmax > 11) quit("Angular momenta/multipole rank out of range");
    if (lmax > 3) quit("vmulti not set up for rank > 3!");
    const std::int64_t K = pr.kdim;
    if (pr.lit > K || pr.ljt > K) {
        fio::output_stream() << lstr(pr.lit, K, pr.ljt, K);
        quit("lit or ljt out of bounds in ghintas");
    }
    const std::int64_t slab = K * K, nslab = lmax + 1;
    std::vector<double> X(static_cast<std::size_t>(slab * nslab * std::max<std::int64_t>(nmax, 1))),
        Y(X.size()), Z(X.size());
    std::vector<double> rootf(static_cast<std::size_t>((lmax + 1) * std::max<std::int64_t>(nmax, 1)), 1.0);
    std::vector<double> sc(static_cast<std::size_t>(r.ncmp));
    const std::int64_t rows = 3 + r.ncmp;
    const auto& gh = gh_table();
    for (std::int64_t s = 0; s < nsites; ++s) {
        const double* col = block + s * rows;
        double rankmax[4] = {0, 0, 0, 0}, allmax = 0.0;
        for (std::int64_t l = 0; l <= lmax; ++l)
            for (std::int64_t t = 0; t < r.nterm[static_cast<std::size_t>(l)]; ++t) {
                const std::int64_t e = r.toff[static_cast<std::size_t>(l)] + t;
                sc[static_cast<std::size_t>(e)] = col[3 + e] * (2 * std::numbers::inv_sqrtpi) * pr.pref;
                rankmax[l] = std::max(rankmax[l], std::fabs(sc[static_cast<std::size_t>(e)]));
                allmax = std::max(allmax, rankmax[l]);
            }
        // Highest rank with a coefficient that reaches the threshold; lower leff means fewer roots
        // and smaller tables. Terms above leff are all below thr, so the sum further down skips
        // them and does not read slabs left unfilled for this site.
        std::int64_t leff = 0;
        for (std::int64_t l = 0; l <= lmax; ++l)
            if (rankmax[l] >= pr.thr) leff = l;
        if (pr.thr > allmax) continue;
        // Rys roots of the pair and the site
        const double C[3] = {col[0], col[1], col[2]};
        const double d[3] = {C[0] - pr.P[0], C[1] - pr.P[1], C[2] - pr.P[2]};
        const double T = pr.p * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Enough roots for total degree L = (lit - 1) + (ljt - 1) + leff, that is L/2 + 1 rounded
        // down. Two p shells with a quadrupole give (2 + 2 + 2)/2 = 3.
        const std::int64_t n = (pr.lit + pr.ljt + leff) / 2;
        double u[20], w[20];
        rys_roots(T, u, w, n);
        const double ap[3] = {pr.A[0] - pr.P[0], pr.A[1] - pr.P[1], pr.A[2] - pr.P[2]};
        const double bp[3] = {pr.B[0] - pr.P[0], pr.B[1] - pr.P[1], pr.B[2] - pr.P[2]};
        for (std::int64_t ro = 0; ro < n; ++ro) {
            // At a root the Coulomb factor acts as a Gaussian of exponent p u at C. Its product
            // with the pair Gaussian has exponent p(1 + u) and centre P + u/(1 + u) (C - P); sigma
            // and sr express this relative to P.
            const double sigma = std::sqrt(1.0 / (pr.p * (1.0 + u[ro])));
            const double shift = u[ro] / (1.0 + u[ro]);
            const double sr[3] = {shift * d[0], shift * d[1], shift * d[2]};
            const std::int64_t o = ro * slab * nslab;
            ghint(X.data() + o, Y.data() + o, Z.data() + o, pr.lit, pr.ljt, leff + 1, sr, sigma, w[ro], ap, bp, d,
                  K, K, gh);
            double fac = 1.0;
            for (std::int64_t m = 1; m <= leff; ++m) {
                // Powers of 2q with q = p u, indexed by the fourth term entry. Entry 0 keeps its
                // initial 1.
                fac *= 2.0 * pr.p * u[ro];
                rootf[static_cast<std::size_t>(ro * (lmax + 1) + m)] = fac;
            }
        }
        for (std::int64_t k = 0; k < npair; ++k) {
            const std::int64_t px = ixl[k] - 1, py = iyl[k] - 1, pz = izl[k] - 1;
            if (std::fabs(sc[0]) >= pr.thr) {
                double sum = 0.0;
                for (std::int64_t ro = 0; ro < n; ++ro) {
                    const std::int64_t o = ro * slab * nslab;
                    sum += X[static_cast<std::size_t>(o + px)] * Y[static_cast<std::size_t>(o + py)] *
                           Z[static_cast<std::size_t>(o + pz)];
                }
                v[k] += sc[0] * sum;
            }
            for (std::int64_t e = 1; e < r.ncmp; ++e) {
                const double c = sc[static_cast<std::size_t>(e)];
                // The zero test matters when thr is 0, where the first condition alone would let
                // empty terms through.
                if (!(std::fabs(c) >= pr.thr) || c == 0.0) continue;
                const std::int64_t* tm = terms + 4 * e;
                double sum = 0.0;
                for (std::int64_t ro = 0; ro < n; ++ro) {
                    const std::int64_t o = ro * slab * nslab;
                    sum += X[static_cast<std::size_t>(o + tm[0] * slab + px)] *
                           Y[static_cast<std::size_t>(o + tm[1] * slab + py)] *
                           Z[static_cast<std::size_t>(o + tm[2] * slab + pz)] *
                           rootf[static_cast<std::size_t>(ro * (lmax + 1) + tm[3])];
                }
                v[k] += c * sum;
            }
        }
    }
}

// Tabulates, per direction, the integrals of (x-A)^i (x-B)^j (x-C)^n over a Gaussian centred at s
// with length scale t, j running fastest. All centres must share one origin. Powers about one
// centre come from Hermite quadrature and are then transferred to the other two. The root weight w
// goes into z only, so the product x y z carries it once.
void ghint(double* x, double* y, double* z, std::int64_t ni, std::int64_t nj, std::int64_t nk, const double s[3],
           double t, double w, const double ap[3], const double bp[3], const double cp[3], std::int64_t mi,
           std::int64_t mj, const hermite_table& gh) {
    if (ni > mi || nj > mj) quit("ni or nj out of bounds");
    double* out[3] = {x, y, z};
    const auto at = [&](std::int64_t i, std::int64_t j, std::int64_t n) { return j + mj * i + mj * mi * n; };
    const std::int64_t D = ni + nj + nk - 3;
    if (D == 0) {
        const double w1 = gh.weights[static_cast<std::size_t>(gh.first[0] - 1)];
        x[at(0, 0, 0)] = w1;
        y[at(0, 0, 0)] = w1;
        z[at(0, 0, 0)] = w1 * w;
        return;
    }
    // The centres by their number of powers, the largest first (ties: A before B before C): 0 = A, 1 = B,
    // 2 = C.
    static constexpr int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {2, 1, 0}};
    // Taking the centre with the most powers as O keeps the transfer dimensions small. For counts
    // 1, 2, 3 of A, B, C the case is 5, the order C, B, A.
    const int which = ni >= nj ? (nk <= nj ? 0 : (ni >= nk ? 1 : 2)) : (ni >= nk ? 3 : (nj >= nk ? 4 : 5));
    const int o = orders[which][0], m = orders[which][1], r = orders[which][2];
    const std::int64_t count[3] = {ni, nj, nk};
    const double* centre[3] = {ap, bp, cp};
    const std::int64_t no = count[o], nm = count[m], ns = count[r];
    // G(k, b, c): powers k of (x - O), b of (x - M), c of (x - S').
    const std::int64_t nkk = D + 1;
    const auto G = [&](std::vector<double>& g, std::int64_t k, std::int64_t b, std::int64_t c) -> double& {
        return g[static_cast<std::size_t>(k + nkk * (b + nm * c))];
    };
    // D/2 + 1 points integrate polynomials up to degree D exactly; D = 4 takes 3 points, exact to
    // degree 5.
    const std::int64_t npts = D / 2 + 1;
    const std::int64_t f = gh.first[static_cast<std::size_t>(npts - 1)] - 1;
    // The sums of one direction; kept between calls, as this runs per root, site and primitive pair.
    static thread_local std::vector<double> g;
    for (int d = 0; d < 3; ++d) {
        // Clearing is needed for each direction, since the quadrature loop accumulates into g.
        g.assign(static_cast<std::size_t>(nkk * nm * ns), 0.0);
        for (std::int64_t h = 0; h < npts; ++h) {
            const double u = t * gh.roots[static_cast<std::size_t>(f + h)];
            const double dx = s[d] + u - centre[o][d];
            double v = gh.weights[static_cast<std::size_t>(f + h)] * (d == 2 ? w : 1.0);
            for (std::int64_t k = 0; k <= D; ++k, v *= dx)
                G(g, k, 0, 0) += v;
        }
        // Uses x - R = (x - O) + (O - R). Each step up in c consumes one power of k, so the upper
        // limit falls by one. Centres that coincide need only the shift in k.
        if (ns > 1) {
            const double e[3] = {centre[o][0] - centre[r][0], centre[o][1] - centre[r][1],
                                 centre[o][2] - centre[r][2]};
            const bool apart = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] >= 1e-26;
            for (std::int64_t c = 1; c < ns; ++c)
                for (std::int64_t k = 0; k <= D - c; ++k)
                    G(g, k, 0, c) = apart ? e[d] * G(g, k, 0, c - 1) + G(g, k + 1, 0, c - 1) : G(g, k + 1, 0, c - 1);
        }
        // Same transfer for the middle centre, applied for each c. It must follow the previous
        // one, because it starts from the entries with b = 0.
        if (nm > 1) {
            const double e[3] = {centre[o][0] - centre[m][0], centre[o][1] - centre[m][1],
                                 centre[o][2] - centre[m][2]};
            const bool apart = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] >= 1e-26;
            for (std::int64_t c = 0; c < ns; ++c)
                for (std::int64_t b = 1; b < nm; ++b)
                    for (std::int64_t k = 0; k <= D - c - b; ++k)
                        G(g, k, b, c) = apart ? e[d] * G(g, k, b - 1, c) + G(g, k + 1, b - 1, c) : G(g, k + b, 0, c);
        }
        std::int64_t pw[3];
        // Puts the powers back in A, B, C order, whichever centre served as O.
        for (std::int64_t a = 0; a < no; ++a)
            for (std::int64_t b = 0; b < nm; ++b)
                for (std::int64_t c = 0; c < ns; ++c) {
                    pw[o] = a;
                    pw[m] = b;
                    pw[r] = c;
                    out[d][at(pw[0], pw[1], pw[2])] = G(g, a, b, c);
                }
    }
}

// Subtracts the integrals of the pair with Gaussian-smeared sites from out. For same_shell only
// the lower triangle is packed, row by row: a p shell gives 6 values instead of 9.
void vgsmtp(double* out, const shell& a, const shell& b, bool same_shell, const double* block,
            std::int64_t rows, const double* eta, const std::int64_t* offset, double tau, std::int64_t lmax,
            std::int64_t nsites) {
    const double ab[3] = {a.O[0] - b.O[0], a.O[1] - b.O[1], a.O[2] - b.O[2]};
    const double r2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    double xmin = 10000.0;
    for (double x : a.alpha)
        for (double y : b.alpha) {
            const double arg = x * y / (x + y) * r2;
            // Smallest overlap exponent among primitive pairs inside the cutoff that is later
            // passed on. If no pair qualifies, 10000 remains and the test below normally drops the
            // shell pair.
            if (arg <= tau + 20.0) xmin = std::min(xmin, arg);
        }
    const std::int64_t nci = ncart(a.l), ncj = ncart(b.l);
    std::vector<double> blk(static_cast<std::size_t>(nci * ncj));
    for (std::int64_t l = 0; l <= lmax; ++l) {
        // The allowance grows with angular momentum, and the division is an integer one: two p
        // shells with l = 1 give 5/2 = 2, so the limit is tau + 10.
        if (xmin > tau + 6.0 + 2.0 * static_cast<double>((a.l + b.l + 2 + l) / 2)) continue;
        for (std::int64_t s = 0; s < nsites; ++s) {
            // Reached only when the pair survives screening and there is a site, so a larger lmax
            // alone does not stop the run.
            if (l >= 3) quit("unfinished case in vgsmtp");
            const double* col = block + s * rows;
            // gaussian_site_triint adds to its output, so the scratch block is cleared for each
            // site and rank.
            std::fill(blk.begin(), blk.end(), 0.0);
            gaussian_site_triint(a, b, {col[0], col[1], col[2]}, eta[l * nsites + s], static_cast<int>(l),
                                 col + offset[l], blk.data(), tau + 20.0);
            std::int64_t k = 0;
            for (std::int64_t i = 0; i < nci; ++i)
                for (std::int64_t j = 0; j < (same_shell ? i + 1 : ncj); ++j)
                    out[k++] -= blk[static_cast<std::size_t>(i * ncj + j)];
        }
    }
}

} // namespace qx
