// Gaussian nuclei without a relativistic Hamiltonian: the core Hamiltonian that the one-electron driver
// builds with $finnuc alone (contracted shells, the potential kernel with Gaussian charges) against the
// decontracted integrals of the relativistic route (checked against libint2 in integrals_test.cpp)
// contracted back through a pass-through decoupling, for water in def2-SVP; and the protocol lines and
// nuclear exponents of both routes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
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

} // namespace
