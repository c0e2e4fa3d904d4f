// Exact second derivatives of the bond, angle and non-bonded pair terms, added to the packed lower
// triangle of the Cartesian Hessian (element (P, Q), Q <= P, 0-based, at P(P+1)/2 + Q).
#include "ufflib/terms/uff_hessian.hpp"

#include "ufflib/terms/angle_derivatives.hpp"
#include "ufflib/terms/uff_terms.hpp"

#include <algorithm>
#include <cmath>

namespace qx::uff {

namespace {

// The second derivatives of a central pair term E(r), d = r_a - r_b, as the 3x3 block of (a, a):
// (E'' - E'/r) d d^T / r^2 + (E'/r) I. The (b, b) block is the same, (a, b) its negative.
void pair_block(const double* d, double r, double e1, double e2, double h[3][3]) {
    const double f = e1 / r, g = (e2 - f) / (r * r);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            h[x][y] = g * d[x] * d[y] + (x == y ? f : 0.0);
}

// The pair's three blocks straight into packed storage: (a, a) and (b, b) get h, the block of the
// higher-numbered atom's row and the lower one's column gets -h, each element the one fillhess would
// take from the 6 x 6 matrix of the pair (h is symmetric only to round-off).
void add_pair(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t b, double e1,
              double e2) {
    const double* ra = xyz + 3 * (a - 1);
    const double* rb = xyz + 3 * (b - 1);
    const double d[3] = {ra[0] - rb[0], ra[1] - rb[1], ra[2] - rb[2]};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double h[3][3];
    pair_block(d, r, e1, e2, h);
    const auto hi = static_cast<std::size_t>(3 * (std::max(a, b) - 1));
    const auto lo = static_cast<std::size_t>(3 * (std::min(a, b) - 1));
    for (std::size_t x = 0; x < 3; ++x) {
        double* row_hi = &d2eges[(hi + x) * (hi + x + 1) / 2];
        double* row_lo = &d2eges[(lo + x) * (lo + x + 1) / 2];
        for (std::size_t y = 0; y <= x; ++y) {
            row_hi[hi + y] += h[x][y];
            row_lo[lo + y] += h[x][y];
        }
        for (std::size_t y = 0; y < 3; ++y)
            row_hi[lo + y] += -h[x][y];
    }
}

// The derivatives of a four-atom angle with their own derivatives along the twelve coordinates.
template <class F>
bool second_derivatives(const double* xyz, const std::int64_t* atoms, F derivatives, angles::dual g[4][3]) {
    angles::dual r[4][3];
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < 3; ++k) {
            r[a][k].v = xyz[3 * (atoms[a] - 1) + k];
            r[a][k].d[3 * a + k] = 1.0;
        }
    return derivatives(r[0], r[1], r[2], r[3], g[0], g[1], g[2], g[3]);
}

// E(q) of a four-atom angle q: d2e dq dq^T + de d2q, symmetric by construction of the pairs.
void add_four_atom(std::vector<double>& d2eges, const std::int64_t* atoms, const angles::dual g[4][3],
                   double de, double d2e) {
    double local[12][12];
    for (int p = 0; p < 12; ++p)
        for (int q = 0; q <= p; ++q) {
            const double h = d2e * g[p / 3][p % 3].v * g[q / 3][q % 3].v +
                             de * 0.5 * (g[p / 3][p % 3].d[q] + g[q / 3][q % 3].d[p]);
            local[p][q] = local[q][p] = h;
        }
    fillhess(d2eges, atoms, 4, &local[0][0]);
}

} // namespace

void hesst(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t i, std::int64_t t,
           std::int64_t c, double v, double n, double c0, double ph, double th1, double th2) {
    const std::int64_t atoms[4] = {a, i, t, c};
    angles::dual g[4][3];
    if (!second_derivatives(xyz, atoms, angles::torsion_derivatives<angles::dual>, g)) return;
    const double de = v * c0 * n * std::sin(n * ph), d2e = v * c0 * n * n * std::cos(n * ph);
    if (!(std::abs(std::sin(ph)) < 1e-14)) {
        add_four_atom(d2eges, atoms, g, de, d2e);
        return;
    }
    // A planar torsion keeps the approximate curvature of its own derivative vectors: the block
    // dE/dphi d2phi + 36 d2E/dphi2 g g^T with g from dphidr_alt.
    double alt[4][3];
    dphidr_alt(xyz, a, i, t, c, ph, th1, th2, alt[0], alt[1], alt[2], alt[3]);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 3; ++k)
            g[p][k].v = alt[p][k];
    add_four_atom(d2eges, atoms, g, de, 36.0 * d2e);
}

void hessi(std::vector<double>& d2eges, const double* xyz, std::int64_t i, std::int64_t j, std::int64_t k,
           std::int64_t l, double kk, double c1, double c2, double w) {
    const std::int64_t atoms[4] = {i, j, k, l};
    angles::dual g[4][3];
    if (!second_derivatives(xyz, atoms, angles::inversion_derivatives<angles::dual>, g)) return;
    const double de = -kk * (c1 * std::sin(w) + 2.0 * c2 * std::sin(2.0 * w));
    const double d2e = -kk * (c1 * std::cos(w) + 4.0 * c2 * std::cos(2.0 * w));
    add_four_atom(d2eges, atoms, g, de, d2e);
}

