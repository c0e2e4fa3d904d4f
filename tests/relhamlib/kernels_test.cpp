// The scalar decoupling kernels against closed forms, the Dirac matrix of the same basis and psi4's
// SFX2C-1e energies of one-electron ions (tests/data/relham/x2c_reference.txt, made by the script beside it).
#include <gtest/gtest.h>

#include <complex>
#include <fstream>
#include <random>
#include <sstream>

#include "relhamlib/decoupling_kernels.hpp"
#include "rh_support.hpp"
#include "support/fatal_capture.hpp"

namespace {

using rhtest::i64;
using mat = std::vector<double>;

mat mul(i64 n, const mat& a, char ta, const mat& b, char tb) {
    mat c(std::size_t(n * n));
    qx::dgemm(ta, tb, n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
    return c;
}

double max_abs_diff(const mat& a, const mat& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

double max_abs(const mat& a) {
    double d = 0.0;
    for (double x : a)
        d = std::max(d, std::fabs(x));
    return d;
}

// The decontracted integrals of an ion as square matrices.
struct ion_matrices {
    i64 n;
    mat S, T, V, W;
    explicit ion_matrices(const rhtest::ion& ion) {
        std::ostringstream quiet;
        const auto I = qx::stvpvp(ion.basis, ion.mol, 50.0, false, false, quiet);
        n = I.n;
        S = rhtest::square(I.S, n);
        T = rhtest::square(I.T, n);
        V = rhtest::square(I.V, n);
        W = rhtest::square(I.W, n);
    }
};

enum class kernel { x2c, bss, dkh };

// H, YL, YS of one kernel.
struct decoupled {
    mat H, YL, YS;
};
decoupled run(kernel k, i64 n, const mat& S, const mat& T, const mat& V, const mat& W, i64 order = 2) {
    decoupled d{mat(std::size_t(n * n)), mat(std::size_t(n * n)), mat(std::size_t(n * n))};
    if (k == kernel::x2c)
        qx::x2c_ham1e_1c(n, S.data(), T.data(), V.data(), W.data(), d.H.data(), d.YL.data(), d.YS.data());
    if (k == kernel::bss)
        qx::bss_ham1e_1c(n, S.data(), T.data(), V.data(), W.data(), d.H.data(), d.YL.data(), d.YS.data());
    if (k == kernel::dkh)
        qx::dkh_ham1e_1c(n, S.data(), T.data(), V.data(), W.data(), d.H.data(), d.YL.data(), d.YS.data(),
                         order);
    return d;
}

// The modified Dirac equation of the basis, energies less c^2:
// [[V, T], [T, W/4c^2 - T]] = e [[S, 0], [0, T/2c^2]].
std::vector<double> dirac_eigenvalues(const ion_matrices& m) {
    const i64 n = m.n, n2 = 2 * n;
    mat A(std::size_t(n2 * n2), 0.0), B(A.size(), 0.0);
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            const auto e = std::size_t(j * n + i);
            A[std::size_t(j * n2 + i)] = m.V[e];
            A[std::size_t((n + j) * n2 + i)] = m.T[e];
            A[std::size_t(j * n2 + n + i)] = m.T[e];
            A[std::size_t((n + j) * n2 + n + i)] = m.W[e] / (4.0 * qx::rel_c2) - m.T[e];
            B[std::size_t(j * n2 + i)] = m.S[e];
            B[std::size_t((n + j) * n2 + n + i)] = m.T[e] / (2.0 * qx::rel_c2);
        }
    return rhtest::eigenvalues(A, B, n2);
}

// Reference energies stored from psi4: the value after the given label.
double stored(const std::string& label, int column = 1) {
    std::ifstream f(std::string(QX_TEST_DATA) + "/relham/x2c_reference.txt");
    for (std::string line; std::getline(f, line);) {
        if (line.rfind(label, 0) != 0) continue;
        std::istringstream in(line.substr(line.find(':') + 1));
        double v = 0.0;
        for (int k = 0; k < column; ++k)
            in >> v;
        return v;
    }
    ADD_FAILURE() << "no stored value " << label;
    return 0.0;
}

TEST(ScalarKernels, OneElectronIonsAgreeWithPsi4AndTheDiracMatrix) {
    struct ion_case {
        const char* label;
        double Z, first;
        int count;
        double tol;
    };
    const ion_case cases[] = {{"ne9+", 10.0, 0.2, 26, 1e-8}, {"hg79+", 80.0, 1.0, 28, 1e-6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const rhtest::ion ion(c.Z, 1.0, rhtest::even_tempered(c.first, c.count));
        const ion_matrices m(ion);
        double lowest = 0.0;
        for (kernel k : {kernel::x2c, kernel::bss}) {
            const auto d = run(k, m.n, m.S, m.T, m.V, m.W);
            const auto e = rhtest::eigenvalues(d.H, m.S, m.n);
            lowest = e[0];
            EXPECT_NEAR(e[0], stored(c.label, 2), c.tol);
        }
        if (c.Z == 10.0) {
            // the Dirac ground state of a point nucleus, c^2 (sqrt(1 - Z^2/c^2) - 1)
            const double exact = qx::rel_c2 * (std::sqrt(1.0 - c.Z * c.Z / qx::rel_c2) - 1.0);
            EXPECT_NEAR(exact, -50.0667420169, 1e-9);
            EXPECT_NEAR(lowest, exact, 2e-6);
        }
    }
}

// Exact decoupling: the n eigenvalues of (h, S) are the n highest of the Dirac matrix of the same basis (a
// basis of ratio 3, in which the Dirac problem is well enough conditioned for DSYGV itself).
TEST(ScalarKernels, EigenvaluesAreTheUpperHalfOfTheDiracMatrix) {
    for (double Z : {10.0, 80.0}) {
        SCOPED_TRACE(Z);
        std::vector<double> exps;
        for (int k = 0; k < 12; ++k)
            exps.push_back(0.5 * std::pow(3.0, k));
        const ion_matrices m(rhtest::ion(Z, 1.0, exps));
        const auto dirac = dirac_eigenvalues(m);
        for (kernel k : {kernel::x2c, kernel::bss}) {
            const auto e = rhtest::eigenvalues(run(k, m.n, m.S, m.T, m.V, m.W).H, m.S, m.n);
            for (i64 i = 0; i < m.n; ++i)
                EXPECT_NEAR(e[std::size_t(i)], dirac[std::size_t(m.n + i)],
                            1e-9 * std::max(1.0, std::fabs(dirac[std::size_t(m.n + i)])));
        }
    }
}

// The large and small components YL c, YS c of a decoupled solution c are the four-component solution, the
// small one over the functions sigma.p chi: over the pair (YL, YS) the Dirac matrix
// [[V, 2c T], [2c T, W - 4c^2 T]] gives back H and the Dirac metric [[S, 0], [0, 2T]] gives back S. A sign
// or factor slip in either component matrix leaves the eigenvalues of H untouched but breaks these
// identities.
TEST(ScalarKernels, ComponentMatricesCarryTheDiracMatrixToTheDecoupledOne) {
    std::vector<double> exps;
    for (int k = 0; k < 10; ++k)
        exps.push_back(0.5 * std::pow(3.0, k));
    const ion_matrices m(rhtest::ion(30.0, 1.0, exps));
    const i64 n = m.n;
    for (kernel k : {kernel::x2c, kernel::bss}) {
        SCOPED_TRACE(k == kernel::x2c ? "x2c" : "bss");
        const auto d = run(k, n, m.S, m.T, m.V, m.W);
        // the sandwich a^T X b
        const auto sand = [&](const mat& a, const mat& X, const mat& b) {
            return mul(n, a, 'T', mul(n, X, 'N', b, 'N'), 'N');
        };
        mat Dls(m.T.size()), Dss(m.W.size()), Mss(m.T.size());
        for (std::size_t e = 0; e < Dss.size(); ++e) {
            Dls[e] = 2.0 * qx::rel_c * m.T[e];
            Dss[e] = m.W[e] - 4.0 * qx::rel_c2 * m.T[e];
            Mss[e] = 2.0 * m.T[e];
        }
        const mat vll = sand(d.YL, m.V, d.YL), tls = sand(d.YL, Dls, d.YS), tsl = sand(d.YS, Dls, d.YL),
                  dss = sand(d.YS, Dss, d.YS), sll = sand(d.YL, m.S, d.YL), mss = sand(d.YS, Mss, d.YS);
        mat h(vll.size()), s(vll.size());
        for (std::size_t e = 0; e < h.size(); ++e) {
            h[e] = vll[e] + tls[e] + tsl[e] + dss[e];
            s[e] = sll[e] + mss[e];
        }
        EXPECT_LE(max_abs_diff(h, d.H), 1e-9 * max_abs(d.H));
        EXPECT_LE(max_abs_diff(s, m.S), 1e-10);
    }
}

// A random symmetric positive-definite matrix (diagonal shift d) and a random symmetric one.
mat random_spd(i64 n, std::mt19937& g, double d) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    mat a(std::size_t(n * n));
    for (auto& x : a)
        x = u(g);
    auto s = mul(n, a, 'N', a, 'T');
    for (i64 i = 0; i < n; ++i)
        s[std::size_t(i * n + i)] += d;
    return s;
}

// Closed forms of DKH orders up to 3 worked out from the kinetic eigenbasis in the test: below order 1 the
// free-particle energies alone, order 3 the even term of O2 = W1 E1l - E1u W1 on the generator of order 2.
TEST(ScalarKernels, DkhLowOrdersFollowTheirClosedForms) {
    const i64 n = 6;
    std::mt19937 g(27);
    const mat S = random_spd(n, g, 2.0), T = random_spd(n, g, 1.0);
    mat V = random_spd(n, g, 0.5), W = random_spd(n, g, 3.0);
    for (auto& x : V)
        x *= -5.0;
    for (auto& x : W)
        x *= 40.0;
    // kinetic eigenbasis
    mat Q = T;
    const std::vector<double> t = rhtest::generalised_eigen(Q, S, n, true);
    const double c = 137.035999074, c2 = c * c;
    std::vector<double> p(static_cast<std::size_t>(n)), E(p), A(p), B(p);
    for (std::size_t i = 0; i < std::size_t(n); ++i) {
        p[i] = std::sqrt(2 * t[i]);
        E[i] = std::sqrt(2 * c2 * t[i] + c2 * c2);
        A[i] = std::sqrt((E[i] + c2) / (2 * E[i]));
        B[i] = c * p[i] / std::sqrt(2 * E[i] * (E[i] + c2)); // the stable form of sqrt((E - c^2)/2E)
    }
    // Q^-1 = Q^T S
    const mat Qi = mul(n, Q, 'T', S, 'N');
    const mat Vp = mul(n, mul(n, Q, 'T', V, 'N'), 'N', Q, 'N');
    const mat Wp = mul(n, mul(n, Q, 'T', W, 'N'), 'N', Q, 'N');
    mat h1(std::size_t(n * n)), O1(h1), W1(h1), h0(h1.size(), 0.0), E1u(h1), E1l(h1);
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            const auto e = std::size_t(j * n + i);
            const auto ui = std::size_t(i), uj = std::size_t(j);
            const double wt = Wp[e] / (p[ui] * p[uj]);
            if (i == j) h0[e] = 2 * c2 * t[ui] / (E[ui] + c2);
            E1u[e] = A[ui] * Vp[e] * A[uj] + B[ui] * wt * B[uj];
            E1l[e] = B[ui] * Vp[e] * B[uj] + A[ui] * wt * A[uj];
            h1[e] = E1u[e] + h0[e];
            O1[e] = B[ui] * wt * A[uj] - A[ui] * Vp[e] * B[uj];
            W1[e] = O1[e] / (E[ui] + E[uj]);
        }
    const mat Z = mul(n, W1, 'N', O1, 'T');
    mat h2 = h1;
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i)
            h2[std::size_t(j * n + i)] += 0.5 * (Z[std::size_t(j * n + i)] + Z[std::size_t(i * n + j)]);
    mat O2 = mul(n, W1, 'N', E1l, 'N');
    const mat uw = mul(n, E1u, 'N', W1, 'N');
    for (std::size_t e = 0; e < O2.size(); ++e)
        O2[e] -= uw[e];
    const mat Z3 = mul(n, W1, 'N', O2, 'T');
    mat h3 = h2;
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i)
            h3[std::size_t(j * n + i)] += 0.5 * (Z3[std::size_t(j * n + i)] + Z3[std::size_t(i * n + j)]);
    // the unitary's first block column: order 1 none, order 2 ULL = 1, USL = W1^T
    const auto transform = [&](const mat& usl) {
        mat ml(std::size_t(n * n)), ms(ml);
        for (i64 j = 0; j < n; ++j)
            for (i64 i = 0; i < n; ++i) {
                const auto e = std::size_t(j * n + i), ui = std::size_t(i);
                const double ull = i == j ? 1.0 : 0.0;
                ml[e] = A[ui] * ull - B[ui] * usl[e];
                ms[e] = (B[ui] * ull + A[ui] * usl[e]) / p[ui];
            }
        return std::make_pair(mul(n, mul(n, Q, 'N', ml, 'N'), 'N', Qi, 'N'),
                              mul(n, mul(n, Q, 'N', ms, 'N'), 'N', Qi, 'N'));
    };
    mat zero(std::size_t(n * n), 0.0), w1t(std::size_t(n * n));
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i)
            w1t[std::size_t(j * n + i)] = W1[std::size_t(i * n + j)];
    struct order_case {
        i64 order;
        const mat* h;
        const mat* usl;
    };
    for (const auto& oc : {order_case{-1, &h0, &zero}, order_case{0, &h0, &zero}, order_case{1, &h1, &zero},
                           order_case{2, &h2, &w1t}, order_case{3, &h3, &w1t}}) {
        SCOPED_TRACE(oc.order);
        const auto d = run(kernel::dkh, n, S, T, V, W, oc.order);
        const mat H = mul(n, mul(n, Qi, 'T', *oc.h, 'N'), 'N', Qi, 'N');
        const auto [yl, ys] = transform(*oc.usl);
        EXPECT_LE(max_abs_diff(d.H, H), 1e-12 * max_abs(H));
        EXPECT_LE(max_abs_diff(d.YL, yl), 1e-12 * max_abs(yl));
        EXPECT_LE(max_abs_diff(d.YS, ys), 1e-12 * max_abs(ys));
    }
}

