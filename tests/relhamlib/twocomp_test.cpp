// The two-component kernels: against the scalar kernels without spin-orbit integrals, the consistency of
// their transformations, and the 2n highest eigenvalues of the four-component one-electron Dirac matrix in
// the same (kinetically balanced) basis, solved here by LAPACK, with the Dirac energies of hydrogen-like
// ions: E = c^2 [(1 + (Z/(c (n - j - 1/2 + sqrt((j + 1/2)^2 - Z^2/c^2))))^2)^(-1/2) - 1].
#include <gtest/gtest.h>

#include <complex>
#include <sstream>

#include "pdummylib/blas_threads.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/local_decoupling.hpp"
#include "relhamlib/relham.hpp"
#include "rh_support.hpp"

namespace {

using rhtest::i64;
using cplx = std::complex<double>;
using cmat = std::vector<cplx>;
using mat = std::vector<double>;

// Square S, T, V, W, Kx, Ky, Kz of an atom; the spin-orbit parts are the operator's matrices, K(k, j) the
// integral stored at the packed position (k, j), reached through the same sign reversal and expansion as
// in symstandv_rel, so that the Dirac levels below check that road's orientation too.
struct atom_matrices {
    i64 n;
    mat S, T, V, W, K[3];
    explicit atom_matrices(const rhtest::sp_atom& a) {
        std::ostringstream quiet;
        const auto I = qx::stvpvp(a.basis, a.mol, 50.0, false, false, quiet);
        const auto so = qx::stvpvp_so(a.basis, a.mol, 50.0, false, false, 0, quiet);
        n = I.n;
        S = rhtest::square(I.S, n);
        T = rhtest::square(I.T, n);
        V = rhtest::square(I.V, n);
        W = rhtest::square(I.W, n);
        const std::size_t L = I.S.size();
        // as the driver hands them to the decoupling: sign reversed, then expanded by the drivers' reading
        std::vector<double> reversed(so);
        for (double& x : reversed)
            x = -x;
        for (std::size_t k = 0; k < 3; ++k)
            K[k] = qx::square_of_packed_antisymmetric(reversed.data() + k * L, n);
    }
};

enum class kernel { x2c, bss, dkh };

struct result2c {
    i64 m;
    cmat h, UL, US;
};
result2c run2c(kernel k, const atom_matrices& a, const mat* K[3], i64 order = 4) {
    const i64 n = a.n, m = 2 * n;
    std::vector<mat> o(6, mat(std::size_t(m * m)));
    const i64 method = k == kernel::x2c ? 1 : k == kernel::bss ? 2 : 3;
    qx::relham_2c(n, method, order, a.S.data(), a.T.data(), a.V.data(), a.W.data(), K[0]->data(),
                  K[1]->data(), K[2]->data(), o[0].data(), o[1].data(), o[2].data(), o[3].data(), o[4].data(),
                  o[5].data());
    result2c r{m, cmat(o[0].size()), cmat(o[0].size()), cmat(o[0].size())};
    for (std::size_t e = 0; e < o[0].size(); ++e) {
        r.h[e] = {o[0][e], o[1][e]};
        r.UL[e] = {o[2][e], o[3][e]};
        r.US[e] = {o[4][e], o[5][e]};
    }
    return r;
}

cmat cmul(i64 m, const cmat& a, char ta, const cmat& b, char tb) {
    cmat c(std::size_t(m * m));
    const cplx one(1.0, 0.0), zero(0.0, 0.0);
    qx::zgemm(ta, tb, m, m, m, &one, a.data(), m, b.data(), m, &zero, c.data(), m);
    return c;
}

double max_abs(const cmat& a) {
    double d = 0.0;
    for (const cplx& x : a)
        d = std::max(d, std::abs(x));
    return d;
}

// Eigenvalues (ascending) of the Hermitian m x m matrix A against the real symmetric positive metric B:
// through the orthonormal basis B^(-1/2).
std::vector<double> hermitian_spectrum(i64 m, cmat A, const mat& B) {
    mat U = B, w;
    w.resize(std::size_t(m));
    {
        double q = 0.0;
        i64 info = 0;
        qx::dsyev('V', 'L', m, U.data(), m, w.data(), &q, -1, info);
        mat work(std::size_t(q) + 1);
        qx::dsyev('V', 'L', m, U.data(), m, w.data(), work.data(), i64(work.size()), info);
        EXPECT_EQ(info, 0);
    }
    cmat X(std::size_t(m * m));
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i)
            X[std::size_t(j * m + i)] = U[std::size_t(j * m + i)] / std::sqrt(w[std::size_t(j)]);
    auto H = cmul(m, cmul(m, X, 'C', A, 'N'), 'N', X, 'N');
    std::vector<double> e(static_cast<std::size_t>(m)), rwork(static_cast<std::size_t>(3 * m));
    cplx q;
    i64 info = 0;
    qx::zheev('N', 'L', m, H.data(), m, e.data(), &q, -1, rwork.data(), info);
    cmat work(std::size_t(q.real()) + 1);
    qx::zheev('N', 'L', m, H.data(), m, e.data(), work.data(), i64(work.size()), rwork.data(), info);
    EXPECT_EQ(info, 0);
    return e;
}

