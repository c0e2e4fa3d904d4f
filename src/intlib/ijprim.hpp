#pragma once
// Gaussian-product data of the primitive pairs of a shell pair, and the one-dimensional recursion tables
// of the potential and field values at points.
#include <cstdint>

namespace qx {

// Per-pair arrays of ijprim (capacity na * nb each; the shifts three per pair).
struct prim_pair_arrays {
    double* p;   // a + b
    double* arg; // mu |A - B|^2
    double* px;
    double* py;
    double* pz;
    double* pref;  // c_a c_b exp(-mu R^2) / p
    double* rp;    // 1 / p
    double* ash;   // a (A - B), x y z per pair
    double* bsh;   // -b (A - B)
    double* ratio; // -b p / a
};

// Keeps the pairs with mu |A - B|^2 <= thr (i outer, j inner); returns their count in npair and the
// smallest kept argument in argmin (10000 when none).
void ijprim(double thr, std::int64_t& npair, bool same_centre, double& abx, double& aby, double& abz,
            const double* ea, const double* ca, const double* eb, const double* cb, const double a[3],
            const double b[3], double& r2, std::int64_t na, std::int64_t nb, const prim_pair_arrays& out,
            double& argmin);

// One-dimensional recursion tables X, Y, Z (19 rows, first index the power on the first centre) for na and
// nb powers; Z starts from w. na + nb - 2 <= 18.
void recxyz(double* x, double* y, double* z, const double cp[3], const double c[3], const double d[3],
            double w, double g, std::int64_t na, std::int64_t nb);

} // namespace qx