// Without potential every kernel gives the free-particle Hamiltonian, DKH at every order.
TEST(ScalarKernels, FreeParticleIsTheSameForEveryMethodAndOrder) {
    const i64 n = 5;
    std::mt19937 g(5);
    const mat S = random_spd(n, g, 2.0), T = random_spd(n, g, 1.0), zero(std::size_t(n * n), 0.0);
    const auto ref = run(kernel::x2c, n, S, T, zero, zero);
    // the lowest free-particle energy is sqrt(2c^2 t + c^4) - c^2 of the lowest kinetic eigenvalue
    const auto e = rhtest::eigenvalues(ref.H, S, n), t = rhtest::eigenvalues(T, S, n);
    EXPECT_NEAR(e[0], std::sqrt(qx::rel_2c2 * t[0] + qx::rel_c4) - qx::rel_c2, 1e-9);
    // the closed forms in the kinetic eigenbasis: H = Q^-T diag(E - c^2) Q^-1, YL = Q diag(A) Q^-1,
    // YS = Q diag(B/p) Q^-1
    const auto k = qx::make_kinetic_basis(n, S.data(), T.data(), zero.data(), zero.data(), "free particle");
    const auto diagonal = [n](const auto& f) {
        mat d(std::size_t(n * n), 0.0);
        for (i64 i = 0; i < n; ++i)
            d[std::size_t(i * n + i)] = f(std::size_t(i));
        return d;
    };
    const auto ek = diagonal([&](std::size_t i) { return k.E[i] - qx::rel_c2; });
    const auto a = diagonal([&](std::size_t i) { return k.A[i]; });
    const auto bp = diagonal([&](std::size_t i) { return k.B[i] / k.p[i]; });
    const mat h = mul(n, k.Qinv, 'T', mul(n, ek, 'N', k.Qinv, 'N'), 'N');
    const mat yl = mul(n, k.Q, 'N', mul(n, a, 'N', k.Qinv, 'N'), 'N');
    const mat ys = mul(n, k.Q, 'N', mul(n, bp, 'N', k.Qinv, 'N'), 'N');
    EXPECT_LE(max_abs_diff(ref.H, h), 1e-9 * max_abs(h));
    EXPECT_LE(max_abs_diff(ref.YL, yl), 1e-12 * max_abs(yl));
    EXPECT_LE(max_abs_diff(ref.YS, ys), 1e-12 * max_abs(ys));
    std::vector<decoupled> others = {run(kernel::bss, n, S, T, zero, zero)};
    for (i64 order = 1; order <= 6; ++order)
        others.push_back(run(kernel::dkh, n, S, T, zero, zero, order));
    for (const auto& d : others) {
        EXPECT_LE(max_abs_diff(d.H, ref.H), 1e-10 * max_abs(ref.H));
        EXPECT_LE(max_abs_diff(d.YL, ref.YL), 1e-12 * max_abs(ref.YL));
        EXPECT_LE(max_abs_diff(d.YS, ref.YS), 1e-12 * max_abs(ref.YS));
    }
}