// x (1 spin block) placed in both spin blocks of a 2n x 2n complex matrix
cmat spin_diagonal(i64 n, const mat& x) {
    const i64 m = 2 * n;
    cmat r(std::size_t(m * m), cplx(0.0, 0.0));
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            r[std::size_t(j * m + i)] = x[std::size_t(j * n + i)];
            r[std::size_t((n + j) * m + n + i)] = x[std::size_t(j * n + i)];
        }
    return r;
}

// W + i sigma . K over the spins: alpha-alpha W + i Kz, alpha-beta Ky + i Kx, beta-alpha -Ky + i Kx,
// beta-beta W - i Kz.
cmat spin_orbit_coupled(const atom_matrices& a) {
    const i64 n = a.n, m = 2 * n;
    cmat r(std::size_t(m * m));
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            const auto e = std::size_t(j * n + i);
            const double w = a.W[e], kx = a.K[0][e], ky = a.K[1][e], kz = a.K[2][e];
            r[std::size_t(j * m + i)] = {w, kz};
            r[std::size_t((n + j) * m + i)] = {ky, kx};
            r[std::size_t(j * m + n + i)] = {-ky, kx};
            r[std::size_t((n + j) * m + n + i)] = {w, -kz};
        }
    return r;
}

std::vector<double> geometric(double first, double ratio, int count) {
    std::vector<double> v;
    for (int k = 0; k < count; ++k)
        v.push_back(first * std::pow(ratio, k));
    return v;
}

// Eigenvalues of a two-component h against S x 1.
std::vector<double> spectrum_2c(const atom_matrices& a, const result2c& r) {
    const i64 m = r.m;
    const auto S2 = spin_diagonal(a.n, a.S);
    mat Sr(std::size_t(m * m));
    for (std::size_t e = 0; e < Sr.size(); ++e)
        Sr[e] = S2[e].real();
    return hermitian_spectrum(m, r.h, Sr);
}

TEST(TwoComponentKernels, WithoutSpinOrbitIntegralsTheyAreTheScalarKernelsInBothSpins) {
    const rhtest::sp_atom ne(10.0, rhtest::even_tempered(0.5, 8), rhtest::even_tempered(0.4, 5));
    const atom_matrices a(ne);
    const i64 n = a.n, m = 2 * n;
    const mat zero(std::size_t(n * n), 0.0);
    const mat* K[3] = {&zero, &zero, &zero};
    struct case_ {
        kernel k;
        i64 order;
    };
    for (const case_ c : {case_{kernel::x2c, 0}, case_{kernel::bss, 0}, case_{kernel::dkh, 0},
                          case_{kernel::dkh, 1}, case_{kernel::dkh, 2}, case_{kernel::dkh, 3},
                          case_{kernel::dkh, 4}, case_{kernel::dkh, 5}, case_{kernel::dkh, 8}}) {
        const auto r = run2c(c.k, a, K, c.order);
        mat h(std::size_t(n * n)), yl(h), ys(h);
        const i64 method = c.k == kernel::x2c ? 1 : c.k == kernel::bss ? 2 : 3;
        qx::relham_1c(n, method, c.order, a.S.data(), a.T.data(), a.V.data(), a.W.data(), h.data(), yl.data(),
                      ys.data());
        const mat* scalar[3] = {&h, &yl, &ys};
        const cmat* two[3] = {&r.h, &r.UL, &r.US};
        for (int q = 0; q < 3; ++q) {
            const auto ref = spin_diagonal(n, *scalar[q]);
            double err = 0.0;
            for (std::size_t e = 0; e < ref.size(); ++e)
                err = std::max(err, std::abs((*two[q])[e] - ref[e]));
            EXPECT_LT(err, 1e-12 * std::max(1.0, max_abs(ref)))
                << "kernel " << int(c.k) << " order " << c.order << " result " << q;
        }
        (void)m;
    }
}

