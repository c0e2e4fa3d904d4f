// The accumulated DKH unitary: the product of the truncated exponential series of the generators, of which
// only the first block column is returned. One body serves the real and the complex generators.
#include "relhamlib/decoupling_kernels.hpp"

#include <algorithm>

#include "algebralib/lapack.hpp"

namespace qx {

namespace {

// std::conj of a double returns a complex number, so the template needs this overload to stay in
// real arithmetic.
double conj_of(double x) {
    return x;
}
std::complex<double> conj_of(std::complex<double> x) {
    return std::conj(x);
}

// C = op(A) op(B) for square matrices of order n; 'C' is the conjugate transpose.
void product(std::int64_t n, const double* a, char ta, const double* b, char tb, double alpha, double* c) {
    // For real matrices the conjugate transpose is the plain transpose, so 'C' is passed on as
    // 'T'.
    dgemm(ta == 'C' ? 'T' : ta, tb == 'C' ? 'T' : tb, n, n, n, alpha, a, n, b, n, 0.0, c, n);
}
void product(std::int64_t n, const std::complex<double>* a, char ta, const std::complex<double>* b, char tb,
             double alpha, std::complex<double>* c) {
    const std::complex<double> al(alpha, 0.0), be(0.0, 0.0);
    zgemm(ta, tb, n, n, n, &al, a, n, b, n, &be, c, n);
}

template <class R>
void geneu(std::int64_t m, std::int64_t K, const std::vector<std::vector<R>>& G, std::vector<R>& ULL,
           std::vector<R>& USL) {
    const std::int64_t m2 = 2 * m;
    const auto mm = std::size_t(m * m);
    ULL.assign(mm, R(0));
    USL.assign(mm, R(0));
    // Without generators the unitary is the identity, whose first block column is a unit matrix
    // above a zero one.
    if (K <= 0 || m == 0) {
        for (std::int64_t i = 0; i < m; ++i)
            ULL[std::size_t(i * m + i)] = R(1);
        return;
    }
    // The full 2m x 2m product is carried although only its first block column is returned,
    // because each multiplication from the right by F mixes both block columns of P.
    std::vector<R> P(std::size_t(m2 * m2)), F(P.size()), Z(P.size());
    const auto f_at = [m2](std::int64_t i, std::int64_t j) { return std::size_t(j * m2 + i); };
    for (std::int64_t k = 1; k <= K; ++k) {
        const R* w = G[std::size_t(k - 1)].data();
        std::fill(F.begin(), F.end(), R(0));
        for (std::int64_t i = 0; i < m2; ++i)
            F[f_at(i, i)] = R(1);
        double f = 1.0;
        // F becomes the series of exp(X) with X = [[0, -W], [W^H, 0]], where W is generator k.
        // Generator k counts as order k, so powers stop at k*e <= K: with K = 4 the first
        // generator goes to e = 4, the second to e = 2, the others to e = 1. f is 1/e!.
        for (std::int64_t e = 1; e <= K / k; ++e) {
            f /= double(e);
            if (e % 2 == 1) {
                if (e == 1) {
                    for (std::size_t x = 0; x < mm; ++x)
                        USL[x] = -w[x];
                } else {
                    // ULL still holds the upper left block of the previous even power, and times
                    // -W it gives the upper right block of this odd one.
                    product(m, ULL.data(), 'N', w, 'N', -1.0, USL.data());
                }
                for (std::int64_t j = 0; j < m; ++j)
                    for (std::int64_t i = 0; i < m; ++i) {
                        F[f_at(i, m + j)] += f * USL[std::size_t(j * m + i)];
                        // Odd powers of X are anti-Hermitian, so the lower left block is minus the
                        // conjugate transpose of the upper right and needs no product of its own.
                        F[f_at(m + j, i)] -= f * conj_of(USL[std::size_t(j * m + i)]);
                    }
            } else {
                product(m, w, 'C', USL.data(), 'N', 1.0, ULL.data());
                for (std::int64_t j = 0; j < m; ++j)
                    for (std::int64_t i = 0; i < m; ++i)
                        F[f_at(m + i, m + j)] += f * ULL[std::size_t(j * m + i)];
                // The upper left block must be formed after the lower right one, since both use
                // ULL and the next odd power reads the upper left from it.
                product(m, USL.data(), 'N', w, 'C', 1.0, ULL.data());
                for (std::int64_t j = 0; j < m; ++j)
                    for (std::int64_t i = 0; i < m; ++i)
                        F[f_at(i, j)] += f * ULL[std::size_t(j * m + i)];
            }
        }
        if (k == 1) {
            P = F;
        } else {
            // The factors multiply from the right, giving F1 F2 ... FK. The result goes to Z
            // because gemm output must not overlap its inputs; the swap then avoids a copy.
            product(m2, P.data(), 'N', F.data(), 'N', 1.0, Z.data());
            P.swap(Z);
        }
    }
    for (std::int64_t j = 0; j < m; ++j)
        for (std::int64_t i = 0; i < m; ++i) {
            ULL[std::size_t(j * m + i)] = P[f_at(i, j)];
            USL[std::size_t(j * m + i)] = P[f_at(m + i, j)];
        }
}

} // namespace

// G must hold at least K column-major m x m matrices; dkh_ham1e_1c passes the order/2 it has
// collected.
void dkh_geneu_1c(std::int64_t m, std::int64_t K, const std::vector<std::vector<double>>& G, std::vector<double>& ULL,
                  std::vector<double>& USL) {
    geneu(m, K, G, ULL, USL);
}

void dkh_geneu_2c(std::int64_t m, std::int64_t K, const std::vector<std::vector<std::complex<double>>>& G,
                  std::vector<std::complex<double>>& ULL, std::vector<std::complex<double>>& USL) {
    geneu(m, K, G, ULL, USL);
}

} // namespace qx