void fillhess(std::vector<double>& d2eges, const std::int64_t* atoms, int n, const double* local) {
    const int m = 3 * n;
    std::size_t g[12];
    for (int p = 0; p < m; ++p)
        g[p] = static_cast<std::size_t>(3 * (atoms[p / 3] - 1) + p % 3);
    for (int p = 0; p < m; ++p) {
        const std::size_t gp = g[p];
        double* row = &d2eges[gp * (gp + 1) / 2];
        const double* l = local + p * m;
        // each unordered pair of global coordinates once; a diagonal element once
        for (int q = 0; q < m; ++q)
            if (g[q] < gp || (g[q] == gp && q <= p)) row[g[q]] += l[q];
    }
}

void hessb(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t b, double r,
           double r0, double k) {
    add_pair(d2eges, xyz, a, b, k * (r - r0), k);
}

void hessa(std::vector<double>& d2eges, const double* xyz, std::int64_t j, std::int64_t i, std::int64_t k,
           double de, double d2e) {
    const double* rj = xyz + 3 * (j - 1);
    const double* ri = xyz + 3 * (i - 1);
    const double* rk = xyz + 3 * (k - 1);
    double u[3], v[3];
    for (int x = 0; x < 3; ++x)
        u[x] = ri[x] - rj[x], v[x] = rk[x] - rj[x];
    const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double a = 1.0 / std::sqrt(uu), b = 1.0 / std::sqrt(vv);
    const double c = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) * a * b;
    const bool straight = 1.0 - c * c < 1e-16;
    const double s2 = std::max(1.0 - c * c, 1e-16), s = std::sqrt(s2);
    // cos(theta) as a function of (u, v): first and second derivatives
    double dc[6], d2c[6][6];
    for (int x = 0; x < 3; ++x) {
        dc[x] = v[x] * a * b - c * u[x] * a * a;
        dc[3 + x] = u[x] * a * b - c * v[x] * b * b;
    }
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            const double dl = x == y ? 1.0 : 0.0;
            d2c[x][y] = -a * a * a * b * (v[x] * u[y] + u[x] * v[y]) + 3.0 * c * a * a * a * a * u[x] * u[y] -
                        c * a * a * dl;
            d2c[3 + x][3 + y] = -b * b * b * a * (u[x] * v[y] + v[x] * u[y]) +
                                3.0 * c * b * b * b * b * v[x] * v[y] - c * b * b * dl;
            d2c[x][3 + y] = a * b * dl - a * b * b * b * v[x] * v[y] - a * a * a * b * u[x] * u[y] +
                            c * a * a * b * b * u[x] * v[y];
        }
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            d2c[3 + y][x] = d2c[x][3 + y];
    // E(theta(u, v)) by the chain rule, written through cos theta: with w = (dE/dtheta) / sin theta,
    // d2E = -w d2c + (d2E/dtheta2 - c w) dc dc / sin^2. Every angle energy is a function of cos theta,
    // even in pi - theta (or theta) where the angle is straight; there sin theta vanishes with dE/dtheta
    // and w takes its limit -d2E/dtheta2 (at pi; +d2E/dtheta2 at 0), which the floor of sin^2 would
    // otherwise turn into a zero curvature.
    const double w = straight ? (c < 0.0 ? -d2e : d2e) : de / s;
    double ht[6][6];
    for (int p = 0; p < 6; ++p)
        for (int q = 0; q < 6; ++q)
            ht[p][q] = -w * d2c[p][q] + (d2e - c * w) / s2 * dc[p] * dc[q];
    // atoms (j, i, k): r_i moves u, r_k moves v, r_j moves both by -1
    const double arm[3][2] = {{-1.0, -1.0}, {1.0, 0.0}, {0.0, 1.0}};
    double local[9][9];
    for (int A = 0; A < 3; ++A)
        for (int B = 0; B < 3; ++B)
            for (int x = 0; x < 3; ++x)
                for (int y = 0; y < 3; ++y) {
                    double h = 0.0;
                    for (int s1 = 0; s1 < 2; ++s1)
                        for (int s2i = 0; s2i < 2; ++s2i)
                            h += arm[A][s1] * arm[B][s2i] * ht[3 * s1 + x][3 * s2i + y];
                    local[3 * A + x][3 * B + y] = h;
                }
    const std::int64_t atoms[3] = {j, i, k};
    fillhess(d2eges, atoms, 3, &local[0][0]);
}

void hessnb_vdw(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t b, double r,
                double d, double x6, double x12) {
    const double r2 = r * r, r6 = r2 * r2 * r2, s6 = x6 / r6, s12 = x12 / (r6 * r6);
    add_pair(d2eges, xyz, a, b, 12.0 * d / r * (s6 - s12), d / r2 * (156.0 * s12 - 84.0 * s6));
}

void hessnb_el(std::vector<double>& d2eges, const double* xyz, std::int64_t a, std::int64_t b, double r,
               double qa, double qb, double eps) {
    const double e = qa * qb / (eps * r);
    add_pair(d2eges, xyz, a, b, -e / r, 2.0 * e / (r * r));
}

} // namespace qx::uff