TEST(TwoComponentKernels, HermitianAndConsistentTransformations) {
    const qx::blas_thread_scope threads(1);
    const atom_matrices a(rhtest::sp_atom(10.0, geometric(0.5, 2.5, 10), geometric(0.4, 2.5, 7)));
    const i64 n = a.n, m = 2 * n;
    const mat* K[3] = {&a.K[0], &a.K[1], &a.K[2]};
    double kmax = 0.0;
    for (const auto& k : a.K)
        for (double x : k)
            kmax = std::max(kmax, std::fabs(x));
    ASSERT_GT(kmax, 1.0);
    const auto S2 = spin_diagonal(n, a.S), T2 = spin_diagonal(n, a.T), V2 = spin_diagonal(n, a.V);
    const auto W2 = spin_orbit_coupled(a);
    for (kernel k : {kernel::x2c, kernel::bss, kernel::dkh}) {
        const auto r = run2c(k, a, K);
        double herm = 0.0;
        for (i64 j = 0; j < m; ++j)
            for (i64 i = 0; i < m; ++i)
                herm = std::max(
                    herm, std::abs(r.h[std::size_t(j * m + i)] - std::conj(r.h[std::size_t(i * m + j)])));
        EXPECT_LT(herm, 1e-13 * max_abs(r.h)) << int(k);
        if (k == kernel::dkh) continue; // a truncated transformation: the identities hold only to its order
        // UL^H S UL + US^H (2T) US = S
        auto lhs = cmul(m, cmul(m, r.UL, 'C', S2, 'N'), 'N', r.UL, 'N');
        const auto ss = cmul(m, cmul(m, r.US, 'C', T2, 'N'), 'N', r.US, 'N');
        double e1 = 0.0;
        for (std::size_t e = 0; e < lhs.size(); ++e)
            e1 = std::max(e1, std::abs(lhs[e] + 2.0 * ss[e] - S2[e]));
        EXPECT_LT(e1, 1e-10) << int(k);
        // h = UL^H V UL + US^H (2c T) UL + UL^H (2c T) US + US^H (W - 4c^2 T) US
        cmat Wm = W2;
        for (std::size_t e = 0; e < Wm.size(); ++e)
            Wm[e] -= 4.0 * qx::rel_c2 * T2[e];
        auto h = cmul(m, cmul(m, r.UL, 'C', V2, 'N'), 'N', r.UL, 'N');
        const auto a1 = cmul(m, cmul(m, r.US, 'C', T2, 'N'), 'N', r.UL, 'N');
        const auto a2 = cmul(m, cmul(m, r.UL, 'C', T2, 'N'), 'N', r.US, 'N');
        const auto a3 = cmul(m, cmul(m, r.US, 'C', Wm, 'N'), 'N', r.US, 'N');
        double e2 = 0.0;
        for (std::size_t e = 0; e < h.size(); ++e)
            e2 = std::max(e2, std::abs(h[e] + 2.0 * qx::rel_c * (a1[e] + a2[e]) + a3[e] - r.h[e]));
        EXPECT_LT(e2, 1e-10 * max_abs(r.h)) << int(k);
    }
}

