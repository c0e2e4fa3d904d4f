// The selection of intrinsic atomic orbitals as plots: plot numbers, names, titles, the printed table, the
// stop for too many plots and the coefficient columns over the plot functions, on a hand-made minimal
// basis and on water's IAOs in C1 and C2v.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "anelixlib/pointval.hpp"
#include "calculation/calculation.hpp"
#include "support.hpp"
#include "support/fatal_capture.hpp"

namespace {

using i64 = std::int64_t;
const double r = 1.0 / std::sqrt(2.0);

// Two equivalent nitrogen atoms, each with a minimal 1s, 2s and 2p shell (IAOs 1-5 on atom 1, 6-10 on
// atom 2), in a group with an inversion centre: the g SAOs are s1 + s2 and p1 - p2, the u SAOs s1 - s2 and
// p1 + p2, each over sqrt(2). The orbital basis has six SAOs per irrep, SAO u (from 1) being plot function
// u + 2 of 14. In set t (from 0) the IAO of minimal SAO k of an irrep is orbital SAO k + t of that irrep.
qx::iao_data two_nitrogens(i64 nsets) {
    qx::iao_data d;
    d.nirrep = 2;
    d.nsets = nsets;
    d.natoms = 2;
    d.irreps = {"g", "u"};
    d.nsao_orb = {6, 6};
    d.nsao_min = {5, 5};
    d.deg = {1, 1};
    d.shell_atom = {1, 1, 1, 2, 2, 2};
    d.shell_type = {1, 1, 2, 1, 1, 2};
    d.shell_size = {1, 1, 3, 1, 1, 3};
    d.nshell = 6;
    d.nsbf = 10;
    d.nsbfat = {5, 5};
    d.nmat = 2 * 6 * 5;
    for (int irrep = 0; irrep < 2; ++irrep)
        for (i64 k = 1; k <= 5; ++k) {
            const bool s_shell = k <= 2;
            // g: s1 + s2, p1 - p2; u: s1 - s2, p1 + p2
            const double second = (irrep == 0) == s_shell ? r : -r;
            d.aocomp.push_back(2);
            d.aoindex.insert(d.aoindex.end(), {k, k + 5});
            d.aocoeff.insert(d.aocoeff.end(), {r, second});
        }
    d.ncoeff = 20;
    d.iao.assign(std::size_t(d.nmat * nsets), 0.0);
    for (i64 t = 0; t < nsets; ++t)
        for (i64 irrep = 0; irrep < 2; ++irrep)
            for (i64 k = 0; k < 5; ++k)
                d.iao[std::size_t(t * d.nmat + irrep * 30 + k * 6 + k + t)] = 1.0;
    return d;
}

std::vector<double> sao_map() {
    std::vector<double> x(14 * 12, 0.0);
    for (std::size_t u = 0; u < 12; ++u)
        x[u * 14 + u + 2] = 1.0;
    return x;
}

const std::vector<std::string> labels{"n       ", "n       "};

struct run {
    std::vector<qx::orbital_plot> plots;
    std::vector<i64> flags;
    std::string printed;
};

// Selects IAOs 1 (1s of atom 1), 5 (its 2pz), 6, 7 and 8 (1s, 2s and 2px of atom 2); IAO 2 carries a
// negative flag, 8 a flag other than 1.
run select(i64 nsets, const std::string& format, bool print = true, i64 max_plots = 5) {
    run x;
    x.flags = {1, -1, 0, 0, 3, 1, 1, 2, 0, 0};
    std::ostringstream out;
    x.plots = qx::iaosel(two_nitrogens(nsets), sao_map(), 14, labels, x.flags, format, print, max_plots, out);
    x.printed = out.str();
    return x;
}

std::string col80(const std::string& s) {
    return s + std::string(80 - s.size(), ' ');
}

TEST(Iaosel, NamesTitlesAndTableByExtensionAndSpins) {
    struct case_t {
        i64 nsets;
        const char* format;
        std::vector<std::string> files, titles;
        std::string table;
    };
    const std::string head = " amplitudes on grid will be calculated for\n";
    const char* rows[] = {"       1     1 n     1 s     ", "       5     1 n     1 pz    ",
                          "       6     2 n     1 s     ", "       7     2 n     2 s     ",
                          "       8     2 n     1 px    "};
    const case_t cases[] = {
        {1,
         "plt",
         {"1n1s.plt", "1n1pz.plt", "2n1s.plt", "2n2s.plt", "2n1px.plt"},
         {"amplitude of IAO 1n  1s.plt", "amplitude of IAO 1n  1pz.plt", "amplitude of IAO 2n  1s.plt",
          "amplitude of IAO 2n  2s.plt", "amplitude of IAO 2n  1px.plt"},
         head + "  Idx     Atom    Function   output file\n" + rows[0] + col80("1n1s.plt") + "\n" + rows[1] +
             col80("1n1pz.plt") + "\n" + rows[2] + col80("2n1s.plt") + "\n" + rows[3] + col80("2n2s.plt") +
             "\n" + rows[4] + col80("2n1px.plt") + "\n"},
        // a format without a file extension: names without one, no output-file column
        {1,
         "nul",
         {"1n1s", "1n1pz", "2n1s", "2n2s", "2n1px"},
         {"amplitude of IAO 1n  1s", "amplitude of IAO 1n  1pz", "amplitude of IAO 2n  1s",
          "amplitude of IAO 2n  2s", "amplitude of IAO 2n  1px"},
         head + "  Idx     Atom    Function\n" + rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n" + rows[3] +
             "\n" + rows[4] + "\n"},
        {2,
         "cub",
         {"1n1sa.cub", "1n1pza.cub", "2n1sa.cub", "2n2sa.cub", "2n1pxa.cub", "1n1sb.cub", "1n1pzb.cub",
          "2n1sb.cub", "2n2sb.cub", "2n1pxb.cub"},
         {"amplitude of IAO 1n  1sa.cub", "amplitude of IAO 1n  1pza.cub", "amplitude of IAO 2n  1sa.cub",
          "amplitude of IAO 2n  2sa.cub", "amplitude of IAO 2n  1pxa.cub", "amplitude of IAO 1n  1sb.cub",
          "amplitude of IAO 1n  1pzb.cub", "amplitude of IAO 2n  1sb.cub", "amplitude of IAO 2n  2sb.cub",
          "amplitude of IAO 2n  1pxb.cub"},
         head + "  Idx     Atom    Function   output file\n" + rows[0] + col80("1n1sa.cub") + "\n" + rows[1] +
             col80("1n1pza.cub") + "\n" + rows[2] + col80("2n1sa.cub") + "\n" + rows[3] + col80("2n2sa.cub") +
             "\n" + rows[4] + col80("2n1pxa.cub") + "\n" + rows[0] + col80("1n1sb.cub") + "\n" + rows[1] +
             col80("1n1pzb.cub") + "\n" + rows[2] + col80("2n1sb.cub") + "\n" + rows[3] + col80("2n2sb.cub") +
             "\n" + rows[4] + col80("2n1pxb.cub") + "\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", sets " + std::to_string(c.nsets));
        const run x = select(c.nsets, c.format);
        // the selected entries hold their plot numbers, the same for both spins
        EXPECT_EQ(x.flags, (std::vector<i64>{1, -1, 0, 0, 2, 3, 4, 5, 0, 0}));
        ASSERT_EQ(x.plots.size(), c.files.size());
        for (std::size_t k = 0; k < x.plots.size(); ++k) {
            EXPECT_EQ(x.plots[k].file, c.files[k]);
            EXPECT_EQ(x.plots[k].title, c.titles[k]);
            EXPECT_EQ(x.plots[k].spin, i64(k / 5));
        }
        EXPECT_EQ(x.printed, c.table);
    }
    EXPECT_EQ(select(2, "plt", false).printed, "");
}

TEST(Iaosel, ColumnsOverThePlotFunctions) {
    // per selected IAO: the function rows (from 1) of its g and u parts in set 0 and their coefficients,
    // from the SAOs of the fixture (the g SAOs k sit on rows k + 2, the u SAOs on k + 8)
    struct part {
        int row_g, row_u;
        double c_g, c_u;
    };
    const part parts[] = {{3, 9, r, r}, {7, 13, r, r}, {3, 9, r, -r}, {4, 10, r, -r}, {5, 11, -r, r}};
    const run x = select(2, "plt");
    ASSERT_EQ(x.plots.size(), 10u);
    for (std::size_t k = 0; k < 10; ++k) {
        const part& p = parts[k % 5];
        const int shift = int(k / 5); // set 1 holds the next orbital SAO
        std::vector<double> want(14, 0.0);
        want[std::size_t(p.row_g - 1 + shift)] = p.c_g;
        want[std::size_t(p.row_u - 1 + shift)] = p.c_u;
        ASSERT_EQ(x.plots[k].coef.size(), 14u);
        for (std::size_t f = 0; f < 14; ++f)
            EXPECT_NEAR(x.plots[k].coef[f], want[f], 1e-14) << "plot " << k + 1 << ", function " << f + 1;
    }
}

TEST(Iaosel, StopsWhenMoreIaosAreSelectedThanPlots) {
    EXPECT_EQ(qxtest::fatal_text([] { select(1, "plt", true, 4); }), "To many IAOs selected!");
    EXPECT_EQ(qxtest::fatal_text([] { select(2, "plt", true, 5); }), "(no stop)");
}

// Water's seven IAOs (O 1s 2s 2p, two H 1s) as plots, all selected.
std::vector<qx::orbital_plot> water_iaos(const qx::calculation& c) {
    std::vector<i64> nocc;
    std::size_t slot = 0;
    for (i64 n : c.nsao) {
        i64 k = 0;
        for (i64 j = 0; j < n; ++j, ++slot)
            if (c.occ.alpha[slot] > 0.001) ++k;
        nocc.push_back(k);
    }
    std::ostringstream log;
    testing::internal::CaptureStdout(); // the orthonormalisation's iterations
    const qx::iao_data d = qx::mkiao(c, {&c.alpha}, nocc, false, "", {nullptr, &log, false});
    testing::internal::GetCapturedStdout();
    std::vector<i64> flags(std::size_t(d.nsbf), 1);
    return qx::iaosel(d, qx::sao_ao_map(c, true), c.ncart(), c.mol.symbol, flags, "plt", false, d.nsbf, log);
}

// The IAOs are orthonormal, and an IAO of an atom's function does not depend on the point group the
// orbitals were computed in: the C2v run holds them as symmetry combinations of the hydrogens' functions.
TEST(Iaosel, WaterColumnsAreOrthonormalAndTheSameInC1AndC2v) {
    const anelix_test::scratch_dir d1(anelix_test::data_dir() / "ibo" / "h2o_svp"),
        d2(anelix_test::data_dir() / "ibo" / "h2o_svp_c2v");
    const qx::calculation c1 = qx::load_calculation(d1.path().string()),
                          c2 = qx::load_calculation(d2.path().string());
    ASSERT_EQ(c2.nsao.size(), 4u);
    const auto p1 = water_iaos(c1), p2 = water_iaos(c2);
    ASSERT_EQ(p1.size(), 7u);
    ASSERT_EQ(p2.size(), 7u);
    const i64 n = c1.ncart();
    const std::vector<double> s = qx::one_electron(c1, "overlap", qx::integral_basis::cartesian);
    std::vector<double> sc(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(p1[k].file, p2[k].file);
        for (std::size_t f = 0; f < std::size_t(n); ++f)
            EXPECT_NEAR(p1[k].coef[f], p2[k].coef[f], 1e-8) << p1[k].file << ", function " << f + 1;
        qx::dgemv('N', n, n, 1.0, s.data(), n, p1[k].coef.data(), 1, 0.0, sc.data(), 1);
        for (std::size_t l = 0; l < 7; ++l)
            EXPECT_NEAR(qx::ddot(n, p1[l].coef.data(), 1, sc.data(), 1), k == l ? 1.0 : 0.0, 1e-10)
                << p1[k].file << " with " << p1[l].file;
    }
    EXPECT_EQ(p1[0].file, "1o1s.plt");
    EXPECT_EQ(p1[6].file, "3h1s.plt");
}

} // namespace
