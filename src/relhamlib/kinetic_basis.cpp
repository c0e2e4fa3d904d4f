// The kinetic eigenbasis and the checked linear-algebra steps shared by the scalar decoupling kernels.
#include "relhamlib/decoupling_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "algebralib/lapack.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace relham_detail {

namespace {
[[noreturn]] void lapack_failure(std::string_view kernel, std::string_view routine, std::int64_t info) {
    quit(std::string(kernel) + ": " + std::string(routine) + " failed, info = " + std::to_string(info));
}
} // namespace

// Overwrites a with the eigenvectors, one per column, and returns the eigenvalues in w in
// ascending order, on which upper_solutions relies to find its columns. Only the lower triangle of
// a is read.
void symmetric_eigen(std::int64_t n, std::vector<double>& a, std::vector<double>& w, std::string_view kernel) {
    w.assign(std::size_t(n), 0.0);
    if (n == 0) return;
    double q = 0.0;
    std::int64_t info = 0;
    // A work size of -1 makes LAPACK only report the best workspace length in q. That length comes
    // back as a double, so one element is added after the truncation.
    dsyev('V', 'L', n, a.data(), n, w.data(), &q, -1, info);
    if (info != 0) lapack_failure(kernel, "dsyev", info);
    std::vector<double> work(std::size_t(q) + 1);
    dsyev('V', 'L', n, a.data(), n, w.data(), work.data(), std::int64_t(work.size()), info);
    if (info != 0) lapack_failure(kernel, "dsyev", info);
}

// Inverts in place through an LU factorisation; an exactly zero pivot gives a positive info and
// stops the run under the name in kernel.
void invert(std::int64_t n, std::vector<double>& a, std::string_view kernel) {
    if (n == 0) return;
    std::vector<int> ipiv(static_cast<std::size_t>(n));
    std::int64_t info = 0;
    dgetrf(n, n, a.data(), n, ipiv.data(), info);
    if (info != 0) lapack_failure(kernel, "dgetrf", info);
    double q = 0.0;
    dgetri(n, a.data(), n, ipiv.data(), &q, -1, info);
    if (info != 0) lapack_failure(kernel, "dgetri", info);
    std::vector<double> work(std::size_t(q) + 1);
    dgetri(n, a.data(), n, ipiv.data(), work.data(), std::int64_t(work.size()), info);
    if (info != 0) lapack_failure(kernel, "dgetri", info);
}

std::vector<double> mul(std::int64_t n, const std::vector<double>& a, char ta, const std::vector<double>& b,
                        char tb) {
    std::vector<double> c(std::size_t(n * n), 0.0);
    if (n > 0) dgemm(ta, tb, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
    return c;
}

// Returns (1 + X^T X)^(-1/2). Each eigenvector column is scaled by lambda^(-1/4), so the product
// of the scaled matrix with its own transpose carries lambda^(-1/2): for lambda = 16 the column is
// halved and the product has the weight 1/4.
std::vector<double> renormalisation(std::int64_t n, const std::vector<double>& X, std::string_view kernel) {
    auto St = mul(n, X, 'T', X, 'N');
    for (std::int64_t i = 0; i < n; ++i)
        St[std::size_t(i * n + i)] += 1.0;
    std::vector<double> lambda;
    symmetric_eigen(n, St, lambda, kernel);
    for (std::int64_t k = 0; k < n; ++k) {
        // Written as a negated comparison so that a NaN eigenvalue stops here too.
        if (!(lambda[std::size_t(k)] > 0.0))
            quit(std::string(kernel) + ": renormalisation matrix 1 + X^T X is not positive definite");
        dscal(n, 1.0 / std::sqrt(std::sqrt(lambda[std::size_t(k)])), St.data() + k * n, 1);
    }
    return mul(n, St, 'N', St, 'T');
}

// Diagonalises the 2n x 2n matrix F, which is overwritten, and keeps the n highest solutions: the
// first n rows of their vectors go to AL, the other n to BS. With n = 2 the first kept column
// starts at F[8], so AL takes F[8] and F[9] while BS takes F[10] and F[11].
void upper_solutions(std::int64_t n, std::vector<double>& F, std::vector<double>& AL, std::vector<double>& BS,
                     std::string_view kernel) {
    const std::int64_t m = 2 * n;
    std::vector<double> w;
    symmetric_eigen(m, F, w, kernel);
    if (n > 0 && !(w[std::size_t(n)] > -rel_c2))
        quit(std::string(kernel) + ": fewer than n solutions above -c^2 (lowest kept " +
             std::to_string(w[std::size_t(n)]) + ")");
    AL.assign(std::size_t(n * n), 0.0);
    BS.assign(std::size_t(n * n), 0.0);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            AL[std::size_t(j * n + i)] = F[std::size_t((n + j) * m + i)];
            BS[std::size_t(j * n + i)] = F[std::size_t((n + j) * m + n + i)];
        }
}