// The 2n highest eigenvalues of [[V, T], [T, W/(4c^2) - T]] (W with its spin-orbit parts) against
// diag(S, T/(2c^2)), against the X2C and BSS spectra, in a basis of even-tempered s and p functions
// (ratio 3) that keeps the metric well conditioned.
void against_four_components(const rhtest::sp_atom& ion) {
    const atom_matrices a(ion);
    const i64 n = a.n, m = 2 * n, m4 = 4 * n;
    const auto S2 = spin_diagonal(n, a.S), T2 = spin_diagonal(n, a.T), V2 = spin_diagonal(n, a.V);
    const auto W2 = spin_orbit_coupled(a);
    cmat D(std::size_t(m4 * m4));
    mat B(std::size_t(m4 * m4), 0.0);
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i) {
            const auto e = std::size_t(j * m + i);
            D[std::size_t(j * m4 + i)] = V2[e];
            D[std::size_t((m + j) * m4 + i)] = T2[e];
            D[std::size_t(j * m4 + m + i)] = T2[e];
            D[std::size_t((m + j) * m4 + m + i)] = W2[e] / (4.0 * qx::rel_c2) - T2[e];
            B[std::size_t(j * m4 + i)] = S2[e].real();
            B[std::size_t((m + j) * m4 + m + i)] = T2[e].real() / (2.0 * qx::rel_c2);
        }
    const auto e4 = hermitian_spectrum(m4, D, B);
    const mat* K[3] = {&a.K[0], &a.K[1], &a.K[2]};
    for (kernel k : {kernel::x2c, kernel::bss}) {
        const auto e2 = spectrum_2c(a, run2c(k, a, K));
        for (i64 i = 0; i < m; ++i)
            EXPECT_NEAR(e2[std::size_t(i)], e4[std::size_t(m + i)],
                        1e-9 * std::max(1.0, std::fabs(e2[std::size_t(i)])))
                << int(k) << " " << i;
        // Kramers pairs
        for (i64 i = 0; i + 1 < m; i += 2)
            EXPECT_NEAR(e2[std::size_t(i)], e2[std::size_t(i + 1)],
                        1e-10 * std::max(1.0, std::fabs(e2[std::size_t(i)])));
    }
}

// 1s, then 2s1/2 and 2p1/2 (degenerate for the Dirac equation), then the four 2p3/2, in a denser basis.
void dirac_levels(const rhtest::sp_atom& ion, double p12, double p32, double tol) {
    const atom_matrices a(ion);
    const mat* K[3] = {&a.K[0], &a.K[1], &a.K[2]};
    for (kernel k : {kernel::x2c, kernel::bss}) {
        const auto e2 = spectrum_2c(a, run2c(k, a, K));
        for (std::size_t i = 2; i < 6; ++i)
            EXPECT_NEAR(e2[i], p12, tol) << int(k) << " " << i;
        for (std::size_t i = 6; i < 10; ++i)
            EXPECT_NEAR(e2[i], p32, tol) << int(k) << " " << i;
    }
}

TEST(TwoComponentKernels, NeonAndKryptonIonsAgainstFourComponentsAndDirac) {
    const qx::blas_thread_scope threads(1);
    against_four_components(rhtest::sp_atom(10.0, geometric(0.2, 3.0, 15), geometric(0.15, 3.0, 11)));
    against_four_components(rhtest::sp_atom(36.0, geometric(0.5, 3.0, 17), geometric(0.5, 3.0, 13)));
    dirac_levels(rhtest::sp_atom(10.0, geometric(0.1, 1.9, 30), geometric(0.1, 1.75, 26)), -12.5208596629,
                 -12.5041630336, 1e-6);
    dirac_levels(rhtest::sp_atom(36.0, geometric(0.4, 1.9, 34), geometric(0.4, 1.75, 30)), -165.6262752032,
                 -162.7048581156, 1e-5);
}