TEST(ScalarKernels, DkhConvergesToX2cForHeavyIons) {
    for (double Z : {36.0, 80.0}) {
        SCOPED_TRACE(Z);
        const rhtest::ion ion(Z, 1.0, rhtest::even_tempered(0.5, 24));
        const ion_matrices m(ion);
        const double x2c = rhtest::eigenvalues(run(kernel::x2c, m.n, m.S, m.T, m.V, m.W).H, m.S, m.n)[0];
        const auto dkh = [&](i64 order) {
            return rhtest::eigenvalues(run(kernel::dkh, m.n, m.S, m.T, m.V, m.W, order).H, m.S, m.n)[0];
        };
        EXPECT_LT(std::fabs(dkh(12) - x2c), 0.01 * std::fabs(dkh(2) - x2c));
    }
}

// count random m x m generators with elements in (-r, r)
std::vector<mat> random_generators(std::size_t count, i64 m, unsigned seed, double r) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-r, r);
    std::vector<mat> G(count, mat(std::size_t(m * m)));
    for (auto& w : G)
        for (auto& x : w)
            x = u(g);
    return G;
}

TEST(DkhUnitary, FirstTwoOrdersFollowTheTruncatedSeries) {
    const i64 m = 4;
    const std::vector<mat> G = random_generators(2, m, 3, 0.3);
    mat ull, usl;
    qx::dkh_geneu_1c(m, 1, G, ull, usl);
    mat eye(std::size_t(m * m), 0.0);
    for (i64 i = 0; i < m; ++i)
        eye[std::size_t(i * m + i)] = 1.0;
    const auto tr = [=](const mat& a) {
        mat t(a.size());
        for (i64 j = 0; j < m; ++j)
            for (i64 i = 0; i < m; ++i)
                t[std::size_t(j * m + i)] = a[std::size_t(i * m + j)];
        return t;
    };
    EXPECT_LE(max_abs_diff(ull, eye), 1e-15);
    EXPECT_LE(max_abs_diff(usl, tr(G[0])), 1e-15);
    // K = 2: ULL = 1 - W1 W1^T/2 - W1 W2^T, USL = W1^T + W2^T - W1^T W1 W2^T/2
    qx::dkh_geneu_1c(m, 2, G, ull, usl);
    mat rl = eye, rs(std::size_t(m * m));
    const mat a = mul(m, G[0], 'N', G[0], 'T'), b = mul(m, G[0], 'N', G[1], 'T');
    const mat cc = mul(m, mul(m, G[0], 'T', G[0], 'N'), 'N', G[1], 'T');
    for (std::size_t e = 0; e < rl.size(); ++e) {
        rl[e] -= 0.5 * a[e] + b[e];
        rs[e] = tr(G[0])[e] + tr(G[1])[e] - 0.5 * cc[e];
    }
    EXPECT_LE(max_abs_diff(ull, rl), 1e-14);
    EXPECT_LE(max_abs_diff(usl, rs), 1e-14);
    // no generator: identity column
    qx::dkh_geneu_1c(m, 0, G, ull, usl);
    EXPECT_LE(max_abs_diff(ull, eye), 0.0);
    EXPECT_LE(max_abs(usl), 0.0);
}

