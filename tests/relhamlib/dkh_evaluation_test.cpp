// Numerical evaluation of the DKH Hamiltonian: the pivoted elimination and Gram-Schmidt routines, the
// free-particle factors, the string evaluation, and whole blocks of one-electron ions in an even-tempered
// s basis (closed-form integrals below) compared with the exact decoupling of the same matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/dkh_evaluation.hpp"
#include "relhamlib/packed_matrices.hpp"
#include "support/runtime.hpp"
#include "utilib/constants.hpp"

namespace {

using namespace qx::dkh;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;

TEST(DkhElimination, Dcopiv) {
    struct row {
        std::vector<double> a; // column-major
        double det;
        std::int64_t exponent;
    };
    const row rows[] = {{{1, 3, 2, 4}, -2.0, 0}, {{1e30}, 1e10, 20}, {{1e-15}, 1e5, -20}};
    for (const row& r : rows) {
        std::vector<double> a = r.a;
        const std::int64_t n = r.a.size() == 4 ? 2 : 1;
        double det = 0;
        std::int64_t e = 99, status = -1;
        dcopiv(a.data(), a.data(), n, 1, n, 1e-30, det, e, status);
        EXPECT_EQ(status, 0);
        EXPECT_NEAR(det, r.det, 1e-12 * std::abs(r.det));
        EXPECT_EQ(e, r.exponent);
    }
    std::vector<double> same = {1, 1, 2, 2};
    double det = 1;
    std::int64_t e = 0, status = -1;
    const std::string out =
        stdout_of([&] { dcopiv(same.data(), same.data(), 2, 1, 2, 1e-14, det, e, status); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(det, 0.0);
    EXPECT_NE(out.find("case 2. n,sum,eps"), std::string::npos);
    // A solve with row and column exchanges: A = [[1,2,0],[3,4,5],[0,6,1]], x = (1, -1, 2).
    std::vector<double> a = {1, 3, 0, 2, 4, 6, 0, 5, 1};
    std::vector<double> b = {1 - 2, 3 - 4 + 10, -6 + 2};
    status = 0;
    dcopiv(a.data(), b.data(), 3, 1, 3, 1e-14, det, e, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(det, 1 * (4 - 30) - 2 * 3, 1e-12); // -32
    EXPECT_NEAR(b[0], 1, 1e-14);
    EXPECT_NEAR(b[1], -1, 1e-14);
    EXPECT_NEAR(b[2], 2, 1e-14);
    status = 0;
    dcopiv(a.data(), b.data(), 0, 1, 3, 1e-14, det, e, status);
    EXPECT_EQ(status, -1);

    // A positive status solves without the determinant: det is the sign of the exchanges, here three (the
    // pivot 6 comes to (1, 1) by a row and a column exchange, then 13/3 to (2, 2) by a column exchange).
    a = {1, 3, 0, 2, 4, 6, 0, 5, 1};
    b = {1 - 2, 3 - 4 + 10, -6 + 2};
    status = 1;
    e = 7;
    dcopiv(a.data(), b.data(), 3, 1, 3, 1e-14, det, e, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(det, -1.0);
    EXPECT_EQ(e, 0);
    EXPECT_NEAR(b[0], 1, 1e-14);
    EXPECT_NEAR(b[1], -1, 1e-14);
    EXPECT_NEAR(b[2], 2, 1e-14);
    // no pivot above eps in the first step: the case 1 report and status 1
    std::vector<double> zero(4, 0.0);
    status = -1;
    const std::string out1 = stdout_of([&] { dcopiv(zero.data(), zero.data(), 2, 1, 2, 1e-14, det, e, status); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(out1.rfind("  case 1. i,sum,eps", 0), 0u) << out1;
}

// The stop of the numerical module: the message without its trailing blanks in a field of 50 (right-
// aligned, or its first 50 characters), then the stop text on standard error.
TEST(DkhStop, MessageInFiftyColumnsAndTheStopText) {
    const std::string longer = "the overlap of the decontracted basis of this block is not positive definite";
    struct stop_case {
        std::string message, printed;
    };
    const stop_case cases[] = {{"short message   ", std::string(37, ' ') + "short message\n"},
                               {longer, longer.substr(0, 50) + "\n"}};
    for (const stop_case& c : cases) {
        testing::internal::CaptureStderr();
        std::string what;
        const std::string out = stdout_of_stop([&] { errex(c.message); }, &what);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.printed);
        EXPECT_NE(err.find("DHK:errex"), std::string::npos) << err;
    }
}

TEST(DkhElimination, Sogr) {
    EXPECT_EQ(sogr(1, {4.0}), std::vector<double>{0.5});
    EXPECT_EQ(sogr(2, {1.0, 0.0, 1.0}), (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(stdout_of_stop([] {
                  (void)sogr(2, {1.0, 1.0, 1.0});
              }),
              "     Sogr| j= 2  s1kk= 0.0\n" + std::string(24, ' ') + "function has negative norm\n");
    // X^T S X = 1, and X is the inverse of the Cholesky factor (S = R^T R, X = R^-1).
    const std::vector<double> s = {4, 2, 5, 1, 3, 6};
    const std::vector<double> x = sogr(3, s);
    std::vector<double> r = {4, 2, 1, 2, 5, 3, 1, 3, 6};
    std::int64_t info = 0;
    std::vector<double> rp = {4, 2, 5, 1, 3, 6}; // upper packed by columns equals lower packed by rows
    qx::dpptrf('U', 3, rp.data(), info);
    ASSERT_EQ(info, 0);
    // upper packed: (1,1) (1,2) (2,2) (1,3) (2,3) (3,3)
    const double R[3][3] = {{rp[0], rp[1], rp[3]}, {0, rp[2], rp[4]}, {0, 0, rp[5]}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double rx = 0;
            for (int k = 0; k < 3; ++k)
                rx += R[i][k] * x[static_cast<std::size_t>(k + 3 * j)];
            EXPECT_NEAR(rx, i == j ? 1.0 : 0.0, 1e-12);
        }
    (void)r;
}

TEST(DkhFreeParticle, Prefactors) {
    const double c = qx::speed_of_light;
    const free_particle f = calc_prefactors({0.02 * c, 0.02 * c * (1 + 1e-12), 1e12}, c);
    const double exact = c * c * (std::sqrt(1 + 2 * 0.02 * c / (c * c)) - 1);
    EXPECT_NEAR(f.ew[0], exact, 1e-12 * exact);
    EXPECT_NEAR(f.ew[1], exact, 1e-10 * exact);
    EXPECT_NEAR(f.ew[2], c * std::sqrt(2e12) - c * c, 1e-3 * c * std::sqrt(2e12));
    EXPECT_NEAR(f.a[2], std::sqrt(0.5), 1e-2);
    EXPECT_NEAR(f.k[0], c / (c * c + f.e[0]), 1e-17);
    EXPECT_NEAR(f.p[0], 2 * f.t[0] * f.k[0] * f.k[0], 1e-17);
    EXPECT_NE(stdout_of_stop([&] {
                  (void)calc_prefactors({1.0, -0.5}, c);
              }).find("   ew(   2) =      -0.50000000"),
              std::string::npos);
    EXPECT_NE(stdout_of_stop([&] {
                  (void)calc_prefactors({0.0}, c);
              }).find("kinetic energy eigenvalue equal to zero"),
              std::string::npos);
}

TEST(DkhStrings, Evaluation) {
    dkh_block b;
    b.n = 2;
    b.fp.e = {3.0, 5.0};
    const std::vector<double> V = {1, 2, 2, 3}, Q = {0.5, 0, 0, 0.25}, F = {0, 1, 1, 0};
    b.base[0] = V;
    for (int k = 1; k < 8; ++k)
        b.base[k] = std::vector<double>(4, 0.0);
    b.base[7] = Q;
    b.base[4] = F;
    b.sop.assign(151, {});
    b.top = b.uop = b.sop;
    b.sop[12] = {1, 0, 0, 2};
    auto mul = [](const std::vector<double>& a, const std::vector<double>& c) {
        return std::vector<double>{a[0] * c[0] + a[2] * c[1], a[1] * c[0] + a[3] * c[1],
                                   a[0] * c[2] + a[2] * c[3], a[1] * c[2] + a[3] * c[3]};
    };
    const std::vector<double> vqf = mul(mul(V, Q), F);
    const std::vector<double> got = evalstring("VQF", 2.0, b);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[static_cast<std::size_t>(k)], 2 * vqf[static_cast<std::size_t>(k)], 1e-15);
    const std::vector<double> n = evalstring("[V]", 1.0, b);
    EXPECT_NEAR(n[0], 1.0 / 6.0, 1e-15);
    EXPECT_NEAR(n[1], 2.0 / 8.0, 1e-15);
    EXPECT_NEAR(n[3], 3.0 / 10.0, 1e-15);
    const std::vector<double> s = evalstring("S012", -1.0, b);
    EXPECT_EQ(s, (std::vector<double>{-1, 0, 0, -2}));
    // A group inside a product: F [V Q] V.
    std::vector<double> g = mul(V, Q);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            g[static_cast<std::size_t>(i + 2 * j)] /=
                b.fp.e[static_cast<std::size_t>(i)] + b.fp.e[static_cast<std::size_t>(j)];
    const std::vector<double> want = mul(mul(F, g), V);
    const std::vector<double> fg = evalstring("F[VQ]V", 1.0, b);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(fg[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)], 1e-15);

    EXPECT_NE(stdout_of_stop([&] { (void)evalstring("V]", 1.0, b); }).find("Error1 in SR evalstring"),
              std::string::npos);
    EXPECT_NE(stdout_of_stop([&] { (void)evalstring("Vx", 1.0, b); }).find("Error in SR multiply"),
              std::string::npos);
    EXPECT_NE(stdout_of_stop([&] { (void)evalstring("VS013", 1.0, b); }).find("S013 is not defined"),
              std::string::npos);
}

// One-electron ion of nuclear charge z in the normalised s Gaussians exp(-a r^2) with exponents
// a_k = a0 * beta^k. With p = a + b and the overlap s = (2 sqrt(ab)/p)^(3/2):
//   T = 3ab/p s,   V = -2z sqrt(p/pi) s,   pVp = <grad g_a|V|grad g_b> = -8abz s / sqrt(pi p).
struct ion_block {
    std::int64_t n;
    std::vector<double> s, t, v, w; // packed
};

ion_block ion(double z, std::int64_t n, double a0, double beta) {
    ion_block b{n, {}, {}, {}, {}};
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j) {
            const double a = a0 * std::pow(beta, static_cast<double>(i)),
                         c = a0 * std::pow(beta, static_cast<double>(j));
            const double p = a + c, s = std::pow(2 * std::sqrt(a * c) / p, 1.5);
            b.s.push_back(s);
            b.t.push_back(3 * a * c / p * s);
            b.v.push_back(-2 * z * std::sqrt(p / std::numbers::pi) * s);
            b.w.push_back(-8 * a * c * z * s / std::sqrt(std::numbers::pi * p));
        }
    return b;
}

std::vector<double> square(const std::vector<double>& p, std::int64_t n) {
    std::vector<double> q(static_cast<std::size_t>(n * n));
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j <= i; ++j)
            q[static_cast<std::size_t>(i + j * n)] = q[static_cast<std::size_t>(j + i * n)] =
                p[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
    return q;
}

// Eigenvalues of h c = s c e through the symmetric orthonormalisation s^(-1/2).
std::vector<double> eigenvalues(std::vector<double> h, std::vector<double> s, std::int64_t n) {
    std::int64_t info = 0;
    const std::int64_t lw = 10 * n;
    std::vector<double> w(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(lw));
    qx::dsyev('V', 'L', n, s.data(), n, w.data(), work.data(), lw, info);
    EXPECT_EQ(info, 0);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i)
            s[static_cast<std::size_t>(i + j * n)] /= std::sqrt(w[static_cast<std::size_t>(j)]);
    std::vector<double> hs(static_cast<std::size_t>(n * n)), g(static_cast<std::size_t>(n * n));
    qx::dgemm('n', 'n', n, n, n, 1.0, h.data(), n, s.data(), n, 0.0, hs.data(), n);
    qx::dgemm('t', 'n', n, n, n, 1.0, s.data(), n, hs.data(), n, 0.0, g.data(), n);
    qx::dsyev('N', 'L', n, g.data(), n, w.data(), work.data(), lw, info);
    EXPECT_EQ(info, 0);
    return w;
}

// The textbook exact decoupling: the lowest positive-energy eigenvalue of the modified Dirac equation
// [[V, T], [T, W/(4c^2) - T]] = E [[S, 0], [0, T/(2c^2)]] in the same basis.
double dirac_ground_state(const ion_block& b, double c) {
    const std::int64_t n = b.n, m = 2 * n;
    const std::vector<double> S = square(b.s, n), T = square(b.t, n), V = square(b.v, n), W = square(b.w, n);
    std::vector<double> h(static_cast<std::size_t>(m * m), 0.0), s(static_cast<std::size_t>(m * m), 0.0);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            const std::size_t ij = static_cast<std::size_t>(i + j * n);
            auto at = [&](std::int64_t r, std::int64_t col) { return static_cast<std::size_t>(r + col * m); };
            h[at(i, j)] = V[ij];
            h[at(i + n, j)] = h[at(i, j + n)] = T[ij];
            h[at(i + n, j + n)] = W[ij] / (4 * c * c) - T[ij];
            s[at(i, j)] = S[ij];
            s[at(i + n, j + n)] = T[ij] / (2 * c * c);
        }
    return eigenvalues(h, s, m)[static_cast<std::size_t>(n)];
}

struct dkh_result {
    std::vector<double> h; // packed
    double ground = 0;
    std::string printed;
};

// The symbolic construction and the evaluation of one block, as a run does them.
dkh_result run_dkh(const ion_block& b, std::int64_t order, const char* code, double c) {
    dkh_scratch files;
    dkh_result r;
    r.h = b.t;
    r.printed = stdout_of([&] {
        try {
            (void)parser1(order, code, c, files, std::cout);
            dkh_driver(true, b.n, order, b.s, r.h, b.v, b.w, c, code, files, std::cout);
        } catch (const qx::fatal&) {
            ADD_FAILURE() << "stopped";
        }
    });
    EXPECT_FALSE(std::filesystem::exists(files.path(35)));
    r.ground = eigenvalues(square(r.h, b.n), square(b.s, b.n), b.n)[0];
    return r;
}

double max_rel_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double big = 0, d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        big = std::max(big, std::abs(a[i]));
        d = std::max(d, std::abs(a[i] - b[i]));
    }
    return d / big;
}

TEST(DkhIons, ParametrisationIndependenceAndDecoupling) {
    const double c = qx::speed_of_light;
    for (double z : {36.0, 80.0}) {
        SCOPED_TRACE(z);
        const ion_block b = ion(z, 12, 0.5, 3.0);
        for (std::int64_t order : {2, 3, 4}) {
            const dkh_result ref = run_dkh(b, order, "EXP", c);
            for (const char* code : {"OPT", "SQR", "MCW", "CAY"})
                EXPECT_LT(max_rel_diff(run_dkh(b, order, code, c).h, ref.h), 1e-8)
                    << code << " order " << order;
        }
        const double exact = dirac_ground_state(b, c);
        // Z^2/2 bounds the non-relativistic ground state; the relativistic one lies below it.
        EXPECT_LT(exact, -z * z / 2 * 0.99);
        const double e2 = run_dkh(b, 2, "EXP", c).ground, e8 = run_dkh(b, 8, "EXP", c).ground,
                     e10 = run_dkh(b, 10, "EXP", c).ground;
        // Order 10 is the highest whose expansions fit the 10000-term lists.
        EXPECT_LT(std::abs(e8 - exact), 1e-4 * std::abs(e2 - exact));
        EXPECT_LT(std::abs(e10 - exact), 0.01 * std::abs(e2 - exact));
    }
    const ion_block hg = ion(80.0, 12, 0.5, 3.0);
    EXPECT_GT(max_rel_diff(run_dkh(hg, 5, "SQR", c).h, run_dkh(hg, 5, "EXP", c).h), 1e-8);
}

TEST(DkhIons, Driver) {
    const ion_block b = ion(36.0, 6, 0.5, 3.0);
    const dkh_result r = run_dkh(b, 4, "OPT", qx::speed_of_light);
    const std::string done = std::string(54, ' ') + "...  done.\n";
    EXPECT_NE(r.printed.find(done + "  No. of matrix multiplications necessary\n"), std::string::npos);
    EXPECT_EQ(r.printed.substr(r.printed.size() - done.size()), done);
    // c = 0 selects the module's own value: a slightly different Hamiltonian.
    EXPECT_GT(max_rel_diff(run_dkh(b, 4, "OPT", 0.0).h, r.h), 1e-12);

    dkh_scratch files;
    std::vector<double> t = b.t;
    double c = qx::speed_of_light;
    stdout_of([&] { (void)parser1(4, "EXP", c, files, std::cout); });
    EXPECT_NE(stdout_of_stop([&] {
                  dkh_driver(true, b.n, 6, b.s, t, b.v, b.w, c, "EXP", files, std::cout);
              }).find("SR ordertest: The desired dkhorder =  6 is incompatible with the order =  4"),
              std::string::npos);
    EXPECT_NE(stdout_of_stop([&] {
                  dkh_driver(true, b.n, 4, b.s, t, b.v, b.w, c, "SQR", files, std::cout);
              }).find("(SQR) is incompatible with the files dkhops.3*."),
              std::string::npos);
    // A lower order than the files were built for is accepted; the files are consumed.
    stdout_of([&] { dkh_driver(true, b.n, 3, b.s, t, b.v, b.w, c, "EXP", files, std::cout); });
    EXPECT_FALSE(std::filesystem::exists(files.path(36)));
    EXPECT_EQ(t, run_dkh(b, 3, "EXP", qx::speed_of_light).h);

    // Without the deletion flag all four files stay and serve a second evaluation alike.
    stdout_of([&] { (void)parser1(4, "EXP", c, files, std::cout); });
    std::vector<double> kept = b.t, again = b.t;
    stdout_of([&] { dkh_driver(false, b.n, 4, b.s, kept, b.v, b.w, c, "EXP", files, std::cout); });
    for (int u = 35; u <= 38; ++u)
        EXPECT_TRUE(std::filesystem::exists(files.path(u))) << u;
    stdout_of([&] { dkh_driver(true, b.n, 4, b.s, again, b.v, b.w, c, "EXP", files, std::cout); });
    EXPECT_EQ(kept, again);
    EXPECT_FALSE(std::filesystem::exists(files.path(35)));

    // the module's own speed of light is handed back to the caller
    double zero = 0.0;
    std::vector<double> h = b.t;
    stdout_of([&] { (void)parser1(4, "EXP", c, files, std::cout); });
    stdout_of([&] { dkh_driver(true, b.n, 4, b.s, h, b.v, b.w, zero, "EXP", files, std::cout); });
    EXPECT_EQ(zero, 137.0359895);
}

// Operator files written by hand: the readers skip a product operator whose order lies above the request
// (its slot reads as zero), stop after the counted blocks, and take a 90-character string like a short one.
// Each file set is compared with a plain one that must give the same Hamiltonian.
TEST(DkhIons, OperatorFileReaders) {
    const ion_block b = ion(36.0, 6, 0.5, 3.0);
    auto term = [](std::int64_t k, const std::string& str, double coeff) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%7lld  %3zu  %90s    %17.14f", static_cast<long long>(k), str.size(),
                      str.c_str(), coeff);
        return std::string(buf);
    };
    auto header = [](char letter, int number, std::size_t width, int order, int nterms) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "     %c%03d  %-*s  %2d  %7d", letter, number, static_cast<int>(width),
                      "expr", order, nterms);
        return std::string(buf);
    };
    auto write = [](const std::filesystem::path& p, const std::vector<std::string>& lines) {
        std::ofstream os(p);
        os << std::string(50, '-') << "\n  dkhorder =  2          EXP\n+++" << std::string(47, '-') << '\n';
        for (const auto& l : lines)
            os << l << '\n';
    };
    auto evaluate = [&](const std::vector<std::string>& u, const std::vector<std::string>& t,
                        const std::vector<std::string>& s, const std::vector<std::string>& h, std::int64_t ns,
                        std::int64_t nt, std::int64_t nu) {
        dkh_scratch files;
        write(files.path(38), u);
        write(files.path(37), t);
        write(files.path(36), s);
        write(files.path(35), h);
        std::vector<double> r = b.t;
        std::vector<std::vector<double>> orders;
        dkh_main(true, b.s, r, b.v, b.w, b.n, qx::speed_of_light, 2, ns, nt, nu, files, &orders);
        EXPECT_FALSE(std::filesystem::exists(files.path(37)));
        return orders.back();
    };
    // S001 is p times 1/p, the unit matrix; 22 of them and one more p times 1/p fill the whole field
    std::string unit;
    for (int i = 0; i < 22; ++i)
        unit += "S001";
    unit += "ZQ";
    ASSERT_EQ(unit.size(), 90u);
    const std::vector<double> got = evaluate(
        {"  1", "1   U001   V  "},
        {"  2", "***", header('T', 1, 11, 9, 1), term(1, "X", 5.0), "", "", "***", header('T', 2, 11, 2, 1),
         term(1, "U001", 2.0), "", ""},
        // the second S block lies behind the count and names an operator nobody defined
        {"  1", "***", header('S', 1, 9, 2, 1), term(1, "ZQ", 1.0), "", "", "***", header('S', 2, 9, 2, 1),
         term(1, "T099", 1.0), "", ""},
        {"***", "      2         3", term(1, "T002", 0.5), term(2, unit, 1.0), term(3, "T001", 3.0), "", ""}, 1,
        2, 1);
    const std::vector<double> want = evaluate({"  0"}, {"  0"}, {"  0"},
                                              {"***", "      2         2", term(1, "V", 1.0), term(2, "ZQ", 1.0)},
                                              0, 0, 0);
    EXPECT_LT(max_rel_diff(got, want), 1e-13);
    // the slot of the skipped operator is zero, not undefined, and the unit matrix is really there
    const std::vector<double> v_only =
        evaluate({"  0"}, {"  0"}, {"  0"}, {"***", "      2         1", term(1, "V", 1.0)}, 0, 0, 0);
    EXPECT_GT(max_rel_diff(want, v_only), 1e-3);
    // an order block without terms contributes a zero matrix (and reads no term line)
    const std::vector<double> empty = evaluate({"  0"}, {"  0"}, {"  0"}, {"***", "      2         0"}, 0, 0, 0);
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](double x) { return x == 0.0; }));

    // a file with fewer blocks than its count, or a file that is not there, ends the run with a message
    struct broken_case {
        int missing; // the file removed before the evaluation, or 0
        std::int64_t nt;
        std::string message;
    };
    for (const broken_case& c :
         {broken_case{0, 1, "  ERROR: end of the DKH operator file dkhops.37 reached too early.\n\n  STOP\n\n"},
          broken_case{36, 0, "  ERROR: the DKH operator file dkhops.36 cannot be opened.\n\n  STOP\n\n"}}) {
        SCOPED_TRACE(c.message);
        dkh_scratch files;
        for (int u = 35; u <= 38; ++u)
            write(files.path(u), {u == 35 ? "***" : "  0", "      2         0"});
        if (c.missing != 0) std::filesystem::remove(files.path(c.missing));
        std::vector<double> r = b.t;
        EXPECT_EQ(stdout_of_stop([&] {
                      dkh_main(true, b.s, r, b.v, b.w, b.n, qx::speed_of_light, 2, 0, c.nt, 0, files);
                  }),
                  c.message);
    }
}

