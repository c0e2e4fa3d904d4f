/*
 * Fills per-root tables of one-dimensional factors for the attraction of a pair of Gaussians by
 * one charge. Both public functions call attraction_tables and differ only in the exponent u they
 * pass. For each root and direction it first raises the power on A, with the power on B at 0 or 1,
 * then moves further powers to B.
 */
#include "intlib/grfinnuc.hpp"

#include <algorithm>
#include <cmath>

#include "intlib/rys.hpp"

namespace qx {

namespace {

// The Rys recursion with the modified exponent u = zeta p/(zeta + p) (u = p for a point charge).
void attraction_tables(const double A[3], const double B[3], const double C[3], const double P[3], double p, double u,
                       double Z, std::int64_t n, std::int64_t na, std::int64_t nb, rys_tables& t) {
    if (n <= 0) return;
    const std::int64_t count = na + nb - 2;
    t.nroots = n;
    // The start values below write a 2 by 2 corner even for na = nb = 1, so both dimensions are at
    // least 2.
    t.ld = std::max<std::int64_t>(nb, 2);
    t.stride = std::max<std::int64_t>(count + 1, 2) * t.ld;
    const auto len = std::size_t(n * t.stride);
    if (t.x.size() < len) {
        t.x.resize(len);
        t.y.resize(len);
        t.z.resize(len);
    }
    double d2 = 0.0;
    for (int d = 0; d < 3; ++d)
        d2 += (P[d] - C[d]) * (P[d] - C[d]);
    double rho[rys_max_roots + 1], w[rys_max_roots + 1];
    rys_roots(u * d2, rho, w, n);
    // f is 1 for a point charge and zeta/(zeta + p) for a Gaussian one; with zeta = 3p it is 0.75.
    const double f = u / p;
    const double G = std::pow(3.141592653589793, 1.5) * Z * std::sqrt(u * (1.0 / p));
    const std::int64_t ld = t.ld;
    for (std::int64_t r = 0; r < n; ++r) {
        const double t2 = rho[r] / (1.0 + rho[r]);
        const double b00 = (1.0 / p) * 0.5 * (1.0 - t2 * f);
        double* tab[3] = {t.x.data() + r * t.stride, t.y.data() + r * t.stride, t.z.data() + r * t.stride};
        for (int d = 0; d < 3; ++d) {
            double* I = tab[d];
            const double U = (P[d] - A[d]) - f * (P[d] - C[d]) * t2;
            const double W = (P[d] - B[d]) - f * (P[d] - C[d]) * t2;
            // Weight, charge and sign enter through z alone, so the product of the three tables
            // carries them exactly once.
            const double i00 = d == 2 ? -w[r] * G : 1.0;
            I[0] = i00;
            I[1] = i00 * W;
            I[ld] = i00 * U;
            I[ld + 1] = b00 * i00 + I[ld] * W;
            for (std::int64_t a = 1; a <= count - 1; ++a) {
                I[(a + 1) * ld] = double(a) * b00 * I[(a - 1) * ld] + U * I[a * ld];
                I[(a + 1) * ld + 1] = W * I[(a + 1) * ld] + double(a + 1) * b00 * I[a * ld];
            }
            const double ab = A[d] - B[d];
            // Uses x - Bx = (x - Ax) + (Ax - Bx). Each new column is one row shorter since it
            // reads row a + 1 of the previous one: for na = nb = 3, column 1 has rows 0 to 4 and
            // column 2 rows 0 to 3.
            for (std::int64_t b = 1; b <= nb - 2; ++b)
                for (std::int64_t a = 0; a <= count - b; ++a)
                    I[a * ld + b + 1] = I[(a + 1) * ld + b] + ab * I[a * ld + b];
        }
    }
}

} // namespace

void grfinnuc(const double A[3], const double B[3], const double C[3], const double P[3], double p, double zeta,
              double Z, std::int64_t nroots, std::int64_t na, std::int64_t nb, rys_tables& t) {
    attraction_tables(A, B, C, P, p, zeta * p / (zeta + p), Z, nroots, na, nb, t);
}

void point_charge_tables(const double A[3], const double B[3], const double C[3], const double P[3], double p,
                         double Z, std::int64_t nroots, std::int64_t na, std::int64_t nb, rys_tables& t) {
    attraction_tables(A, B, C, P, p, p, Z, nroots, na, nb, t);
}

} // namespace qx
