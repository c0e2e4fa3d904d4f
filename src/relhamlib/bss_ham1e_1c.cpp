// Scalar BSS: the one-electron Dirac matrix taken to the free-particle Foldy-Wouthuysen picture, then
// decoupled exactly.
#include "relhamlib/decoupling_kernels.hpp"

namespace qx {

// The matrix is formed in the kinetic eigenbasis as four n x n blocks. Its n highest solutions
// give the coupling X, which folds the lower half into the n x n matrix L, and decoupled_outputs
// carries L back to the input basis.
void bss_ham1e_1c(std::int64_t n, const double* S, const double* T, const double* V, const double* W, double* H,
                  double* YL, double* YS) {
    using namespace relham_detail;
    constexpr std::string_view name = "bss_ham1e_1c";
    const auto k = make_kinetic_basis(n, S, T, V, W, name);
    const std::int64_t m = 2 * n;
    const auto at = [n](std::int64_t i, std::int64_t j) { return std::size_t(j * n + i); };
    const auto& A = k.A;
    const auto& B = k.B;
    std::vector<double> hpp(std::size_t(n * n)), hpm(hpp), hmp(hpp), hmm(hpp);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            const auto ui = std::size_t(i), uj = std::size_t(j);
            const double v = k.Vp[at(i, j)], w = k.Wt[at(i, j)];
            hpp[at(i, j)] = A[ui] * v * A[uj] + B[ui] * w * B[uj];
            hpm[at(i, j)] = B[ui] * w * A[uj] - A[ui] * v * B[uj];
            hmp[at(i, j)] = A[ui] * w * B[uj] - B[ui] * v * A[uj];
            hmm[at(i, j)] = B[ui] * v * B[uj] + A[ui] * w * A[uj];
        }
    for (std::int64_t i = 0; i < n; ++i) {
        hpp[at(i, i)] += k.Ekin[std::size_t(i)];
        // Energies are counted from +c^2, so the free upper states sit at E - c^2 and the lower
        // ones at -E - c^2, which is near -2c^2 for small t.
        hmm[at(i, i)] -= k.E[std::size_t(i)] + rel_c2;
    }
    std::vector<double> F(std::size_t(m * m));
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            F[std::size_t(j * m + i)] = hpp[at(i, j)];
            F[std::size_t(j * m + n + i)] = hmp[at(i, j)];
            F[std::size_t((n + j) * m + i)] = hpm[at(i, j)];
            F[std::size_t((n + j) * m + n + i)] = hmm[at(i, j)];
        }
    std::vector<double> AL, BS;
    upper_solutions(n, F, AL, BS, name);
    // The solutions obey BS = X AL, hence X = BS AL^-1; AL holds its own inverse from here on.
    invert(n, AL, name);
    const auto X = mul(n, BS, 'N', AL, 'N');
    // L = hpp + hpm X + X^T hmp + X^T hmm X, with the last product formed first.
    auto L = mul(n, mul(n, X, 'T', hmm, 'N'), 'N', X, 'N');
    const auto xh = mul(n, X, 'T', hmp, 'N'), hx = mul(n, hpm, 'N', X, 'N');
    for (std::size_t e = 0; e < L.size(); ++e)
        L[e] += hpp[e] + xh[e] + hx[e];
    const auto R = renormalisation(n, X, name);
    std::vector<double> ML(std::size_t(n * n)), MS(ML);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            const auto ui = std::size_t(i);
            const double d = i == j ? 1.0 : 0.0;
            ML[at(i, j)] = d * A[ui] - B[ui] * X[at(i, j)];
            // The small-component functions behind Wt carry a factor 1/p, which this row scaling
            // puts back; p is not zero because make_kinetic_basis stops on a kinetic eigenvalue
            // that is not positive.
            MS[at(i, j)] = (A[ui] * X[at(i, j)] + d * B[ui]) / k.p[ui];
        }
    decoupled_outputs(k, L, R, ML, MS, H, YL, YS);
}

} // namespace qx
