/*
 * Accumulates the integrals of q/|r - C| between two contracted Cartesian shells by Rys
 * quadrature. For each primitive pair that passes the cutoff and each nonzero charge,
 * rys_potential_block has vint find the roots and fill three tables of one-dimensional factors
 * through vint_0, one block per root. Products of an x, a y and a z factor, summed over the roots,
 * then give each component pair. The tables are scratch that the next charge overwrites, so they
 * must be used up before vint runs again.
 */
#include "intlib/point_potential.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "intlib/rys.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
// Length of the stack array pb in vint_0; nb is lb + 1 there, so lb may reach 11.
constexpr std::int64_t vint_max_nb = 12; // second-centre power table of vint_0
}

void vint_0(double* ix, double* iy, double* iz, std::int64_t o, std::int64_t ldb, std::int64_t na,
            std::int64_t nb, const double pp[3], double wz, double s, const double ap[3], const double bp[3],
            const hermite_table& gh) {
    if (nb > vint_max_nb || nb < 1 || na < 1)
        quit("vint_0: power counts " + std::to_string(na) + ", " + std::to_string(nb) + " out of range");
    // The highest power is (na - 1) + (nb - 1), and an n-point Gauss-Hermite rule is exact to
    // degree 2n - 1. With na = 3 and nb = 2 the degree is 3, and the integer division gives 2
    // points, just enough.
    const std::int64_t npts = (na + nb) / 2;
    if (npts > gh.mpts) quit("vint_0: no Gauss-Hermite rule of " + std::to_string(npts) + " points");
    double* tab[3] = {ix, iy, iz};
    // The quadrature below adds into the tables, which may still hold the values of an earlier
    // charge or primitive pair.
    for (int d = 0; d < 3; ++d)
        for (std::int64_t i = 0; i < na; ++i)
            for (std::int64_t j = 0; j < nb; ++j)
                tab[d][o + ldb + i * ldb + j] = 0.0;
    const std::int64_t f = gh.first[static_cast<std::size_t>(npts - 1)] - 1;
    for (std::int64_t k = 0; k < npts; ++k) {
        const double t = s * gh.roots[static_cast<std::size_t>(f + k)];
        const double w = gh.weights[static_cast<std::size_t>(f + k)];
        for (int d = 0; d < 3; ++d) {
            const double u = pp[d] + t;
            double pb[vint_max_nb];
            // The factor wz enters through the zeroth power, so each z entry carries it exactly
            // once and x and y stay free of it.
            pb[0] = d == 2 ? w * wz : w;
            for (std::int64_t j = 1; j < nb; ++j)
                pb[j] = pb[j - 1] * (u - bp[d]);
            double fa = 1.0;
            for (std::int64_t i = 0; i < na; ++i) {
                double* row = tab[d] + o + ldb + i * ldb;
                for (std::int64_t j = 0; j < nb; ++j)
                    row[j] += fa * pb[j];
                fa *= u - ap[d];
            }
        }
    }
}

void vint(double pref, const double c[3], double p, std::int64_t ldb, std::int64_t jblk, int la, int lb,
          const double pcen[3], double* ix, double* iy, double* iz, const double a[3], const double b[3],
          std::int64_t nroots, const hermite_table& gh) {
    if (nroots < 1 || nroots > rys_max_roots)
        quit("vint: " + std::to_string(nroots) + " Rys roots, at most " + std::to_string(rys_max_roots));
    if (ldb < lb + 1 || jblk < (la + 1) * ldb) quit("vint: one-dimensional blocks too small");
    const double d[3] = {c[0] - pcen[0], c[1] - pcen[1], c[2] - pcen[2]};
    const double t = p * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double u[20], w[20];
    rys_roots(t, u, w, nroots);
    const double am[3] = {a[0] - pcen[0], a[1] - pcen[1], a[2] - pcen[2]};
    const double bm[3] = {b[0] - pcen[0], b[1] - pcen[1], b[2] - pcen[2]};
    for (std::int64_t r = 0; r < nroots; ++r) {
        // t2 is t^2 = u/(1 + u). The product of exp(-p r^2) and exp(-p u |r - d|^2), with P as
        // origin, is a Gaussian of exponent p (1 + u) centred at d t2; for u = 1 it sits halfway
        // between P and C with scale sqrt(1/(2p)).
        const double t2 = u[r] / (1.0 + u[r]);
        const double sh[3] = {d[0] * t2, d[1] * t2, d[2] * t2};
        // vint_0 adds ldb to its offset, so taking it off here makes the block of root r start at
        // r * jblk.
        vint_0(ix, iy, iz, r * jblk - ldb, ldb, la + 1, lb + 1, sh, -pref * w[r],
               std::sqrt(1.0 / (p * (1.0 + u[r]))), am, bm, gh);
    }
}

