#pragma once
// Gauss-Hermite rules (weight exp(-t^2)) and the one-dimensional quadrature sums built on them.
#include <cstdint>
#include <vector>

namespace qx {

// Packed Gauss-Hermite table: rule n (n = 1..mpts) at positions first[n-1]..last[n-1] (counted from 1,
// first = n(n-1)/2 + 1, last = n(n+1)/2) of roots and weights, roots ascending.
struct hermite_table {
    std::vector<double> roots, weights;
    std::vector<std::int64_t> first, last;
    std::int64_t mpts = 0;
};

// Fills the table for rules 1..mpts in arrays of the given capacity. Rules of 1 to 11 points are
// constants, larger ones come from get_ghqf.
void germit(double* roots, double* weights, std::int64_t* first, std::int64_t* last, std::int64_t mpts,
            std::int64_t capacity);
// Convenience: a table with rules 1..mpts (mpts >= 11).
hermite_table make_hermite_table(std::int64_t mpts = 11);

// The n-point Gauss-Hermite rule by the Golub-Welsch method, symmetrised about 0.
void get_ghqf(double* roots, double* weights, std::int64_t n);

// One-dimensional Gauss-Hermite sums for one primitive pair: with n = (k + i + j)/2 points and
// u = p + s t, x[d] = sum w (u - c)^k (u - a)^(i-1) (u - b)^(j-1) for each direction d.
void stvint(double x[3], std::int64_t k, std::int64_t i, std::int64_t j, const double p[3], double s,
            const double a[3], const double b[3], const double c[3], const hermite_table& gh);

// One-dimensional overlap and kinetic factors of one primitive pair for the shell types ta, tb (l + 1):
// S(i, j) = stvint(0, i, j) at x[(j - 1) + (i - 1) ld] and T(i, j) = f S(i, j + 2) - (j-1)(j-2)/2 S(i, j - 2)
// at x[ld2 + (j - 1) + (i - 1) ld] (likewise y, z). With f = -2 b^2 and s = 1/sqrt(p), T(i, j) + b (2j - 1)
// S(i, j) times the pair's factors is the integral with -1/2 d^2/dx^2 acting on the second factor.
void stint(double f, std::int64_t ld, std::int64_t ld2, std::int64_t ta, std::int64_t tb, const double p[3],
           double s, const double a[3], const double b[3], double* x, double* y, double* z,
           const hermite_table& gh);

} // namespace qx
