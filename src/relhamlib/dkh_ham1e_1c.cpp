// Scalar DKH of any order: successive exponential unitaries applied to the free-particle
// Foldy-Wouthuysen Dirac matrix, term by term in the order of the external potential.
#include "relhamlib/decoupling_kernels.hpp"

#include <algorithm>

#include "algebralib/lapack.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quit.hpp"

#include <cstdio>
#include <string>

namespace qx {

namespace {

using mat = std::vector<double>;

// y += a x over all n*n elements.
void add(mat& y, double a, const mat& x) {
    daxpy(std::int64_t(y.size()), a, x.data(), 1, y.data(), 1);
}

} // namespace

namespace {

// About the matrix products of a DKH transformation of the given order: each unitary M (1..order/2)
// carries the terms of every source order down to 1 along a chain of about (order - source)/M steps, two
// products a step for the odd and for the even terms. The count grows as order^2 log(order).
double dkh_products(std::int64_t order) {
    const double n = double(order);
    double p = 0.0;
    for (std::int64_t M = 1; M <= order / 2; ++M) {
        const double s = M == 1 ? 1.0 : n - double(M), m = double(M);
        p += 4.0 * (s + (s * n - s * (s + 1.0) / 2.0) / m);
    }
    return p;
}

// The work of a minute: the products of the term chains run at about 3e10 of the operations counted
// here a second on one core (water's 38 primitives: order 200 in 1 s, 400 in 5 s, 800 in 27 s).
constexpr double minute_of_operations = 60.0 * 3e10;
// An order-k term is smaller than the first by about (Z alpha)^k; for every element up to Z = 103
// (Z alpha < 0.752) that is below double precision (2.2e-16) from k = 128 on, so higher orders cannot
// change a result. Below it the run takes what time its basis needs.
constexpr std::int64_t order_of_double_precision = 128;

} // namespace

void require_dkh_terms(std::int64_t order, std::int64_t m, double bytes_each) {
    const double orders = double(std::max<std::int64_t>(order, 1));
    const std::string what = "$rdkh order " + std::to_string(order) + ": the DKH terms of " +
                             std::to_string(order) + " orders of " + std::to_string(m) + "x" +
                             std::to_string(m) + " matrices";
    require_memory(what, 3.5 * orders * double(m) * double(m) * bytes_each);
    if (order <= order_of_double_precision) return;
    // a complex product costs four real ones
    const double ops =
        dkh_products(order) * 2.0 * double(m) * double(m) * double(m) * (bytes_each > 8.0 ? 4.0 : 1.0);
    if (ops <= minute_of_operations) return;
    char t[160];
    std::snprintf(t, sizeof t,
                  " would take about %.1e operations (%.0f s at 3e10 a second), more than a minute", ops,
                  ops / 3e10);
    quit(what + t + "; orders above " + std::to_string(order_of_double_precision) +
         " change no result a double holds, for any element");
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