// Higher cuts against the series written out on the full matrices: F_k = sum_{e <= K/k} (W'_k)^e / e!
// with W'_k = [[0, -W_k], [W_k^T, 0]], P = F_1 F_2 ... F_K, by plain loops; the first block column of P.
// All generators zero leave the unit column for every cut.
TEST(DkhUnitary, HigherCutsFollowTheProductOfTruncatedSeries) {
    const i64 m = 3, m2 = 2 * m;
    const std::vector<mat> G = random_generators(4, m, 5, 0.4);
    const auto full_product = [&](const mat& a, const mat& b) {
        mat c(std::size_t(m2 * m2), 0.0);
        for (i64 j = 0; j < m2; ++j)
            for (i64 k = 0; k < m2; ++k)
                for (i64 i = 0; i < m2; ++i)
                    c[std::size_t(j * m2 + i)] += a[std::size_t(k * m2 + i)] * b[std::size_t(j * m2 + k)];
        return c;
    };
    const auto unit = [&] {
        mat e(std::size_t(m2 * m2), 0.0);
        for (i64 i = 0; i < m2; ++i)
            e[std::size_t(i * m2 + i)] = 1.0;
        return e;
    };
    for (const i64 K : {3, 4}) {
        SCOPED_TRACE(K);
        mat P = unit();
        for (i64 k = 1; k <= K; ++k) {
            mat w(std::size_t(m2 * m2), 0.0);
            const mat& wk = G[std::size_t(k - 1)];
            for (i64 j = 0; j < m; ++j)
                for (i64 i = 0; i < m; ++i) {
                    w[std::size_t((m + j) * m2 + i)] = -wk[std::size_t(j * m + i)]; // upper right: -W
                    w[std::size_t(i * m2 + m + j)] = wk[std::size_t(j * m + i)];    // lower left: W^T
                }
            mat F = unit(), power = unit();
            double f = 1.0;
            for (i64 e = 1; e <= K / k; ++e) {
                f /= double(e);
                power = full_product(power, w);
                for (std::size_t x = 0; x < F.size(); ++x)
                    F[x] += f * power[x];
            }
            P = full_product(P, F);
        }
        mat ull, usl;
        qx::dkh_geneu_1c(m, K, G, ull, usl);
        for (i64 j = 0; j < m; ++j)
            for (i64 i = 0; i < m; ++i) {
                EXPECT_NEAR(ull[std::size_t(j * m + i)], P[std::size_t(j * m2 + i)], 1e-14);
                EXPECT_NEAR(usl[std::size_t(j * m + i)], P[std::size_t(j * m2 + m + i)], 1e-14);
            }
    }
    const std::vector<mat> zero(4, mat(std::size_t(m * m), 0.0));
    for (const i64 K : {1, 2, 4}) {
        mat ull, usl;
        qx::dkh_geneu_1c(m, K, zero, ull, usl);
        for (i64 j = 0; j < m; ++j)
            for (i64 i = 0; i < m; ++i) {
                EXPECT_EQ(ull[std::size_t(j * m + i)], i == j ? 1.0 : 0.0) << K;
                EXPECT_EQ(usl[std::size_t(j * m + i)], 0.0) << K;
            }
    }
}

