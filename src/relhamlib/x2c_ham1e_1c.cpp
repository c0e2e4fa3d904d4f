// Scalar X2C: exact decoupling of the one-electron Dirac matrix in the basis of the orthonormal kinetic
// eigenfunctions and their normalised kinetically balanced partners.
#include "relhamlib/decoupling_kernels.hpp"

namespace qx {

void x2c_ham1e_1c(std::int64_t n, const double* S, const double* T, const double* V, const double* W, double* H,
                  double* YL, double* YS) {
    using namespace relham_detail;
    constexpr std::string_view name = "x2c_ham1e_1c";
    const auto k = make_kinetic_basis(n, S, T, V, W, name);
    const std::int64_t m = 2 * n;
    const auto at = [n](std::int64_t i, std::int64_t j) { return std::size_t(j * n + i); };
    std::vector<double> D(std::size_t(m * m), 0.0);
    for (std::int64_t j = 0; j < n; ++j) {
        for (std::int64_t i = 0; i < n; ++i) {
            D[std::size_t(j * m + i)] = k.Vp[at(i, j)];
            D[std::size_t((n + j) * m + n + i)] = k.Wt[at(i, j)] - (i == j ? rel_2c2 : 0.0);
        }
        D[std::size_t((n + j) * m + j)] = rel_c * k.p[std::size_t(j)];
        D[std::size_t(j * m + n + j)] = rel_c * k.p[std::size_t(j)];
    }
    std::vector<double> AL, BS;
    upper_solutions(n, D, AL, BS, name);
    invert(n, AL, name);
    const auto X = mul(n, BS, 'N', AL, 'N');

    // L = V' + P X + X^T P + X^T (Wt - 2c^2) X with P = diag(c p)
    auto Wm = k.Wt;
    for (std::int64_t i = 0; i < n; ++i)
        Wm[at(i, i)] -= rel_2c2;
    auto L = mul(n, mul(n, X, 'T', Wm, 'N'), 'N', X, 'N');
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i)
            L[at(i, j)] += k.Vp[at(i, j)] +
                           rel_c * (k.p[std::size_t(i)] * X[at(i, j)] + k.p[std::size_t(j)] * X[at(j, i)]);
    const auto R = renormalisation(n, X, name);
    std::vector<double> ML(std::size_t(n * n), 0.0), MS(X);
    for (std::int64_t i = 0; i < n; ++i)
        ML[at(i, i)] = 1.0;
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i)
            MS[at(i, j)] /= k.p[std::size_t(i)];
    decoupled_outputs(k, L, R, ML, MS, H, YL, YS);
}

} // namespace qx
