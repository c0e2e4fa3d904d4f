// GL2 singles on hand-made operators: unit orbitals, so the MO-basis matrix is V_x - K itself and the
// correction is the sum of its squared occupied-virtual elements over the energy differences, written out by
// hand below.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "orvexlib/gl2_singles.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"

namespace {

// Irrep 1: three orbitals, the first occupied; irrep 2 (degeneracy 2): one orbital, occupied.
struct fixture {
    std::vector<double> coef = {1, 0, 0, 0, 1, 0, 0, 0, 1, /*irrep 2*/ 1};
    std::vector<double> eig = {-0.5, 0.25, 1.0, -0.7};
    std::vector<double> occ = {2, 0, 0, 2};
    // density records: the first with weight 0.5, the last with weight 1
    std::vector<double> rec1 = {2, 0, 0, 0, 0, 0, 4}, rec2 = {1, 0, 0, 0, 0, 0, 2};
    std::vector<double> k = {0.6, 0.1, 0.2, -0.05, 0.3, 0.4, 0.9};
    std::vector<double> v = {0.5, 0.4, 0.1, 0.25, 0.2, 0.3, 0.7};
    std::vector<double> seen; // the density the operators were given
    qx::gl2_input in;
    qx::gl2_operators ops;
    qx_test::scratch_dir dir;
    std::int64_t unit = -1;
    fixture() {
        qx::file_utils::file_utils_init();
        unit = qx::file_utils::open_seq("dens", {.form = "unformatted"});
        qx::putvec(unit, rec1, 7);
        qx::putvec(unit, rec2, 7);
        in.n = {3, 1};
        in.deg = {1, 2};
        in.nt = 7;
        in.density_unit = unit;
        in.nrec = 2;
        in.weights = {0.5};
        in.coef[0] = coef.data();
        in.eig[0] = eig.data();
        in.occ[0] = occ.data();
        in.threshold = 1e-8;
        ops.exact_exchange = [this](const std::vector<double>& d, std::vector<double>& out) {
            seen = d;
            out = k;
        };
        ops.semilocal_exchange = [this](const std::vector<double>&, std::vector<double>& out) {
            out = v;
            return qx::gl2_semilocal{-8.5, 10.0, 0.0};
        };
    }
    ~fixture() { qx::file_utils::releaseunit(unit); }
};

TEST(Gl2Singles, ClosedShellSumOverOccupiedVirtualPairs) {
    fixture x;
    const qx::gl2_result r = qx::singl2_compute(x.in, x.ops);
    EXPECT_EQ(x.seen, (std::vector<double>{2, 0, 0, 0, 0, 0, 4})); // 0.5 * rec1 + rec2
    // exact exchange: 1/2 D11 K11 + 1/2 * 2 * D22 K22 of irrep 2 (degeneracy 2)
    EXPECT_DOUBLE_EQ(r.exact, 0.5 * 2 * 0.6 + 2 * 0.5 * 4 * 0.9);
    EXPECT_DOUBLE_EQ(r.semilocal, -8.5);
    // Delta = V - K: (2,1) 0.3, (3,1) 0.3; irrep 2 is fully occupied
    const double want = 0.3 * 0.3 / (-0.5 - 0.25) + 0.3 * 0.3 / (-0.5 - 1.0);
    EXPECT_NEAR(r.singles, want, 1e-15);
    ASSERT_EQ(r.offdiag.size(), 7u);
    for (std::size_t j = 0; j < 7; ++j)
        EXPECT_NEAR(r.offdiag[j], x.k[j] - x.v[j], 1e-15) << j;
}

TEST(Gl2Singles, OccupationAtTheThresholdCountsAsVirtual) {
    fixture x;
    x.occ = {2, 1e-8, 0, 2};
    const qx::gl2_result r = qx::singl2_compute(x.in, x.ops);
    EXPECT_NEAR(r.singles, 0.3 * 0.3 / (-0.5 - 0.25) + 0.3 * 0.3 / (-0.5 - 1.0), 1e-15);
}

TEST(Gl2Singles, RefusalsAndEqualEnergies) {
    {
        fixture x;
        x.in.nd = 2;
        std::string msg;
        qx_test::stdout_of_stop([&] { qx::singl2_compute(x.in, x.ops); }, &msg);
        EXPECT_EQ(msg, " Spin restricted  open shell GL2 not implemented");
    }
    {
        fixture x;
        x.in.weights.clear(); // two records but no weight for the first
        std::string msg;
        qx_test::stdout_of_stop([&] { qx::singl2_compute(x.in, x.ops); }, &msg);
        EXPECT_EQ(msg, "singl2: fewer weights than density records");
    }
    fixture x;
    x.eig = {0.25, 0.25, 1.0, -0.7}; // occupied orbital 1 and virtual orbital 2 degenerate
    std::string msg;
    qx_test::stdout_of_stop([&] { qx::singl2_compute(x.in, x.ops); }, &msg);
    EXPECT_EQ(
        msg,
        " GL2 singles: occupied orbital    1 and virtual orbital    2 of irrep    1 have equal energies");
}

TEST(Gl2Singles, UnrestrictedSetsPrintoutAndFile) {
    fixture x;
    // two sets of one irrep of two orbitals: records hold total and spin density
    x.in.nd = 2;
    x.in.uhf = true;
    x.in.n = {2};
    x.in.deg = {1};
    x.in.nt = 3;
    x.in.nrec = 1;
    x.rec1 = {2, 0, 0, /*spin*/ 0, 0, 0};
    qx::fio::rewind(x.unit);
    qx::putvec(x.unit, x.rec1, 6);
    x.coef = {1, 0, 0, 1};
    x.eig = {-1.0, 1.0};
    x.occ = {1, 0};
    for (int s = 0; s < 2; ++s) {
        x.in.coef[s] = x.coef.data();
        x.in.eig[s] = x.eig.data();
        x.in.occ[s] = x.occ.data();
    }
    x.k = {0.5, 0.2, 0.1, 0.5, -0.2, 0.1};
    x.v = {0.4, 0.0, 0.0, 0.4, 0.0, 0.0};
    x.ops.semilocal_exchange = [&](const std::vector<double>&, std::vector<double>& out) {
        out = x.v;
        return qx::gl2_semilocal{-1.25, 2.0, 0.0};
    };
    const std::string out = qx_test::stdout_of([&] { qx::singl2(x.in, x.ops, std::cout); });
    // per spin: Delta_21 = -K_21 = -+0.2; 0.04 / (-2) twice
    EXPECT_EQ(out, "\n\n"
                   "  -----------------------------------------------    \n"
                   "     GL2 Single Excitations Correlation Energy       \n"
                   "  -----------------------------------------------    \n"
                   "\n"
                   " Exact exchange energy       :      0.5000000000\n"
                   " Semi-local exchange energy  :     -1.2500000000\n"
                   "  -----------------------------------------------    \n"
                   "  Na = 1.0000000000            Nb = 1.0000000000    \n"
                   "\n"
                   " Singles contribution to GL2 correlation energy:    -0.0400000000\n"
                   "  -----------------------------------------------    \n");
    std::istringstream f(qx_test::read_file("fock_offdiag"));
    std::vector<std::vector<double>> recs;
    for (std::string l; std::getline(f, l);) {
        std::istringstream ls(l);
        recs.emplace_back();
        for (double v; ls >> v;)
            recs.back().push_back(v);
    }
    ASSERT_EQ(recs.size(), 2u);
    const std::vector<std::vector<double>> want = {{0.1, 0.2, 0.1}, {0.1, -0.2, 0.1}};
    for (std::size_t s = 0; s < 2; ++s) {
        ASSERT_EQ(recs[s].size(), 3u);
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(recs[s][j], want[s][j], 1e-15);
    }
}

} // namespace