TEST(DkhUnitary, ComplexRoutineMatchesTheRealOneAndConjugates) {
    const i64 m = 3;
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-0.3, 0.3);
    std::vector<mat> G(3, mat(std::size_t(m * m)));
    std::vector<std::vector<std::complex<double>>> Gc(3), Gi(1);
    for (std::size_t k = 0; k < 3; ++k)
        for (auto& x : G[k]) {
            x = u(g);
            Gc[k].emplace_back(x, 0.0);
        }
    mat ull, usl;
    std::vector<std::complex<double>> cull, cusl;
    qx::dkh_geneu_1c(m, 3, G, ull, usl);
    qx::dkh_geneu_2c(m, 3, Gc, cull, cusl);
    for (std::size_t e = 0; e < ull.size(); ++e) {
        EXPECT_NEAR(cull[e].real(), ull[e], 1e-15);
        EXPECT_NEAR(cusl[e].real(), usl[e], 1e-15);
        EXPECT_EQ(cull[e].imag(), 0.0);
        EXPECT_EQ(cusl[e].imag(), 0.0);
    }
    // K = 1 with a complex generator: USL is its conjugate transpose
    for (i64 e = 0; e < m * m; ++e)
        Gi[0].emplace_back(u(g), u(g));
    qx::dkh_geneu_2c(m, 1, Gi, cull, cusl);
    for (i64 j = 0; j < m; ++j)
        for (i64 i = 0; i < m; ++i)
            EXPECT_EQ(cusl[std::size_t(j * m + i)], std::conj(Gi[0][std::size_t(i * m + j)]));
}

