// <S*S> against closed forms: a closed shell gives 0, an ROHF doublet 3/4, two electrons of opposite spin in
// orbitals of overlap cos(t) give sin(t)^2, and one electron spread over two orbitals gives 3/4 again.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "orvexlib/spin_expectation.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"

namespace {

// A non-orthogonal metric of three functions and three orbitals orthonormal under it (S^-1/2 columns).
struct metric3 {
    std::vector<double> s = {1.0, 0.3, 1.0, 0.1, 0.2, 1.0}; // packed lower triangle
    std::vector<double> c;                                  // 3 x 3, column-major
    metric3() {
        std::vector<double> a = {1.0, 0.3, 0.1, 0.3, 1.0, 0.2, 0.1, 0.2, 1.0}, w(3), work(32);
        std::int64_t info = 0;
        qx::dsyev('V', 'U', 3, a.data(), 3, w.data(), work.data(), 32, info);
        c.assign(9, 0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    c[std::size_t(3 * j + i)] +=
                        a[std::size_t(3 * k + i)] * a[std::size_t(3 * k + j)] / std::sqrt(w[std::size_t(k)]);
    }
    std::vector<double> orbital(int k) const {
        return {c[std::size_t(3 * k)], c[std::size_t(3 * k + 1)], c[std::size_t(3 * k + 2)]};
    }
};

// Packed sum of w * v v^T over the given vectors.
std::vector<double> density(const std::vector<std::pair<double, std::vector<double>>>& terms) {
    std::vector<double> d(6, 0.0);
    for (const auto& [w, v] : terms)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j <= i; ++j)
                d[std::size_t(i * (i + 1) / 2 + j)] += w * v[std::size_t(i)] * v[std::size_t(j)];
    return d;
}

TEST(SpinExpectation, ClosedFormsOfSmallDeterminants) {
    const metric3 m;
    const auto c0 = m.orbital(0), c1 = m.orbital(1);
    const double t = 0.4;
    std::vector<double> mixed(3);
    for (int i = 0; i < 3; ++i)
        mixed[std::size_t(i)] = std::cos(t) * c0[std::size_t(i)] + std::sin(t) * c1[std::size_t(i)];
    struct c {
        const char* what;
        std::vector<double> occ; // alpha then beta, three orbitals each
        std::vector<double> d;
        double s2, trace;
    };
    const std::vector<c> cases = {
        {"closed shell", {1, 1, 0, 1, 1, 0}, density({{2.0, c0}, {2.0, c1}}), 0.0, 0.0},
        {"ROHF doublet", {1, 1, 0, 1, 0, 0}, density({{2.0, c0}, {1.0, c1}}), 0.75, -0.25},
        {"spin-contaminated pair",
         {1, 0, 0, 1, 0, 0},
         density({{1.0, c0}, {1.0, mixed}}),
         std::sin(t) * std::sin(t),
         0.5 * (0.5 * (2 + 2 * std::cos(t) * std::cos(t)) - 2)},
        {"one electron over two orbitals",
         {0.5, 0.5, 0, 0, 0, 0},
         density({{0.5, c0}, {0.5, c1}}),
         0.75,
         -0.375},
    };
    // a first irrep without SAOs is passed over
    const qx::sqeval_irreps irr{{"a1  ", "b1  "}, {0, 3}, {1, 1}};
    for (const c& k : cases) {
        const qx::sqeval_result r = qx::sqeval(k.occ.data(), 3, m.s.data(), k.d.data(), irr);
        EXPECT_NEAR(r.s2, k.s2, 1e-12) << k.what;
        ASSERT_EQ(r.lines.size(), 1u) << k.what;
        EXPECT_EQ(r.lines[0].label, "b1  ");
        EXPECT_NEAR(r.lines[0].trace, k.trace, 1e-12) << k.what;
    }
}

TEST(SpinExpectation, DegenerateIrrepsCountEveryPartner) {
    // a doublet whose open orbital lies in a two-dimensional irrep (one partner listed): g = 2 doubles the
    // occupations, so the open shell holds two alpha electrons, a triplet: 2
    const metric3 m;
    const std::vector<double> occ = {1, 0, 0, 0, 0, 0};
    const auto d = density({{1.0, m.orbital(0)}});
    const qx::sqeval_result r = qx::sqeval(occ.data(), 3, m.s.data(), d.data(), {{"e   "}, {3}, {2}});
    EXPECT_NEAR(r.alpha, 2.0, 1e-12);
    EXPECT_NEAR(r.s2, 2.0, 1e-12);
}

TEST(SpinExpectation, PrintoutAndResultGroup) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    qx_test::write_file("control",
                        "$ssquare from old\n      9.000 (not to be modified here)\n$title\n$end\n");
    const metric3 m;
    const std::vector<double> occ = {1, 1, 0, 1, 0, 0};
    const auto d = density({{2.0, m.orbital(0)}, {1.0, m.orbital(1)}});
    const std::string out = qx_test::stdout_of([&] {
        qx::sqeval(occ.data(), 3, m.s.data(), d.data(), {{"a   "}, {3}, {1}}, "control", "orvex", std::cout);
    });
    EXPECT_EQ(out, "\n"
                   "                                             _ _ _ \n"
                   "  IRREP     alpha occ.     beta occ.      tr(D*D-D)\n"
                   "\n"
                   "\n"
                   " a          2.00000000     1.00000000    -0.25000000\n"
                   "\n"
                   "   -------------------------------------------------\n"
                   "\n"
                   "   sum      2.00000000     1.00000000    -0.25000000\n"
                   "\n"
                   " <S*S>     0.75000000\n"
                   "\n");
    EXPECT_EQ(qx_test::read_file("control"),
              "$ssquare from orvex\n          0.750 (not to be modified here)\n$title\n$end\n");
}

} // namespace