// DKH orders up to 3 written out in the kinetic eigenbasis Phi (T Phi = S Phi diag(t), Phi^T S Phi = 1):
// with E = sqrt(2c^2 t + c^4), A = sqrt((E + c^2)/2E), B = c p/sqrt(2E (E + c^2)), p = sqrt(2t), the
// free-particle blocks LL = A V A + B W~ B and LS = B W~ A - A V B (W~ = W/(p_i p_j) with its spin-orbit
// parts), order 1 is diag(E - c^2) + LL, order 2 adds (O LS^H + LS O^H)/2 with O = LS/(E_i + E_j); the
// transformations of order 2 use U_L = 1, U_S = O^H. Orders below 1 keep diag(E - c^2) alone; order 3
// adds (O O'^H + O' O^H)/2 with O' = O SS - LL O, SS = B V B + A W~ A, on the transformations of order 2.
TEST(TwoComponentKernels, DkhLowOrdersFollowTheirClosedForms) {
    const atom_matrices a(rhtest::sp_atom(10.0, geometric(0.5, 2.5, 8), geometric(0.4, 2.5, 5)));
    const i64 n = a.n, m = 2 * n;
    mat Phi = a.T;
    const auto t = rhtest::generalised_eigen(Phi, a.S, n, true);
    mat Pinv = Phi;
    {
        std::vector<int> ipiv(static_cast<std::size_t>(n));
        i64 info = 0;
        qx::dgetrf(n, n, Pinv.data(), n, ipiv.data(), info);
        mat work(std::size_t(64 * n));
        qx::dgetri(n, Pinv.data(), n, ipiv.data(), work.data(), i64(work.size()), info);
        ASSERT_EQ(info, 0);
    }
    const auto P2 = spin_diagonal(n, Phi), P2inv = spin_diagonal(n, Pinv);
    // operators in the kinetic eigenbasis
    const auto Vk = cmul(m, cmul(m, P2, 'C', spin_diagonal(n, a.V), 'N'), 'N', P2, 'N');
    const auto Wk = cmul(m, cmul(m, P2, 'C', spin_orbit_coupled(a), 'N'), 'N', P2, 'N');
    std::vector<double> E(static_cast<std::size_t>(m)), A(E), B(E), p(E);
    for (i64 i = 0; i < m; ++i) {
        const double ti = t[std::size_t(i % n)];
        const auto u = std::size_t(i);
        E[u] = std::sqrt(2.0 * qx::rel_c2 * ti + qx::rel_c4);
        p[u] = std::sqrt(2.0 * ti);
        A[u] = std::sqrt((E[u] + qx::rel_c2) / (2.0 * E[u]));
        B[u] = qx::rel_c * p[u] / std::sqrt(2.0 * E[u] * (E[u] + qx::rel_c2));
    }
    cmat LL(std::size_t(m * m)), LS(LL), SS(LL), O(LL);
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i) {
            const auto e = std::size_t(j * m + i), ui = std::size_t(i), uj = std::size_t(j);
            const cplx w = Wk[e] / (p[ui] * p[uj]);
            LL[e] = A[ui] * Vk[e] * A[uj] + B[ui] * w * B[uj];
            SS[e] = B[ui] * Vk[e] * B[uj] + A[ui] * w * A[uj];
            LS[e] = B[ui] * w * A[uj] - A[ui] * Vk[e] * B[uj];
            O[e] = LS[e] / (E[ui] + E[uj]);
        }
    cmat H0(LL.size(), cplx(0.0, 0.0));
    for (i64 i = 0; i < m; ++i)
        H0[std::size_t(i * m + i)] =
            2.0 * qx::rel_c2 * t[std::size_t(i % n)] / (E[std::size_t(i)] + qx::rel_c2);
    auto H1 = H0;
    for (std::size_t e = 0; e < H1.size(); ++e)
        H1[e] += LL[e];
    auto H2 = H1;
    const auto x1 = cmul(m, O, 'N', LS, 'C'), x2 = cmul(m, LS, 'N', O, 'C');
    for (std::size_t e = 0; e < H2.size(); ++e)
        H2[e] += 0.5 * (x1[e] + x2[e]);
    // order 3 keeps the same generator and adds the even term of the odd O' = O SS - LL O it makes
    auto Op = cmul(m, O, 'N', SS, 'N');
    const auto lo = cmul(m, LL, 'N', O, 'N');
    for (std::size_t e = 0; e < Op.size(); ++e)
        Op[e] -= lo[e];
    auto H3 = H2;
    const auto y1 = cmul(m, O, 'N', Op, 'C'), y2 = cmul(m, Op, 'N', O, 'C');
    for (std::size_t e = 0; e < H3.size(); ++e)
        H3[e] += 0.5 * (y1[e] + y2[e]);
    const auto back = [&](const cmat& h) { return cmul(m, cmul(m, P2inv, 'C', h, 'N'), 'N', P2inv, 'N'); };
    const mat* K[3] = {&a.K[0], &a.K[1], &a.K[2]};
    const auto close = [](const cmat& x, const cmat& y) {
        double d = 0.0;
        for (std::size_t e = 0; e < x.size(); ++e)
            d = std::max(d, std::abs(x[e] - y[e]));
        return d / std::max(1.0, max_abs(y));
    };
    const auto r1 = run2c(kernel::dkh, a, K, 1);
    EXPECT_LT(close(r1.h, back(H1)), 1e-11);
    // no potential term at all below order 1, the transformations those of order 1
    for (const i64 order : {0, -2}) {
        const auto r = run2c(kernel::dkh, a, K, order);
        EXPECT_LT(close(r.h, back(H0)), 1e-11) << order;
        EXPECT_LT(close(r.UL, r1.UL), 1e-14) << order;
        EXPECT_LT(close(r.US, r1.US), 1e-14) << order;
    }
    const auto r2 = run2c(kernel::dkh, a, K, 2);
    EXPECT_LT(close(r2.h, back(H2)), 1e-11);
    const auto r3 = run2c(kernel::dkh, a, K, 3);
    EXPECT_LT(close(r3.h, back(H3)), 1e-11);
    EXPECT_LT(close(r3.UL, r2.UL), 1e-14);
    EXPECT_LT(close(r3.US, r2.US), 1e-14);
    cmat ML(LL.size()), MS(LL.size());
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i) {
            const auto e = std::size_t(j * m + i), ui = std::size_t(i);
            const cplx us = std::conj(O[std::size_t(i * m + j)]);
            const double d = i == j ? 1.0 : 0.0;
            ML[e] = A[ui] * d - B[ui] * us;
            MS[e] = (B[ui] * d + A[ui] * us) / p[ui];
        }
    EXPECT_LT(close(r2.UL, cmul(m, cmul(m, P2, 'N', ML, 'N'), 'N', P2inv, 'N')), 1e-11);
    EXPECT_LT(close(r2.US, cmul(m, cmul(m, P2, 'N', MS, 'N'), 'N', P2inv, 'N')), 1e-11);
}

