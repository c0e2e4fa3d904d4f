/*
 * Adds the Coulomb potential integrals of a list of charges over one primitive shell pair to the
 * output, choosing a route from the angular momenta and the finite flag. The s-s and p-s pairs
 * come straight from fitted Boys values. Larger closed-form pairs, up to f-f, take two steps:
 * monomial integrals about the product centre P are summed over the charges in aux, then shifted
 * once to A and B. Other accepted pairs and smeared charges use Rys tables refilled for each
 * charge in the caller's buffers. Output is accumulated, so the caller sets its starting values,
 * while aux is overwritten.
 */
#include "intlib/vspdf.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "intlib/boys.hpp"
#include "intlib/gauss_hermite.hpp"
#include "intlib/grfinnuc.hpp"
#include "intlib/intlib_tables.hpp"
#include "intlib/point_potential.hpp"
#include "intlib/rys.hpp"
#include "utilib/quit.hpp"
#include "utilmod/monom.hpp"

namespace qx {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double two_over_sqrt_pi = 2 * std::numbers::inv_sqrtpi;

// Maps t to a fit row counted from 1 through intervals of width 0.9, which share rows as t grows:
// t = 10 gives index 12 and row 11. Needs 0 <= t < 37.7 to stay within the table and off entry 0;
// both callers branch to the asymptotic form well before that.
int fit_row(double t) {
    static constexpr int row_of[43] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 11, 12, 12,
                                       13, 13, 14, 14, 14, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17,
                                       17, 17, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19};
    return row_of[static_cast<int>(1.1111111111111112 * t + 1.1111111111111112)];
}

double poly9(const double* c, double t) {
    double v = c[9];
    for (int k = 8; k >= 0; --k)
        v = v * t + c[k];
    return v;
}

// Monomials of degrees 0..6 in our Cartesian order, and the position of each exponent triple.
struct aux_order {
    int ex[84][3];
    // Triples of total degree above 6 keep the value 0, which is also the position of the constant
    // monomial, so a lookup must stay within degree 6.
    int pos[7][7][7];
};
const aux_order& aux_monomials() {
    static const aux_order o = [] {
        aux_order a{};
        std::int64_t ix[84], iy[84], iz[84], nft = 0;
        monom(7, nft, ix, iy, iz, nullptr, 84, 6, 0);
        for (int k = 0; k < 84; ++k) {
            a.ex[k][0] = static_cast<int>(ix[k]);
            a.ex[k][1] = static_cast<int>(iy[k]);
            a.ex[k][2] = static_cast<int>(iz[k]);
            a.pos[ix[k]][iy[k]][iz[k]] = k;
        }
        return a;
    }();
    return o;
}

// Number of monomials of degree below l, hence the position of the first one of degree l: ioffl(2)
// = 4 and ioffl(3) = 10, so the d monomials sit at 4 to 9.
constexpr std::int64_t ioffl(int l) {
    return l * (l + 1) * (l + 2) / 6;
}

// n! / (2^a a! (n - 2a)!)
double hermite_coef(int n, int a) {
    double v = 1.0;
    for (int k = n - 2 * a + 1; k <= n; ++k)
        v *= k;
    for (int k = 1; k <= a; ++k)
        v /= 2.0 * k;
    return v;
}

double binom(int n, int k) {
    double v = 1.0;
    // After step j, v is the binomial of n - k + j over j, so each division comes out whole:
    // binom(4, 2) runs 3, then 3 * 4 / 2 = 6.
    for (int j = 1; j <= k; ++j)
        v = v * (n - k + j) / j;
    return v;
}

// Boys values times a of orders 0..l for the closed-form routes with more than two components.
void boys_scaled(double t, double a, int l, double* f) {
    // Beyond this t the exp(-t) term of the upward recursion is below double precision relative to
    // the values kept, so it is dropped. The recursion is linear, so the factor a set in order 0
    // carries to the higher orders.
    if (t > 39.0) {
        f[0] = a * std::sqrt(std::numbers::pi / (4.0 * t));
        for (int m = 1; m <= l; ++m)
            f[m] = (2 * m - 1) / (2.0 * t) * f[m - 1];
    } else {
        fnboys_v(t, a, f, l);
    }
}