void rys_potential_block(const shell& a, const shell& b, const charge_site* sites, std::int64_t nsites,
                         double* out) {
    static const hermite_table gh = make_hermite_table(11);
    if (a.l > oneint_max_l || b.l > oneint_max_l || a.l < 0 || b.l < 0)
        quit("angular momentum out of range in the Rys potential route");
    const int la = a.l, lb = b.l;
    const std::int64_t ldb = lb + 1, jblk = (la + 1) * ldb;
    // The integrand is a polynomial of degree la + lb in t^2. Two d shells give degree 4, and
    // their 3 roots are exact to degree 5.
    const std::int64_t nroots = (la + lb) / 2 + 1;
    std::vector<double> ix(static_cast<std::size_t>(nroots * jblk)), iy(ix.size()), iz(ix.size());
    const auto ta = cartesian_triples(la), tb = cartesian_triples(lb);
    const std::size_t nb = tb.size();
    const double ab2 = (a.O[0] - b.O[0]) * (a.O[0] - b.O[0]) + (a.O[1] - b.O[1]) * (a.O[1] - b.O[1]) +
                       (a.O[2] - b.O[2]) * (a.O[2] - b.O[2]);
    for (std::size_t i = 0; i < a.alpha.size(); ++i) {
        for (std::size_t j = 0; j < b.alpha.size(); ++j) {
            const double al = a.alpha[i], be = b.alpha[j], p = al + be;
            const double mur2 = al * be / p * ab2;
            if (mur2 > oneint_default_cutoff) continue;
            const double P[3] = {(al * a.O[0] + be * b.O[0]) / p, (al * a.O[1] + be * b.O[1]) / p,
                                 (al * a.O[2] + be * b.O[2]) / p};
            // Gauss-Hermite sums lack the 1/sqrt(pi) of each direction
            constexpr double pi = std::numbers::pi;
            const double k = a.contr[i] * b.contr[j] * std::exp(-mur2) * 2.0 * pi / p / std::pow(pi, 1.5);
            for (std::int64_t s = 0; s < nsites; ++s) {
                if (sites[s].q == 0.0) continue;
                const double c[3] = {sites[s].x, sites[s].y, sites[s].z};
                // vint negates its prefactor, so passing -q leaves +q w_r in the z factors and the
                // block gets the sign of the charge.
                vint(-sites[s].q, c, p, ldb, jblk, la, lb, P, ix.data(), iy.data(), iz.data(), a.O.data(),
                     b.O.data(), nroots, gh);
                for (std::size_t ia = 0; ia < ta.size(); ++ia)
                    for (std::size_t ib = 0; ib < nb; ++ib) {
                        double v = 0.0;
                        for (std::int64_t r = 0; r < nroots; ++r) {
                            const std::size_t o = static_cast<std::size_t>(r * jblk);
                            v += ix[o + static_cast<std::size_t>(ta[ia][0] * ldb + tb[ib][0])] *
                                 iy[o + static_cast<std::size_t>(ta[ia][1] * ldb + tb[ib][1])] *
                                 iz[o + static_cast<std::size_t>(ta[ia][2] * ldb + tb[ib][2])];
                        }
                        // Added, not assigned: the caller zeroes out beforehand if it wants this
                        // block alone. The index of shell b runs fastest.
                        out[ia * nb + ib] += k * v;
                    }
            }
        }
    }
}

} // namespace qx
