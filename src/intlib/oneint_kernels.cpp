// One-electron kernels. Overlap-type integrals (overlap, kinetic energy, moments, angular momentum) are
// products of one-dimensional Gauss-Hermite sums per primitive pair; potential-type integrals (charges,
// Gaussian charges, fields, multipoles) expand the product Gaussian in Hermite Gaussians and take the
// Coulomb derivatives from the Boys function, the charge sites summed before the contraction with the
// expansion coefficients.
#include "intlib/oneint_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "intlib/boys.hpp"
#include "intlib/gauss_hermite.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace qx {

// Returns the exponent triples of degree l in the order of monom, or nothing for negative l. This
// order fixes the row and column order of all blocks below, and also the component order of
// multipole and Gaussian sites.
std::vector<std::array<int, 3>> cartesian_triples(int l) {
    // The count of monomials of degrees 0 to l; for l = 2 it is 3 * 4 * 5 / 6 = 10, of which the
    // last 6 are the quadratic ones.
    if (l < 0) return {};
    // the monomials of degree l are the last ones of the list of degrees 0 .. l
    const std::int64_t total = (l + 1) * (l + 2) * (l + 3) / 6;
    std::vector<std::int64_t> ix(static_cast<std::size_t>(total)), iy(ix.size()), iz(ix.size());
    std::int64_t nft = 0;
    monom(l + 1, nft, ix.data(), iy.data(), iz.data(), nullptr, total, l, 0);
    std::vector<std::array<int, 3>> out;
    for (std::int64_t k = nft - ncart(l); k < nft; ++k) {
        const auto u = static_cast<std::size_t>(k);
        out.push_back({static_cast<int>(ix[u]), static_cast<int>(iy[u]), static_cast<int>(iz[u])});
    }
    return out;
}