// The auxiliary buffer up to degree l: potential integrals of the product-centred monomials, summed
// over the unscreened points with the factors q 2 pi Q.
void fill_aux(const vspdf_pair& pr, const double* pts, std::int64_t npts, int l, double* aux) {
    const auto& mo = aux_monomials();
    const std::int64_t n = ioffl(l + 1);
    for (std::int64_t k = 0; k < n; ++k)
        aux[k] = 0.0;
    const double h = 0.5 / pr.p;
    for (std::int64_t k = 0; k < npts; ++k) {
        const double* c = pts + 4 * k;
        const double a = c[3] * two_pi * pr.Q;
        if (pr.thr > std::fabs(a)) continue;
        const double d[3] = {c[0] - pr.P[0], c[1] - pr.P[1], c[2] - pr.P[2]};
        const double t = pr.p * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double f[16];
        boys_scaled(t, a, l, f);
        // Under the Boys integral over u the product Gaussian has mean u^2 d and variance (1 -
        // u^2) h along each axis about P. The three loops expand its moments, with ax, ay, az
        // counting the variance factors taken. For x^2 this gives d_x^2 F_2 + h (F_0 - F_1).
        for (std::int64_t w = 0; w < n; ++w) {
            const int* e = mo.ex[w];
            double v = 0.0;
            for (int ax = 0; 2 * ax <= e[0]; ++ax)
                for (int ay = 0; 2 * ay <= e[1]; ++ay)
                    for (int az = 0; 2 * az <= e[2]; ++az) {
                        const int s = ax + ay + az;
                        // Power of u^2 left from the means; m + r never exceeds the monomial's
                        // degree, so orders 0..l of f are enough.
                        const int m = e[0] + e[1] + e[2] - 2 * s;
                        double coef = hermite_coef(e[0], ax) * hermite_coef(e[1], ay) *
                                      hermite_coef(e[2], az) * std::pow(d[0], e[0] - 2 * ax) *
                                      std::pow(d[1], e[1] - 2 * ay) * std::pow(d[2], e[2] - 2 * az) *
                                      std::pow(h, s);
                        // Expands (1 - u^2)^s, each further power of u^2 raising the Boys order by
                        // one.
                        double sum = 0.0;
                        for (int r = 0; r <= s; ++r)
                            sum += (r % 2 ? -1.0 : 1.0) * binom(s, r) * f[m + r];
                        v += coef * sum;
                    }
            aux[w] += v;
        }
    }
}

// Transfer of the auxiliary buffer to the shell centres.
void transfer(const vspdf_pair& pr, const double* aux, const double pa[3], const double pb[3],
              bool second_fastest, double* out) {
    const auto& mo = aux_monomials();
    const std::int64_t oa = ioffl(pr.la), ob = ioffl(pr.lb);
    const std::int64_t na = ioffl(pr.la + 1) - oa, nb = ioffl(pr.lb + 1) - ob;
    for (std::int64_t ia = 0; ia < na; ++ia) {
        const int* ea = mo.ex[oa + ia];
        for (std::int64_t ib = 0; ib < nb; ++ib) {
            const int* eb = mo.ex[ob + ib];
            double v = 0.0;
            for (int rx = 0; rx <= ea[0]; ++rx)
                for (int sx = 0; sx <= eb[0]; ++sx) {
                    // Binomial shift (x - A)^i = sum over r of binom(i, r) (P - A)^(i - r) (x -
                    // P)^r, likewise for B. With a zero shift only r = i survives, because pow(0,
                    // 0) is 1.
                    const double fx = binom(ea[0], rx) * binom(eb[0], sx) * std::pow(pa[0], ea[0] - rx) *
                                      std::pow(pb[0], eb[0] - sx);
                    for (int ry = 0; ry <= ea[1]; ++ry)
                        for (int sy = 0; sy <= eb[1]; ++sy) {
                            const double fy = fx * binom(ea[1], ry) * binom(eb[1], sy) *
                                              std::pow(pa[1], ea[1] - ry) * std::pow(pb[1], eb[1] - sy);
                            for (int rz = 0; rz <= ea[2]; ++rz)
                                for (int sz = 0; sz <= eb[2]; ++sz)
                                    v += fy * binom(ea[2], rz) * binom(eb[2], sz) *
                                         std::pow(pa[2], ea[2] - rz) * std::pow(pb[2], eb[2] - sz) *
                                         aux[mo.pos[rx + sx][ry + sy][rz + sz]];
                        }
                }
            out[second_fastest ? ia * nb + ib : ib * na + ia] += v;
        }
    }
}

