// Exchange-transformed orbitals on a hand-made exchange operator: with orthonormal orbitals of a unit metric,
// C C^T = 1 and the written coefficients are -K C; a one-orbital irrep gives -K11 times its (sign-fixed)
// orbital.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "orvexlib/sore.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"

namespace {

// All numbers of the D-format coefficient lines of the file, in order.
std::vector<double> coefficients_of(const std::string& text, std::vector<std::string>& headers) {
    std::vector<double> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.find("eigenvalue=") != std::string::npos) {
            headers.push_back(l);
            continue;
        }
        if (l.empty() || l[0] == '$' || l[0] == '#') continue;
        for (std::size_t p = 0; p + 20 <= l.size(); p += 20) {
            std::string f = l.substr(p, 20);
            f[f.find('D')] = 'E';
            v.push_back(std::stod(f));
        }
    }
    return v;
}

TEST(Sore, ExchangeAppliedWithinTheOrbitalSpace) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    const double t = 0.3, c = std::cos(t), s = std::sin(t);
    // irreps: 2 orbitals, none, 1 orbital given with a negative sign
    std::vector<double> coef = {c, -s, s, c, -1.0};
    const std::vector<double> occ = {2, 0, 2};
    const std::vector<double> k = {0.5, 0.2, 0.4, /*irrep 3*/ 0.7};
    std::vector<double> dens(4, 0.0), seen;
    qx::sorek_input in;
    in.n = {2, 0, 1};
    in.labels = {"a1  ", "a2  ", "b1  "};
    in.coef = coef.data();
    in.occ = occ.data();
    in.density = dens.data();
    in.exchange = [&](const std::vector<double>& d, std::vector<double>& out) {
        seen = d;
        out = k;
    };
    qx_test::stdout_of([&] { qx::sorek(in, std::cout); });
    // the density of the doubly occupied orbitals, the last one's sign fixed
    EXPECT_EQ(coef[4], 1.0);
    const std::vector<double> want_d = {2 * c * c, -2 * c * s, 2 * s * s, 2.0};
    for (std::size_t j = 0; j < 4; ++j) {
        EXPECT_NEAR(dens[j], want_d[j], 1e-15) << j;
        EXPECT_NEAR(seen[j], want_d[j], 1e-15) << j;
    }
    const std::string f = qx_test::read_file("mosx");
    EXPECT_EQ(f.rfind("$MOs_intermediate", 0), 0u) << f;
    std::vector<std::string> headers;
    const std::vector<double> x = coefficients_of(f, headers);
    ASSERT_EQ(headers.size(), 3u) << f;
    for (const auto& h : headers)
        EXPECT_NE(h.find("eigenvalue=0.00000000000000D+00"), std::string::npos) << h;
    // -K C for the first irrep (K = [[0.5, 0.2], [0.2, 0.4]]), -0.7 for the last
    const std::vector<double> want = {-(0.5 * c - 0.2 * s), -(0.2 * c - 0.4 * s), -(0.5 * s + 0.2 * c),
                                      -(0.2 * s + 0.4 * c), -0.7};
    ASSERT_EQ(x.size(), want.size()) << f;
    for (std::size_t j = 0; j < want.size(); ++j)
        EXPECT_NEAR(x[j], want[j], 1e-13) << j;
}

TEST(Sore, RefusesOpenShellsAndParallelRuns) {
    qx::sorek_input in;
    in.nd = 2;
    std::string msg;
    qx_test::stdout_of_stop([&] { qx::sorek(in, std::cout); }, &msg);
    EXPECT_EQ(msg, "sorek only for closed-shell");
    in.nd = 1;
    in.parallel = true;
    qx_test::stdout_of_stop([&] { qx::sorek(in, std::cout); }, &msg);
    EXPECT_EQ(msg, "sorek not parallelized!");
}

TEST(Sore, MatrixStep) {
    const std::vector<double> u = {1, 2, 3, 4}, k = {1, 0.5, 2}; // K = [[1, .5], [.5, 2]]
    std::vector<double> x(4, 9.0);
    qx::mkuxk(2, u.data(), k.data(), x.data());
    // -U K, column-major U = [[1, 3], [2, 4]]
    EXPECT_EQ(x, (std::vector<double>{-(1 + 1.5), -(2 + 2), -(0.5 + 6), -(1 + 8)}));
    std::vector<double> none(1, 5.0);
    qx::mkuxk(0, u.data(), k.data(), none.data());
    EXPECT_EQ(none[0], 5.0);
}

} // namespace