namespace {

constexpr int L1 = oneint_max_l + 1;     // powers 0..lmax on the first centre
constexpr int L2 = oneint_max_l + 3;     // powers 0..lmax+2 on the second centre
constexpr int LH = 2 * oneint_max_l + 4; // Hermite orders up to la + lb + 3 (field and octupole sites)

// Stops the run on a shell the fixed-size tables cannot hold. It has to run before triples or a
// moment table is indexed with the shell's l. The second test matters because for_pairs loops over
// the exponents and reads the coefficients with the same index.
void check_l(const shell& s) {
    if (s.l < 0 || s.l > oneint_max_l)
        quit("angular momentum " + std::to_string(s.l) + " out of range 0.." + std::to_string(oneint_max_l) +
             " in the one-electron integrals");
    if (s.alpha.size() != s.contr.size()) quit("shell with unequal numbers of exponents and coefficients");
}

// Cartesian triples of shells 0..oneint_max_l, built once.
const std::vector<std::array<int, 3>>& triples(int l) {
    // Built on the first call and shared afterwards, so the returned references stay valid for the
    // whole run.
    static const auto all = [] {
        std::array<std::vector<std::array<int, 3>>, L1> t;
        for (int k = 0; k < L1; ++k)
            t[static_cast<std::size_t>(k)] = cartesian_triples(k);
        return t;
    }();
    return all[static_cast<std::size_t>(l)];
}

const hermite_table& gh_table() {
    // Eleven points integrate polynomials up to degree 21 exactly, so kmax + la + lbx in
    // fill_moments must not go beyond 21.
    static const hermite_table t = make_hermite_table(11);
    return t;
}

// One-dimensional moment tables of one primitive pair: m[d][k][i][j] = integral of
// (u - C)^k (u - A)^i (u - B)^j exp(-p (u - P)^2) du for direction d.
struct moments_1d {
    // k reaches 2, the highest moment order used here; j runs past the shell's own l because
    // derivatives of the second function need raised powers.
    double m[3][3][L1][L2];
};

// Sums all one-dimensional integrals of a primitive pair for k up to kmax, i up to la and j up to
// lbx. The scale 1/sqrt(p) sits in the weights of each direction, so a product of three entries
// already has the full p^(-3/2), and callers multiply only by the contracted prefactor k.
void fill_moments(moments_1d& mt, int kmax, int la, int lbx, double p, const double P[3], const double A[3],
                  const double B[3], const double C[3]) {
    const auto& gh = gh_table();
    // The integrand has degree kmax + la + lbx at most. Kinetic energy between two p shells needs
    // 0 + 1 + 3 = 4, which gives 3 points, exact to degree 5.
    const int npts = (kmax + la + lbx) / 2 + 1;
    const double s = 1.0 / std::sqrt(p);
    // The table's positions count from 1; subtracting 1 gives the array offset of the rule with
    // npts points.
    const std::int64_t f = gh.first[static_cast<std::size_t>(npts - 1)] - 1;
    // Only the requested range is cleared. Entries beyond it keep values of earlier pairs, so a
    // kernel must ask for every power it is going to read.
    for (int d = 0; d < 3; ++d)
        for (int k = 0; k <= kmax; ++k)
            for (int i = 0; i <= la; ++i)
                for (int j = 0; j <= lbx; ++j)
                    mt.m[d][k][i][j] = 0.0;
    for (int q = 0; q < npts; ++q) {
        const double t = s * gh.roots[static_cast<std::size_t>(f + q)];
        const double w = s * gh.weights[static_cast<std::size_t>(f + q)];
        for (int d = 0; d < 3; ++d) {
            const double u = P[d] + t;
            double pb[L2], pa[L1];
            // The weight enters once, through the powers on B; the powers on A and C start from 1.
            pb[0] = w;
            for (int j = 1; j <= lbx; ++j)
                pb[j] = pb[j - 1] * (u - B[d]);
            pa[0] = 1.0;
            for (int i = 1; i <= la; ++i)
                pa[i] = pa[i - 1] * (u - A[d]);
            double pc = 1.0;
            // pc holds (u - C)^k and is raised at the end of each pass, so with kmax = 0 the
            // centre C has no influence on the result.
            for (int k = 0; k <= kmax; ++k) {
                for (int i = 0; i <= la; ++i) {
                    const double fi = pc * pa[i];
                    double* row = mt.m[d][k][i];
                    for (int j = 0; j <= lbx; ++j)
                        row[j] += fi * pb[j];
                }
                pc *= u - C[d];
            }
        }
    }
}

// Loop over the kept primitive pairs of a shell pair. Both shells being one and the same object marks a
// diagonal block.
template <class F> void for_pairs(const shell& a, const shell& b, F&& fn, primitive_screen screen = {}) {
    // Calls fn(p, be, P, k) for each primitive pair that survives screening, with p the exponent
    // sum, be the exponent on b, P the product centre and k the two coefficients times exp(-mu
    // R^2). Equal shells held in two different objects count as off-diagonal, so callers that want
    // the doubled weight must pass the same object twice.
    const double ab[3] = {a.O[0] - b.O[0], a.O[1] - b.O[1], a.O[2] - b.O[2]};
    const double r2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    const bool diagonal = &a == &b;
    for (std::size_t i = 0; i < a.alpha.size(); ++i) {
        for (std::size_t j = 0; j < b.alpha.size(); ++j) {
            const double al = a.alpha[i], be = b.alpha[j], p = al + be;
            // The exponent of the Gaussian product prefactor. For exponents 1 and 3 at distance 4
            // it is 0.75 * 16 = 12. An infinite cutoff keeps every finite value, and on one centre
            // the value is 0.
            const double mur2 = al * be / p * r2;
            if (mur2 > screen.cutoff) continue;
            const double k = a.contr[i] * b.contr[j] * std::exp(-mur2);
            // The second screen estimates the size of the integral from k and a scale that depends
            // on the kind of operator; a floor of zero or less turns it off.
            if (screen.floor > 0.0) {
                // In a diagonal block the pairs (i, j) and (j, i) both occur and contribute
                // together, so the estimate may count them twice.
                const double twice = screen.doubled && diagonal && i != j ? 2.0 : 1.0;
                double scale = screen.coulomb      ? 1.1283791670955126 / p
                               : screen.attraction ? 2.0 * std::numbers::pi / p
                                                   : 1.0 / (p * std::sqrt(p));
                if (screen.times_mu) scale *= al * be / p;
                // This factor can only raise the estimate: a reduced exponent below 1 leaves it as
                // it is, so or_mu never drops a pair that would be kept without it.
                if (screen.or_mu) scale *= std::max(1.0, al * be / p);
                if (screen.floor > std::abs(twice * k * scale)) continue;
            }
            // The product centre is the mean of the two centres weighted by the exponents: 1 at
            // position 0 and 3 at position 4 give 3.
            const double P[3] = {(al * a.O[0] + be * b.O[0]) / p, (al * a.O[1] + be * b.O[1]) / p,
                                 (al * a.O[2] + be * b.O[2]) / p};
            fn(p, be, P, k);
        }
    }
}

// Kinetic factor of one direction: -1/2 <i| d2/du2 |j>.
inline double kin1d(const double (&s)[L2], int j, double be) {
    // Differentiating (u - B)^j exp(-be (u - B)^2) twice gives powers j - 2, j and j + 2, so the
    // table must reach j + 2. For two s functions of exponent be on one centre, s[2] = s[0] / (4
    // be), and the result is be s[0] - be s[0] / 2 = be s[0] / 2.
    double v = -2.0 * be * (2 * j + 1) * s[j] + 4.0 * be * be * s[j + 2];
    if (j >= 2) v += j * (j - 1) * s[j - 2];
    return -0.5 * v;
}

// <i| d/du |j> of one direction.
inline double der1d(const double (&s)[L2], int j, double be) {
    // The derivative acts on the second function and mixes powers j - 1 and j + 1, so the moments
    // must be filled one power beyond the shell's l. The row s may belong to any moment order k,
    // whose factor then multiplies the derivative.
    double v = -2.0 * be * s[j + 1];
    if (j >= 1) v += j * s[j - 1];
    return v;
}

// ----- Hermite expansion for the potential-type kernels -----

struct hermite_e {
    // Entry t is nonzero only up to i + j; the last dimension leaves one slot more, which is
    // cleared as well.
    double e[3][L1][L1][2 * L1]; // [d][i][j][t]
};

// Expands the product of the two one-dimensional Gaussians with their powers in Hermite Gaussians
// about P. It depends on the primitive pair but not on any charge site, so one fill serves all
// sites.
void fill_hermite_e(hermite_e& h, int la, int lb, double p, const double P[3], const double A[3],
                    const double B[3]) {
    const double hp = 0.5 / p;
    for (int d = 0; d < 3; ++d) {
        const double pa = P[d] - A[d], pb = P[d] - B[d];
        auto& e = h.e[d];
        for (int i = 0; i <= la; ++i)
            for (int j = 0; j <= lb; ++j)
                for (int t = 0; t <= i + j + 1; ++t)
                    e[i][j][t] = 0.0;
        // Starts from 1 rather than from the exponential prefactor, which reaches the result
        // through the factor k given to contract.
        e[0][0][0] = 1.0;
        for (int i = 0; i <= la; ++i) {
            for (int j = 0; j <= lb; ++j) {
                // Each entry is raised from one already done: on A from i - 1, or on B while i is
                // 0. The ascending loops guarantee that the source exists.
                if (i == 0 && j == 0) continue;
                if (i > 0) {
                    const auto& src = e[i - 1][j];
                    // tm is the highest order held by the source, and raising adds one. From
                    // e[0][0] = {1}, raising i once gives {pa, hp}: the old order 0 times P - A,
                    // and 1/(2p) in the new order 1.
                    const int tm = i - 1 + j;
                    for (int t = 0; t <= tm + 1; ++t) {
                        double v = pa * (t <= tm ? src[t] : 0.0);
                        if (t > 0) v += hp * src[t - 1];
                        if (t + 1 <= tm) v += (t + 1) * src[t + 1];
                        e[i][j][t] = v;
                    }
                } else {
                    const auto& src = e[i][j - 1];
                    const int tm = i + j - 1;
                    for (int t = 0; t <= tm + 1; ++t) {
                        double v = pb * (t <= tm ? src[t] : 0.0);
                        if (t > 0) v += hp * src[t - 1];
                        if (t + 1 <= tm) v += (t + 1) * src[t + 1];
                        e[i][j][t] = v;
                    }
                }
            }
        }
    }
}

// Coulomb Hermite integrals R_tuv (t + u + v <= n) for exponent alpha and vector P - C, scaled by s,
// added into acc with the given factor.
struct rtab {
    double v[LH][LH][LH];
};

// Builds the derivatives of the Boys function up to total order n for one site. The factor goes
// into the Boys call, so f already carries it and it must not be applied again at the end. n has
// to stay below LH, and alpha must be nonzero since the layer loop divides by it.
void add_r(rtab& acc, int n, double alpha, const double pc[3], double factor) {
    double f[boys_max_order + 10];
    const double t2 = alpha * (pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2]);
    fnboys_v(t2, factor, f, n);
    // For two s shells without derivatives a single value is enough and the recursion is skipped.
    if (n == 0) {
        acc.v[0][0][0] += f[0];
        return;
    }
    // layers from order n down to 0; layer k holds R^(k)_tuv with t + u + v <= n - k
    static thread_local rtab buf[2];
    // Two layers are enough because layer k reads only layer k + 1. Leftovers in the buffers do no
    // harm: layer k asks for total orders up to n - k - 1 in prev, exactly those the step before
    // has written.
    rtab* cur = &buf[0];
    rtab* prev = &buf[1];
    // m2a starts at (-2 alpha)^n for the top layer and loses one factor per layer, ending at 1 for
    // layer 0.
    double m2a = 1.0;
    for (int k = 0; k < n; ++k)
        m2a *= -2.0 * alpha;
    const double x = pc[0], y = pc[1], z = pc[2];
    for (int k = n; k >= 0; --k) {
        const int top = n - k;
        // Each layer starts from (-2 alpha)^k f[k] and raises one index at a time from the layer
        // above. For n = 1, layer 1 holds -2 alpha f[1]; layer 0 then holds f[0] and z * (-2 alpha
        // f[1]), which is the z derivative.
        cur->v[0][0][0] = m2a * f[k];
        for (int v = 1; v <= top; ++v)
            cur->v[0][0][v] = z * prev->v[0][0][v - 1] + (v > 1 ? (v - 1) * prev->v[0][0][v - 2] : 0.0);
        for (int u = 1; u <= top; ++u)
            for (int v = 0; v <= top - u; ++v)
                cur->v[0][u][v] = y * prev->v[0][u - 1][v] + (u > 1 ? (u - 1) * prev->v[0][u - 2][v] : 0.0);
        for (int t = 1; t <= top; ++t)
            for (int u = 0; u <= top - t; ++u)
                for (int v = 0; v <= top - t - u; ++v)
                    cur->v[t][u][v] =
                        x * prev->v[t - 1][u][v] + (t > 1 ? (t - 1) * prev->v[t - 2][u][v] : 0.0);
        // There is no swap after layer 0, so cur still points to the finished layer when it is
        // added to acc.
        if (k > 0) {
            std::swap(cur, prev);
            m2a /= -2.0 * alpha;
        }
    }
    for (int t = 0; t <= n; ++t)
        for (int u = 0; u <= n - t; ++u)
            for (int v = 0; v <= n - t - u; ++v)
                acc.v[t][u][v] += cur->v[t][u][v];
}

