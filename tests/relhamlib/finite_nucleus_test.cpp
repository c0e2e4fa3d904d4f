// Gaussian nuclei without a relativistic Hamiltonian: the core Hamiltonian that the one-electron driver
// builds with $finnuc alone (contracted shells, the potential kernel with Gaussian charges) against the
// decontracted integrals of the relativistic route (checked against libint2 in integrals_test.cpp)
// contracted back through a pass-through decoupling, for water in def2-SVP; and the protocol lines and
// nuclear exponents of both routes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "intlib/grfinnuc.hpp"
#include "intlib/symoneint.hpp"
#include "relhamlib/relham.hpp"
#include "rh_support.hpp"
#include "support/runtime.hpp"
#include "utilib/virtualcontrol.hpp"

namespace {

namespace fs = std::filesystem;
using rhtest::i64;

using rhtest::run_dir;

struct core {
    std::vector<double> h;
    std::string out;
};

// The non-relativistic road of the one-electron driver with the keywords of the control file.
core nonrelativistic(const qx::calculation& c, const qx::vcontrol& v) {
    const qx::point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    qx::symoneint_args a;
    double enuc = 0.0;
    a.enuc = &enuc;
    a.sym = &layer;
    a.basis = &c.view;
    a.mol = &c.mol;
    a.wants = false;
    a.external = false;
    qx::oneint_services none;
    std::vector<double> s;
    core r;
    std::ostringstream out;
    qx::symoneint(a, qx::symoneint_keywords_from(v), none, s, r.h, out);
    r.out = out.str();
    return r;
}

// T + V of the decontracted integrals, contracted: the relativistic driver with a kernel that does nothing
// but add T and V.
core decontracted(const qx::calculation& c, const qx::vcontrol& v) {
    static const qx::block_kernel pass_through = [](i64 n, const double*, const double* T, const double* V,
                                                    const double*, double* H) {
        for (i64 e = 0; e < n * n; ++e)
            H[e] = T[e] + V[e];
    };
    qx::symstandv_rel_args a;
    a.calc = &c;
    a.kw = &v;
    a.kernel = &pass_through;
    std::vector<double> s;
    core r;
    std::ostringstream out;
    qx::symstandv_rel(a, s, r.h, out);
    r.out = out.str();
    return r;
}

std::vector<double> minus(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

double max_abs(const std::vector<double>& a) {
    double m = 0.0;
    for (double x : a)
        m = std::max(m, std::fabs(x));
    return m;
}

std::vector<std::string> radius_lines(const std::string& text) {
    std::vector<std::string> r;
    for (const auto& line : qx_test::lines_of(text))
        if (line.starts_with(" RMS radius: ")) r.push_back(line);
    return r;
}

TEST(FiniteNucleus, NonRelativisticCoreHamiltonianEqualsTheDecontractedRoute) {
    const fs::path water = fs::path(QX_SOURCE_DIR) / "examples/h2o";
    for (const char* sym : {"c2v", "c1"}) {
        SCOPED_TRACE(sym);
        const run_dir point(water, "", sym), finite(water, "$finnuc", sym), rel_point(water, "$rx2c", sym),
            rel_finite(water, "$rx2c\n$finnuc", sym);
        const auto c = point.calc();
        const core np = nonrelativistic(c, point.v), nf = nonrelativistic(c, finite.v);
        const core dp = decontracted(c, rel_point.v), df = decontracted(c, rel_finite.v);
        ASSERT_EQ(nf.h.size(), df.h.size());
        // the whole matrices, and the finite-size correction alone (small: 6e-6 Eh at most, on the oxygen
        // core functions), which a wrong exponent or a point-charge fallback would miss entirely
        EXPECT_LT(max_abs(minus(nf.h, df.h)), 1e-12 * max_abs(df.h));
        const auto cn = minus(nf.h, np.h), cd = minus(df.h, dp.h);
        EXPECT_GT(max_abs(cd), 1e-7);
        EXPECT_LT(max_abs(minus(cn, cd)), 1e-6 * max_abs(cd)) << max_abs(cn) << " " << max_abs(cd);
        // both routes announce the model and print one radius line per element, the same numbers
        EXPECT_NE(nf.out.find("\n Using finite size model (gaussian charge distribution) for the nuclei. \n"),
                  std::string::npos)
            << nf.out;
        EXPECT_NE(df.out.find("\n Using finite size model (Gaussian charge distribution) for the nuclei. \n"),
                  std::string::npos);
        const auto rn = radius_lines(nf.out), rd = radius_lines(df.out);
        ASSERT_EQ(rn.size(), 2u) << nf.out;
        EXPECT_EQ(rn, rd);
        EXPECT_EQ(radius_lines(np.out).size(), 0u);
    }
}

TEST(FiniteNucleus, BothRoutesGiveTheSameExponents) {
    qx::structure m;
    m.natoms = m.mxatoms = 4;
    m.mass = {1.00782503, 15.99491462, 79.9041, 238.0507882};
    m.symbol = {"h       ", "o       ", "br      ", "u       "};
    m.charge = {1, 8, 35, 92};
    m.xyz.assign(12, 0.0);
    std::ostringstream a, b;
    const auto zi = qx::finite_nucleus_exponents(m, a);
    const auto zr = qx::rel_nuclear_exponents(m, true, b);
    ASSERT_EQ(zi.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(zi[k], zr[k], 1e-15 * zr[k]) << k;
    // r = (0.836 A^(1/3) + 0.57) fm in bohr for uranium: zeta = 3/(2 r^2)
    const double r = (0.836 * std::cbrt(238.0507882) + 0.57) * 1e-5 / 0.52917721092;
    EXPECT_NEAR(zi[3], 1.5 / (r * r), 1e-12 * zi[3]);
    EXPECT_EQ(radius_lines(a.str()), radius_lines(b.str()));
    EXPECT_EQ(radius_lines(a.str()).size(), 4u);
}

// The tables of one Gaussian charge over one primitive pair: for s functions the sum over roots is
// -pi^(3/2) Z (u/p)^(1/2) F0(T), u = zeta p/(zeta + p), T = u |P - C|^2 (also with C = P, T = 0); a very
// tight charge gives the point-charge tables for every power; no roots leave the tables as they were.
TEST(FiniteNucleus, GaussianChargeTablesOfOnePrimitivePair) {
    const double A[3] = {0.1, -0.3, 0.4}, B[3] = {-0.5, 0.2, 0.9}, alpha = 1.7, beta = 0.6, p = alpha + beta;
    double P[3];
    for (int d = 0; d < 3; ++d)
        P[d] = (alpha * A[d] + beta * B[d]) / p;
    const double Z = 7.0, zeta = 2.3, u = zeta * p / (zeta + p);
    const double pi = 3.141592653589793;
    for (const std::array<double, 3>& C : {std::array<double, 3>{0.8, 0.5, -0.6}, {P[0], P[1], P[2]}}) {
        double T = 0.0;
        for (int d = 0; d < 3; ++d)
            T += u * (P[d] - C[std::size_t(d)]) * (P[d] - C[std::size_t(d)]);
        const double F0 = T == 0.0 ? 1.0 : 0.5 * std::sqrt(pi / T) * std::erf(std::sqrt(T));
        qx::rys_tables t;
        qx::grfinnuc(A, B, C.data(), P, p, zeta, Z, 2, 2, 2, t);
        double sum = 0.0;
        for (i64 r = 0; r < 2; ++r)
            sum += t.x[std::size_t(r * t.stride)] * t.y[std::size_t(r * t.stride)] * t.z[std::size_t(r * t.stride)];
        EXPECT_NEAR(sum, -std::pow(pi, 1.5) * Z * std::sqrt(u / p) * F0, 1e-13 * Z) << T;
    }

    // a p shell on A, a d shell on B (types 2 and 3; powers to l + 1), three roots
    const double C[3] = {0.8, 0.5, -0.6};
    qx::rys_tables g, q;
    qx::grfinnuc(A, B, C, P, p, 1e12, Z, 3, 3, 4, g);
    qx::point_charge_tables(A, B, C, P, p, Z, 3, 3, 4, q);
    ASSERT_EQ(g.stride, q.stride);
    for (i64 r = 0; r < 3; ++r)
        for (i64 a = 0; a < 3; ++a)
            for (i64 b = 0; b < 4; ++b) {
                const auto e = std::size_t(r * g.stride + a * g.ld + b);
                EXPECT_NEAR(g.x[e], q.x[e], 1e-9 * std::max(1.0, std::fabs(q.x[e])));
                EXPECT_NEAR(g.z[e], q.z[e], 1e-9 * std::max(1.0, std::fabs(q.z[e])));
            }

    qx::rys_tables untouched;
    untouched.x = {4.0};
    qx::grfinnuc(A, B, C, P, p, zeta, Z, 0, 2, 2, untouched);
    EXPECT_EQ(untouched.x, std::vector<double>{4.0});
    EXPECT_EQ(untouched.nroots, 0);
}

} // namespace
