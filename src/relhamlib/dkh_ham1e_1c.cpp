// Scalar DKH of any order: successive exponential unitaries applied to the free-particle
// Foldy-Wouthuysen Dirac matrix, term by term in the order of the external potential.
#include "relhamlib/decoupling_kernels.hpp"

#include <algorithm>

#include "algebralib/lapack.hpp"
#include "utilib/memory_request.hpp"

#include <string>

namespace qx {

namespace {

using mat = std::vector<double>;

// y += a x over all n*n elements.
void add(mat& y, double a, const mat& x) {
    daxpy(std::int64_t(y.size()), a, x.data(), 1, y.data(), 1);
}

} // namespace

void require_dkh_terms(std::int64_t order, std::int64_t m, double bytes_each) {
    const double orders = double(std::max<std::int64_t>(order, 1));
    require_memory("$rdkh order " + std::to_string(order) + ": the DKH terms of " + std::to_string(order) +
                       " orders of " + std::to_string(m) + "x" + std::to_string(m) + " matrices",
                   3.5 * orders * double(m) * double(m) * bytes_each);
}

void dkh_ham1e_1c(std::int64_t n, const double* S, const double* T, const double* V, const double* W, double* H,
                  double* YL, double* YS, std::int64_t order) {
    using namespace relham_detail;
    constexpr std::string_view name = "dkh_ham1e_1c";
    require_dkh_terms(order, n, sizeof(double));
    const auto k = make_kinetic_basis(n, S, T, V, W, name);
    const std::int64_t N = order;
    const auto nn = std::size_t(n * n);
    const auto at = [n](std::int64_t i, std::int64_t j) { return std::size_t(j * n + i); };
    const auto& A = k.A;
    const auto& B = k.B;

    // stacks of the even (upper, lower) and odd parts by order in the potential, orders 1..N at k - 1
    const std::int64_t ns = std::max<std::int64_t>(N, 1);
    std::vector<mat> Eu(std::size_t(ns), mat(nn, 0.0)), El(Eu), O(Eu);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            const auto ui = std::size_t(i), uj = std::size_t(j);
            const double v = k.Vp[at(i, j)], w = k.Wt[at(i, j)];
            Eu[0][at(i, j)] = A[ui] * v * A[uj] + B[ui] * w * B[uj];
            El[0][at(i, j)] = B[ui] * v * B[uj] + A[ui] * w * A[uj];
            O[0][at(i, j)] = B[ui] * w * A[uj] - A[ui] * v * B[uj];
        }

    std::vector<mat> G;
    mat Wm(nn), Z(nn), Z2(nn);
    for (std::int64_t M = 1; M <= N / 2; ++M) {
        const mat& om = O[std::size_t(M - 1)];
        for (std::int64_t j = 0; j < n; ++j)
            for (std::int64_t i = 0; i < n; ++i)
                Wm[at(i, j)] = om[at(i, j)] / (k.E[std::size_t(i)] + k.E[std::size_t(j)]);
        G.push_back(Wm);
        // In the first step only the order-1 terms exist yet; the higher orders it would visit are still
        // empty and their chains would multiply zero matrices.
        for (std::int64_t src = M == 1 ? 1 : N - M; src >= 1; --src) {
            for (int pass = 0; pass < 2; ++pass) {
                bool odd = pass == 0;
                if (odd && src < M) continue;
                const bool special = odd && src == M;
                // the current term: odd (co) or even (cu, cl)
                mat co, cu, cl;
                if (odd) {
                    co = O[std::size_t(src - 1)];
                } else {
                    cu = Eu[std::size_t(src - 1)];
                    cl = El[std::size_t(src - 1)];
                }
                const std::int64_t levels = 1 + (N - src) / M;
                for (std::int64_t lev = 1; lev <= levels; ++lev) {
                    const std::int64_t j = src + (lev - 1) * M;
                    double f = 1.0 / double(lev);
                    if (special) f = lev == 1 ? 0.5 : double(lev) / double(lev * lev - 1);
                    if (odd) {
                        if (j + M > N) break;
                        // even result: upper f (Z + Z^T), Z = W O^T; lower -f (Z' + Z'^T), Z' = W^T O
                        dgemm('N', 'T', n, n, n, 1.0, Wm.data(), n, co.data(), n, 0.0, Z.data(), n);
                        mat nu(nn), nl(nn, 0.0);
                        for (std::int64_t b = 0; b < n; ++b)
                            for (std::int64_t a = 0; a < n; ++a)
                                nu[at(a, b)] = f * (Z[at(a, b)] + Z[at(b, a)]);
                        const bool lower = j + 3 * M <= N;
                        if (lower) {
                            dgemm('T', 'N', n, n, n, 1.0, Wm.data(), n, co.data(), n, 0.0, Z2.data(), n);
                            for (std::int64_t b = 0; b < n; ++b)
                                for (std::int64_t a = 0; a < n; ++a)
                                    nl[at(a, b)] = -f * (Z2[at(a, b)] + Z2[at(b, a)]);
                        }
                        auto& tu = Eu[std::size_t(j + M - 1)];
                        auto& tl = El[std::size_t(j + M - 1)];
                        for (std::size_t e = 0; e < nn; ++e) {
                            tu[e] += nu[e];
                            if (lower) tl[e] += nl[e];
                        }
                        cu.swap(nu);
                        cl.swap(nl);
                        odd = false;
                    } else {
                        if (j + 2 * M > N) break;
                        // odd result f (W El - Eu W)
                        mat no(nn);
                        dgemm('N', 'N', n, n, n, f, Wm.data(), n, cl.data(), n, 0.0, no.data(), n);
                        dgemm('N', 'N', n, n, n, -f, cu.data(), n, Wm.data(), n, 1.0, no.data(), n);
                        add(O[std::size_t(j + M - 1)], 1.0, no);
                        co.swap(no);
                        odd = true;
                    }
                }
            }
        }
    }

    mat h(nn, 0.0);
    for (std::int64_t kk = 1; kk <= N; ++kk)
        add(h, 1.0, Eu[std::size_t(kk - 1)]);
    for (std::int64_t i = 0; i < n; ++i)
        h[at(i, i)] += k.Ekin[std::size_t(i)];
    const auto Hm = mul(n, mul(n, k.Qinv, 'T', h, 'N'), 'N', k.Qinv, 'N');
    std::copy(Hm.begin(), Hm.end(), H);

    mat ULL, USL;
    dkh_geneu_1c(n, N / 2, G, ULL, USL);
    mat ML(nn), MS(nn);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            const auto ui = std::size_t(i);
            ML[at(i, j)] = A[ui] * ULL[at(i, j)] - B[ui] * USL[at(i, j)];
            MS[at(i, j)] = (B[ui] * ULL[at(i, j)] + A[ui] * USL[at(i, j)]) / k.p[ui];
        }
    const auto yl = mul(n, mul(n, k.Q, 'N', ML, 'N'), 'N', k.Qinv, 'N');
    const auto ys = mul(n, mul(n, k.Q, 'N', MS, 'N'), 'N', k.Qinv, 'N');
    std::copy(yl.begin(), yl.end(), YL);
    std::copy(ys.begin(), ys.end(), YS);
}

} // namespace qx