// Contracts a summed R table with the Hermite coefficients into the block (added, times k).
void contract(const hermite_e& h, const rtab& r, int la, int lb, double k, double* out) {
    // Adds to out and never clears it. Since ax + ay + az = la and likewise for b, the orders read
    // in r add up to la + lb at most, the same range that clear_r and add_r handle.
    const auto& ta = triples(la);
    const auto& tb = triples(lb);
    const std::size_t nb = tb.size();
    for (std::size_t ia = 0; ia < ta.size(); ++ia) {
        for (std::size_t ib = 0; ib < nb; ++ib) {
            const int ax = ta[ia][0], ay = ta[ia][1], az = ta[ia][2];
            const int bx = tb[ib][0], by = tb[ib][1], bz = tb[ib][2];
            const double* ex = h.e[0][ax][bx];
            const double* ey = h.e[1][ay][by];
            const double* ez = h.e[2][az][bz];
            double sum = 0.0;
            // The sums are nested so that the inner results over v and u are reused, instead of
            // forming the triple product of coefficients for each term.
            for (int t = 0; t <= ax + bx; ++t) {
                double st = 0.0;
                for (int u = 0; u <= ay + by; ++u) {
                    double su = 0.0;
                    for (int v = 0; v <= az + bz; ++v)
                        su += ez[v] * r.v[t][u][v];
                    st += ey[u] * su;
                }
                sum += ex[t] * st;
            }
            out[ia * nb + ib] += k * sum;
        }
    }
}