// With spin-orbit coupling the DKH series converges on the exact decoupling that X2C makes in one step: at a
// high order the two spectra agree, while orders 2k and 2k + 1, built on the same generators, share their
// back-transformations. The complex chains of the higher orders (conjugate transposes, small-small parts,
// the weights of the repeated commutators) are checked by neither the scalar kernels nor the closed forms
// of the low orders.
TEST(TwoComponentKernels, HighOrderDkhConvergesOnX2cWithSpinOrbitCoupling) {
    const qx::blas_thread_scope threads(1);
    const atom_matrices a(rhtest::sp_atom(36.0, geometric(0.5, 3.0, 13), geometric(0.5, 3.0, 10)));
    const mat* K[3] = {&a.K[0], &a.K[1], &a.K[2]};
    const auto ex = spectrum_2c(a, run2c(kernel::x2c, a, K));
    double dev4 = 0.0;
    for (const i64 order : {4, 12}) {
        const auto e = spectrum_2c(a, run2c(kernel::dkh, a, K, order));
        ASSERT_EQ(e.size(), ex.size());
        double dev = 0.0;
        for (std::size_t i = 0; i < e.size(); ++i)
            dev = std::max(dev, std::fabs(e[i] - ex[i]) / std::max(1.0, std::fabs(ex[i])));
        if (order == 4) {
            dev4 = dev;
        } else {
            EXPECT_LT(dev, 1e-9);
            EXPECT_LT(dev, 1e-3 * dev4);
        }
    }
    const auto r4 = run2c(kernel::dkh, a, K, 4), r5 = run2c(kernel::dkh, a, K, 5),
               r6 = run2c(kernel::dkh, a, K, 6);
    double same = 0.0, differs = 0.0;
    for (std::size_t e = 0; e < r4.UL.size(); ++e) {
        same = std::max({same, std::abs(r4.UL[e] - r5.UL[e]), std::abs(r4.US[e] - r5.US[e])});
        differs = std::max({differs, std::abs(r4.UL[e] - r6.UL[e]), std::abs(r4.US[e] - r6.US[e])});
    }
    EXPECT_EQ(same, 0.0);
    EXPECT_GT(differs, 1e-12); // a third generator
}

// M over the n functions with function dup repeated as function n + 1, in each of the spins spin blocks
// (M is spins*n square): A^T M A with A = [1 | e_dup] per spin.
mat with_repeated_function(i64 n, const mat& M, i64 dup, i64 spins) {
    const i64 n1 = n + 1, m = spins * n, m1 = spins * n1;
    const auto src = [&](i64 i) { return (i / n1) * n + (i % n1 < n ? i % n1 : dup); };
    mat r(std::size_t(m1 * m1));
    for (i64 j = 0; j < m1; ++j)
        for (i64 i = 0; i < m1; ++i)
            r[std::size_t(j * m1 + i)] = M[std::size_t(src(j) * m + src(i))];
    return r;
}

double max_diff(const mat& x, const mat& y) {
    double d = 0.0;
    for (std::size_t e = 0; e < x.size(); ++e)
        d = std::max(d, std::fabs(x[e] - y[e]));
    return d;
}