// At order 1 the counted definitions are still read (here of order 2, so they contribute nothing), the
// Hamiltonian file is read only up to its "+++" line, every file is consumed, and the block comes back as
// E0 + E1: the first-order matrix kernel on the same matrices, reached through another orthonormalisation.
TEST(DkhIons, FirstOrderIsTheFreeParticleEnergyPlusTheProjectedPotential) {
    const ion_block b = ion(36.0, 6, 0.5, 3.0);
    dkh_scratch files;
    auto write = [](const std::filesystem::path& p, const std::vector<std::string>& lines) {
        std::ofstream os(p);
        os << std::string(50, '-') << "\n  dkhorder =  1          EXP\n+++" << std::string(47, '-') << '\n';
        for (const auto& l : lines)
            os << l << '\n';
    };
    const std::string head_t = "     T001  PW01O01P      2        1";
    const std::string head_s = "     S001  W01O01      2        1";
    const std::string body = "      1    2  " + std::string(88, ' ') + "ZQ     1.00000000000000";
    write(files.path(38), {"  1", "1   U001   V  "});
    write(files.path(37), {"  1", "***", head_t, body, "", ""});
    write(files.path(36), {"  1", "***", head_s, body, "", ""});
    write(files.path(35), {});
    std::vector<double> h = b.t;
    std::vector<std::vector<double>> orders;
    dkh_main(true, b.s, h, b.v, b.w, b.n, qx::rel_c, 1, 1, 1, 1, files, &orders);
    EXPECT_EQ(orders.size(), 2u);
    for (int u = 35; u <= 38; ++u)
        EXPECT_FALSE(std::filesystem::exists(files.path(u))) << u;
    const std::vector<double> S = square(b.s, b.n), T = square(b.t, b.n), V = square(b.v, b.n),
                              W = square(b.w, b.n);
    std::vector<double> H(S.size()), YL(S.size()), YS(S.size());
    qx::dkh_ham1e_1c(b.n, S.data(), T.data(), V.data(), W.data(), H.data(), YL.data(), YS.data(), 1);
    EXPECT_LT(max_rel_diff(h, qx::packed_of_square(H, b.n)), 1e-11);
}

TEST(DkhIons, OrderLimitAndSingularOverlap) {
    dkh_scratch files;
    std::vector<double> t = {1.0};
    EXPECT_EQ(stdout_of_stop([&] { dkh_main(true, {1.0}, t, {0.0}, {0.0}, 1, 137.0, 17, 0, 0, 0, files); }),
              "\nWarning: dkhorder = 17, but ordmx = 16.\nIncrease parameter ordmx.\n\n  STOP !\n\n");
    std::vector<double> t2 = {1.0, 0.5, 1.0};
    const std::string out = stdout_of_stop([&] {
        dkh_main(true, {1.0, 1.0, 1.0}, t2, {0, 0, 0}, {0, 0, 0}, 2, 137.0, 2, 0, 0, 0, files);
    });
    EXPECT_NE(
        out.find(
            "        |****** WARNING - OVERLAP MATRIX SINGULAR \n        |****** PIVOTAL ELEMENT LESS THAN "
            "          0.1000D-13 FOUND\n"),
        std::string::npos);
    EXPECT_NE(out.find("  D K H | singular overlap matrix"), std::string::npos);
}

} // namespace