// Clears the entries with t + u + v <= n only; whatever lies beyond keeps old values and must not
// be read.
void clear_r(rtab& r, int n) {
    for (int t = 0; t <= n; ++t)
        for (int u = 0; u <= n - t; ++u)
            for (int v = 0; v <= n - t - u; ++v)
                r.v[t][u][v] = 0.0;
}

// Numerator of the factor 2 pi / p that the Coulomb integral over a product Gaussian carries.
constexpr double two_pi = 2 * std::numbers::pi;

} // namespace

// Overlap and kinetic energy from one pass over the primitive pairs. Either output may be null and
// is then left out; the others are overwritten, not added to. The blocks are stored with the
// functions of b running fastest.
void overlap_kinetic_block(const shell& a, const shell& b, double* s, double* t, primitive_screen screen) {
    check_l(a);
    check_l(b);
    const auto& ta = triples(a.l);
    const auto& tb = triples(b.l);
    const std::size_t na = ta.size(), nb = tb.size();
    if (s) std::fill(s, s + na * nb, 0.0);
    if (t) std::fill(t, t + na * nb, 0.0);
    const double zero[3] = {0, 0, 0};
    // One scratch table per thread, so blocks computed in different threads do not share it. It is
    // refilled for each primitive pair.
    static thread_local moments_1d mt;
    for_pairs(
        a, b,
        [&](double p, double be, const double* P, double k) {
            // The range on b grows by two only if kinetic energy is wanted, because kin1d reads
            // power j + 2.
            fill_moments(mt, 0, a.l, b.l + (t ? 2 : 0), p, P, a.O.data(), b.O.data(), zero);
            for (std::size_t ia = 0; ia < na; ++ia) {
                const auto& sa = ta[ia];
                const auto& mx = mt.m[0][0][sa[0]];
                const auto& my = mt.m[1][0][sa[1]];
                const auto& mz = mt.m[2][0][sa[2]];
                for (std::size_t ib = 0; ib < nb; ++ib) {
                    const auto& sb = tb[ib];
                    const double sx = mx[sb[0]], sy = my[sb[1]], sz = mz[sb[2]];
                    if (s) s[ia * nb + ib] += k * sx * sy * sz;
                    if (t) {
                        const double kx = kin1d(mx, sb[0], be), ky = kin1d(my, sb[1], be),
                                     kz = kin1d(mz, sb[2], be);
                        // The Laplacian acts on one direction at a time, so each term has one
                        // kinetic factor and two plain overlaps.
                        t[ia * nb + ib] += k * (kx * sy * sz + sx * ky * sz + sx * sy * kz);
                    }
                }
            }
        },
        screen);
}

void overlap_block(const shell& a, const shell& b, double* out) {
    overlap_kinetic_block(a, b, out, nullptr);
}
// The overlap computed along the way goes into a scratch vector and is dropped.
void kinetic_block(const shell& a, const shell& b, double* out) {
    std::vector<double> s(static_cast<std::size_t>(ncart(a.l) * ncart(b.l)));
    overlap_kinetic_block(a, b, s.data(), out);
}