// The same functions written in another basis chi' = chi C give H' = C^T H C and YL' = C^-1 YL C (YS alike),
// also when the kinetic energy has degenerate eigenvalues: within a degenerate set the eigensolver may
// return any orthonormal vectors, and none of the outputs may depend on that choice.
TEST(ScalarKernels, AnotherBasisOfTheSameFunctionsGivesTheSameOperators) {
    const i64 n = 6;
    std::mt19937 g(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // S = G^T G and T = G^T diag(t) G: kinetic eigenvalues t with a pair and a triple
    mat G(std::size_t(n * n)), C(G.size());
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            G[std::size_t(j * n + i)] = 0.4 * u(g) + (i == j ? 1.5 : 0.0);
            C[std::size_t(j * n + i)] = 0.3 * u(g) + (i == j ? 1.0 : 0.0);
        }
    const std::vector<double> t = {0.5, 0.5, 2.0, 2.0, 2.0, 7.0};
    mat DG = G;
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i)
            DG[std::size_t(j * n + i)] *= t[std::size_t(i)];
    const mat S = mul(n, G, 'T', G, 'N'), T = mul(n, G, 'T', DG, 'N');
    mat V = random_spd(n, g, 0.5), W = random_spd(n, g, 3.0);
    for (auto& x : V)
        x *= -5.0;
    for (auto& x : W)
        x *= 40.0;
    const auto moved = [&](const mat& M) { return mul(n, C, 'T', mul(n, M, 'N', C, 'N'), 'N'); };
    const mat S1 = moved(S), T1 = moved(T), V1 = moved(V), W1 = moved(W);
    struct case_ {
        kernel k;
        i64 order;
    };
    for (const case_ c : {case_{kernel::x2c, 0}, case_{kernel::bss, 0}, case_{kernel::dkh, 2}, case_{kernel::dkh, 5}}) {
        SCOPED_TRACE(int(c.k) * 10 + int(c.order));
        const auto d = run(c.k, n, S, T, V, W, c.order), d1 = run(c.k, n, S1, T1, V1, W1, c.order);
        EXPECT_LE(max_abs_diff(d1.H, moved(d.H)), 1e-10 * max_abs(d1.H));
        // C YL' = YL C, so that C^-1 need not be formed
        EXPECT_LE(max_abs_diff(mul(n, C, 'N', d1.YL, 'N'), mul(n, d.YL, 'N', C, 'N')), 1e-11 * max_abs(d.YL));
        EXPECT_LE(max_abs_diff(mul(n, C, 'N', d1.YS, 'N'), mul(n, d.YS, 'N', C, 'N')), 1e-11 * max_abs(d.YS));
    }
}