// Packed triangle of one shell with itself (A = B = P): the buffer entry of each product monomial.
void same_shell_triangle(int l, const double* aux, double* out) {
    const auto& mo = aux_monomials();
    const std::int64_t o = ioffl(l), n = ioffl(l + 1) - o;
    // Runs through the lower triangle row by row, so pair (i, j) lands at i (i + 1) / 2 + j. The
    // product monomials have degree 2l, and aux must be filled that far.
    std::int64_t k = 0;
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) {
            const int* a = mo.ex[o + i];
            const int* b = mo.ex[o + j];
            out[k++] += aux[mo.pos[a[0] + b[0]][a[1] + b[1]][a[2] + b[2]]];
        }
}

const hermite_table& gh_table() {
    static const hermite_table t = make_hermite_table(11);
    return t;
}

// One Gaussian charge of exponent eta at c: the nuclear-attraction tables of the Gaussian-nucleus kernel,
// copied root by root into the caller's blocks; with the charge set to pref they carry the same factors
// as the point-charge blocks of vint.
void finite_blocks(double pref, const double c[3], double eta, const vspdf_pair& pr, const vspdf_general& g) {
    // Kept per thread, so the tables are reused from charge to charge and threads do not share
    // them.
    thread_local rys_tables t;
    grfinnuc(pr.A.data(), pr.B.data(), c, pr.P.data(), pr.p, eta, pref, g.nroots, pr.la + 1, pr.lb + 1, t);
    for (std::int64_t r = 0; r < g.nroots; ++r)
        for (std::int64_t i = 0; i <= pr.la; ++i)
            for (std::int64_t j = 0; j <= pr.lb; ++j) {
                // The kernel's tables have their own strides, which may differ from the caller's
                // ldb and jblk, so source and target are indexed separately.
                const auto from = static_cast<std::size_t>(r * t.stride + i * t.ld + j);
                const std::int64_t to = r * g.jblk + i * g.ldb + j;
                g.ix[to] = t.x[from];
                g.iy[to] = t.y[from];
                g.iz[to] = t.z[from];
            }
}

void general_route(const vspdf_pair& pr, const double* pts, std::int64_t npts, const double* eta, double* out,
                   const vspdf_general& g) {
    if (g.nroots < 1 || g.nroots > rys_max_roots || g.ix == nullptr || g.ldb < pr.lb + 1 ||
        g.jblk < (pr.la + 1) * g.ldb ||
        (g.npair > 0 && (g.ixl == nullptr || g.iyl == nullptr || g.izl == nullptr)))
        quit("vspdf: buffers of the Rys route too small for the shell pair");
    if (pr.finite && eta == nullptr) quit("vspdf: finite-nucleus route without exponents");
    const double f = -two_over_sqrt_pi * pr.Q;
    for (std::int64_t k = 0; k < npts; ++k) {
        const double* c = pts + 4 * k;
        // The screen uses the prefactor of this route, 2/sqrt(pi), where the closed forms use 2
        // pi; the same thr therefore cuts at a different charge here.
        if (pr.thr > std::fabs(c[3] * f)) continue;
        const double pref = f * c[3];
        if (pr.finite)
            finite_blocks(pref, c, eta[k], pr, g);
        else
            vint(pref, c, pr.p, g.ldb, g.jblk, pr.la, pr.lb, pr.P.data(), g.ix, g.iy, g.iz, pr.A.data(),
                 pr.B.data(), g.nroots, gh_table());
        for (std::int64_t n = 0; n < g.npair; ++n) {
            double v = 0.0;
            for (std::int64_t r = 0; r < g.nroots; ++r) {
                // The pair lists count from 1, hence the -1: with jblk = 12, root 1 and ixl = 3
                // the index is 14, the third entry of the second block.
                const std::int64_t o = r * g.jblk - 1;
                v += g.ix[o + g.ixl[n]] * g.iy[o + g.iyl[n]] * g.iz[o + g.izl[n]];
            }
            // Output follows the order of the pair lists; layout and same_shell have no effect on
            // this route.
            out[n] += v;
        }
    }
}

} // namespace

