// The periodic embedding: the Madelung potential of rock salt at a replaced cation (the published
// constant M = 1.747564594633), the far-field expansion against an Evjen sum (an independent lattice sum:
// a neutral cube with face, edge and corner charges weighted 1/2, 1/4 and 1/8), and a run's H and energy.
#include "crystlib/pcembed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "../support/fatal_capture.hpp"
#include "../support/runtime.hpp"
#include "calculation/calculation.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double madelung_rock_salt = 1.747564594633;

// Rock salt of spacing s: the cubic cell of side 2s with four cations and four anions.
qx::periodic_lattice rock_salt(double s) {
    qx::embed_data e;
    e.nper = 3;
    e.cell = {2 * s, 2 * s, 2 * s, 90, 90, 90};
    const double site[8][4] = {{0, 0, 0, 1},  {1, 1, 0, 1},  {1, 0, 1, 1},  {0, 1, 1, 1},
                               {1, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, 1, -1}, {1, 1, 1, -1}};
    for (const auto& x : site) {
        e.content.insert(e.content.end(), {s * x[0], s * x[1], s * x[2]});
        e.charges.push_back(x[3]);
    }
    return qx::lattice_of(e);
}

double near_potential(const qx::embedding_fields& f, const double* r) {
    double v = 0.0;
    for (std::size_t k = 0; k < f.near_q.size(); ++k)
        v += f.near_q[k] / std::hypot(r[0] - f.near_xyz[3 * k], r[1] - f.near_xyz[3 * k + 1], r[2] - f.near_xyz[3 * k + 2]);
    return v;
}

TEST(PeriodicEmbedding, RockSaltCationSite) {
    for (double s : {2.0, 3.7}) {
        const auto l = rock_salt(s);
        const std::vector<double> cluster = {0, 0, 0};
        const auto f = qx::embedding_fields_of(l, cluster, 14.0);
        const double r0[3] = {0, 0, 0};
        EXPECT_NEAR(near_potential(f, r0) + f.far(r0), -madelung_rock_salt / s, 1e-8) << s;
        // cubic symmetry: no field and no field gradient at the site
        for (double g : f.grad)
            EXPECT_NEAR(g, 0.0, 1e-9);
        for (double g : f.hess)
            EXPECT_NEAR(g, 0.0, 1e-7);
    }
}

// An Evjen sum of rock salt about the origin cation, the cation itself left out, at a point near it.
double evjen(double s, const double* r, int n) {
    double v = 0.0;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j)
            for (int k = -n; k <= n; ++k) {
                if (i == 0 && j == 0 && k == 0) continue;
                double w = ((i + j + k) % 2 == 0) ? 1.0 : -1.0;
                for (int m : {i, j, k})
                    if (std::abs(m) == n) w *= 0.5;
                v += w / std::hypot(r[0] - s * i, r[1] - s * j, r[2] - s * k);
            }
    return v;
}

TEST(PeriodicEmbedding, FarFieldExpansionAgreesWithAnEvjenSum) {
    const double s = 3.0;
    const auto l = rock_salt(s);
    const auto f = qx::embedding_fields_of(l, {0, 0, 0}, 14.0);
    for (const auto& p : {std::array<double, 3>{0.3, 0.2, -0.1}, std::array<double, 3>{-0.5, 0.4, 0.6}}) {
        // the expansion stops at second order: the cubic lattice's first neglected term is of fourth order
        EXPECT_NEAR(near_potential(f, p.data()) + f.far(p.data()), evjen(s, p.data(), 24), 1e-5);
    }
    EXPECT_NEAR(evjen(s, std::array<double, 3>{0, 0, 0}.data(), 24), -madelung_rock_salt / s, 1e-6)
        << "the Evjen sum itself converges to the Madelung potential";
}

TEST(PeriodicEmbedding, OnlyThreePeriodicDirections) {
    qx::embed_data e;
    e.nper = 2;
    EXPECT_EQ(qxtest::fatal_text([&] { qx::lattice_of(e); }),
              "periodic point-charge embedding with 2 periodic directions is not available in this build");
}

// The image boxes of the sums grow with the cut-offs over the shortest edge: a needle of a cell is refused
// before its sums run (they took more than 100 s), a cell of ordinary shape is not.
TEST(PeriodicEmbedding, LopsidedCellIsRefusedBeforeItsSums) {
    for (const auto& [cell, refused] : {std::pair{std::array<double, 6>{0.001, 1000, 1000, 90, 90, 90}, true},
                                        std::pair{std::array<double, 6>{0.5, 40, 40, 90, 90, 90}, true},
                                        std::pair{std::array<double, 6>{6, 8, 14, 80, 95, 100}, false}}) {
        qx::embed_data e;
        e.nper = 3;
        e.cell = cell;
        e.content = {0, 0, 0, 0.5, 0.5, 0.5};
        e.charges = {1, -1};
        const auto l = qx::lattice_of(e);
        const std::string what = qxtest::fatal_text([&] { qx::embedding_fields_of(l, {3, 3, 3}, 14.0); });
        if (refused)
            EXPECT_NE(what.find("its shortest edge is too short for the reach of the sums"), std::string::npos)
                << cell[0] << ": " << what;
        else
            EXPECT_EQ(what, "(no stop)") << cell[0];
    }
}

