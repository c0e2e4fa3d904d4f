// The symbolic DKH route (operator strings written to the four operator files and evaluated block by
// block) against the matrix DKH kernel on the very same block: one-electron ions in an s basis, order by
// order, and the core Hamiltonian of HBr through the whole driver. The exponential parametrisation is the
// one the matrix kernel uses, so from fifth order on only it can agree; up to fourth order DKH does not
// depend on the parametrisation at all.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

#include "calculation/calculation.hpp"
#include "relhamlib/decoupling_kernels.hpp"
#include "relhamlib/dkh_evaluation.hpp"
#include "relhamlib/relham.hpp"
#include "rh_support.hpp"
#include "support/runtime.hpp"
#include "utilib/virtualcontrol.hpp"

namespace {

namespace fs = std::filesystem;
using rhtest::i64;

struct block {
    i64 n = 0;
    std::vector<double> S, T, V, W; // packed
};

block ion_block(double Z) {
    std::vector<double> exps;
    for (int k = 0; k < 12; ++k)
        exps.push_back(0.5 * std::pow(3.0, k));
    const rhtest::ion ion(Z, 2.5 * Z, exps);
    std::ostringstream quiet;
    const auto I = qx::stvpvp(ion.basis, ion.mol, 50.0, false, false, quiet);
    return {I.n, I.S, I.T, I.V, I.W};
}

// H of the matrix kernel (packed).
std::vector<double> matrix_dkh(const block& b, i64 order) {
    const auto S = rhtest::square(b.S, b.n), T = rhtest::square(b.T, b.n), V = rhtest::square(b.V, b.n),
               W = rhtest::square(b.W, b.n);
    std::vector<double> H(S.size()), YL(S.size()), YS(S.size());
    qx::dkh_ham1e_1c(b.n, S.data(), T.data(), V.data(), W.data(), H.data(), YL.data(), YS.data(), order);
    return qx::packed_of_square(H, b.n);
}

// H of the symbolic route (packed), with the speed of light of the matrix kernel.
std::vector<double> symbolic_dkh(const block& b, i64 order, const char* code) {
    const qx::dkh::dkh_scratch files;
    std::vector<double> t = b.T;
    double c = qx::rel_c;
    qx_test::stdout_of([&] {
        (void)qx::dkh::parser1(order, code, c, files, std::cout);
        qx::dkh::dkh_driver(true, b.n, order, b.S, t, b.V, b.W, c, code, files, std::cout);
    });
    EXPECT_FALSE(fs::exists(files.path(35)));
    return t;
}

double max_rel_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double big = 0.0, d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        big = std::max(big, std::fabs(b[i]));
        d = std::max(d, std::fabs(a[i] - b[i]));
    }
    return d / big;
}

TEST(SymbolicDkh, EqualsTheMatrixKernelOnTheSameBlockOrderByOrder) {
    for (double Z : {36.0, 80.0}) {
        SCOPED_TRACE(Z);
        const block b = ion_block(Z);
        std::vector<double> previous;
        for (i64 order = 2; order <= 10; ++order) {
            SCOPED_TRACE(order);
            const auto m = matrix_dkh(b, order);
            const double agree = max_rel_diff(symbolic_dkh(b, order, "EXP"), m);
            EXPECT_LT(agree, 1e-12);
            if (order <= 4) {
                EXPECT_LT(max_rel_diff(symbolic_dkh(b, order, "OPT"), m), 1e-8);
            }
            // each order changes the Hamiltonian by far more than the two routes differ (down to 1e-12 of
            // it at tenth order for krypton), so a route one order off would show
            if (!previous.empty()) {
                EXPECT_GT(max_rel_diff(m, previous), 100 * agree);
            }
            previous = m;
        }
        // the optimal parametrisation differs from the exponential one from fifth order on
        EXPECT_GT(max_rel_diff(symbolic_dkh(b, 6, "OPT"), matrix_dkh(b, 6)), 1e-10);
    }
}

using rhtest::run_dir;

struct core_hamiltonian {
    std::vector<double> s, h;
    std::string printed; // the driver's protocol and the symbolic route's standard output
};
core_hamiltonian run_driver(const qx::calculation& c, const run_dir& d) {
    qx::symstandv_rel_args a;
    a.calc = &c;
    a.kw = &d.v;
    core_hamiltonian r;
    std::ostringstream out;
    const std::string so = qx_test::stdout_of([&] { qx::symstandv_rel(a, r.s, r.h, out); });
    r.printed = out.str() + so;
    return r;
}

// Eigenvalues of the core Hamiltonian over every irrep (per-irrep packed SAO triangles).
std::vector<double> spectrum(const qx::calculation& c, const core_hamiltonian& r) {
    std::vector<double> all;
    std::size_t o = 0;
    for (const i64 n : c.nsao) {
        if (n == 0) continue;
        const auto np = std::size_t(n * (n + 1) / 2);
        const std::vector<double> hp(r.h.begin() + i64(o), r.h.begin() + i64(o + np)),
            sp(r.s.begin() + i64(o), r.s.begin() + i64(o + np));
        const auto e = rhtest::eigenvalues(rhtest::square(hp, n), rhtest::square(sp, n), n);
        all.insert(all.end(), e.begin(), e.end());
        o += np;
    }
    std::sort(all.begin(), all.end());
    return all;
}

TEST(SymbolicDkh, HydrogenBromideCoreHamiltonianOfOrderEightThroughTheDriver) {
    const fs::path hbr = fs::path(QX_TEST_DATA) / "relham/hbr";
    const run_dir matrix(hbr, "$rdkh 8"), symbolic(hbr, "$rdkh 8\n$dkhparam 2\n$olddkh");
    const auto c = matrix.calc();
    const auto rm = run_driver(c, matrix), rs = run_driver(c, symbolic);
    const auto em = spectrum(c, rm), es = spectrum(c, rs);
    ASSERT_EQ(em.size(), 32u);
    ASSERT_EQ(es.size(), 32u);
    // the decontracted cc-pVDZ-DK basis is nearly linearly dependent, which leaves a few 1e-11 Eh of noise
    for (std::size_t i = 0; i < em.size(); ++i)
        EXPECT_NEAR(es[i], em[i], 1e-10 * std::max(1.0, std::fabs(em[i]))) << i;
    // the symbolic route announces itself and the evaluation of its one block; the matrix route does not
    EXPECT_NE(rs.printed.find(" Order of DKH Hamiltonian =  8  (read from control)\n"), std::string::npos);
    EXPECT_NE(rs.printed.find("  Desired DKH order:   8\n"
                              "  Chosen parametrization of unitary transformations:   EXP\n"),
              std::string::npos)
        << rs.printed;
    EXPECT_NE(rs.printed.find("  No. of matrix multiplications necessary\n"), std::string::npos);
    EXPECT_NE(rs.printed.find(std::string(54, ' ') + "...  done.\n"), std::string::npos);
    EXPECT_EQ(rs.printed.find("Performing relativistic DKH transformation"), std::string::npos);
    EXPECT_NE(rm.printed.find(" Performing relativistic DKH transformation with order  8\n"),
              std::string::npos);
    EXPECT_EQ(rm.printed.find("DKH PARSER"), std::string::npos);
}

} // namespace