// A block with one function twice has an exactly singular overlap: the step decouples in the space the
// functions span, so its Hamiltonian is the kernel's over the independent functions, with the repeated
// row and column. Kernels run on the singular overlap itself would stop or return noise.
TEST(PerBlockStep, RepeatedFunctionGivesTheHamiltonianOfTheSpannedSpace) {
    const atom_matrices a(rhtest::sp_atom(10.0, geometric(0.5, 3.0, 6), geometric(0.4, 3.0, 3)));
    const i64 n = a.n, n1 = n + 1, dup = 3;
    const auto rep = [&](const mat& M) { return with_repeated_function(n, M, dup, 1); };
    const mat S = rep(a.S), T = rep(a.T), V = rep(a.V), W = rep(a.W);
    const mat Kr[3] = {rep(a.K[0]), rep(a.K[1]), rep(a.K[2])};
    const mat* K[3] = {&a.K[0], &a.K[1], &a.K[2]};
    struct case_ {
        kernel k;
        i64 method, order;
    };
    for (const case_ c : {case_{kernel::x2c, 1, 0}, case_{kernel::bss, 2, 0}, case_{kernel::dkh, 3, 4},
                          case_{kernel::dkh, 3, 5}}) {
        SCOPED_TRACE(c.method * 10 + c.order);
        mat h(std::size_t(n * n)), yl(h), ys(h);
        qx::relham_1c(n, c.method, c.order, a.S.data(), a.T.data(), a.V.data(), a.W.data(), h.data(),
                      yl.data(), ys.data());
        mat h1(std::size_t(n1 * n1)), ul1(h1), us1(h1);
        qx::relham_1c_rdep(n1, c.method, c.order, S.data(), T.data(), V.data(), W.data(), h1.data(),
                           ul1.data(), us1.data());
        const mat want = rep(h);
        EXPECT_LT(max_diff(h1, want), 1e-10 * max_diff(h, mat(h.size(), 0.0)));

        const auto r = run2c(c.k, a, K, c.order);
        mat hr(r.h.size()), hi(hr);
        for (std::size_t e = 0; e < r.h.size(); ++e) {
            hr[e] = r.h[e].real();
            hi[e] = r.h[e].imag();
        }
        const i64 m1 = 2 * n1;
        std::vector<mat> o(6, mat(std::size_t(m1 * m1)));
        qx::relham_2c_rdep(n1, c.method, c.order, S.data(), T.data(), V.data(), W.data(), Kr[0].data(),
                           Kr[1].data(), Kr[2].data(), o[0].data(), o[1].data(), o[2].data(), o[3].data(),
                           o[4].data(), o[5].data());
        const double big = max_abs(r.h);
        EXPECT_LT(max_diff(o[0], with_repeated_function(n, hr, dup, 2)), 1e-10 * big);
        EXPECT_LT(max_diff(o[1], with_repeated_function(n, hi, dup, 2)), 1e-10 * big);
    }
}

// A well-conditioned block keeps all its functions: decoupled over the eigenvectors of its overlap and taken
// back, the Hamiltonian and both component transformations are the kernel's own, in one and in two
// components (a slip in the back-projection of UL or US leaves h alone).
TEST(PerBlockStep, WellConditionedBlockGivesTheKernelsOwnResults) {
    const atom_matrices a(rhtest::sp_atom(10.0, geometric(0.5, 3.0, 6), geometric(0.4, 3.0, 3)));
    const i64 n = a.n, m = 2 * n;
    const auto close_to = [](const mat& got, const mat& want) {
        double big = 1.0;
        for (double x : want)
            big = std::max(big, std::fabs(x));
        return max_diff(got, want) / big;
    };
    for (const i64 method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        std::vector<mat> want(3, mat(std::size_t(n * n))), got(want);
        qx::relham_1c(n, method, 4, a.S.data(), a.T.data(), a.V.data(), a.W.data(), want[0].data(),
                      want[1].data(), want[2].data());
        qx::relham_1c_rdep(n, method, 4, a.S.data(), a.T.data(), a.V.data(), a.W.data(), got[0].data(),
                           got[1].data(), got[2].data());
        for (std::size_t e = 0; e < 3; ++e)
            EXPECT_LT(close_to(got[e], want[e]), 1e-10) << "result " << e;
        std::vector<mat> want2(6, mat(std::size_t(m * m))), got2(want2);
        qx::relham_2c(n, method, 4, a.S.data(), a.T.data(), a.V.data(), a.W.data(), a.K[0].data(), a.K[1].data(),
                      a.K[2].data(), want2[0].data(), want2[1].data(), want2[2].data(), want2[3].data(),
                      want2[4].data(), want2[5].data());
        qx::relham_2c_rdep(n, method, 4, a.S.data(), a.T.data(), a.V.data(), a.W.data(), a.K[0].data(),
                           a.K[1].data(), a.K[2].data(), got2[0].data(), got2[1].data(), got2[2].data(),
                           got2[3].data(), got2[4].data(), got2[5].data());
        for (std::size_t e = 0; e < 6; ++e)
            EXPECT_LT(close_to(got2[e], want2[e]), 1e-10) << "two-component result " << e;
    }
}