TEST(ScalarKernels, StopNamingTheKernelOnAnUnusableBasis) {
    const i64 n = 3;
    std::mt19937 g(1);
    const mat S = random_spd(n, g, 1.0);
    mat negT = S, deep = S;
    for (auto& x : negT)
        x = -x;
    for (auto& x : deep)
        x *= -1e6;
    const mat T = random_spd(n, g, 1.0), zero(std::size_t(n * n), 0.0);
    EXPECT_NE(qxtest::fatal_text([&] {
                  run(kernel::x2c, n, S, negT, zero, zero);
              }).find("x2c_ham1e_1c: kinetic-energy eigenvalue"),
              std::string::npos);
    EXPECT_NE(qxtest::fatal_text([&] { run(kernel::dkh, n, S, negT, zero, zero); }).find("dkh_ham1e_1c"),
              std::string::npos);
    EXPECT_NE(qxtest::fatal_text([&] {
                  run(kernel::bss, n, S, T, deep, zero);
              }).find("bss_ham1e_1c: fewer than n solutions above -c^2"),
              std::string::npos);
    EXPECT_NE(
        qxtest::fatal_text([&] { run(kernel::x2c, n, S, T, deep, zero); }).find("x2c_ham1e_1c: fewer than n"),
        std::string::npos);
}

} // namespace

// The DKH order comes from $rdkh and sizes the term stacks: an order no memory holds stops the run naming
// it before anything is allocated or read.
TEST(ScalarKernels, DkhOrderBeyondTheMemoryStopsNamingRdkh) {
    if (qxtest::address_sanitized) GTEST_SKIP() << "the sanitizer reports such requests itself";
    const double none[4] = {};
    double out[4] = {};
    const auto [stop, printed] = qxtest::fatal_output([&] {
        qx::dkh_ham1e_1c(2, none, none, none, none, out, out, out, 4611686018427387904);
    });
    EXPECT_EQ(stop.rfind("$rdkh order 4611686018427387904: the DKH terms of 4611686018427387904 orders of 2x2 "
                         "matrices would take ",
                         0),
              0)
        << stop;
    const auto [stop2c, printed2c] = qxtest::fatal_output([&] {
        qx::dkh_ham1e_2c(2, none, none, none, none, none, none, none, out, out, out, out, out, out,
                         4611686018427387904);
    });
    EXPECT_NE(stop2c.find("orders of 4x4 matrices would take "), std::string::npos) << stop2c;
}