double vcl_f0(double t) {
    if (t > 32.0) return std::sqrt(0.5 / t) * 1.2533141373155;
    return poly9(intlib_tables::numfit_f0_rows + 10 * (fit_row(t) - 1), t);
}

void vcl_f01(double t, double& f0, double& f1) {
    // The same asymptotic form as in boys_scaled, with exp(-t) dropped from F_1 = (F_0 - exp(-t))
    // / (2t).
    if (t > 33.0) {
        f0 = std::sqrt(std::numbers::pi / (4.0 * t));
        f1 = f0 / (2.0 * t);
        return;
    }
    // Both fits share the interval table, so one row index, made zero-based here, serves the two
    // coefficient sets.
    const int r = fit_row(t) - 1;
    f0 = poly9(intlib_tables::numfit_f0_rows + 10 * r, t);
    f1 = poly9(intlib_tables::vcl_f1_rows + 10 * r, t);
}

void vspdf(const vspdf_pair& pr, const double* pts, std::int64_t npts, const double* eta, double* out,
           double* aux, const vspdf_general& g) {
    if (pr.la < 0 || pr.lb < 0) quit("vspdf: negative angular momentum");
    // Stays exactly zero for a common centre, so no rounding residue of P - A enters the shift.
    double pa[3] = {0, 0, 0}, pb[3] = {0, 0, 0};
    if (!pr.same_centre)
        for (int d = 0; d < 3; ++d) {
            pa[d] = pr.P[static_cast<std::size_t>(d)] - pr.A[static_cast<std::size_t>(d)];
            pb[d] = pr.P[static_cast<std::size_t>(d)] - pr.B[static_cast<std::size_t>(d)];
        }
    const int la = pr.la, lb = pr.lb, l = la + lb;
    // The closed forms end at f-f, total degree 6, which is what the 84 monomials cover. With la <
    // lb, pairs such as (2, 3) or (1, 4) go to the Rys route, while (0, 1) or (1, 3) fall through
    // to the quit below.
    if (pr.finite || la >= 4 || (la < lb && (la >= 2 || l > 4))) {
        general_route(pr, pts, npts, eta, out, g);
        return;
    }
    // the closed forms assume the higher angular momentum first; anything else would be a wrong block
    if (la < lb)
        quit("vspdf: shell pair (" + std::to_string(la) + ", " + std::to_string(lb) +
             ") must have the higher angular momentum first");
    // Here lb is 0 too, since la >= lb has been enforced.
    if (la == 0) {
        for (std::int64_t k = 0; k < npts; ++k) {
            const double* c = pts + 4 * k;
            const double a = c[3] * two_pi * pr.Q;
            if (pr.thr > std::fabs(a)) continue;
            const double d[3] = {c[0] - pr.P[0], c[1] - pr.P[1], c[2] - pr.P[2]};
            out[0] += a * vcl_f0(pr.p * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
        return;
    }
    if (la == 1 && lb == 0) {
        for (std::int64_t k = 0; k < npts; ++k) {
            const double* c = pts + 4 * k;
            const double a = c[3] * two_pi * pr.Q;
            if (pr.thr > std::fabs(a)) continue;
            const double d[3] = {c[0] - pr.P[0], c[1] - pr.P[1], c[2] - pr.P[2]};
            double f0 = 0.0, f1 = 0.0;
            vcl_f01(pr.p * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), f0, f1);
            // The first-degree case of the moment expansion: the shift P - A goes with F_0, the
            // mean displacement towards the charge with F_1.
            for (int x = 0; x < 3; ++x)
                out[x] += a * (pa[x] * f0 + d[x] * f1);
        }
        return;
    }
    fill_aux(pr, pts, npts, l, aux);
    if (pr.same_shell) {
        same_shell_triangle(la, aux, out);
        return;
    }
    // Layout matters only for unequal shells with lb > 0: for d-p, any value but 1 puts pair (ia,
    // ib) at ib * 6 + ia instead of ia * 3 + ib.
    const bool second_fastest = pr.layout == 1 || lb == 0 || la == lb;
    transfer(pr, aux, pa, pb, second_fastest, out);
}

} // namespace qx