// The shipped water (C2v) copied into the current directory and loaded.
qx::calculation shipped_water() {
    qx_test::copy_tree(fs::path(QX_SOURCE_DIR) / "examples" / "h2o", fs::current_path());
    testing::internal::CaptureStdout();
    qx::calculation c = qx::load_calculation(fs::current_path().string());
    qx_test::captured_stdout();
    return c;
}

// Water with its oxygen on a cation site of rock salt: the energies printed, enuc raised by their total,
// the oxygen's share -8 M/s, H changed and still finite.
TEST(PeriodicEmbedding, RunAddsToHAndToTheNuclearEnergy) {
    qx_test::scratch_dir dir;
    const qx::calculation c = shipped_water();
    const double* O = c.mol.xyz.data();
    const double s = 5.0;
    std::ostringstream g;
    g << "$embed\n periodic 3\n cell\n " << 2 * s << ' ' << 2 * s << ' ' << 2 * s << " 90 90 90\n content\n";
    const double site[8][4] = {{0, 0, 0, 1},  {1, 1, 0, 1},  {1, 0, 1, 1},  {0, 1, 1, 1},
                               {1, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, 1, -1}, {1, 1, 1, -1}};
    for (const auto& x : site)
        g << (x[3] > 0 ? " na " : " cl ") << O[0] + s * x[0] << ' ' << O[1] + s * x[1] << ' ' << O[2] + s * x[2] << ' '
          << x[3] << '\n';
    g << " end\n cluster\n o " << O[0] << ' ' << O[1] << ' ' << O[2] << "\n end\n";
    qx_test::write_file("embed", g.str() + "$end\n");
    std::vector<double> h(static_cast<std::size_t>(c.nsao_packed), 0.0);
    double enuc = 1.0;
    std::ostringstream out;
    const double total = qx::pcembed(c, "embed", h, enuc, out);
    EXPECT_NEAR(enuc, 1.0 + total, 1e-14);
    const std::string o = out.str();
    EXPECT_NE(o.find(" near-field point-charge energy       : "), std::string::npos) << o;
    EXPECT_NE(o.find(" far-field lattice energy             : "), std::string::npos);
    EXPECT_NE(o.find(" total electrostatic embedding energy : "), std::string::npos);
    // the oxygen alone would gain -8 M/s; the hydrogens add their share, bounded by the lattice's field
    EXPECT_LT(std::fabs(total + 8 * madelung_rock_salt / s), 2 * 1.0);
    double big = 0.0;
    for (double x : h) {
        EXPECT_TRUE(std::isfinite(x));
        big = std::max(big, std::fabs(x));
    }
    EXPECT_GT(big, 1e-3);
}

// The shipped water is C2v; a lattice whose sites sit at (2.5, 2.5, 2.5) + 5 (i, j, k) bohr about it has a
// potential odd under both mirror planes (each turns a site into one of opposite charge), none of which
// a symmetric H can carry: the set-up stops before any energy is printed.
TEST(PeriodicEmbedding, LatticeThatTheGroupDoesNotKeepStops) {
    qx_test::scratch_dir dir;
    const qx::calculation c = shipped_water();
    std::ostringstream g;
    g << "$embed\n periodic 3\n cell\n 10 10 10 90 90 90\n content\n";
    const double site[8][4] = {{0, 0, 0, 1},  {1, 1, 0, 1},  {1, 0, 1, 1},  {0, 1, 1, 1},
                               {1, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, 1, -1}, {1, 1, 1, -1}};
    for (const auto& x : site)
        g << " q " << 2.5 + 5 * x[0] << ' ' << 2.5 + 5 * x[1] << ' ' << 2.5 + 5 * x[2] << ' ' << x[3] << '\n';
    qx_test::write_file("embed", g.str() + " end\n$end\n");
    std::ostringstream out;
    EXPECT_EQ(
        qxtest::fatal_text([&] { qx::lattice_embedding_of(c, "embed", out); }),
        " <pcembed> : the embedding lattice does not have the symmetry of the point group c2v; run in a "
        "subgroup the lattice keeps ($symmetry c1 always does) ");
    EXPECT_EQ(out.str().find("total electrostatic embedding energy"), std::string::npos);
}

} // namespace