// Takes results from the kinetic eigenbasis back to the original functions. Operators and
// transformations go back differently: L becomes M^T L M with M = R^T Q^-1, while ML and MS get Q
// on the left and M on the right.
void decoupled_outputs(const kinetic_basis& k, const std::vector<double>& L, const std::vector<double>& R,
                       const std::vector<double>& ML, const std::vector<double>& MS, double* H, double* YL,
                       double* YS) {
    const std::int64_t n = k.n;
    const auto M = mul(n, R, 'T', k.Qinv, 'N');
    const auto h = mul(n, mul(n, M, 'T', L, 'N'), 'N', M, 'N');
    const auto yl = mul(n, mul(n, k.Q, 'N', ML, 'N'), 'N', M, 'N');
    const auto ys = mul(n, mul(n, k.Q, 'N', MS, 'N'), 'N', M, 'N');
    std::copy(h.begin(), h.end(), H);
    std::copy(yl.begin(), yl.end(), YL);
    std::copy(ys.begin(), ys.end(), YS);
}

} // namespace relham_detail

kinetic_basis make_kinetic_basis(std::int64_t n, const double* S, const double* T, const double* V,
                                 const double* W, std::string_view kernel) {
    using namespace relham_detail;
    kinetic_basis k;
    k.n = n;
    const auto nn = std::size_t(n * n);
    k.Q.assign(T, T + nn);
    std::vector<double> s(S, S + nn);
    k.t.assign(std::size_t(n), 0.0);
    if (n > 0) {
        double q = 0.0;
        std::int64_t info = 0;
        // Solves T Q = S Q t with Q^T S Q = 1. The routine overwrites both matrices, the first
        // with the eigenvectors and the second with the Cholesky factor of the overlap, so it
        // works on copies of the inputs.
        dsygv(1, 'V', 'L', n, k.Q.data(), n, s.data(), n, k.t.data(), &q, -1, info);
        if (info != 0) quit(std::string(kernel) + ": dsygv failed, info = " + std::to_string(info));
        std::vector<double> work(std::size_t(q) + 1);
        dsygv(1, 'V', 'L', n, k.Q.data(), n, s.data(), n, k.t.data(), work.data(), std::int64_t(work.size()), info);
        if (info != 0) quit(std::string(kernel) + ": dsygv failed, info = " + std::to_string(info));
    }
    k.p.resize(std::size_t(n));
    k.E.resize(std::size_t(n));
    k.A.resize(std::size_t(n));
    k.B.resize(std::size_t(n));
    k.Ekin.resize(std::size_t(n));
    for (std::size_t i = 0; i < std::size_t(n); ++i) {
        const double t = k.t[i];
        // p becomes a divisor further down, so a zero eigenvalue must not get through.
        if (!(t > 0.0))
            quit(std::string(kernel) + ": kinetic-energy eigenvalue " + std::to_string(t) + " is not positive");
        k.p[i] = std::sqrt(2.0 * t);
        k.E[i] = std::sqrt(rel_2c2 * t + rel_c4);
        // A and B are normalised to A^2 + B^2 = 1.
        k.A[i] = std::sqrt((k.E[i] + rel_c2) / (2.0 * k.E[i]));
        k.B[i] = rel_c * k.p[i] / std::sqrt(2.0 * k.E[i] * (k.E[i] + rel_c2));
        // Equals E - c^2, but the quotient avoids subtracting two nearly equal numbers when t is
        // small against c^2.
        k.Ekin[i] = rel_2c2 * t / (k.E[i] + rel_c2);
    }
    const std::vector<double> v(V, V + nn), w(W, W + nn);
    k.Vp = mul(n, mul(n, k.Q, 'T', v, 'N'), 'N', k.Q, 'N');
    k.Wt = mul(n, mul(n, k.Q, 'T', w, 'N'), 'N', k.Q, 'N');
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i)
            k.Wt[std::size_t(j * n + i)] /= k.p[std::size_t(i)] * k.p[std::size_t(j)];
    k.Qinv = k.Q;
    invert(n, k.Qinv, kernel);
    return k;
}

} // namespace qx
