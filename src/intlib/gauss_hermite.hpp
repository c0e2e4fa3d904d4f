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

} // namespace qx