// Integrals of (r - c) for order 1 or its second powers for order 2, overwriting out with one na *
// nb block per component. They are bare moments: no charge or sign is applied. Order 2 is the
// limit because the moment table stores powers up to 2.
void multipole_block(const shell& a, const shell& b, const std::array<double, 3>& c, int order, double* out,
                     primitive_screen screen) {
    check_l(a);
    check_l(b);
    if (order < 1 || order > 2) quit("multipole order " + std::to_string(order) + " not available");
    const auto& ta = triples(a.l);
    const auto& tb = triples(b.l);
    const std::size_t na = ta.size(), nb = tb.size(), nab = na * nb;
    const int ncomp = order == 1 ? 3 : 6;
    std::fill(out, out + ncomp * nab, 0.0);
    // exponent of x, y, z in each component
    static constexpr int pw1[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Second moments come as xx, xy, xz, yy, yz, zz, following this table, so a change in its rows
    // changes the layout of out.
    static constexpr int pw2[6][3] = {{2, 0, 0}, {1, 1, 0}, {1, 0, 1}, {0, 2, 0}, {0, 1, 1}, {0, 0, 2}};
    static thread_local moments_1d mt;
    for_pairs(
        a, b,
        [&](double p, double, const double* P, double k) {
            // The order doubles as the highest power of u - C, so the products below also find
            // powers 0 and 1 for the remaining directions.
            fill_moments(mt, order, a.l, b.l, p, P, a.O.data(), b.O.data(), c.data());
            for (int comp = 0; comp < ncomp; ++comp) {
                const int* pw = order == 1 ? pw1[comp] : pw2[comp];
                double* o = out + comp * nab;
                for (std::size_t ia = 0; ia < na; ++ia) {
                    const auto& sa = ta[ia];
                    for (std::size_t ib = 0; ib < nb; ++ib) {
                        const auto& sb = tb[ib];
                        o[ia * nb + ib] += k * mt.m[0][pw[0]][sa[0]][sb[0]] * mt.m[1][pw[1]][sa[1]][sb[1]] *
                                           mt.m[2][pw[2]][sa[2]][sb[2]];
                    }
                }
            }
        },
        screen);
}

// Integrals of (r - c) x grad with the derivative on b, in three blocks x, y, z. The factor -i of
// the quantum operator is not included, so the values are real and change sign when a and b are
// exchanged.
void angmom_block(const shell& a, const shell& b, const std::array<double, 3>& c, double* out,
                  primitive_screen screen) {
    check_l(a);
    check_l(b);
    const auto& ta = triples(a.l);
    const auto& tb = triples(b.l);
    const std::size_t na = ta.size(), nb = tb.size(), nab = na * nb;
    std::fill(out, out + 3 * nab, 0.0);
    static thread_local moments_1d mt;
    for_pairs(
        a, b,
        [&](double p, double be, const double* P, double k) {
            // Needs the first moment and, for der1d, one extra power on b.
            fill_moments(mt, 1, a.l, b.l + 1, p, P, a.O.data(), b.O.data(), c.data());
            for (std::size_t ia = 0; ia < na; ++ia) {
                const auto& sa = ta[ia];
                for (std::size_t ib = 0; ib < nb; ++ib) {
                    const auto& sb = tb[ib];
                    double s0[3], m1[3], d0[3];
                    for (int d = 0; d < 3; ++d) {
                        // For each direction: plain overlap, first moment about c, and derivative.
                        // Every component below is a product of these one-dimensional numbers.
                        s0[d] = mt.m[d][0][sa[d]][sb[d]];
                        m1[d] = mt.m[d][1][sa[d]][sb[d]];
                        d0[d] = der1d(mt.m[d][0][sa[d]], sb[d], be);
                    }
                    // L_x = (y - Cy) d/dz - (z - Cz) d/dy, and cyclic
                    out[0 * nab + ia * nb + ib] += k * s0[0] * (m1[1] * d0[2] - d0[1] * m1[2]);
                    out[1 * nab + ia * nb + ib] += k * s0[1] * (m1[2] * d0[0] - d0[2] * m1[0]);
                    out[2 * nab + ia * nb + ib] += k * s0[2] * (m1[0] * d0[1] - d0[0] * m1[1]);
                }
            }
        },
        screen);
}

// Integrals of <a| d/dq |b> in three blocks for q = x, y, z. The derivative is taken with respect
// to the electron coordinate on b, so exchanging the shells flips the sign.
void gradient_block(const shell& a, const shell& b, double* out, primitive_screen screen) {
    check_l(a);
    check_l(b);
    const auto& ta = triples(a.l);
    const auto& tb = triples(b.l);
    const std::size_t na = ta.size(), nb = tb.size(), nab = na * nb;
    std::fill(out, out + 3 * nab, 0.0);
    const double zero[3] = {0, 0, 0};
    static thread_local moments_1d mt;
    for_pairs(
        a, b,
        [&](double p, double be, const double* P, double k) {
            // No moment is needed here, only the raised power on b, so the centre passed along is
            // a placeholder without effect.
            fill_moments(mt, 0, a.l, b.l + 1, p, P, a.O.data(), b.O.data(), zero);
            for (std::size_t ia = 0; ia < na; ++ia) {
                const auto& sa = ta[ia];
                for (std::size_t ib = 0; ib < nb; ++ib) {
                    const auto& sb = tb[ib];
                    double s0[3], d0[3];
                    for (int d = 0; d < 3; ++d) {
                        s0[d] = mt.m[d][0][sa[d]][sb[d]];
                        d0[d] = der1d(mt.m[d][0][sa[d]], sb[d], be);
                    }
                    out[0 * nab + ia * nb + ib] += k * d0[0] * s0[1] * s0[2];
                    out[1 * nab + ia * nb + ib] += k * s0[0] * d0[1] * s0[2];
                    out[2 * nab + ia * nb + ib] += k * s0[0] * s0[1] * d0[2];
                }
            }
        },
        screen);
}

// Symmetrised products of position and gradient in six blocks xx, xy, xz, yy, yz, zz, real and
// without a factor -i. As with the gradient, the derivative acts on b and exchanging the shells
// flips the sign.
void quadrupole_velocity_block(const shell& a, const shell& b, const std::array<double, 3>& c, double* out,
                               primitive_screen screen) {
    check_l(a);
    check_l(b);
    const auto& ta = triples(a.l);
    const auto& tb = triples(b.l);
    const std::size_t na = ta.size(), nb = tb.size(), nab = na * nb;
    std::fill(out, out + 6 * nab, 0.0);
    static thread_local moments_1d mt;
    for_pairs(
        a, b,
        [&](double p, double be, const double* P, double k) {
            fill_moments(mt, 1, a.l, b.l + 1, p, P, a.O.data(), b.O.data(), c.data());
            for (std::size_t ia = 0; ia < na; ++ia) {
                const auto& sa = ta[ia];
                for (std::size_t ib = 0; ib < nb; ++ib) {
                    const auto& sb = tb[ib];
                    double s0[3], m1[3], d0[3], n1[3];
                    for (int d = 0; d < 3; ++d) {
                        s0[d] = mt.m[d][0][sa[d]][sb[d]];
                        m1[d] = mt.m[d][1][sa[d]][sb[d]];
                        d0[d] = der1d(mt.m[d][0][sa[d]], sb[d], be);
                        // Applying der1d to the k = 1 row gives (u - C) d/du on b: the derivative
                        // touches only the function, not the factor u - C. The extra 1 of the
                        // diagonal components accounts for that factor and is added as s0.
                        n1[d] = der1d(mt.m[d][1][sa[d]], sb[d], be);
                    }
                    const std::size_t e = ia * nb + ib;
                    // (q - C_q) d/dr + (r - C_r) d/dq; on the diagonal 2 (q - C_q) d/dq + 1
                    out[0 * nab + e] += k * (2.0 * n1[0] + s0[0]) * s0[1] * s0[2];
                    out[1 * nab + e] += k * (m1[0] * d0[1] + m1[1] * d0[0]) * s0[2];
                    out[2 * nab + e] += k * s0[1] * (m1[0] * d0[2] + d0[0] * m1[2]);
                    out[3 * nab + e] += k * s0[0] * (2.0 * n1[1] + s0[1]) * s0[2];
                    out[4 * nab + e] += k * s0[0] * (m1[1] * d0[2] + d0[1] * m1[2]);
                    out[5 * nab + e] += k * s0[0] * s0[1] * (2.0 * n1[2] + s0[2]);
                }
            }
        },
        screen);
}

namespace {

// Both magnetic terms: the moments are taken about the coordinate origin, or about the product centre of
// every primitive pair when the origin flag is off. Every primitive pair contributes (no screening).
template <class Contract>
void magnetic_block(const shell& a, const shell& b, bool origin_at_zero, int kmax, int extra_b, double* out,
                    Contract&& contract_pair) {
    // Shared frame of the two magnetic kernels: it clears out, fills the moments up to kmax with
    // extra_b more powers on b, and lets contract_pair form the value of one primitive pair. The
    // prefactor k is applied here, so the callback must leave it out.
    check_l(a);
    check_l(b);
    const auto& ta = triples(a.l);
    const auto& tb = triples(b.l);
    const std::size_t na = ta.size(), nb = tb.size();
    std::fill(out, out + na * nb, 0.0);
    static thread_local moments_1d mt;
    // The infinite cutoff below turns into a primitive_screen and disables the distance test.
    for_pairs(
        a, b,
        [&](double p, double be, const double* P, double k) {
            const double zero[3] = {0, 0, 0};
            // With the flag off the centre is P and changes from one primitive pair to the next,
            // so the result does not belong to one common origin.
            fill_moments(mt, kmax, a.l, b.l + extra_b, p, P, a.O.data(), b.O.data(),
                         origin_at_zero ? zero : P);
            for (std::size_t ia = 0; ia < na; ++ia)
                for (std::size_t ib = 0; ib < nb; ++ib)
                    out[ia * nb + ib] += k * contract_pair(mt, ta[ia], tb[ib], be);
        },
        std::numeric_limits<double>::infinity());
}

} // namespace

// Integrals of |H x r|^2 / 8. No derivative occurs, so no extra power on b is asked for, but
// second moments are. For H = (0, 0, 1) only (x^2 + y^2) / 8 remains.
void magnetic_a2_block(const shell& a, const shell& b, const std::array<double, 3>& h, bool origin_at_zero,
                       double* out) {
    const double hx = h[0], hy = h[1], hz = h[2];
    magnetic_block(
        a, b, origin_at_zero, 2, 0, out,
        [&](const moments_1d& mt, const std::array<int, 3>& sa, const std::array<int, 3>& sb, double) {
            // The digit in each name is the power of the coordinate; every product below takes one
            // factor per direction. The mixed terms carry 0.25 because (H.r)^2 contains each cross
            // product twice.
            const double x0 = mt.m[0][0][sa[0]][sb[0]], x1 = mt.m[0][1][sa[0]][sb[0]],
                         x2 = mt.m[0][2][sa[0]][sb[0]];
            const double y0 = mt.m[1][0][sa[1]][sb[1]], y1 = mt.m[1][1][sa[1]][sb[1]],
                         y2 = mt.m[1][2][sa[1]][sb[1]];
            const double z0 = mt.m[2][0][sa[2]][sb[2]], z1 = mt.m[2][1][sa[2]][sb[2]],
                         z2 = mt.m[2][2][sa[2]][sb[2]];
            // |H x r|^2 = |H|^2 |r|^2 - (H.r)^2
            return 0.125 * ((hy * hy + hz * hz) * x2 * y0 * z0 + (hx * hx + hz * hz) * x0 * y2 * z0 +
                            (hx * hx + hy * hy) * x0 * y0 * z2) -
                   0.25 * (hx * hy * x1 * y1 * z0 + hx * hz * x1 * y0 * z1 + hy * hz * x0 * y1 * z1);
        });
}

// Integrals of H.(r x grad) / 2, real and without the factor -i. One moment and one derivative are
// involved, hence kmax 1 and one extra power on b.
void magnetic_bl_block(const shell& a, const shell& b, const std::array<double, 3>& h, bool origin_at_zero,
                       double* out) {
    const double hx = h[0], hy = h[1], hz = h[2];
    magnetic_block(
        a, b, origin_at_zero, 1, 1, out,
        [&](const moments_1d& mt, const std::array<int, 3>& sa, const std::array<int, 3>& sb, double be) {
            double s0[3], m1[3], d0[3];
            for (int d = 0; d < 3; ++d) {
                s0[d] = mt.m[d][0][sa[d]][sb[d]];
                m1[d] = mt.m[d][1][sa[d]][sb[d]];
                d0[d] = der1d(mt.m[d][0][sa[d]], sb[d], be);
            }
            // The same three components as in angmom_block, weighted with the field and summed
            // into one block.
            return 0.5 * (hx * s0[0] * (m1[1] * d0[2] - d0[1] * m1[2]) +
                          hy * s0[1] * (m1[2] * d0[0] - d0[2] * m1[0]) +
                          hz * s0[2] * (m1[0] * d0[1] - d0[0] * m1[1]));
        });
}

// Adds the potential of all sites to out, which the caller must have initialised. A positive
// charge gives a positive contribution; the sign of the electron is not applied.
void potential_block(const shell& a, const shell& b, std::span<const charge_site> sites, double* out,
                     primitive_screen screen) {
    check_l(a);
    check_l(b);
    // Two shells need Hermite orders up to la + lb only, since no derivative with respect to a
    // site is taken.
    const int n = a.l + b.l;
    static thread_local hermite_e h;
    static thread_local rtab acc;
    for_pairs(
        a, b,
        [&](double p, double, const double* P, double k) {
            fill_hermite_e(h, a.l, b.l, p, P, a.O.data(), b.O.data());
            clear_r(acc, n);
            for (const auto& s : sites) {
                if (s.q == 0.0) continue;
                const double pc[3] = {P[0] - s.x, P[1] - s.y, P[2] - s.z};
                // A site with positive eta is a normalised Gaussian charge, otherwise a point
                // charge. The Gaussian lowers the exponent to p eta / (p + eta) and scales by
                // sqrt(al / p): p = 1 and eta = 3 give 0.75 and about 0.866. For large eta both
                // tend to the point charge values p and 1.
                if (s.eta > 0.0) {
                    const double al = p * s.eta / (p + s.eta);
                    add_r(acc, n, al, pc, s.q * std::sqrt(al / p));
                } else {
                    add_r(acc, n, p, pc, s.q);
                }
            }
            // One contraction per primitive pair, whatever the number of sites, because acc
            // already holds their sum.
            contract(h, acc, a.l, b.l, two_pi / p * k, out);
        },
        screen);
}

namespace {

// Potential of derivative terms sum_k coef_k d^(dx,dy,dz)/dC (1/|r - C|) at C: the C-derivative of
// R_tuv(P - C) is (-1)^(dx+dy+dz) R_(t+dx, u+dy, v+dz).
struct deriv_term {
    // Derivative orders in x, y, z with respect to the site position.
    int d[3];
    double coef;
};

// Adds to out the potential of a weighted sum of derivatives at one centre. No term may have a
// total order above maxd: the shifted read of full would then leave the cleared and filled range.
// The table size LH limits maxd to 3.
void derivative_potential(const shell& a, const shell& b, const double C[3],
                          std::span<const deriv_term> terms, int maxd, double* out, double eta = 0.0,
                          primitive_screen screen = {}) {
    const int n = a.l + b.l;
    const int nn = n + maxd;
    static thread_local hermite_e h;
    static thread_local rtab full, acc;
    for_pairs(
        a, b,
        [&](double p, double, const double* P, double k) {
            fill_hermite_e(h, a.l, b.l, p, P, a.O.data(), b.O.data());
            // full reaches maxd orders beyond what the shells need, and the shifted copies of it
            // are collected in acc, so the contraction runs once for all terms.
            clear_r(full, nn);
            const double pc[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};
            if (eta > 0.0) {
                // a normalised Gaussian charge of exponent eta: the reduced exponent and its scale
                const double al = p * eta / (p + eta);
                add_r(full, nn, al, pc, std::sqrt(al / p));
            } else {
                add_r(full, nn, p, pc, 1.0);
            }
            clear_r(acc, n);
            for (const auto& tm : terms) {
                // Odd total orders change sign because R depends on P - C. A term of orders 1,0,0
                // and coefficient 1 thus puts -full[1][0][0] into acc[0][0][0].
                const double sg = ((tm.d[0] + tm.d[1] + tm.d[2]) % 2 ? -1.0 : 1.0) * tm.coef;
                for (int t = 0; t <= n; ++t)
                    for (int u = 0; u <= n - t; ++u)
                        for (int v = 0; v <= n - t - u; ++v)
                            acc.v[t][u][v] += sg * full.v[t + tm.d[0]][u + tm.d[1]][v + tm.d[2]];
            }
            contract(h, acc, a.l, b.l, two_pi / p * k, out);
        },
        screen);
}

} // namespace

void field_block(const shell& a, const shell& b, const std::array<double, 3>& c, double* out,
                 primitive_screen screen) {
    check_l(a);
    check_l(b);
    const std::size_t nab = static_cast<std::size_t>(ncart(a.l) * ncart(b.l));
    // Needed because derivative_potential only adds; three blocks x, y, z follow.
    std::fill(out, out + 3 * nab, 0.0);
    // (r - C)_k / |r - C|^3 is the C_k-derivative of 1/|r - C|
    for (int d = 0; d < 3; ++d) {
        // One call per direction, each with a single first derivative, so the Hermite and Boys
        // tables are computed anew for each component.
        deriv_term t{{0, 0, 0}, 1.0};
        t.d[d] = 1;
        derivative_potential(a, b, c.data(), std::span<const deriv_term>(&t, 1), 1, out + d * nab, 0.0,
                             screen);
    }
}

// Adds to out the potential of sites with moments up to rank 3, and leaves out untouched for a
// site whose moments are all zero. The moments of a site start with the charge and include all
// lower ranks, so rank 2 reads 1 + 3 + 6 = 10 values.
void multipole_potential_block(const shell& a, const shell& b, std::span<const multipole_site> sites,
                               double* out) {
    check_l(a);
    check_l(b);
    // The triples of ranks 0 to 3 in one list, 1 + 3 + 6 + 10 = 20 entries; its order is the order
    // expected in the moments m.
    static const auto tri = [] {
        std::array<std::array<int, 3>, 20> t{};
        int k = 0;
        for (int l = 0; l <= 3; ++l)
            for (const auto& x : cartesian_triples(l))
                t[static_cast<std::size_t>(k++)] = x;
        return t;
    }();
    // Factors of the Taylor expansion about the site: a moment with exponents a, b, c is divided
    // by a! b! c!. So xx gets 0.5, xy gets 1 and xxx gets 1/6, which fits plain Cartesian moments
    // with each mixed component given once.
    static constexpr double inv_fact[4] = {1.0, 1.0, 0.5, 1.0 / 6.0};
    for (const auto& s : sites) {
        if (s.rank < 0 || s.rank > 3)
            quit("multipole site of rank " + std::to_string(s.rank) + " not available");
        deriv_term terms[20];
        int nt = 0;
        // Number of moments for ranks 0 up to that of the site; also the bound that keeps terms
        // and tri within 20 entries.
        const int ncomp = (s.rank + 1) * (s.rank + 2) * (s.rank + 3) / 6;
        for (int c = 0; c < ncomp; ++c) {
            if (s.m[static_cast<std::size_t>(c)] == 0.0) continue;
            const auto& e = tri[static_cast<std::size_t>(c)];
            terms[nt++] = {{e[0], e[1], e[2]},
                           s.m[static_cast<std::size_t>(c)] * inv_fact[e[0]] * inv_fact[e[1]] *
                               inv_fact[e[2]]};
        }
        if (nt > 0)
            derivative_potential(a, b, s.r.data(), std::span<const deriv_term>(terms, nt), s.rank, out);
    }
}

// Adds to out the potential of a Gaussian charge multiplied by a polynomial of degree rank. Unlike
// a multipole site, coef holds the components of this one rank only, in the order of
// cartesian_triples. The cutoff is a plain distance cutoff turned into a primitive_screen.
void gaussian_site_block(const shell& a, const shell& b, const std::array<double, 3>& c, double eta, int rank,
                         const double* coef, double* out, double cutoff) {
    check_l(a);
    check_l(b);
    if (rank < 0 || rank > 2) quit("Gaussian site of rank " + std::to_string(rank) + " not available");
    // Written as a negation so that a NaN exponent is refused too; a zero exponent would otherwise
    // be treated as a point charge further down.
    if (!(eta > 0.0)) quit("Gaussian site needs a positive exponent");
    // With phi the potential integral of the normalised Gaussian: rank 1 gives d phi/dC_e, rank 2 gives
    // d2 phi/dC_e dC_f, plus 2 eta phi on the diagonal components.
    deriv_term terms[9]; // six components and the three diagonal extras of rank 2
    int nt = 0;
    const auto tri = cartesian_triples(rank);
    for (std::size_t k = 0; k < tri.size(); ++k) {
        if (coef[k] == 0.0) continue;
        terms[nt++] = {{tri[k][0], tri[k][1], tri[k][2]}, coef[k]};
        // The second derivative of exp(-eta x^2) is (4 eta^2 x^2 - 2 eta) times the Gaussian;
        // adding 2 eta cancels the constant and leaves the pure x^2 charge. Mixed components such
        // as xy have no constant and need no extra term. A coefficient 3 on xx with eta = 0.5
        // gives the terms 3 d2/dx2 and 3 without derivative.
        if (rank == 2 && (tri[k][0] == 2 || tri[k][1] == 2 || tri[k][2] == 2))
            terms[nt++] = {{0, 0, 0}, 2.0 * eta * coef[k]};
    }
    // The rank is also the highest derivative order among the terms. If all coefficients are zero,
    // out stays as it was.
    if (nt > 0)
        derivative_potential(a, b, c.data(), std::span<const deriv_term>(terms, nt), rank, out, eta, cutoff);
}

} // namespace qx