// An overlap eigenvalue of exactly 1e-14 counts as null: the function behind it gets an empty row and
// column, and the others are decoupled as if it were not there.
TEST(PerBlockStep, OverlapEigenvalueAtTheThresholdIsDropped) {
    const atom_matrices a(rhtest::sp_atom(10.0, geometric(0.5, 2.5, 8), geometric(0.4, 2.5, 5)));
    const i64 n = a.n, n1 = n + 1;
    // Loewdin-orthonormal functions, so that the overlap of the block is diagonal exactly
    mat U = a.S, w(static_cast<std::size_t>(n));
    {
        double q = 0.0;
        i64 info = 0;
        qx::dsyev('V', 'L', n, U.data(), n, w.data(), &q, -1, info);
        mat work(std::size_t(q) + 1);
        qx::dsyev('V', 'L', n, U.data(), n, w.data(), work.data(), i64(work.size()), info);
        ASSERT_EQ(info, 0);
    }
    mat X(std::size_t(n * n), 0.0), tmp(X);
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i)
            tmp[std::size_t(j * n + i)] = U[std::size_t(j * n + i)] / std::sqrt(w[std::size_t(j)]);
    qx::dgemm('N', 'T', n, n, n, 1.0, tmp.data(), n, U.data(), n, 0.0, X.data(), n);
    const auto orth = [&](const mat& M) {
        mat y(M.size()), r(M.size());
        qx::dgemm('T', 'N', n, n, n, 1.0, X.data(), n, M.data(), n, 0.0, y.data(), n);
        qx::dgemm('N', 'N', n, n, n, 1.0, y.data(), n, X.data(), n, 0.0, r.data(), n);
        return r;
    };
    mat S(std::size_t(n * n), 0.0);
    for (i64 i = 0; i < n; ++i)
        S[std::size_t(i * n + i)] = 1.0;
    const mat T = orth(a.T), V = orth(a.V), W = orth(a.W);
    // one more function of overlap 1e-14 that couples to all the others
    const auto grow = [&](const mat& M, double diag, double couple) {
        mat r(std::size_t(n1 * n1), 0.0);
        for (i64 j = 0; j < n; ++j)
            for (i64 i = 0; i < n; ++i)
                r[std::size_t(j * n1 + i)] = M[std::size_t(j * n + i)];
        for (i64 i = 0; i < n; ++i)
            r[std::size_t(n * n1 + i)] = r[std::size_t(i * n1 + n)] = couple * M[std::size_t(i)];
        r[std::size_t(n * n1 + n)] = diag;
        return r;
    };
    const mat S1 = grow(S, 1e-14, 0.0), T1 = grow(T, 3.0, 0.1), V1 = grow(V, -40.0, 0.1),
              W1 = grow(W, 500.0, 0.1);
    for (const i64 method : {1, 2, 3}) {
        mat h(std::size_t(n * n)), yl(h), ys(h);
        qx::relham_1c(n, method, 4, S.data(), T.data(), V.data(), W.data(), h.data(), yl.data(), ys.data());
        mat h1(std::size_t(n1 * n1)), ul1(h1), us1(h1);
        qx::relham_1c_rdep(n1, method, 4, S1.data(), T1.data(), V1.data(), W1.data(), h1.data(), ul1.data(),
                           us1.data());
        double inner = 0.0, edge = 0.0, big = 0.0;
        for (i64 j = 0; j < n1; ++j)
            for (i64 i = 0; i < n1; ++i) {
                const double x = h1[std::size_t(j * n1 + i)];
                if (i == n || j == n) {
                    edge = std::max(edge, std::fabs(x));
                } else {
                    inner = std::max(inner, std::fabs(x - h[std::size_t(j * n + i)]));
                    big = std::max(big, std::fabs(h[std::size_t(j * n + i)]));
                }
            }
        EXPECT_EQ(edge, 0.0) << method;
        EXPECT_LT(inner, 1e-10 * big) << method;
    }
}

} // namespace