// The shipped methyl radical: <S^2> of its UHF orbitals (psi4's, converted by tools/psi4_to_calc) from the
// program's own overlap and densities equals psi4's "@S^2 Observed" 0.761084652645 (tests/data/calculation/
// ch3.psi4, psi4 1.3.2 settings in its first line).
TEST(SpinExpectation, MethylRadicalAgreesWithPsi4) {
    const qx::calculation c =
        qx::load_calculation((std::filesystem::path(QX_SOURCE_DIR) / "examples" / "ch3").string());
    ASSERT_TRUE(c.occ.uhf);
    const std::vector<double> s = qx::one_electron(c, "overlap");
    // D = D_alpha + D_beta as packed triangles per irrep, occupations alpha then beta per MO slot
    std::vector<double> d(s.size(), 0.0), occ;
    occ.insert(occ.end(), c.occ.alpha.begin(), c.occ.alpha.end());
    occ.insert(occ.end(), c.occ.beta.begin(), c.occ.beta.end());
    qx::sqeval_irreps irr;
    std::size_t slot = 0, cof = 0, tri = 0;
    for (std::size_t g = 0; g < c.nsao.size(); ++g) {
        const std::size_t n = std::size_t(c.nsao[g]);
        irr.labels.push_back(c.irreps[g]);
        irr.n.push_back(std::int64_t(n));
        irr.deg.push_back(c.group.irdim[g]);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j <= i; ++j)
                for (std::size_t k = 0; k < n; ++k)
                    d[tri + i * (i + 1) / 2 + j] +=
                        c.occ.alpha[slot + k] * c.alpha.coef[cof + k * n + i] *
                            c.alpha.coef[cof + k * n + j] +
                        c.occ.beta[slot + k] * c.beta.coef[cof + k * n + i] * c.beta.coef[cof + k * n + j];
        slot += n;
        cof += n * n;
        tri += n * (n + 1) / 2;
    }
    const qx::sqeval_result r = qx::sqeval(occ.data(), std::int64_t(c.nsao_total), s.data(), d.data(), irr);
    EXPECT_NEAR(r.s2, 0.761084652645, 1e-8);
    EXPECT_NEAR(r.alpha - r.beta, 1.0, 1e-12);
}
