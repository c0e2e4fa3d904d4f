// Values on points: the grid reader, the orbital selection by energy rank, the density kernels against
// finite differences, the localization function, the integration report and the plot files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <sstream>

#include "anelixlib/analysis_density.hpp"
#include "anelixlib/fanal.hpp"
#include "anelixlib/pointval.hpp"
#include "anelixlib/pointval_eval.hpp"
#include "anelixlib/pointval_files.hpp"
#include "anelixlib/pointval_potential.hpp"
#include "anelixlib/requests.hpp"
#include "dftlib/xc_reference_data.hpp"
#include "intlib/oneint_kernels.hpp"
#include "lmolib/lmo_files.hpp"
#include "lmolib/orbital_analyses.hpp"
#include "pdummylib/thread_team.hpp"
#include "support.hpp"
#include "support/fatal_capture.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/quit.hpp"

namespace {

using anelix_test::calculation_dir;
using anelix_test::scratch_dir;
namespace fs = std::filesystem;

qx::structure atoms(std::vector<double> xyz) {
    qx::structure s;
    s.natoms = std::int64_t(xyz.size() / 3);
    s.xyz = std::move(xyz);
    s.symbol.assign(std::size_t(s.natoms), "h       ");
    s.charge.assign(std::size_t(s.natoms), 1.0);
    return s;
}

// A calculation loaded from a scratch copy of a fixture: the loader keeps a scratch file in the directory
// it loads for a moment, and the fixture directories are shared by the tests that run side by side.
struct loaded_copy {
    explicit loaded_copy(const std::string& name)
        : d(calculation_dir(name)), c(qx::load_calculation(d.path().string())) {}
    scratch_dir d;
    qx::calculation c;
};

qx::plot_grid grid_of(const std::string& line, const std::vector<std::string>& commands,
                      const qx::structure& mol, std::string* printed = nullptr) {
    std::size_t k = 0;
    std::ostringstream out;
    auto g = qx::read_plot_grid(
        line,
        [&](std::string& l) {
            if (k >= commands.size()) return false;
            l = commands[k++];
            return true;
        },
        mol, out);
    if (printed) *printed = out.str();
    return g;
}

TEST(PlotGrid, DefaultBoxCoversTheAtomsWidenedByFourBohr) {
    const auto one = atoms({0, 0, 0});
    auto g = grid_of("$pointval", {"$end"}, one);
    EXPECT_EQ(g.kind, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.n[std::size_t(i)], 40);
        EXPECT_DOUBLE_EQ(g.start[std::size_t(i)], -4.0);
        EXPECT_NEAR(g.step[std::size_t(i)], 8.0 / 39.0, 1e-15);
    }
    g = grid_of("$pointval quick", {"$end"}, one);
    EXPECT_EQ(g.n[0], 20);
    EXPECT_NEAR(g.step[0], 8.0 / 19.0, 1e-15);
}

TEST(PlotGrid, PointListAndPlaneAndRotation) {
    const auto one = atoms({0, 0, 0});
    auto g = grid_of("$pointval geo=points", {"0 0 0", "1 0 0", "$end", "2 2 2"}, one);
    EXPECT_EQ(g.kind, 0);
    EXPECT_EQ(g.n[0], 2);
    EXPECT_EQ(g.n[1] * g.n[2], 1);
    EXPECT_DOUBLE_EQ(g.points[3], 1.0);

    g = grid_of("$pointval geo plane", {"# grid2 points 10", "grid1 points 50", "end", "grid2 points 7"},
                one);
    EXPECT_EQ(g.kind, 2);
    EXPECT_EQ(g.n[0], 50);
    EXPECT_NEAR(g.step[0], 8.0 / 49.0, 1e-15);
    EXPECT_EQ(g.n[1], 40); // the comment and the line after "end" are not read
    EXPECT_EQ(g.n[2], 1);
    EXPECT_EQ(g.start[2], 0.0);
    EXPECT_EQ(g.step[2], 0.0);

    g = grid_of("$pointval geo=plane", {"rotate 90 3"}, one);
    EXPECT_NEAR(g.vectors[0], 0.0, 1e-15);
    EXPECT_NEAR(g.vectors[1], 1.0, 1e-15);  // x turns into y
    EXPECT_NEAR(g.vectors[3], -1.0, 1e-15); // y turns into -x
    EXPECT_NEAR(g.vectors[4], 0.0, 1e-15);

    const auto two = atoms({0, 0, 0, 0, 0, 2});
    g = grid_of("$pointval geo=line", {"center 1,2", "grid1 vector 0 0 3 range -1 1 points 3"}, two);
    EXPECT_EQ(g.kind, 1);
    EXPECT_DOUBLE_EQ(g.origin[2], 1.0);
    EXPECT_DOUBLE_EQ(g.vectors[2], 1.0);
    EXPECT_DOUBLE_EQ(g.step[0], 1.0);
    EXPECT_EQ(g.n[1], 1);
    const auto last = g.position(2, 0, 0);
    EXPECT_DOUBLE_EQ(last[2], 2.0);
}

TEST(PlotGrid, UnreadableValuesStopTheRun) {
    const auto one = atoms({0, 0, 0});
    for (const char* bad : {"grid1 points many", "origin 1 2", "rotate 90 4", "grid1 vector 0 0 0"})
        EXPECT_THROW(grid_of("$pointval geo=plane", {bad}, one), qx::fatal) << bad;
    EXPECT_THROW(grid_of("$pointval geo=points", {"1 2"}, one), qx::fatal);
    std::string printed;
    grid_of("$pointval geo=plane", {"center 7"}, one, &printed);
    EXPECT_NE(printed.find("     \"center\" input ignored..."), std::string::npos);
}

// The grid summary: a point list gives its count alone; a lattice its counts, origin, vectors and the
// minimum, increment and maximum of each direction in use.
TEST(PlotGrid, SummaryOfAPointListAndOfAPlane) {
    const auto one = atoms({0, 0, 0});
    std::ostringstream points;
    qx::show_plot_grid(grid_of("$pointval geo=points", {"0 0 0", "1 0 0", "$end"}, one), points);
    EXPECT_EQ(points.str(), " calculation at      2 points\n\n");

    std::ostringstream plane;
    qx::show_plot_grid(grid_of("$pointval geo=plane", {"grid1 points 5", "grid2 range -1 1 points 3"}, one),
                       plane);
    EXPECT_EQ(plane.str(), " calculation at a plane of    5*    3 points\n"
                           "\n"
                           " origin at            0.00000        0.00000        0.00000\n"
                           "\n"
                           " normalised grid vectors:\n"
                           "                        x              y              z\n"
                           "  1. vector:         1.00000        0.00000        0.00000\n"
                           "  2. vector:         0.00000        1.00000        0.00000\n"
                           "\n"
                           "                     minimum       increment       maximum\n"
                           "  1. vector:        -4.00000        2.00000        4.00000\n"
                           "  2. vector:        -1.00000        1.00000        1.00000\n"
                           "\n");
}

// The commands of a lattice are left-justified before they are tested (an indented comment or "end"
// counts) and read 80 columns wide; the box of the default grid is the atoms' box widened on both sides,
// its point counts the nearest integers (halves away from zero).
TEST(PlotGrid, IndentedCommandsEightyColumnsAndTheAtomBox) {
    const auto one = atoms({0, 0, 0});
    auto g = grid_of("$pointval geo=plane",
                     {"   # grid1 points 10", "   grid2 points 7",
                      std::string("   grid2") + std::string(80, ' ') + "points 9", "  end", "grid1 points 9"},
                     one);
    EXPECT_EQ(g.n[0], 40);
    EXPECT_EQ(g.n[1], 7);

    const std::vector<double> xyz{0, 0, 0, 0, 0, 2};
    const qx::atom_box b = qx::mkrand(xyz.data(), 2, 1.5, 2.0);
    EXPECT_EQ(b.lo, (std::array<double, 3>{-1.5, -1.5, -1.5}));
    EXPECT_EQ(b.hi, (std::array<double, 3>{1.5, 1.5, 3.5}));
    EXPECT_EQ(b.n, (std::array<std::int64_t, 3>{2, 2, 3})); // 1.5 and 2.5 rounded away from zero
}

TEST(OrbitalSelection, EnergyRanksBecomeOrbitalNumbers) {
    // spin 1 (-0.5, -0.3), spin 2 (-0.4, -0.2): the two lowest are spin-1 orbital 1 and spin-2 orbital 1
    EXPECT_EQ(qx::selection_by_number({-0.5, -0.3, -0.4, -0.2}, {1, 1, 0, 0}),
              (std::vector<std::int64_t>{1, 0, 1, 0}));
    // equal energies: the exchange order puts orbital 2 at rank 2
    EXPECT_EQ(qx::selection_by_number({-0.3, -0.3, -0.5}, {0, 1, 0}), (std::vector<std::int64_t>{0, 1, 0}));
}

// The total density of the water example at points away from the nuclei, with its derivatives.
struct water : testing::Test {
    static void SetUpTestSuite() {
        w = new loaded_copy("h2o");
        c = &w->c;
        d = new qx::density_sets(qx::analysis_densities(*c));
    }
    static void TearDownTestSuite() {
        delete d;
        delete w;
    }
    static qx::density_on_points at(const std::vector<double>& pts, int order) {
        qx::functions_on_points f;
        qx::evaluate_functions(c->view, pts, order, f);
        qx::density_on_points r;
        qx::evaluate_density(std::span<const double>(d->set(1), std::size_t(d->ntri)), f, r);
        return r;
    }
    static loaded_copy* w;
    static qx::calculation* c;
    static qx::density_sets* d;
};
loaded_copy* water::w = nullptr;
qx::calculation* water::c = nullptr;
qx::density_sets* water::d = nullptr;

TEST_F(water, DerivativesAgreeWithCentralDifferences) {
    const std::vector<std::array<double, 3>> points = {{0.3, -0.4, 0.5}, {-0.7, 0.9, 1.6}, {0.1, 1.2, 0.2}};
    const double h = 1e-4;
    for (const auto& p : points) {
        const auto r = at({p[0], p[1], p[2]}, 2);
        for (int k = 0; k < 3; ++k) {
            std::vector<double> plus(p.begin(), p.end()), minus = plus;
            plus[std::size_t(k)] += h;
            minus[std::size_t(k)] -= h;
            const auto rp = at(plus, 1), rm = at(minus, 1);
            const double fd = (rp.rho[0] - rm.rho[0]) / (2 * h);
            EXPECT_NEAR(r.grad[std::size_t(k)], fd, 1e-6 * std::abs(fd) + 1e-10);
            // d/dk of the gradient: the diagonal and one mixed second derivative per direction
            const double fdd = (rp.grad[std::size_t(k)] - rm.grad[std::size_t(k)]) / (2 * h);
            EXPECT_NEAR(r.second[std::size_t(k)], fdd, 1e-6 * std::abs(fdd) + 1e-8);
            const int other = (k + 1) % 3;
            const int mixed = k + other == 1 ? 3 : k + other == 2 ? 4 : 5;
            const double fdm = (rp.grad[std::size_t(other)] - rm.grad[std::size_t(other)]) / (2 * h);
            EXPECT_NEAR(r.second[std::size_t(mixed)], fdm, 1e-6 * std::abs(fdm) + 1e-8);
        }
        EXPECT_NEAR(r.laplacian[0], r.second[0] + r.second[1] + r.second[2], 1e-12);
        EXPECT_LE(r.tau[0], 0.0);
    }
}

// Two lines of a grid walked with one set of arrays, as the plot loop does: the second line's functions equal
// those of fresh arrays (what the first line left in them is cleared). Two densities on the same points, one
// after the other: the second (twice the first) is not taken from what the first left behind.
TEST_F(water, ReusedArraysAgreeWithFreshOnes) {
    const auto line = [](double y, double z, int n = 41) {
        std::vector<double> pts;
        for (int i = 0; i < n; ++i)
            pts.insert(pts.end(), {0.35 * i - 7.0, y, z});
        return pts;
    };
    for (int order = 0; order <= 2; ++order) {
        SCOPED_TRACE(order);
        qx::functions_on_points reused, fresh;
        qx::evaluate_functions(c->view, line(0.2, -0.3), order, reused);
        const auto second = line(3.5, 1.0); // farther out: fewer functions reach it than the first line
        qx::evaluate_functions(c->view, second, order, reused);
        qx::evaluate_functions(c->view, second, order, fresh);
        EXPECT_EQ(reused.v, fresh.v);
        EXPECT_EQ(reused.d1, fresh.d1);
        EXPECT_EQ(reused.d2, fresh.d2);
    }
    qx::functions_on_points f;
    qx::evaluate_functions(c->view, line(0.2, -0.3, 20), 0, f); // one chunk: the same functions both times
    const std::vector<double> once(d->set(1), d->set(1) + d->ntri);
    std::vector<double> twice(once);
    for (double& x : twice)
        x *= 2.0;
    qx::density_on_points a, b;
    qx::evaluate_density(once, f, a);
    qx::evaluate_density(twice, f, b);
    ASSERT_EQ(b.rho.size(), 20u);
    for (std::size_t p = 0; p < 20; ++p)
        EXPECT_EQ(b.rho[p], 2.0 * a.rho[p]) << p;
}

// The density of water's five doubly occupied orbitals has rank five: its factor gives rho, the gradient,
// tau and the second derivatives of the triangle to round-off on a line of several chunks, each reached by
// more functions than five. A matrix with a negative eigenvalue has no factor.
TEST_F(water, FactoredDensityEqualsItsTriangle) {
    const std::span<const double> packed(d->set(1), std::size_t(d->ntri));
    const qx::density_factor df = qx::factor_density(packed, d->n);
    ASSERT_TRUE(df.valid);
    EXPECT_EQ(df.rank, 5);
    std::vector<double> pts;
    for (int i = 0; i < 150; ++i)
        pts.insert(pts.end(), {0.06 * i - 4.5, 0.3 - 0.01 * i, 0.02 * i - 1.0});
    for (int order = 0; order <= 2; ++order) {
        SCOPED_TRACE(order);
        qx::functions_on_points f;
        qx::evaluate_functions(c->view, pts, order, f);
        qx::density_on_points a, b;
        qx::evaluate_density(packed, f, a);
        qx::evaluate_density(df, f, b);
        const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
            ASSERT_EQ(x.size(), y.size());
            for (std::size_t k = 0; k < x.size(); ++k)
                EXPECT_NEAR(y[k], x[k], 1e-12 * (1.0 + std::abs(x[k]))) << k;
        };
        same(a.rho, b.rho);
        same(a.grad, b.grad);
        same(a.tau, b.tau);
        same(a.second, b.second);
        same(a.laplacian, b.laplacian);
    }
    std::vector<double> indefinite(packed.begin(), packed.end());
    indefinite[0] = -indefinite[0];
    EXPECT_FALSE(qx::factor_density(indefinite, d->n).valid);
}

// The functions on points against psi4 1.3.2's BasisFunctions (water 6-31G*, Cartesian d, 200 points;
// tests/data/dft/psi4_basis_functions.py), for each derivative order the layout of that order. The
// primitives left out below exp(-32.2) carry factors 2a and 4a^2 in the derivatives, hence the looser
// bounds there (the tightest oxygen exponent is 5484).
TEST(PointFunctions, EqualPsi4ForEveryOrder) {
    const auto& ref = xctest::water_functions();
    const double bound[3] = {1e-12, 1e-11, 1e-10};
    for (int order = 0; order <= 2; ++order) {
        SCOPED_TRACE(order);
        qx::functions_on_points f;
        qx::evaluate_functions(ref.basis.view, ref.pts, order, f);
        ASSERT_EQ(f.nfun, ref.nbf);
        ASSERT_EQ(f.npts, ref.npts);
        EXPECT_EQ(f.d1[0].size(), order >= 1 ? std::size_t(ref.nbf * ref.npts) : 0);
        EXPECT_EQ(f.d2[5].size(), order >= 2 ? std::size_t(ref.nbf * ref.npts) : 0);
        double worst = 0.0;
        for (std::int64_t m = 0; m < f.nfun; ++m)
            for (std::int64_t p = 0; p < f.npts; ++p) {
                const std::size_t e = std::size_t(m * f.npts + p);
                std::vector<double> ours = {f.v[e]};
                if (order >= 1)
                    for (const auto& d : f.d1)
                        ours.push_back(d[e]);
                if (order >= 2)
                    for (const auto& d : f.d2)
                        ours.push_back(d[e]);
                for (std::size_t q = 0; q < ours.size(); ++q) {
                    const double r = ref.at(p, m, int(q));
                    worst = std::max(worst, std::abs(ours[q] - r) / std::max(1.0, std::abs(r)));
                }
            }
        EXPECT_LT(worst, bound[order]);
    }
}

// Shells above g (as an l = 9 one) are evaluated like any other, value and gradient against the
// definition x^a y^b z^c c exp(-a r^2); a shell beyond the evaluators' power tables stops the run.
TEST(PointFunctions, HighAngularMomentumAndItsLimit) {
    qx::shell sh;
    sh.l = 9;
    sh.alpha = {0.7};
    sh.contr = {1.3};
    sh.O = {0.1, -0.2, 0.3};
    const auto view = qx::make_basis_view({sh}, {1}, 1);
    const std::vector<double> pt = {0.9, 0.4, -0.5};
    qx::functions_on_points f;
    qx::evaluate_functions(view, pt, 1, f);
    const auto mono = qx::cartesian_monomials(9);
    ASSERT_EQ(f.nfun, std::int64_t(mono.size()));
    const double x = 0.8, y = 0.6, z = -0.8, e = 1.3 * std::exp(-0.7 * (x * x + y * y + z * z));
    for (std::size_t m = 0; m < mono.size(); ++m) {
        const auto [a, b, c] = mono[m];
        const double v = std::pow(x, a) * std::pow(y, b) * std::pow(z, c) * e;
        EXPECT_NEAR(f.v[m], v, 1e-13) << m;
        // d/dx of x^a exp(-0.7 x^2) times the rest
        EXPECT_NEAR(f.d1[0][m], v * (a / x - 1.4 * x), 1e-12) << m;
    }
    sh.l = 39;
    const auto too_high = qx::make_basis_view({sh}, {1}, 1);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::evaluate_functions(too_high, pt, 0, f); }),
              "angular momentum too high for the point evaluators");
}

TEST_F(water, LocalizationFunctionOfAClosedShellLiesInTheUnitInterval) {
    std::vector<double> pts;
    for (int i = 0; i < 200; ++i)
        pts.insert(pts.end(), {0.05 * i - 5.0, 0.03 * i - 2.5, 0.04 * i - 4.0});
    pts.insert(pts.end(), {40.0, 40.0, 40.0}); // no density at all
    const auto elf = qx::localization_function(at(pts, 1));
    for (double e : elf) {
        EXPECT_GE(e, 0.0);
        EXPECT_LE(e, 1.0);
    }
    EXPECT_EQ(elf.back(), 0.0);
}

TEST(LocalizationFunction, IsOneForADensityOfOneOrbital) {
    const loaded_copy h2("h2_sto3g");
    const auto& c = h2.c;
    const auto d = qx::analysis_densities(c);
    std::vector<double> pts;
    for (int i = 0; i < 50; ++i)
        pts.insert(pts.end(), {0.1 * i - 2.0, 0.07 * i - 1.0, 0.11 * i - 3.0});
    qx::functions_on_points f;
    qx::evaluate_functions(c.view, pts, 1, f);
    qx::density_on_points r;
    qx::evaluate_density(std::span<const double>(d.set(1), std::size_t(d.ntri)), f, r);
    for (double e : qx::localization_function(r))
        EXPECT_NEAR(e, 1.0, 1e-6);
}

// Runs $pointval group text in a scratch copy of a calculation; returns the printed protocol.
struct plot_run {
    // setup writes extra files into the calculation directory first. With keep_stop a stop of the run is
    // kept in stop (its message), so that the files written before it can be looked at.
    explicit plot_run(const std::string& name, const std::string& group,
                      const std::function<void(const qx::calculation&, const fs::path&)>& setup = {},
                      const qx::pointval_embedding& embedding = {}, bool keep_stop = false)
        : d(calculation_dir(name)) {
        if (setup) setup(qx::load_calculation(d.path().string()), d.path());
        std::string ctl = d.read("control");
        ctl.replace(ctl.rfind("$end"), 4, group + "$end");
        d.write("control", ctl);
        const fs::path here = fs::current_path();
        fs::current_path(d.path());
        try {
            const auto c = qx::load_calculation(d.path().string());
            qx::pointval_plots(c, qx::analysis_densities(c), out, embedding);
        } catch (const qx::fatal& f) {
            fs::current_path(here);
            stopped_protocol() = out.str();
            if (!keep_stop) throw;
            stop = f.what();
            return;
        } catch (...) {
            fs::current_path(here);
            stopped_protocol() = out.str();
            throw;
        }
        fs::current_path(here);
    }
    // The protocol of the last run that stopped, for the message of a test whose run should not stop.
    static std::string& stopped_protocol() {
        static std::string text;
        return text;
    }
    std::vector<double> text_values(const std::string& file, int column) const {
        std::istringstream in(d.read(file));
        std::vector<double> v;
        std::string l;
        while (std::getline(in, l)) {
            if (l.empty() || l[0] == '#') continue;
            std::istringstream s(l);
            std::vector<double> row;
            double x;
            while (s >> x)
                row.push_back(x);
            if (int(row.size()) > column) v.push_back(row[std::size_t(column)]);
        }
        return v;
    }
    scratch_dir d;
    std::ostringstream out;
    std::string stop;
};

double reported_count(const std::string& protocol) {
    const auto at = protocol.find("integrated electron number(s):");
    EXPECT_NE(at, std::string::npos);
    std::istringstream s(protocol.substr(protocol.find('\n', at) + 1));
    double n = 0;
    s >> n;
    return n;
}

TEST(Integration, CountsTheElectronsForEitherHandednessOfTheGrid) {
    // reference: 2 c^T S c of the orbital with the analytic overlap (the grid sum is a separate route)
    const loaded_copy h2("h2_sto3g");
    const auto& c = h2.c;
    const auto s = qx::one_electron(c, "overlap", qx::integral_basis::ao);
    const auto mo = qx::orbitals_in_ao(c, c.alpha);
    const double electrons = 2 * (mo[0] * mo[0] * (s[0] + s[3]) + 2 * mo[0] * mo[1] * s[1]);
    const std::string box =
        "grid1 range -7.5 7.5 points 51\ngrid2 range -7.5 7.5 points 51\ngrid3 range -8.1 8.1 points 55\n";
    for (const char* vectors : {"", "grid3 vector 0 0 -1\n"}) {
        const plot_run run("h2_sto3g", "$pointval integrate fmt=dtx\n" + box + vectors);
        const double n = reported_count(run.out.str());
        EXPECT_NEAR(n, electrons, 1e-4) << vectors;
        // both opening lines are list-directed: the empty one holds the leading blank
        EXPECT_NE(run.out.str().find("\n \n integrated electron number(s):\n"), std::string::npos);
        // the report is the volume element times the sum over the written grid
        double sum = 0;
        for (double v : run.text_values("td.dtx", 3))
            sum += v;
        const double h = 0.3 * 0.3 * 0.3;
        EXPECT_NEAR(n, h * sum, 1e-7);
    }
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class T> T item(const std::string& b, std::size_t k) {
    T v;
    std::memcpy(&v, b.data() + k * sizeof(T), sizeof(T));
    return v;
}

// A run that should not stop: a stop fails the test with its message and the run's protocol.
std::unique_ptr<plot_run> run_to_the_end(const std::string& name, const std::string& group) {
    try {
        return std::make_unique<plot_run>(name, group);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the run of\n"
                      << group << "stopped: " << e.what() << "\nits protocol:\n"
                      << plot_run::stopped_protocol();
    }
    return nullptr;
}

// The values of a binary plot file (items of type T after the header) that differ from the text's by more
// than rel |text| + abs: how many, and the first of them, in one message however many points differ.
template <class T>
std::string values_off_the_text(const std::string& file, const std::vector<double>& text, double rel,
                                double abs) {
    std::size_t off = 0, first = 0;
    for (std::size_t k = 0; k < text.size(); ++k)
        if (!(std::abs(item<T>(file, 11 + k) - text[k]) <= rel * std::abs(text[k]) + abs) && off++ == 0)
            first = k;
    if (off == 0) return "";
    std::ostringstream m;
    m.precision(17);
    m << off << " of " << text.size() << " values differ, the first at point " << first << ": "
      << item<T>(file, 11 + first) << " against the text's " << text[first];
    return m.str();
}

TEST(PlotFiles, BinaryLayoutAndValuesMatchTheTextFormat) {
    const std::string plane = " geo=plane\ngrid1 points 101\ngrid2 points 101\n";
    const auto plt = run_to_the_end("h2_sto3g", "$pointval fmt=plt" + plane);
    const auto plx = run_to_the_end("h2_sto3g", "$pointval fmt=plx" + plane);
    const auto dtx = run_to_the_end("h2_sto3g", "$pointval fmt=dtx" + plane);
    ASSERT_TRUE(plt && plx && dtx);
    const std::string b4 = bytes_of(plt->d.path() / "td.plt"), b8 = bytes_of(plx->d.path() / "td.plx");
    ASSERT_EQ(b4.size(), 40848u);
    ASSERT_EQ(b8.size(), 81696u);
    EXPECT_EQ(item<std::int32_t>(b4, 0), 3);
    EXPECT_EQ(item<std::int32_t>(b4, 2), 1);   // n3
    EXPECT_EQ(item<std::int32_t>(b4, 4), 101); // n1
    EXPECT_EQ(item<std::int64_t>(b8, 3), 101);
    // extents in Angstrom: x from -4 to 4 bohr, y likewise, z at 0
    EXPECT_FLOAT_EQ(item<float>(b4, 9), float(-4.0 * 0.5291772083));
    EXPECT_FLOAT_EQ(item<float>(b4, 10), float(4.0 * 0.5291772083));
    EXPECT_DOUBLE_EQ(item<double>(b8, 7), -4.0 * 0.5291772083);
    EXPECT_EQ(item<double>(b8, 5), 0.0);
    const auto text = dtx->text_values("td.dtx", 3);
    ASSERT_EQ(text.size(), 10201u);
    EXPECT_EQ(values_off_the_text<double>(b8, text, 1e-12, 1e-12), "") << "td.plx";
    EXPECT_EQ(values_off_the_text<float>(b4, text, 1e-6, 1e-30), "") << "td.plt";
    EXPECT_TRUE(fs::exists(plt->d.path() / "coord.xyz"));
    for (const auto& e : fs::directory_iterator(plt->d.path())) // no scratch file is left behind
        EXPECT_NE(e.path().filename().string().rfind(".td.plt", 0), 0u) << e.path();
}

TEST(PlotFiles, OrbitalCubeNamesItsFileByTheOrbitalLabel) {
    const plot_run run("h2o", "$pointval mo 5 fmt=cub\n");
    const std::string cube = run.d.read("1b1.cub");
    ASSERT_FALSE(cube.empty()) << run.out.str() << [&] {
        std::string names;
        for (const auto& e : fs::directory_iterator(run.d.path()))
            names += e.path().filename().string() + " ";
        return names;
    }();
    std::istringstream s(cube);
    std::string title, loop;
    std::getline(s, title);
    std::getline(s, loop);
    EXPECT_EQ(title.rfind("amplitude of MO    1b1", 0), 0u) << title;
    // the table's file column holds the name from its left edge, 40 characters wide
    EXPECT_NE(run.out.str().find("a.u   output file\n   1b1        "), std::string::npos) << run.out.str();
    EXPECT_NE(run.out.str().find("     1b1.cub" + std::string(33, ' ') + "\n"), std::string::npos)
        << run.out.str();
    int natoms, n3, n2, n1;
    double x0, y0, z0, a, b, cz;
    s >> natoms >> x0 >> y0 >> z0 >> n3 >> a >> b >> cz;
    EXPECT_EQ(natoms, 3);
    EXPECT_NEAR(x0, -4.0, 1e-6);
    EXPECT_NEAR(z0, -4.124039, 1e-6);
    EXPECT_NEAR(cz, 9.108332 / double(n3 - 1), 1e-6);  // the first axis is the grid's third direction
    EXPECT_FALSE(fs::exists(run.d.path() / "td.cub")); // an orbital plot switches the density off
    const std::string xyz = run.d.read("coord.xyz");
    EXPECT_EQ(xyz.substr(0, 6), "   3\n\n");
    EXPECT_NE(xyz.find("O     0.0000000    0.0000000   -0.0656385"), std::string::npos) << xyz;
    (void)n2;
    (void)n1;
}

// coord.xyz: the count in I4, an empty line, per atom the first two characters of the symbol with a
// lower-case first letter raised, and the coordinates in Angstrom (F13.7); an earlier file is replaced.
TEST(PlotFiles, CoordinateFileOfThePlots) {
    const scratch_dir d;
    qx::structure mol = atoms({1.0, 0.0, -2.0, 0.0, 0.5, 0.0, 0.0, 0.0, 3.0});
    mol.symbol = {"cl      ", "c       ", "1x      "};
    const std::string file = (d.path() / "coord.xyz").string();
    d.write("coord.xyz", "an older file that is longer than the new one will be\n" + std::string(400, 'x'));
    qx::write_coord_xyz(mol, file);
    // 1 bohr = 0.5291772083 A; 0.5 bohr = 0.26458860415 A; 3 bohr = 1.5875316249 A
    EXPECT_EQ(d.read("coord.xyz"), "   3\n\n"
                                   "Cl    0.5291772    0.0000000   -1.0583544\n"
                                   "C     0.0000000    0.2645886    0.0000000\n"
                                   "1x    0.0000000    0.0000000    1.5875316\n");
}

TEST(PlotFiles, RefusedFormatsAndFailedWritesStopTheRun) {
    EXPECT_THROW(plot_run("h2_sto3g", "$pointval fmt=mem\n"), qx::fatal);
    const scratch_dir d;
    qx::plot_grid g;
    const auto mol = atoms({0, 0, 0});
    const std::string name = d.file("missing/td.plt");
    EXPECT_THROW(qx::plot_file(name, "plt", g, "density", 1, 0, mol, 1), qx::fatal);
    EXPECT_FALSE(fs::exists(name));
    {
        // a file abandoned before it is finished leaves nothing behind
        qx::plot_file f(d.file("td.xyz"), "xyz", g, "density", 1, 0, mol, 1);
    }
    EXPECT_TRUE(fs::is_empty(d.path()));
}

// A value that is not finite as it would be written (a NaN, or a finite value that the scale factor or the
// norm of a vector makes infinite) stops the run naming the file, the quantity and the point; the file that
// stood under the name stays as it was.
TEST(PlotFiles, NonFiniteValuesStopAndLeaveTheOldFile) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct value_case {
        const char* format;
        int components;
        double scale;
        std::vector<double> values;
    };
    const value_case cases[] = {
        {"xyz", 1, 1.0, {0.5, nan}},      {"plt", 1, 1.0, {nan, 0.5}},
        {"cub", 1, 1e308, {0.5, 10.0}},   {"vec", 3, 1.0, {1e200, 1e200, 0.0, 0.0, 0.0, 0.0}},
        {"map", 2, 1.0, {0.1, 0.2, nan, 0.0}},
    };
    const auto mol = atoms({0, 0, 0});
    qx::plot_grid g;
    g.kind = 1;
    g.n = {2, 1, 1};
    g.step = {1.0, 0.0, 0.0};
    const std::vector<double> points = {0, 0, 0, 1, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const scratch_dir d;
        const std::string name = d.file(std::string("tf.") + c.format);
        std::ofstream(name) << "the old plot\n";
        std::vector<double> v = c.values;
        std::string message;
        try {
            qx::plot_file f(name, c.format, g, "electric field", c.components, 0, mol, 12, c.scale);
            f.append(v, points, 0, 0);
            f.finish();
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        EXPECT_NE(message.find("plot file " + name + ": the electric field at"), std::string::npos) << message;
        EXPECT_NE(message.find("is not a finite number"), std::string::npos) << message;
        EXPECT_EQ(bytes_of(name), "the old plot\n");
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(d.path()))
            ++files;
        EXPECT_EQ(files, 1u);
    }
    // the grid of the header too
    const scratch_dir d;
    g.origin[0] = nan;
    EXPECT_THROW(qx::plot_file(d.file("td.xyz"), "xyz", g, "density", 1, 0, mol, 1), qx::fatal);
    EXPECT_TRUE(fs::is_empty(d.path()));
}

// A finite number its fixed-point field cannot hold (a point far off, a value times a large scale, the
// Laplacian of about -4.24e9 on an all-electron Kr nucleus) takes the exponent form in the same columns,
// es18.10e3 for f18.8 and es12.4e3 for f12.6; the other values keep their fixed form and the file is
// written. The edges of each fixed field stay fixed.
TEST(PlotFile, NumbersBeyondTheirFixedFieldsTakeTheExponentFormInTheirColumns) {
    struct field_case {
        const char* format;
        int components;
        double scale;
        std::vector<double> points, values;
        std::vector<std::string> rows; // the data lines, trailing blanks aside
    };
    const std::string zero18 = "        0.00000000", one18 = "        1.00000000";
    const std::string gap = "  ", zeros = zero18 + gap + zero18 + gap + zero18 + gap;
    const std::string ones = one18 + gap + zero18 + gap + zero18 + gap;
    const field_case cases[] = {
        {"xyz", 1, 1.0, {0, 0, 0, 1, 0, 0}, {-4.24e9, 0.5},
         {zeros + "-4.2400000000E+009", ones + "        0.50000000"}},
        {"xyz", 1, 1.0, {1e308, 0, 0, 1, 0, 0}, {0.5, 0.5},
         {" 1.0000000000E+308" + gap + zero18 + gap + zero18 + gap + "        0.50000000",
          ones + "        0.50000000"}},
        {"xyz", 1, 1e308, {0, 0, 0, 1, 0, 0}, {0.5, 1e-300},
         {zeros + " 5.0000000000E+307", ones + "        0.00000000"}},
        // the edges of f18.8: below 1e9, above -1e8
        {"xyz", 1, 1.0, {0, 0, 0, 1, 0, 0}, {999999999.9999998, 1e9},
         {zeros + "999999999.99999976", ones + " 1.0000000000E+009"}},
        {"xyz", 1, 1.0, {0, 0, 0, 1, 0, 0}, {-99999999.99999999, -1e8},
         {zeros + "-99999999.99999999", ones + "-1.0000000000E+008"}},
        // f12.6 of a vector in the vec format: the parameter, three components and the norm
        {"vec", 3, 1.0, {0, 0, 0, 1, 0, 0}, {99999.99999, 0, 0, -1e5, 0, 0},
         {"    0.000000 99999.999990     0.000000     0.000000 99999.999990",
          "    1.000000 -1.0000E+005     0.000000     0.000000  1.0000E+005"}},
    };
    const auto mol = atoms({0, 0, 0});
    qx::plot_grid g;
    g.kind = 1;
    g.n = {2, 1, 1};
    g.step = {1.0, 0.0, 0.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.rows[0]);
        const scratch_dir d;
        const std::string name = d.file(std::string("td.") + c.format);
        std::ofstream(name) << "the old plot\n";
        std::vector<double> v = c.values;
        {
            const int quantity = c.components == 3 ? 2 : 1;
            qx::plot_file f(name, c.format, g, "density", c.components, 0, mol, quantity, c.scale);
            f.append(v, c.points, 0, 0);
            f.finish();
        }
        std::vector<std::string> rows;
        std::istringstream in(bytes_of(name));
        for (std::string l; std::getline(in, l);)
            if (!l.empty() && l[0] != '#') rows.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
        EXPECT_EQ(rows, c.rows);
    }
    // the largest double rounds beyond itself in either form: it alone is refused, naming the file and the
    // value, and the old file stays
    const scratch_dir d;
    const std::string name = d.file("td.xyz");
    std::ofstream(name) << "the old plot\n";
    std::vector<double> v = {0.5, 1.7976931348623157e308};
    const std::vector<double> points = {0, 0, 0, 1, 0, 0};
    const std::string message = qxtest::fatal_text([&] {
        qx::plot_file f(name, "xyz", g, "density", 1, 0, mol, 1);
        f.append(v, points, 0, 0);
        f.finish();
    });
    EXPECT_EQ(message, "plot file " + name +
                           ": value \"1.7976931348623157e+308\" is outside -1.79769313485e+308 <= value <= "
                           "1.79769313485e+308");
    EXPECT_EQ(bytes_of(name), "the old plot\n");
}

// Each value of a grid command held to what it may be, the line and the word named.
TEST(PlotGrid, ValuesOutsideTheirDomainStopWithTheirLine) {
    const auto one = atoms({0, 0, 0});
    const std::pair<const char*, const char*> cases[] = {
        {"origin nan 0 0", "line \"origin nan 0 0\": origin x \"nan\" is not a finite number"},
        {"origin 0 0 1e999", "origin z \"1e999\" is not a finite number"},
        {"grid2 vector 0 -inf 0", "vector y \"-inf\" is not a finite number"},
        {"grid1 range 0 nan", "end \"nan\" is not a finite number"},
        {"grid2 points -3", "points \"-3\" is outside 1 <= points"},
        {"rotate 1e999 1", "angle \"1e999\" is not a finite number"},
        {"rotate 90 0", "axis \"0\" is outside 1 <= axis <= 3"},
        {"grid1 range -1e308 1e308", "the grid reaches beyond the finite numbers"},
        // what the printout of the grid cannot show in its f15.5 fields, named before anything is written
        {"grid1 range -1 2e9", "the grid's grid1 end 2e+09 (bohr) is outside -99999999.999995 < grid1 end < "
                               "999999999.999995, what the printout of the grid shows"},
        {"grid2 range -1e8 0", "the grid's grid2 start -100000000 (bohr) is outside"},
        {"origin 0 0 1e9", "the grid's origin z 1e+09 (bohr) is outside"},
        {"grid1 range 0 4e9 points 2", "the grid's grid1 step 4e+09 (bohr) is outside"},
    };
    for (const auto& [command, text] : cases) {
        std::string message;
        try {
            grid_of("$pointval geo=plane", {command}, one);
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        EXPECT_NE(message.find("$pointval in control"), std::string::npos) << command << ": " << message;
        EXPECT_NE(message.find(text), std::string::npos) << command << ": " << message;
    }
    std::string message;
    try {
        grid_of("$pointval geo=points", {"0 0 0", "1,inf,0"}, one);
    } catch (const qx::fatal& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("line \"1,inf,0\": y \"inf\" is not a finite number"), std::string::npos) << message;
    // the widest grid its printout shows
    const auto wide = grid_of("$pointval geo=plane", {"grid1 range -99999999.99999 999999999.99999 points 3"}, one);
    EXPECT_EQ(wide.start[0], -99999999.99999);
    std::ostringstream shown;
    qx::show_plot_grid(wide, shown);
    EXPECT_EQ(shown.str().find('*', shown.str().find("points") + 7), std::string::npos) << shown.str();
    EXPECT_NE(shown.str().find("-99999999.99999549999999.99999999999999.99999"), std::string::npos) << shown.str();
    // a vector of huge components is still a direction
    const auto g = grid_of("$pointval geo=plane", {"grid1 vector 1e300 1e300 0"}, one);
    EXPECT_NEAR(g.vectors[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(g.vectors[1], std::sqrt(0.5), 1e-15);
}

// An orbital of a double-primed irrep has a double quote in its file name: the binary formats plt and plv
// write it with a q in its place (for the one file that all their blocks reopen), the others keep it.
TEST(PlotFiles, DoubleQuoteInTheNameOfABinaryFile) {
    const scratch_dir d;
    qx::plot_grid g;
    const auto mol = atoms({0, 0, 0});
    for (const auto& [format, file] : {std::pair{"plt", "2aq.plt"}, std::pair{"plv", "2aq.plv"},
                                       std::pair{"plx", "2a\".plx"}, std::pair{"xyz", "2a\".xyz"}}) {
        SCOPED_TRACE(format);
        const std::string asked = d.file(std::string("2a\".") + format);
        qx::plot_file f(asked, format, g, "amplitude", 1, 999, mol, 0);
        EXPECT_EQ(f.name(), d.file(file));
        f.finish();
        EXPECT_TRUE(fs::exists(d.file(file)));
        EXPECT_EQ(fs::exists(asked), asked == d.file(file));
    }
}

} // namespace

namespace {

// The values of a cube file (after the header of natoms atom lines) in file order.
std::vector<double> cube_values(const fs::path& file, std::vector<double>* header = nullptr) {
    std::ifstream in(file);
    std::string l;
    std::getline(in, l);
    std::getline(in, l);
    int natoms = 0;
    double x;
    in >> natoms;
    std::vector<double> h;
    for (int k = 0; k < 3 + 4 * 3 + 5 * natoms; ++k) {
        in >> x;
        h.push_back(x);
    }
    if (header) *header = h;
    std::vector<double> v;
    while (in >> x)
        v.push_back(x);
    return v;
}

struct cube_case {
    const char* molecule;
    const char* what;        // $pointval keywords
    const char* reference;   // cube file of psi4
    const char* ours;        // our dtx file of the quantity
    double zmid, n3, n2, n1; // the middle of the atoms' z extent; points along z, y, x
    double y0;
};

class CubesOfPsi4 : public testing::TestWithParam<cube_case> {};

// Our values on psi4's cube grid agree with the digits psi4 prints (the orbital up to its sign), and our
// cube file of the same grid has psi4's grid counts and first point.
TEST_P(CubesOfPsi4, AgreeToThePrintedDigits) {
    const auto& k = GetParam();
    const double z0 = k.zmid - 0.25 * (k.n3 - 1);
    char grid[400];
    std::snprintf(
        grid, sizeof grid,
        " geo=grid\ngrid1 vector 0 0 1 range %.13f %.13f points %d\ngrid2 vector 0 1 0 range %.1f %.1f "
        "points %d\ngrid3 vector 1 0 0 range -4 4 points %d\n",
        z0, z0 + 0.5 * (k.n3 - 1), int(k.n3), k.y0, -k.y0, int(k.n2), int(k.n1));
    const plot_run dtx(k.molecule, std::string("$pointval ") + k.what + " fmt=dtx" + grid);
    const auto ref = cube_values(anelix_test::data_dir() / "anelixlib" / "cubes" / k.reference);
    const auto ours = dtx.text_values(k.ours, 3);
    ASSERT_GT(ref.size(), 7000u);
    ASSERT_EQ(ours.size(), ref.size());
    double sign = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        if (sign == 0 && std::abs(ref[i]) > 1e-3) sign = ours[i] * ref[i] > 0 ? 1 : -1;
        // psi4 prints six significant digits
        EXPECT_NEAR(sign == 0 ? ours[i] : sign * ours[i], ref[i], 5.01e-6 * std::abs(ref[i]) + 1e-16) << i;
    }
    const plot_run cube(k.molecule, std::string("$pointval ") + k.what + " fmt=cub" + grid);
    std::string ours_cube = std::string(k.ours).replace(std::string(k.ours).size() - 3, 3, "cub");
    std::vector<double> h_ref, h_ours;
    cube_values(anelix_test::data_dir() / "anelixlib" / "cubes" / k.reference, &h_ref);
    const auto v = cube_values(cube.d.path() / ours_cube, &h_ours);
    ASSERT_EQ(h_ours.size(), h_ref.size());
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_NEAR(h_ours[i], h_ref[i], 1e-6) << "header item " << i;
    ASSERT_EQ(v.size(), ref.size());
}

// The lines of a plane go out over the run's threads and are written in line order: on four threads the
// files (density with its derivatives, potential and field, an orbital, as cubes and as text) and the
// integrated electron count are those of one thread, byte for byte.
TEST(PlotFiles, FourThreadsWriteTheOneThreadFiles) {
    const std::string group =
        "$pointval dens pot fld lapl mo 5 integrate fmt=cub\n"
        "grid1 range -4 4 points 17\ngrid2 range -5 5 points 23\ngrid3 range -4 4.5 points 20\n";
    const plot_run one("h2o", group);
    qx::set_run_threads(4);
    std::unique_ptr<plot_run> four;
    try {
        four = std::make_unique<plot_run>("h2o", group);
    } catch (...) {
        qx::set_run_threads(1);
        throw;
    }
    qx::set_run_threads(1);
    EXPECT_EQ(four->out.str(), one.out.str());
    int files = 0;
    for (const auto& e : fs::directory_iterator(one.d.path())) {
        const std::string name = e.path().filename().string();
        if (!name.ends_with(".cub")) continue;
        ++files;
        EXPECT_EQ(bytes_of(four->d.path() / name), bytes_of(e.path())) << name;
    }
    EXPECT_GE(files, 4);
}

INSTANTIATE_TEST_SUITE_P(Psi4, CubesOfPsi4,
                         testing::Values(cube_case{"h2o", "", "h2o_Dt.cube", "td.dtx",
                                                   0.5 * (-0.1240388603 + 0.984293362719), 20, 23, 17, -5.5},
                                         cube_case{"h2o", "mo 5", "h2o_Psi_a_5_1-B1.cube", "1b1.dtx",
                                                   0.5 * (-0.1240388603 + 0.984293362719), 20, 23, 17, -5.5},
                                         cube_case{"ch3", "", "ch3_Ds.cube", "sd.dtx",
                                                   0.5 * (-1.0195 + 2.039), 24, 25, 17, -6.0}));

} // namespace

namespace {

struct psi4_potential {
    std::vector<std::array<double, 7>> points; // x y z V Ex Ey Ez
    std::vector<double> nuclei;
};

psi4_potential read_psi4_potential(const std::string& name) {
    std::ifstream in(anelix_test::data_dir() / "anelixlib" / (name + ".potential"));
    psi4_potential r;
    std::string l;
    while (std::getline(in, l)) {
        std::istringstream s(l);
        std::string kind;
        s >> kind;
        if (kind == "point") {
            std::array<double, 7> p{};
            for (double& x : p)
                s >> x;
            r.points.push_back(p);
        } else if (kind == "nucleus") {
            int k;
            double v;
            s >> k >> v;
            r.nuclei.push_back(v);
        }
    }
    return r;
}

class PotentialOfPsi4 : public testing::TestWithParam<const char*> {};

// The potential and field on points of a point list agree with psi4's grid values, and at the nuclei
// (every other charge) with its values there.
TEST_P(PotentialOfPsi4, OnPointsAndAtTheNuclei) {
    const auto ref = read_psi4_potential(GetParam());
    ASSERT_GE(ref.points.size(), 20u);
    std::string group = "$pointval pot fld fmt=dtx geo=points\n";
    char line[100];
    for (const auto& p : ref.points) {
        std::snprintf(line, sizeof line, " %.10f %.10f %.10f\n", p[0], p[1], p[2]);
        group += line;
    }
    const plot_run run(GetParam(), group);
    const auto v = run.text_values("tp.dtx", 3);
    ASSERT_EQ(v.size(), ref.points.size());
    for (int k = 0; k < 3; ++k) {
        const auto e = run.text_values("tf.dtx", 3 + k);
        ASSERT_EQ(e.size(), ref.points.size());
        for (std::size_t i = 0; i < e.size(); ++i)
            EXPECT_NEAR(e[i], ref.points[i][std::size_t(4 + k)], 1e-8) << i;
    }
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(v[i], ref.points[i][3], 1e-8) << i;

    const loaded_copy loaded(GetParam());
    const auto& c = loaded.c;
    const auto d = qx::analysis_densities(c);
    const qx::density_pairs pairs(c.view, std::span<const double>(d.set(1), std::size_t(d.ntri)));
    const auto at = qx::electrostatics_on_points(pairs, c.mol, c.mol.xyz, {.potential = true}, true, true);
    ASSERT_EQ(at.potential.size(), ref.nuclei.size());
    for (std::size_t a = 0; a < ref.nuclei.size(); ++a)
        EXPECT_NEAR(at.potential[a], ref.nuclei[a], 1e-6) << a;
}

INSTANTIATE_TEST_SUITE_P(Psi4, PotentialOfPsi4, testing::Values("h2o", "ch3"));

// The field is minus the gradient of the potential and the field gradient the derivative of the field
// (central differences); the shielding's trace is the potential.
TEST_F(water, FieldAndFieldGradientAreDerivativesOfThePotential) {
    const qx::density_pairs pairs(c->view, std::span<const double>(d->set(1), std::size_t(d->ntri)));
    const qx::electrostatic_kinds all{.potential = true, .field = true, .gradient = true, .shielding = true};
    const auto at = [&](std::vector<double> p) {
        return qx::electrostatics_on_points(pairs, c->mol, p, all, true, true);
    };
    const double h = 1e-4;
    constexpr int ta[6] = {0, 1, 2, 0, 0, 1}, tb[6] = {0, 1, 2, 1, 2, 2};
    for (const auto& p :
         std::vector<std::vector<double>>{{0.4, -0.8, 0.3}, {1.1, 0.2, -1.4}, {-2.5, 1.5, 0.7}}) {
        const auto r = at(p);
        std::array<std::array<double, 3>, 3> de{}; // de[a][b] = dE_b/dQ_a
        for (int k = 0; k < 3; ++k) {
            std::vector<double> plus = p, minus = p;
            plus[std::size_t(k)] += h;
            minus[std::size_t(k)] -= h;
            const auto rp = at(plus), rm = at(minus);
            const double fd = -(rp.potential[0] - rm.potential[0]) / (2 * h);
            EXPECT_NEAR(r.field[std::size_t(k)], fd, 1e-6 * std::abs(fd) + 1e-9);
            for (int b = 0; b < 3; ++b)
                de[std::size_t(k)][std::size_t(b)] =
                    (rp.field[std::size_t(b)] - rm.field[std::size_t(b)]) / (2 * h);
        }
        // the derivative of the field has the trace 4 pi times the charge density, -4 pi rho; the plotted
        // gradient is its traceless part
        const double trace = de[0][0] + de[1][1] + de[2][2];
        EXPECT_NEAR(trace, -4 * std::numbers::pi * water::at(p, 0).rho[0], 1e-6 * std::abs(trace) + 1e-8);
        for (int k = 0; k < 6; ++k) {
            const double fd = de[std::size_t(ta[k])][std::size_t(tb[k])] - (k < 3 ? trace / 3 : 0.0);
            EXPECT_NEAR(r.gradient[std::size_t(k)], fd, 1e-6 * std::abs(fd) + 1e-8) << k;
        }
        EXPECT_NEAR(r.gradient[0] + r.gradient[1] + r.gradient[2], 0.0, 1e-12);
        EXPECT_NEAR(r.shielding[0] + r.shielding[1] + r.shielding[2], r.potential[0], 1e-10);
    }
}

// On top of a nucleus that nucleus adds nothing: the potential there is the electronic part, with its sign
// turned for the first density also without the nuclei, plus the other nuclei; the field likewise.
TEST_F(water, PointOnANucleusSkipsThatNucleus) {
    const qx::density_pairs pairs(c->view, std::span<const double>(d->set(1), std::size_t(d->ntri)));
    const qx::electrostatic_kinds want{.potential = true, .field = true};
    const std::vector<double> Q = {c->mol.x(1, 1), c->mol.x(2, 1), c->mol.x(3, 1)};
    const auto full = qx::electrostatics_on_points(pairs, c->mol, Q, want, true, true);
    const auto eonly = qx::electrostatics_on_points(pairs, c->mol, Q, want, true, false);
    const auto other = qx::electrostatics_on_points(pairs, c->mol, Q, want, false, false);
    ASSERT_TRUE(std::isfinite(full.potential[0]));
    EXPECT_DOUBLE_EQ(eonly.potential[0], -other.potential[0]);
    EXPECT_GT(other.potential[0], 0.0); // +V_el of a further density
    double v = eonly.potential[0];
    std::array<double, 3> e{eonly.field[0], eonly.field[1], eonly.field[2]};
    for (std::int64_t at = 2; at <= c->mol.natoms; ++at) {
        const double dx[3] = {c->mol.x(1, at) - Q[0], c->mol.x(2, at) - Q[1], c->mol.x(3, at) - Q[2]};
        const double r = std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]);
        const double z = c->mol.charge[std::size_t(at - 1)];
        v += z / r;
        for (int k = 0; k < 3; ++k)
            e[std::size_t(k)] -= z * dx[k] / (r * r * r);
    }
    EXPECT_NEAR(full.potential[0], v, 1e-12 * std::abs(v));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(full.field[std::size_t(k)], e[std::size_t(k)], 1e-12 * (1 + std::abs(e[std::size_t(k)])));
}

// The electronic integrals of a density at Q from intlib's potential and field blocks (a separate route,
// checked against psi4 and libint2 in their own tests): V_el, E_el and the shielding
// -<mu| (r - Q)_a (r - Q)_b / |r - Q|^3 |nu>, the latter from field integrals with the angular momentum of
// the first function raised by one: (x - Q_a) = (x - A_a) + (A_a - Q_a).
struct reference_values {
    double v = 0;
    std::array<double, 3> e{};
    std::array<double, 6> s{};
};
reference_values electronic_reference(const qx::basis_view& v, std::span<const double> packed,
                                      const std::array<double, 3>& Q) {
    constexpr int ta[6] = {0, 1, 2, 0, 0, 1}, tb[6] = {0, 1, 2, 1, 2, 2};
    reference_values r;
    const qx::charge_site site{Q[0], Q[1], Q[2], 1.0, 0.0};
    for (std::int64_t sa = 1; sa <= v.nshell(); ++sa)
        for (std::int64_t sb = 1; sb <= v.nshell(); ++sb) {
            const qx::shell& A = v[sa];
            const qx::shell& B = v[sb];
            qx::shell up = A;
            up.l = A.l + 1;
            const auto fa = qx::cartesian_triples(A.l), fu = qx::cartesian_triples(up.l),
                       fb = qx::cartesian_triples(B.l);
            const std::size_t na = fa.size(), nb = fb.size(), nu = fu.size();
            std::vector<double> v0(na * nb, 0.0), f0(3 * na * nb), f1(3 * nu * nb);
            qx::potential_block(A, B, std::span<const qx::charge_site>(&site, 1), v0.data());
            qx::field_block(A, B, Q, f0.data());
            qx::field_block(up, B, Q, f1.data());
            for (std::size_t ia = 0; ia < na; ++ia)
                for (std::size_t ib = 0; ib < nb; ++ib) {
                    const std::int64_t i = v.shell2cart[std::size_t(sa - 1)] - 1 + std::int64_t(ia),
                                       j = v.shell2cart[std::size_t(sb - 1)] - 1 + std::int64_t(ib);
                    const std::int64_t hi = std::max(i, j), lo = std::min(i, j);
                    // each ordered pair takes half of a doubled off-diagonal element
                    const double w = packed[std::size_t(hi * (hi + 1) / 2 + lo)] * (i == j ? 1.0 : 0.5);
                    r.v += w * v0[ia * nb + ib];
                    for (std::size_t k = 0; k < 3; ++k)
                        r.e[k] += w * f0[k * na * nb + ia * nb + ib];
                    for (int k = 0; k < 6; ++k) {
                        auto raised = fa[ia];
                        ++raised[std::size_t(ta[k])];
                        const std::size_t iu =
                            std::size_t(std::find(fu.begin(), fu.end(), raised) - fu.begin());
                        const double x = f1[std::size_t(tb[k]) * nu * nb + iu * nb + ib] +
                                         (A.O[std::size_t(ta[k])] - Q[std::size_t(ta[k])]) *
                                             f0[std::size_t(tb[k]) * na * nb + ia * nb + ib];
                        r.s[std::size_t(k)] -= w * x;
                    }
                }
        }
    return r;
}

void expect_reference(const qx::basis_view& v, std::span<const double> packed, const std::array<double, 3>& Q,
                      double tol) {
    const qx::density_pairs pairs(v, packed);
    const qx::structure none;
    const auto r =
        qx::electrostatics_on_points(pairs, none, std::vector<double>(Q.begin(), Q.end()),
                                     {.potential = true, .field = true, .shielding = true}, false, false);
    const auto ref = electronic_reference(v, packed, Q);
    EXPECT_NEAR(r.potential[0], ref.v, tol * (1 + std::abs(ref.v)));
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(r.field[k], ref.e[k], tol * (1 + std::abs(ref.e[k]))) << k;
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(r.shielding[k], ref.s[k], tol * (1 + std::abs(ref.s[k]))) << k;
}

TEST_F(water, ElectronicIntegralsAgreeWithTheIntegralBlocks) {
    expect_reference(c->view, std::span<const double>(d->set(1), std::size_t(d->ntri)), {0.7, -0.4, 1.2},
                     1e-10);
}

// Shells up to g (the gradient of a g-g pair needs Hermite degree 10) on two centres with an arbitrary
// symmetric density: the potential, field and shielding agree with the integral blocks, and the traceless
// field gradient with central differences of the field.
TEST(PointPotential, HigherShellsReachTheHigherKernels) {
    const auto sh = [](int l, std::array<double, 3> o, std::vector<double> a, std::vector<double> c) {
        qx::shell s;
        s.O = o;
        s.l = l;
        s.alpha = std::move(a);
        s.contr = std::move(c);
        return s;
    };
    const std::array<double, 3> A{0, 0, 0}, B{0.5, -0.3, 1.1};
    const auto view =
        qx::make_basis_view({sh(3, A, {1.3, 0.4}, {0.8, 0.5}), sh(2, B, {0.9}, {1.1}), sh(4, A, {0.7}, {0.6}),
                             sh(1, B, {2.1, 0.3}, {0.4, 0.9}), sh(4, B, {1.1}, {0.3})},
                            {1, 2, 1, 2, 2}, 2);
    const std::int64_t n = view.ncart;
    std::vector<double> packed(std::size_t(n * (n + 1) / 2));
    for (std::size_t k = 0; k < packed.size(); ++k)
        packed[k] = std::sin(0.37 * double(k) + 0.2);
    for (const auto& Q : std::vector<std::array<double, 3>>{{0.4, 0.9, -0.6}, {1.7, -1.2, 0.5}})
        expect_reference(view, packed, Q, 1e-9);

    const qx::density_pairs pairs(view, packed);
    const qx::structure none;
    const auto at = [&](std::vector<double> p) {
        return qx::electrostatics_on_points(pairs, none, p, {.field = true, .gradient = true}, false, false);
    };
    const std::vector<double> p{0.8, -0.5, 0.3};
    const auto r = at(p);
    constexpr int ta[6] = {0, 1, 2, 0, 0, 1}, tb[6] = {0, 1, 2, 1, 2, 2};
    std::array<std::array<double, 3>, 3> de{};
    const double h = 1e-4;
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<double> plus = p, minus = p;
        plus[k] += h;
        minus[k] -= h;
        const auto rp = at(plus), rm = at(minus);
        for (std::size_t b = 0; b < 3; ++b)
            de[k][b] = (rp.field[b] - rm.field[b]) / (2 * h);
    }
    const double trace = de[0][0] + de[1][1] + de[2][2];
    for (int k = 0; k < 6; ++k) {
        const double fd = de[std::size_t(ta[k])][std::size_t(tb[k])] - (k < 3 ? trace / 3 : 0.0);
        EXPECT_NEAR(r.gradient[std::size_t(k)], fd, 1e-6 * (1 + std::abs(fd))) << k;
    }
}

// Shells of k, l and m functions (l = 7 to 9): the diagonal density with the multinomial weights of
// (x^2 + y^2 + z^2)^l over the components x^a y^b z^c gives the spherical density r^(2l) exp(-2 alpha r^2)
// about the shell's centre, whose potential, field and field gradient follow from the charge inside and
// outside the point's radius (Gauss's law, radial integrals by Simpson's rule). A shell above l = 9 stops.
TEST(PointPotential, SphericalDensityOfTheHighestShells) {
    const double alpha = 0.8;
    const std::array<double, 3> A{0.3, -0.2, 0.5};
    const auto simpson = [](auto&& f, double a, double b) {
        const int n = 20000;
        const double h = (b - a) / n;
        double s = f(a) + f(b);
        for (int i = 1; i < n; ++i)
            s += (i % 2 ? 4.0 : 2.0) * f(a + i * h);
        return s * h / 3.0;
    };
    for (int l = 7; l <= 9; ++l) {
        SCOPED_TRACE(testing::Message() << "l = " << l);
        qx::shell sh;
        sh.l = l;
        sh.O = A;
        sh.alpha = {alpha};
        sh.contr = {1.0};
        const auto view = qx::make_basis_view({sh}, {1}, 1);
        const auto comps = qx::cartesian_triples(l);
        const std::size_t n = comps.size();
        std::vector<double> packed(n * (n + 1) / 2, 0.0);
        const auto fact = [](int k) { return std::tgamma(k + 1.0); };
        for (std::size_t i = 0; i < n; ++i)
            packed[i * (i + 1) / 2 + i] =
                fact(l) / (fact(comps[i][0]) * fact(comps[i][1]) * fact(comps[i][2]));
        const qx::density_pairs pairs(view, packed);
        for (double R : {0.9, 2.4}) {
            const double nq[3] = {0.48, -0.64, 0.6}; // a unit vector
            std::vector<double> Q(3);
            for (int k = 0; k < 3; ++k)
                Q[std::size_t(k)] = A[std::size_t(k)] + R * nq[k];
            const double pi4 = 4.0 * std::numbers::pi;
            const double qin =
                pi4 * simpson([&](double r) { return std::pow(r, 2 * l + 2) * std::exp(-2 * alpha * r * r); },
                              0.0, R);
            const double vout =
                pi4 * simpson([&](double r) { return std::pow(r, 2 * l + 1) * std::exp(-2 * alpha * r * r); },
                              R, 14.0);
            const double v = qin / R + vout, dv = -qin / (R * R);
            const double d2v =
                2.0 * qin / (R * R * R) - pi4 * std::pow(R, 2 * l) * std::exp(-2 * alpha * R * R);
            const auto r = qx::electrostatics_on_points(pairs, qx::structure{}, Q,
                                                        {.potential = true, .field = true, .gradient = true},
                                                        false, false);
            EXPECT_NEAR(r.potential[0], v, 1e-9 * v);
            // the Hermite sums of a pair of degree 18 cancel to the derivatives from terms of the size of the
            // potential
            const double noise = 1e-14 * v;
            constexpr int ta[6] = {0, 1, 2, 0, 0, 1}, tb[6] = {0, 1, 2, 1, 2, 2};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(r.field[std::size_t(k)], dv * nq[k], 1e-9 * std::abs(dv) + noise) << k;
            for (int k = 0; k < 6; ++k) {
                const double want =
                    (d2v - dv / R) * (nq[ta[k]] * nq[tb[k]] - (ta[k] == tb[k] ? 1.0 / 3.0 : 0.0));
                EXPECT_NEAR(r.gradient[std::size_t(k)], want, 1e-8 * std::abs(d2v - dv / R) + noise) << k;
            }
        }
    }
    qx::shell sh;
    sh.l = 10;
    sh.O = A;
    sh.alpha = {alpha};
    sh.contr = {1.0};
    const auto view = qx::make_basis_view({sh}, {1}, 1);
    const std::vector<double> packed(66 * 67 / 2, 1.0);
    EXPECT_EQ(qxtest::fatal_text([&] { qx::density_pairs p(view, packed); }), "mpts too small in vcombi");
}

// Screening of the pairs: a far shell pair falls to its smallest exponents (0.3 * 0.8 / 1.1 * 400 > 25), a
// shell pair whose density block is zero to the density test, and the pair of the two-primitive shell with
// itself keeps its three primitive pairs. Every primitive pair counts in the total, kept or not; the summary
// is printed only under the analysis program's name.
TEST(PointPotential, PairScreeningAndItsStatistics) {
    const auto sh = [](std::array<double, 3> o, std::vector<double> a, std::vector<double> c) {
        qx::shell s;
        s.O = o;
        s.l = 0;
        s.alpha = std::move(a);
        s.contr = std::move(c);
        return s;
    };
    const std::array<double, 3> A{0.1, -0.7, 0.3};
    const auto view =
        qx::make_basis_view({sh(A, {1.0, 0.3}, {0.5, 0.6}), sh({0.1, -0.7, 20.3}, {0.8}, {1.0})}, {1, 2}, 2);
    const std::vector<double> packed = {1.0, 0.4, 0.0};
    const qx::density_pairs pairs(view, packed);
    EXPECT_EQ(pairs.kept_shell_pairs(), 1);
    EXPECT_EQ(pairs.kept_primitive_pairs(), 3);
    EXPECT_EQ(pairs.primitive_pairs(), 6);
    // the product centre of two primitives on one centre is that centre exactly
    for (const auto& p : pairs.pairs())
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.P[k], A[std::size_t(k)]);
    qx::modtrace("reset"); // the program's name is the bottom entry of the stack
    std::ostringstream quiet, shown;
    qx::modtrace("init", "orvex");
    qx::print_pair_statistics(pairs, view.nshell(), quiet);
    qx::modtrace("exit", "orvex");
    EXPECT_EQ(quiet.str(), "");
    qx::modtrace("init", "anelix");
    qx::print_pair_statistics(pairs, view.nshell(), shown);
    qx::modtrace("exit", "anelix");
    EXPECT_EQ(shown.str(), "\n\n STATISTICS : we have to take into account \n"
                           "         1 shell pairs of total              3 and \n"
                           "         3 primitive pairs of total          6\n\n\n");
}

} // namespace

namespace {

TEST(PlotFiles, VectorAndTensorRecordsOfTheBinaryFormats) {
    const std::string points = " geo=points\n 0.1 0.0 0.0\n 0.0 0.2 0.5\n 0.3 0.2 0.1\n";
    const plot_run plv("h2_sto3g", "$pointval 1st 2nd fmt=plv" + points);
    const plot_run pvx("h2_sto3g", "$pointval 1st 2nd fmt=pvx" + points);
    const plot_run dtx("h2_sto3g", "$pointval 1st 2nd fmt=dtx" + points);
    const std::string g4 = bytes_of(plv.d.path() / "t1.plv"), h8 = bytes_of(pvx.d.path() / "t2.pvx");
    ASSERT_EQ(g4.size(), 4u * (11 + 3 * 4));
    ASSERT_EQ(h8.size(), 8u * (11 + 3 * 7));
    const auto gz = dtx.text_values("t1.dtx", 5), gnorm = dtx.text_values("t1.dtx", 6);
    EXPECT_NEAR(item<float>(g4, 21), gz[2], 1e-6 * std::abs(gz[2])); // record 22: z of the third point
    EXPECT_NEAR(item<float>(g4, 11 + 4 * 2 + 3), gnorm[2], 1e-6 * gnorm[2]);
    const auto xy = dtx.text_values("t2.dtx", 6), trace = dtx.text_values("t2.dtx", 9);
    EXPECT_NEAR(item<double>(h8, 11 + 7 * 1 + 3), xy[1], 1e-12 * (1 + std::abs(xy[1])));
    EXPECT_NEAR(item<double>(h8, 11 + 7 * 1 + 6), trace[1], 1e-12 * (1 + std::abs(trace[1])));
}

// A format word without a layout of its own is kept and not announced; its files are made under the word's
// extension (png, ps, or none for any other word) and stay empty, for the density as for an orbital.
TEST(PlotFiles, UnknownFormatWordLeavesEmptyFiles) {
    const std::string points = " geo=points\n 0.3 0.4 1.5\n -1.0 0.2 0.7\n";
    const plot_run xyz("h2_sto3g", "$pointval fmt=xyz" + points);
    ASSERT_FALSE(xyz.d.read("td.xyz").empty());
    for (const auto& [word, file] :
         {std::pair{"png", "td.png"}, std::pair{"psz", "td.ps"}, std::pair{"abc", "td"}}) {
        SCOPED_TRACE(word);
        const plot_run run("h2_sto3g", std::string("$pointval fmt=") + word + points);
        EXPECT_EQ(run.out.str().find("output format"), std::string::npos) << run.out.str();
        EXPECT_NE(run.out.str().find(std::string(" density                     file: ..d.") + word),
                  std::string::npos)
            << run.out.str();
        ASSERT_TRUE(fs::exists(run.d.path() / file));
        EXPECT_EQ(fs::file_size(run.d.path() / file), 0u);
    }
    const plot_run orbital("h2_sto3g", "$pointval mo 1 fmt=png" + points);
    ASSERT_TRUE(fs::exists(orbital.d.path() / "1a.png")) << orbital.out.str();
    EXPECT_EQ(fs::file_size(orbital.d.path() / "1a.png"), 0u);
    EXPECT_EQ(qx::plot_extension("cps"), ".ps ");
}

// The extension of every format word: the word's own three letters after a dot, ".ps " for the PostScript
// words, four blanks for any other word.
TEST(PlotFiles, ExtensionOfEachFormatWord) {
    for (const auto& [word, ext] : {std::pair{"plt", ".plt"},
                                    {"plx", ".plx"},
                                    {"plv", ".plv"},
                                    {"pvx", ".pvx"},
                                    {"map", ".map"},
                                    {"vec", ".vec"},
                                    {"xyz", ".xyz"},
                                    {"txt", ".txt"},
                                    {"dtx", ".dtx"},
                                    {"cub", ".cub"},
                                    {"png", ".png"},
                                    {"ps ", ".ps "},
                                    {"psa", ".ps "},
                                    {"vps", ".ps "},
                                    {"cps", ".ps "},
                                    {"spl", "    "},
                                    {"pl ", "    "},
                                    {"PLT", "    "},
                                    {"", "    "}}) {
        EXPECT_EQ(qx::plot_extension(word), ext) << "\"" << word << "\"";
    }
}

// The cube format shows the grid with its first and third entries exchanged, as its file runs.
TEST(PlotRequest, CubeShowsTheGridInItsOrder) {
    const auto grid_line = [](const std::string& out) {
        const auto at = out.find(" calculation at a grid of");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    const plot_run plt("h2_sto3g", "$pointval fmt=plt\n"), cub("h2_sto3g", "$pointval fmt=cub\n");
    std::istringstream a(grid_line(plt.out.str()).substr(25)), b(grid_line(cub.out.str()).substr(25));
    std::vector<std::string> na, nb;
    for (std::string w; std::getline(a, w, '*');)
        na.push_back(w);
    for (std::string w; std::getline(b, w, '*');)
        nb.push_back(w);
    ASSERT_EQ(na.size(), 3u) << plt.out.str();
    ASSERT_EQ(nb.size(), 3u) << cub.out.str();
    EXPECT_NE(std::stol(na[0]), std::stol(na[2])); // the bond lies along z
    EXPECT_EQ(std::stol(nb[0]), std::stol(na[2].substr(0, 5)));
    EXPECT_EQ(std::stol(nb[2].substr(0, 5)), std::stol(na[0]));
    EXPECT_NE(cub.out.str().find("  1. vector:         0.00000        0.00000        1.00000"),
              std::string::npos)
        << cub.out.str();
}

// An orbital list naming an orbital the run does not have stops with that index and the range.
TEST(PlotRequest, OrbitalOutsideTheListRangeIsNamed) {
    struct stop_case {
        const char* group;
        const char* message;
    };
    for (const stop_case& c :
         {stop_case{"$pointval mo 999\n", "orbital 999 after \"mo\" lies outside the range 1 to 2"},
          stop_case{"$pointval mo 1-5\n", "orbital 5 after \"mo\" lies outside the range 1 to 2"},
          stop_case{"$pointval nao 0\n", "orbital 0 after \"nao\" lies outside the range 1 to 2"}}) {
        try {
            plot_run run("h2_sto3g", c.group);
            ADD_FAILURE() << c.group << " ran";
        } catch (const qx::fatal& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The header lines of the plain-text formats name what a vector or tensor quantity writes: the title line of
// map and cube files gives the title and "(norm)" or "(trace/3)" in 40 columns each, the column line of
// xyz, dtx and vec files the components; a scalar keeps the plain forms. A txt file (vectors only) gives
// its counts, the extents and the points in Angstrom.
TEST(PlotFiles, HeaderLinesOfVectorsAndTensors) {
    const std::string box = "grid1 points 3\ngrid2 points 2\ngrid3 points 2\n";
    const auto lines = [](const std::string& text) {
        std::vector<std::string> l;
        std::istringstream in(text);
        for (std::string x; std::getline(in, x);)
            l.push_back(x);
        return l;
    };
    const auto has = [&](const std::string& text, const std::string& line) {
        const auto l = lines(text);
        return std::find(l.begin(), l.end(), line) != l.end();
    };
    const std::string norm = std::string(21, ' ') + "gradient of density" + std::string(34, ' ') + "(norm)";
    const std::string trace =
        std::string(15, ' ') + "2nd derivative of density" + std::string(31, ' ') + "(trace/3)";
    const plot_run map("h2_sto3g", "$pointval dens 1st 2nd fmt=map\n" + box);
    EXPECT_TRUE(has(map.d.read("t1.map"), norm)) << map.d.read("t1.map");
    EXPECT_TRUE(has(map.d.read("t2.map"), trace)) << map.d.read("t2.map");
    EXPECT_TRUE(has(map.d.read("td.map"), "density"));
    EXPECT_TRUE(has(map.d.read("t1.map"), "$title for this grid 0"));
    const plot_run cub("h2_sto3g", "$pointval dens 1st 2nd fmt=cub\n" + box);
    EXPECT_EQ(lines(cub.d.read("t1.cub")).at(0), norm);
    EXPECT_EQ(lines(cub.d.read("t2.cub")).at(0), trace);
    EXPECT_EQ(lines(cub.d.read("td.cub")).at(0), "density");
    EXPECT_EQ(lines(cub.d.read("td.cub")).at(1), "OUTER/INNER/MIDDLE LOOP: X,Y,Z");

    struct column_case {
        const char* format;
        const char* file;
        const char* line;
    };
    const plot_run xyz("h2_sto3g", "$pointval dens 1st 2nd fmt=xyz\n" + box);
    const plot_run vec("h2_sto3g", "$pointval dens 1st 2nd fmt=vec\n" + box);
    for (const column_case& k :
         {column_case{"xyz", "td.xyz", "# cartesian coordinates x,y,z and f(x,y,z)"},
          column_case{"xyz", "t1.xyz", "# cartesian coordinates x,y,z and x(x,y,z),y(.),z(.), norm(.)"},
          column_case{"xyz", "t2.xyz", "# cartesian coordinates x,y,z, xx(x,y,z),yy,zz,xy,xz, yz,norm"},
          column_case{"vec", "td.vec", "# coordinates in metric of v1 (v2) and f(v)"},
          column_case{"vec", "t1.vec", "# coordinates in metric of v1 (v2) and x(v),y(v),z(v) norm(v)"},
          column_case{"vec", "t2.vec", "# coordinates in metric of v1 (v2), xx(v),yy,zz,xy,xz, yz,norm"}}) {
        const std::string text = (std::string(k.format) == "xyz" ? xyz : vec).d.read(k.file);
        const auto l = lines(text);
        ASSERT_GE(l.size(), 11u) << k.file;
        // origin, three vectors, three grid lines, the grid code, the title, "plotdata", the columns
        EXPECT_EQ(l[7], "#title for this grid 0") << k.file;
        EXPECT_EQ(l[9], "#plotdata") << k.file;
        EXPECT_EQ(l[10], k.line) << k.file;
    }

    const plot_run txt("h2_sto3g", "$pointval fld fmt=txt geo=points\n 1 1 1\n -1 0.5 2\n");
    const auto t = lines(txt.d.read("tf.txt"));
    ASSERT_EQ(t.size(), 7u) << txt.d.read("tf.txt");
    std::istringstream counts(t[0] + " " + t[1]);
    std::vector<long> c(5);
    for (long& x : c)
        counts >> x;
    EXPECT_EQ(c, (std::vector<long>{3, 200, 2, 1, 1}));
    for (int k = 2; k < 5; ++k)
        EXPECT_EQ(t[std::size_t(k)].size(), 40u) << t[std::size_t(k)];
    EXPECT_EQ(t[5].substr(0, 39), "    0.529177     0.529177     0.529177 ");
    EXPECT_EQ(t[6].substr(0, 39), "   -0.529177     0.264589     1.058354 ");
    // the field's three components, no norm
    std::istringstream values(t[5]);
    std::vector<double> v;
    for (double x; values >> x;)
        v.push_back(x);
    EXPECT_EQ(v.size(), 6u);
}

TEST(PlotFiles, TextFormatsOfAPlane) {
    const plot_run vec("h2_sto3g", "$pointval geo=plane\ngrid1 points 3\ngrid2 points 2\n");
    EXPECT_NE(vec.d.read("gnuset").find("set cntrparam levels discrete -3.16E4,-1E4,"), std::string::npos);
    const std::string t = vec.d.read("td.vec");
    EXPECT_NE(t.find("#grid2  start   -4.000000  delta    8.000000  points      2\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find("# coordinates in metric of v1 (v2) and f(v)\n"), std::string::npos);
    // one line per point, an empty line after each grid line
    const auto v = vec.text_values("td.vec", 2);
    EXPECT_EQ(v.size(), 6u);
    EXPECT_NE(t.find("\n\n"), std::string::npos);
    const plot_run txt("h2_sto3g", "$pointval pot fmt=txt geo=points\n 1 1 1\n");
    EXPECT_NE(txt.out.str().find("      changing to .xyz"), std::string::npos);
    EXPECT_TRUE(fs::exists(txt.d.path() / "tp.xyz"));
}

} // namespace

namespace {

TEST(PlotDriver, TheAnalysisDriverRunsTheRequestInItsPlace) {
    const scratch_dir d(calculation_dir("h2_sto3g"));
    std::string ctl = d.read("control");
    ctl.replace(ctl.rfind("$end"), 4, "$pointval geo=points\n 0 0 0\n$end");
    d.write("control", ctl);
    const fs::path here = fs::current_path();
    fs::current_path(d.path());
    std::ostringstream out;
    try {
        const auto c = qx::load_calculation(d.path().string());
        qx::fanal(c, qx::fanal_input{}, out);
    } catch (...) {
        fs::current_path(here);
        throw;
    }
    fs::current_path(here);
    EXPECT_NE(out.str().find("CALCULATION OF QUANTITIES ON GRID"), std::string::npos);
    EXPECT_NE(out.str().find(" calculation at      1 points"), std::string::npos);
    EXPECT_TRUE(fs::exists(d.path() / "td.xyz"));
    EXPECT_TRUE(fs::exists(d.path() / "coord.xyz"));
}

} // namespace

namespace {

// orient: the grid frame along the principal axes of the selected atoms, smallest moment first, right-handed,
// the origin at their mean position. Four atoms at (+-2, +-1, 0) turned by 30 degrees about z and moved:
// the moments about the turned x, y and z axes are 4, 16 and 20.
TEST(PlotGrid, OrientFollowsThePrincipalAxesOfTheSelectedAtoms) {
    const double t = std::numbers::pi / 6, cs = std::cos(t), sn = std::sin(t);
    const std::array<double, 3> shift{1.0, -2.0, 0.5};
    std::vector<double> xyz;
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{2, 1}, {2, -1}, {-2, 1}, {-2, -1}})
        xyz.insert(xyz.end(), {cs * x - sn * y + shift[0], sn * x + cs * y + shift[1], shift[2]});
    xyz.insert(xyz.end(), {9.0, 9.0, 9.0}); // not selected
    const auto mol = atoms(xyz);
    const auto g = grid_of("$pointval", {"orient 1-4"}, mol);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(g.origin[std::size_t(k)], shift[std::size_t(k)], 1e-12);
    const double* v = g.vectors.data();
    EXPECT_NEAR(std::abs(v[0] * cs + v[1] * sn), 1.0, 1e-10); // v1 along the turned x axis
    EXPECT_NEAR(std::abs(-v[3] * sn + v[4] * cs), 1.0, 1e-10);
    EXPECT_NEAR(std::abs(v[8]), 1.0, 1e-10);
    const double det = v[0] * (v[4] * v[8] - v[5] * v[7]) - v[3] * (v[1] * v[8] - v[2] * v[7]) +
                       v[6] * (v[1] * v[5] - v[2] * v[4]);
    EXPECT_NEAR(det, 1.0, 1e-10);

    // a diatomic: v1 along the bond, the origin at its midpoint
    const auto two = grid_of("$pointval", {"orient 1,2"}, atoms({0.0, 0.0, 0.0, 1.0, 2.0, 2.0}));
    EXPECT_NEAR(std::abs(two.vectors[0] * 1 + two.vectors[1] * 2 + two.vectors[2] * 2), 3.0, 1e-10);
    EXPECT_NEAR(two.origin[1], 1.0, 1e-12);
    std::string said;
    grid_of("$pointval", {"orient \"x\""}, mol, &said);
    EXPECT_NE(said.find("\"plane\" input ignored..."), std::string::npos);
}

// averagez: the profile of the density along the third direction holds the plane integrals, which for the
// s functions of H2/STO-3G have a closed form: each primitive product K exp(-p |r - P|^2) integrates over
// the square [-6, 6]^2 to K (pi/4p) [erf(sqrt p (6 - P_x)) + erf(sqrt p (6 + P_x))] [...]_y exp(-p (z -
// P_z)^2).
TEST(Averaging, ProfileHoldsThePlaneIntegralsOfTheDensity) {
    const std::string box =
        "grid1 range -6 6 points 41\ngrid2 range -6 6 points 41\ngrid3 range -6 6 points 21\n";
    const plot_run run("h2_sto3g", "$pointval averagez integrate fmt=dtx\n" + box);
    const auto c = qx::load_calculation(run.d.path().string());
    const auto d = qx::analysis_densities(c);
    const auto z = run.text_values("td.dtx", 2), prof = run.text_values("td.dtx", 3);
    ASSERT_EQ(prof.size(), 21u);
    const auto side = [](double p, double x) {
        return 0.5 * std::sqrt(std::numbers::pi / p) *
               (std::erf(std::sqrt(p) * (6 - x)) + std::erf(std::sqrt(p) * (6 + x)));
    };
    for (std::size_t k = 0; k < prof.size(); ++k) {
        EXPECT_NEAR(z[k], -6.0 + 0.6 * double(k), 1e-8);
        double ref = 0;
        for (std::int64_t i = 1; i <= 2; ++i)
            for (std::int64_t j = 1; j <= i; ++j) {
                const qx::shell& A = c.view[i];
                const qx::shell& B = c.view[j];
                const double w = d.set(1)[std::size_t(i * (i - 1) / 2 + j - 1)];
                for (std::size_t a = 0; a < A.nprim(); ++a)
                    for (std::size_t b = 0; b < B.nprim(); ++b) {
                        const double p = A.alpha[a] + B.alpha[b], mu = A.alpha[a] * B.alpha[b] / p;
                        double P[3], r2 = 0;
                        for (std::size_t x = 0; x < 3; ++x) {
                            P[x] = (A.alpha[a] * A.O[x] + B.alpha[b] * B.O[x]) / p;
                            r2 += (A.O[x] - B.O[x]) * (A.O[x] - B.O[x]);
                        }
                        ref += w * A.contr[a] * B.contr[b] * std::exp(-mu * r2) * side(p, P[0]) *
                               side(p, P[1]) * std::exp(-p * (z[k] - P[2]) * (z[k] - P[2]));
                    }
            }
        EXPECT_NEAR(prof[k], ref, 1e-6) << k;
    }
    // averaging wins over integrate; one progress line per plane, the first with nothing integrated yet
    const std::string o = run.out.str();
    EXPECT_EQ(o.find("integrated electron number(s):"), std::string::npos);
    EXPECT_NE(o.find(" Averaging at Z-value       1 /      21 , Integral=          0.000000\n"),
              std::string::npos)
        << o;
    EXPECT_NE(o.find(" Averaging at Z-value      21 /      21"), std::string::npos);
}

// The field alone: one file per density set (total and spin density of an open-shell run), three
// components and their norm per point, and no file of the quantities not asked for.
TEST(PlotDriver, FieldAloneGivesOneFilePerDensitySet) {
    const plot_run run("ch3", "$pointval fld fmt=dtx geo=points\n 0.3 0.4 1.5\n -1.0 0.2 0.7\n");
    for (const char* f : {"tf.dtx", "sf.dtx"}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(fs::exists(run.d.path() / f));
        const auto fx = run.text_values(f, 3), fy = run.text_values(f, 4), fz = run.text_values(f, 5),
                   norm = run.text_values(f, 6);
        ASSERT_EQ(norm.size(), 2u);
        EXPECT_TRUE(run.text_values(f, 7).empty()) << run.d.read(f);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_NEAR(norm[i], std::sqrt(fx[i] * fx[i] + fy[i] * fy[i] + fz[i] * fz[i]),
                        1e-6 * (1 + norm[i]));
    }
    for (const char* f : {"td.dtx", "sd.dtx", "tp.dtx", "tg.dtx", "ts.dtx", "sp.dtx"})
        EXPECT_FALSE(fs::exists(run.d.path() / f)) << f;
}

// The file of each density-type quantity: "t" (total density) or "s" (spin density) and the quantity's
// letter, the extension of the format word; the title is the quantity's name for both densities, only the
// density itself being called "density" and "spin density".
TEST(PlotDriver, NamesAndTitlesOfTheDensityQuantitiesOfBothSets) {
    // a header line that reads text, trailing blanks aside
    const auto has_line = [](const std::string& file, const std::string& text) {
        std::istringstream in(file);
        for (std::string l; std::getline(in, l);)
            if (l.substr(0, l.find_last_not_of(' ') + 1) == text) return true;
        return false;
    };
    const plot_run run("ch3", "$pointval dens 1st 2nd laplac tau elf pot fmt=dtx geo=points\n 0.3 0.4 1.5\n");
    const struct {
        char letter;
        const char* title;
    } quantities[] = {{'1', "gradient of density"},    {'2', "2nd derivative of density"},
                      {'l', "laplacian of density"},   {'t', "kinetic energy density"},
                      {'e', "electron localiz. fct."}, {'p', "electrostatic potential"}};
    for (const char set : {'t', 's'}) {
        const std::string density = std::string(1, set) + "d.dtx";
        ASSERT_TRUE(fs::exists(run.d.path() / density)) << density;
        EXPECT_TRUE(has_line(run.d.read(density), set == 't' ? "#density" : "#spin density")) << density;
        for (const auto& q : quantities) {
            const std::string file = std::string(1, set) + q.letter + ".dtx";
            SCOPED_TRACE(file);
            ASSERT_TRUE(fs::exists(run.d.path() / file));
            EXPECT_TRUE(has_line(run.d.read(file), std::string("#") + q.title)) << run.d.read(file);
        }
    }
}

// The files hold the standard quantities: slot "1st" the gradient of the density itself (its derivative
// along z at water's point (0.3, 0.4, 1.5) is the central difference of the written density, -0.2146, not
// half of it), and the localization function its textbook closed-shell form, 1 for a density of one
// orbital (H2 in STO-3G).
TEST(PlotDriver, GradientAndLocalizationFunctionAreTheStandardOnes) {
    const double h = 1e-4;
    const plot_run grad("h2o", "$pointval dens 1st fmt=dtx geo=points\n 0.3 0.4 1.5\n 0.3 0.4 " +
                                   std::to_string(1.5 + h) + "\n 0.3 0.4 " + std::to_string(1.5 - h) + "\n");
    const auto rho = grad.text_values("td.dtx", 3), dz = grad.text_values("t1.dtx", 5);
    ASSERT_EQ(rho.size(), 3u);
    ASSERT_EQ(dz.size(), 3u);
    const double fd = (rho[1] - rho[2]) / (2 * h);
    EXPECT_NEAR(dz[0], fd, 1e-6);
    EXPECT_NEAR(dz[0], -0.2146, 5e-5);
    const plot_run elf("h2_sto3g", "$pointval elf fmt=dtx geo=points\n 0.1 0.2 0.3\n 0.5 -0.2 0.9\n -1 0.4 1.2\n");
    const auto e = elf.text_values("te.dtx", 3);
    ASSERT_EQ(e.size(), 3u);
    for (const double v : e)
        EXPECT_NEAR(v, 1.0, 1e-6);
}

// Field gradient and shielding files: the gradient is traceless, three times the mean of the shielding's
// diagonal is the potential.
TEST(PlotDriver, FieldGradientAndShieldingFiles) {
    const plot_run run(
        "h2o", "$pointval pot fldgrd dmshift fmt=dtx geo=points\n 0.3 0.4 1.5\n -1.0 0.2 0.7\n 2 2 2\n");
    const auto v = run.text_values("tp.dtx", 3), g = run.text_values("tg.dtx", 9),
               s = run.text_values("ts.dtx", 9);
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(g.size(), 3u);
    ASSERT_EQ(s.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(g[i], 0.0, 1e-11);
        EXPECT_NEAR(3 * s[i], v[i], 1e-10 * (1 + std::abs(v[i])));
    }
    EXPECT_NE(run.d.read("tg.dtx").find("#electrostatic fld. grd."), std::string::npos);
    EXPECT_NE(run.d.read("ts.dtx").find("#diamagetic shielding"), std::string::npos);
}

// The orbital plots read from the files of the other analyses: LMOs, NTOs (hole before particle) and
// natural orbitals, named and titled by their index and value; their amplitudes are those of the orbitals
// that were written.
TEST(OrbitalPlots, FromTheLmoNtoAndNaturalOrbitalFiles) {
    const std::string points = " fmt=dtx geo=points\n 0.3 0.4 1.5\n -1.0 0.2 0.7\n";
    const auto write = [](const std::string& group, int n, double v0, double dv) {
        return [=](const qx::calculation& c, const fs::path& dir) {
            const auto mo = qx::orbitals_in_ao(c, c.alpha, true);
            std::vector<double> values;
            for (int k = 0; k < n; ++k)
                values.push_back(v0 + dv * k);
            const auto file = group == "lmo"        ? "lmos"
                              : group == "ntos_occ" ? "hole"
                              : group == "ntos_vir" ? "part"
                                                    : "natural";
            qx::wlmo((dir / file).string(), group, "test orbitals", n, c.nbf(), c.ncart(), values,
                     std::vector<double>(mo.begin(), mo.begin() + n * c.ncart()), qx::cartesian_to_ao(c));
        };
    };
    const auto amplitudes = [](const plot_run& run, std::int64_t column) {
        const auto c = qx::load_calculation(run.d.path().string());
        const auto mo = qx::orbitals_in_ao(c, c.alpha, true);
        qx::functions_on_points f;
        qx::evaluate_functions(c.view, std::vector<double>{0.3, 0.4, 1.5, -1.0, 0.2, 0.7}, 0, f);
        return qx::orbital_amplitudes(
            std::span<const double>(mo.data() + column * c.ncart(), std::size_t(c.ncart())), 1, f);
    };
    {
        const plot_run run("h2o", "$pointval lmo 2 4" + points, write("lmo", 5, -1.0, -1.0));
        EXPECT_NE(run.out.str().find(" reading LMOs from lmos" + std::string(76, ' ') + "\n"),
                  std::string::npos)
            << run.out.str();
        const std::string row = "\n    4" + std::string(12, ' ') + "lmo_4.dtx" + std::string(21, ' ') + "\n";
        EXPECT_NE(run.out.str().find(row), std::string::npos) << run.out.str();
        EXPECT_NE(run.d.read("lmo_4.dtx")
                      .find("#  amplitude of LMO      4  diagonal element of fock matrix=   -4.000000000"),
                  std::string::npos);
        const auto a = amplitudes(run, 1), v = run.text_values("lmo_2.dtx", 3);
        ASSERT_EQ(v.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_NEAR(v[i], a[i], 1e-12 * (1 + std::abs(a[i])));
    }
    {
        // the orbital number takes as many digits as it needs, right behind the stem
        const plot_run run("h2o", "$pointval lmo 9 10" + points, write("lmo", 10, -1.0, -1.0));
        EXPECT_TRUE(fs::exists(run.d.path() / "lmo_9.dtx"));
        EXPECT_TRUE(fs::exists(run.d.path() / "lmo_10.dtx"));
        const std::string row = "\n   10" + std::string(12, ' ') + "lmo_10.dtx" + std::string(20, ' ') + "\n";
        EXPECT_NE(run.out.str().find(row), std::string::npos) << run.out.str();
        EXPECT_NE(run.d.read("lmo_10.dtx")
                      .find("#  amplitude of LMO     10  diagonal element of fock matrix=  -10.000000000"),
                  std::string::npos);
    }
    {
        const plot_run run("h2o", "$ntos_occ file=hole\n$ntos_vir file=part\n$pointval nto 2 5" + points,
                           [&](const qx::calculation& c, const fs::path& dir) {
                               write("ntos_occ", 6, -0.1, -0.1)(c, dir);
                               write("ntos_vir", 5, 0.1, 0.1)(c, dir);
                           });
        const std::string o = run.out.str();
        const auto at = [&](const char* name) { return o.find(name); };
        ASSERT_NE(at("nto_vir_5.dtx"), std::string::npos) << o;
        EXPECT_LT(at("nto_occ_2.dtx"), at("nto_occ_5.dtx"));
        EXPECT_LT(at("nto_occ_5.dtx"), at("nto_vir_2.dtx"));
        EXPECT_LT(at("nto_vir_2.dtx"), at("nto_vir_5.dtx"));
        EXPECT_NE(run.d.read("nto_vir_5.dtx").find("fock matrix=    0.500000000"), std::string::npos);
        const auto a = amplitudes(run, 4), v = run.text_values("nto_occ_5.dtx", 3);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_NEAR(v[1], a[1], 1e-12 * (1 + std::abs(a[1])));
    }
    {
        const plot_run run("h2o", "$natural orbitals file=natural\n$pointval nmo 7" + points,
                           write("natural orbitals", 8, 2.0, -0.25));
        EXPECT_NE(
            run.d.read("nmo_7.dtx").find("#  amplitude of NMO      7  natural occupation=    0.500000000"),
            std::string::npos);
    }
    {
        const plot_run run("h2o", "$pointval lmo 1" + points);
        EXPECT_NE(run.out.str().find(" file lmos not found.\n plotting of LMOs skipped ...\n"),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(run.d.path() / "lmo_1.dtx"));
    }
}

// A spin whose orbital file is missing holds no orbitals: the other spin's LMOs are plotted and the run goes
// on.
TEST(OrbitalPlots, MissingFileOfOneSpinLeavesTheOther) {
    const plot_run run("ch3", "$pointval lmo 1 fmt=dtx geo=points\n 0.3 0.4 1.5\n",
                       [](const qx::calculation& c, const fs::path& dir) {
                           const auto mo = qx::orbitals_in_ao(c, c.alpha, true);
                           qx::wlmo((dir / "lalp").string(), "lmo", "test orbitals", 2, c.nbf(), c.ncart(),
                                    {-1.0, -0.5}, std::vector<double>(mo.begin(), mo.begin() + 2 * c.ncart()),
                                    qx::cartesian_to_ao(c));
                       });
    const std::string o = run.out.str();
    EXPECT_EQ(run.text_values("almo_1.dtx", 3).size(), 1u) << o;
    EXPECT_FALSE(fs::exists(run.d.path() / "blmo_1.dtx"));
    const std::size_t beta = o.find(" reading LMOs from ", o.find(" reading LMOs from ") + 1);
    ASSERT_NE(beta, std::string::npos) << o;
    EXPECT_NE(o.find("lbet", beta), std::string::npos) << o;
}

// Corresponding spin orbitals from the files of the $correspond analysis: one plot per spin, titled by
// the overlap of the pair; cso keeps the density.
TEST(OrbitalPlots, CorrespondingSpinOrbitalsOfAnUnrestrictedRun) {
    const plot_run run("ch3", "$pointval cso 1 fmt=dtx geo=points\n 0.3 0.4 1.5\n -1.0 0.2 0.7\n",
                       [](const qx::calculation& c, const fs::path&) {
                           std::ostringstream o;
                           qx::corresponding_orbitals(c, qx::goptio(c.control).correspond_options, true, o);
                       });
    for (const char* f : {"acso_1.dtx", "bcso_1.dtx", "td.dtx", "sd.dtx"})
        EXPECT_TRUE(fs::exists(run.d.path() / f)) << f << run.out.str();
    EXPECT_NE(run.d.read("bcso_1.dtx").find("  overlap of alpha and beta CSO  ="), std::string::npos);
    EXPECT_EQ(run.text_values("acso_1.dtx", 3).size(), 2u);
}

// Natural atomic orbitals are normalised: the sum of the squared amplitudes over a box that holds them.
TEST(OrbitalPlots, NaturalAtomicOrbitalIsNormalisedOnTheBox) {
    const std::string box =
        "grid1 range -6 6 points 41\ngrid2 range -6 6 points 41\ngrid3 range -6.7 6.7 points 45\n";
    const plot_run run("h2_sto3g", "$pointval nao 1 fmt=dtx\n" + box);
    double sum = 0;
    for (double v : run.text_values("1_nao.dtx", 3))
        sum += v * v;
    EXPECT_NEAR(sum * 0.3 * 0.3 * (13.4 / 44), 1.0, 1e-4);
}

// The NAO table of an unrestricted run: the same NAO for each spin, an energy column of zeros, the file
// column always, and the spin letter behind an underscore in the name and the title.
TEST(OrbitalPlots, NaturalAtomicOrbitalTableOfBothSpins) {
    const plot_run run("ch3", "$pointval nao 2 fmt=dtx geo=points\n 0.3 0.4 1.5\n");
    const std::string o = run.out.str();
    const std::string zero = "     0.00000";
    EXPECT_NE(
        o.find(" amplitudes on grid will be calculated for\n  NAO             energy/a.u   output file\n"
               "   2_nao   a  " +
               zero + "     " + "2_nao_a.dtx" + std::string(29, ' ') + "\n   2_nao   b  " + zero +
               "     2_nao_b.dtx" + std::string(29, ' ') + "\n"),
        std::string::npos)
        << o;
    EXPECT_NE(run.d.read("2_nao_b.dtx").find("#amplitude of MO    2_nao   b  " + zero + "a.u."),
              std::string::npos);
    // one set of natural atomic orbitals serves both spins
    EXPECT_EQ(run.text_values("2_nao_a.dtx", 3), run.text_values("2_nao_b.dtx", 3));
}

// A $pointval line that does not start at column 1 is seen by the request scan but not by the request
// reader: nothing is plotted, and the molecule is still written.
TEST(PlotDriver, AnEmptyRequestStillWritesTheMolecule) {
    const plot_run run("h2_sto3g", "  $pointval\n");
    EXPECT_EQ(run.out.str().find("CALCULATION OF QUANTITIES ON GRID"), std::string::npos) << run.out.str();
    EXPECT_TRUE(fs::exists(run.d.path() / "coord.xyz"));
    EXPECT_FALSE(fs::exists(run.d.path() / "td.plt"));
}

// $qvrnx: one progress line per plane, the share of the lines started before it in whole percent.
TEST(PlotDriver, ProgressLinesOnRequest) {
    const plot_run run("h2_sto3g",
                       "$qvrnx\n$pointval fmt=dtx\ngrid1 points 3\ngrid2 points 2\ngrid3 points 4\n");
    const std::string o = run.out.str();
    EXPECT_NE(o.find(" loop over grid points\n"), std::string::npos);
    for (const char* p : {"  0.0\n", " 25.0\n", " 50.0\n", " 75.0\n"})
        EXPECT_NE(o.find(std::string("percent finished: ") + p), std::string::npos) << p << o;
    // the switch reads "on" and "off" like every logical keyword
    for (const auto& [line, on] : {std::pair{"$qvrnx on\n", true}, std::pair{"$qvrnx off\n", false}}) {
        const plot_run r("h2_sto3g",
                         std::string(line) +
                             "$pointval fmt=dtx\ngrid1 points 3\ngrid2 points 2\ngrid3 points 4\n");
        EXPECT_EQ(r.out.str().find(" loop over grid points\n") != std::string::npos, on) << line;
    }
}

// The density-type plots with their report come first; then each orbital selection prints its table, and
// the orbitals of every spin get a walk of their own with its own progress lines. A selection that stops
// the run does so after the density plots are written.
// The MO table: label (index, irrep, partner digit of a degenerate irrep, spin), energy and file; each
// partner of a degenerate MO is a plot of its own with the same energy. A format word without an extension
// leaves out the file column and the names get none.
TEST(OrbitalPlots, MoTableAndNamesOfADegenerateIrrep) {
    const std::string points = " geo=points\n 0.3 0.4 1.5\n";
    const plot_run run("nh3_c3v", "$pointval mo 3 fmt=xyz" + points);
    const qx::calculation c = qx::load_calculation(run.d.path().string());
    // the third orbital by energy is the lowest e orbital
    std::size_t e = 0, slot = 0;
    for (std::size_t ir = 0; ir < c.nsao.size(); ++ir) {
        if (c.group.irdim[ir] == 2) e = slot;
        slot += std::size_t(c.nsao[ir]);
    }
    char energy[16];
    std::snprintf(energy, sizeof energy, "%12.5f", c.alpha.energy[e]);
    const std::string o = run.out.str();
    EXPECT_NE(
        o.find(" amplitudes on grid will be calculated for\n  MO   col spin   energy/a.u   output file\n"
               "   1e   1     " +
               std::string(energy) + "     1e1.xyz" + std::string(33, ' ') + "\n   1e   2     " + energy +
               "     1e2.xyz" + std::string(33, ' ') + "\n"),
        std::string::npos)
        << o;
    for (const char p : {'1', '2'}) {
        const std::string text = run.d.read(std::string("1e") + p + ".xyz");
        EXPECT_NE(text.find(std::string("#amplitude of MO    1e   ") + p + "     " + energy + "a.u."),
                  std::string::npos)
            << text;
    }
    // the two partners are different functions of the same energy
    EXPECT_NE(run.text_values("1e1.xyz", 3), run.text_values("1e2.xyz", 3));

    const plot_run bare("nh3_c3v", "$pointval mo 3 fmt=abc" + points);
    EXPECT_NE(
        bare.out.str().find("  MO   col spin   energy/a.u   \n   1e   1     " + std::string(energy) + "\n"),
        std::string::npos)
        << bare.out.str();
    EXPECT_TRUE(fs::exists(bare.d.path() / "1e1"));
}

TEST(PlotDriver, OrbitalPlotsFollowTheDensityAndItsReport) {
    const std::string box = "grid1 points 3\ngrid2 points 2\ngrid3 points 4\n";
    const std::string planes = "percent finished:   0.0\npercent finished:  25.0\npercent finished:  "
                               "50.0\npercent finished:  75.0\n";
    // the two lowest orbitals of the unrestricted run: the carbon 1s of each spin
    const plot_run run("ch3", "$qvrnx\n$pointval dens mo 1-2 integrate fmt=dtx\n" + box);
    const std::string o = run.out.str();
    const std::size_t density = o.find(" loop over grid points\n" + planes),
                      report = o.find("integrated electron number(s):"),
                      table = o.find(" amplitudes on grid will be calculated for\n");
    ASSERT_NE(density, std::string::npos) << o;
    EXPECT_LT(density, report) << o;
    EXPECT_LT(report, table) << o;
    const std::string walk = " loop over MO grid points\n" + planes;
    ASSERT_GE(o.size(), 2 * walk.size());
    EXPECT_EQ(o.substr(o.size() - 2 * walk.size()), walk + walk) << o;
    for (const char* f : {"td.dtx", "sd.dtx", "1a1_a.dtx", "1a1_b.dtx"})
        EXPECT_TRUE(fs::exists(run.d.path() / f)) << f << o;

    const plot_run stopped(
        "h2o", "$pointval dens lmo 1 fmt=dtx geo=points\n 0.3 0.4 1.5\n",
        [](const qx::calculation& c, const fs::path& dir) {
            // one orbital more than the run has
            auto mo = qx::orbitals_in_ao(c, c.alpha, true);
            const std::vector<double> first(mo.begin(), mo.begin() + c.ncart());
            mo.insert(mo.end(), first.begin(), first.end());
            const std::int64_t n = c.nsao_total + 1;
            qx::wlmo((dir / "lmos").string(), "lmo", "test orbitals", n, c.nbf(), c.ncart(),
                     std::vector<double>(std::size_t(n), -1.0), mo, qx::cartesian_to_ao(c));
        },
        {}, true);
    EXPECT_EQ(stopped.stop, "nmolcs out of range in lmosel");
    EXPECT_EQ(stopped.text_values("td.dtx", 3).size(), 1u);
}

// Without a functional in $dft, and for meta-GGA functionals and local hybrids, the potential is written
// as zeros, with a warning.
TEST(PlotDriver, ExchangeCorrelationPotentialThatIsNotFormedIsWrittenAsZeroWithAWarning) {
    for (const auto& [dft, warning] : std::vector<std::pair<std::string, std::string>>{
             {"", " WARNING: no functional line in $dft: the exchange-correlation potential is plotted as "
                  "zero\n"},
             {"$dft\n   functional tpss\n",
              " WARNING: the potential of a meta-GGA functional is not formed: the "
              "exchange-correlation potential is plotted as zero\n"},
             {"$dft\n   functional lh07t-svwn\n",
              " WARNING: the potential of a local hybrid functional is not "
              "formed: the exchange-correlation potential is plotted as zero\n"}}) {
        const plot_run run("h2_sto3g", dft + "$pointval xc fmt=dtx geo=points\n 0 0 0.5\n");
        EXPECT_NE(run.out.str().find(warning), std::string::npos) << run.out.str();
        for (int column : {3, 4, 5}) {
            EXPECT_EQ(run.text_values("tx.dtx", column), std::vector<double>({0.0})) << dft;
        }
    }
}

} // namespace

namespace {

// The plane integrals along the third direction of a grid of n1 x n2 x n3 values in file order, by the
// trapezoidal rule with unit steps along the first two directions.
std::vector<double> unit_step_plane_integrals(const std::vector<double>& v, std::size_t n1, std::size_t n2,
                                              std::size_t n3) {
    const auto trap = [](const double* f, std::size_t n) {
        double s = 0.5 * (f[0] + f[n - 1]);
        for (std::size_t i = 1; i + 1 < n; ++i)
            s += f[i];
        return s;
    };
    std::vector<double> planes;
    for (std::size_t k3 = 0; k3 < n3; ++k3) {
        std::vector<double> line_integrals;
        for (std::size_t k2 = 0; k2 < n2; ++k2)
            line_integrals.push_back(trap(v.data() + n1 * (k2 + n2 * k3), n1));
        planes.push_back(trap(line_integrals.data(), n2));
    }
    return planes;
}

// averagez with xc: the potential's profile holds the plane integrals (trapezoidal rule) of its first value,
// the same as those of the lines written by a run without averaging; the plane line comes before the
// progress line.
TEST(Averaging, ExchangeCorrelationPotentialGetsItsProfile) {
    const std::string dft = "$dft\n   functional pbe\n";
    const std::string box =
        "grid1 range -3 3 points 7\ngrid2 range -2 2 points 5\ngrid3 range -2 2 points 5\n";
    const plot_run avg("h2_sto3g", "$qvrnx\n" + dft + "$pointval averagez xc dens fmt=dtx\n" + box);
    const plot_run lines("h2_sto3g", dft + "$pointval xc fmt=dtx\n" + box);
    const auto v = lines.text_values("tx.dtx", 4); // x y z, the combined value, the first value
    ASSERT_EQ(v.size(), 7u * 5u * 5u);
    const auto prof = avg.text_values("tx.dtx", 3);
    ASSERT_EQ(prof.size(), 5u);
    EXPECT_EQ(avg.text_values("td.dtx", 3).size(), 5u);
    const auto ref = unit_step_plane_integrals(v, 7, 5, 5);
    for (std::size_t k3 = 0; k3 < 5; ++k3)
        EXPECT_NEAR(prof[k3], ref[k3], 1e-5 * std::abs(prof[k3]) + 1e-9) << k3;
    const std::string o = avg.out.str();
    EXPECT_NE(o.find(" Averaging density"), std::string::npos) << o;
    EXPECT_NE(o.find(" Averaging xc-potential"), std::string::npos) << o;
    const auto plane = o.find(" Averaging at Z-value       1 /       5"),
               progress = o.find("percent finished:");
    ASSERT_NE(plane, std::string::npos) << o;
    EXPECT_LT(plane, progress);
}

// averagez with potentials: their files hold the plane integrals of every component along the third
// direction, made from the values the same grid writes line by line without averaging, and no grid line.
TEST(Averaging, PotentialAndFieldGetTheirProfilesInPlaceOfTheLines) {
    const std::string box =
        "grid1 range -3 3 points 7\ngrid2 range -2 2 points 5\ngrid3 range -2.5 2.5 points 6\n";
    const plot_run avg("h2_sto3g", "$pointval averagez pot fld dens fmt=dtx\n" + box);
    const plot_run lines("h2_sto3g", "$pointval pot fld fmt=dtx\n" + box);
    // file, the first value's column in the line files and in the profile, components
    const struct {
        const char* file;
        int line_column, profile_column, components;
    } cases[] = {{"tp.dtx", 3, 3, 1}, {"tf.dtx", 3, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(avg.text_values(c.file, 0).size(), 6u) << avg.d.read(c.file);
        for (int j = 0; j < c.components; ++j) {
            const auto v = lines.text_values(c.file, c.line_column + j);
            ASSERT_EQ(v.size(), 7u * 5u * 6u);
            const auto prof = avg.text_values(c.file, c.profile_column + j);
            const auto ref = unit_step_plane_integrals(v, 7, 5, 6);
            for (std::size_t k3 = 0; k3 < 6; ++k3)
                EXPECT_NEAR(prof[k3], ref[k3], 1e-9 * (1 + std::abs(prof[k3])))
                    << "component " << j << " plane " << k3;
        }
    }
}

// Potentials on the grid carry neither a polarizable environment nor the sites of a multipole embedding:
// a request for one stops the run, unless only the electronic part is asked for.
TEST(PlotDriver, EmbeddingStopsPotentialsButNotTheDensity) {
    const auto stop = [](const std::string& group, const qx::pointval_embedding& e) {
        try {
            const plot_run run("h2_sto3g", group, {}, e);
        } catch (const qx::fatal& f) {
            return std::string(f.what());
        }
        return std::string("no stop");
    };
    EXPECT_EQ(stop("$pointval pot fmt=dtx geo=points\n 0 0 2\n", {true, 0}),
              " polarizable embedding not supported in calcgrd.f");
    EXPECT_EQ(stop("$pointval xc fmt=dtx geo=points\n 0 0 2\n", {false, 3}),
              "Multipole embedding not implemeted for properties");
    const plot_run eonly("h2_sto3g", "$pointval pot eonly fmt=dtx geo=points\n 0 0 2\n", {}, {true, 3});
    EXPECT_EQ(eonly.text_values("tp.dtx", 3).size(), 1u);
    EXPECT_EQ(stop("$pointval dens fmt=dtx geo=points\n 0 0 2\n", {true, 3}), "no stop");
}

} // namespace

namespace {

// The request of a $pointval group given in the control file of a copy of the fixture.
struct request_run {
    explicit request_run(const std::string& group, const std::string& name = "h2_sto3g") : copy(name) {
        std::string ctl = copy.d.read("control");
        ctl.replace(ctl.rfind("$end"), 4, group + "$end");
        copy.d.write("control", ctl);
        const fs::path here = fs::current_path();
        fs::current_path(copy.d.path());
        try {
            r = qx::read_pointval_request(copy.c, out);
        } catch (...) {
            fs::current_path(here);
            throw;
        }
        fs::current_path(here);
    }
    std::vector<int> set_flags() const {
        std::vector<int> v;
        for (int k = 1; k <= 50; ++k)
            if (r.flags[std::size_t(k)] == 1) v.push_back(k);
        return v;
    }
    loaded_copy copy;
    std::ostringstream out;
    qx::pointval_request r;
};

} // namespace

// The words of the group line: which quantities they switch on and off, the density switch, the format
// word and the integration, each case read from a control file of its own.
TEST(PlotRequest, GroupLineWordsSetTheRequest) {
    struct request_case {
        std::string group;
        std::vector<int> flags;
        bool electronic_only;
        const char* format;
        int integration;
    };
    const std::string beyond = "$pointval" + std::string(71, ' ') + " pot\n"; // pot after column 80
    for (const request_case& t : {
             request_case{"$pointval\n", {1}, false, "plt", -1},
             request_case{"$pointval mo 1-2\n", {21}, false, "plt", -1},
             request_case{"$pointval mo 1 nao 2\n", {22}, false, "plt", -1},
             request_case{"$pointval pot dens eonly\n", {1, 11}, true, "plt", -1},
             request_case{"$pointval eonly\n", {1}, false, "plt", -1},
             request_case{"$pointval cso 1\n", {1, 28}, false, "plt", -1},
             request_case{"$pointval 1st fld tau\n", {2, 5, 12}, false, "plt", -1},
             request_case{"$pointval fmt=  cub\n", {1}, false, "cub", -1},
             request_case{"$pointval pot fmt=txt\n", {11}, false, "xyz", -1},
             request_case{"$pointval 1st fmt=txt\n", {2}, false, "txt", -1},
             request_case{"$pointval geo=line\n", {1}, false, "vec", -1},
             request_case{"$pointval integrate 0.0 0.0 0.0 5.0 1.0e-6\n", {1}, false, "plt", 1},
             request_case{"$pointval integrate 1.0 2.0\n", {1}, false, "plt", 1},
             request_case{"$pointval averagez integrate 0 0 0 5 1e-6\n", {1}, false, "plt", -2},
             request_case{"$pointval geo=plane integrate 0 0 0 5 1e-6\n", {1}, false, "vec", -1},
             request_case{"$pointval pot integrate 0 0 0 5 1e-6\n", {11}, false, "plt", -1},
             request_case{beyond, {1}, false, "plt", -1},
         }) {
        const request_run run(t.group);
        EXPECT_EQ(run.set_flags(), t.flags) << t.group;
        EXPECT_EQ(run.r.electronic_only, t.electronic_only) << t.group;
        EXPECT_EQ(run.r.format, t.format) << t.group;
        EXPECT_EQ(run.r.integration, t.integration) << t.group;
    }
    const request_run sphere("$pointval integrate 0.5 0.0 -1.0 5.0 1.0e-6\n");
    EXPECT_EQ(sphere.r.centre, (std::array<double, 3>{0.5, 0.0, -1.0}));
    EXPECT_EQ(sphere.r.radius, 5.0);
    EXPECT_EQ(sphere.r.threshold, 1.0e-6);
    EXPECT_NE(sphere.out.str().find(" radius:          5.0000000\n"), std::string::npos) << sphere.out.str();
    const request_run box("$pointval integrate 1.0 2.0\n");
    EXPECT_EQ(box.r.radius, 1.0e10);
    EXPECT_EQ(box.r.threshold, 0.0);
    EXPECT_NE(box.out.str().find("over whole box."), std::string::npos) << box.out.str();
    const request_run txt("$pointval pot fmt=txt\n");
    EXPECT_NE(txt.out.str().find("      .txt is for vector quantities only\n      changing to .xyz\n"),
              std::string::npos)
        << txt.out.str();
    EXPECT_NE(txt.out.str().find(" electrostatic potential     file: ..p.xyz\n"), std::string::npos)
        << txt.out.str();
    const request_run mo("$pointval mo 2 minco 0.5 amp\n"), plain("$pointval mo 1-2\n");
    EXPECT_EQ(mo.r.minco, 0.5);
    EXPECT_EQ(mo.r.amp_flag, 1);
    EXPECT_EQ(mo.r.mo_count, 1);
    EXPECT_EQ(plain.r.minco, 2.0);
    EXPECT_EQ(plain.r.amp_flag, 0);
    EXPECT_NE(plain.out.str().find(" amplitudes of    2 MOs\n"), std::string::npos) << plain.out.str();
}

// Plots that cannot be made are dropped with their message and the run goes on; when nothing else is
// left the density comes back. lmo with nto keeps only the NTO request, whose count is that of its list.
TEST(PlotRequest, DroppedOrbitalPlotsAreAnnounced) {
    struct drop_case {
        std::string group;
        std::vector<int> flags;
        std::vector<std::string> lines;
    };
    for (const drop_case& t : {
             drop_case{"$pointval nmo 1\n", {1}, {" no natural orbitals found\n"}},
             drop_case{"$pointval iao 1 iho 1\n",
                       {1},
                       {" IAOs not yet available here...\n", " IHOs not yet available here...\n"}},
             drop_case{"$pointval lmo 1-2 nto 1\n",
                       {25},
                       {"     Calculation of LMOs on a grid can not be\n"
                        "     combined with simultaneous calculation of NTOs\n"
                        "     on a grid... disabling LMO calculation!\n",
                        "     File for hole NTOs:     \"\"\n\n     File for particle NTOs: \"\"\n\n",
                        " amplitudes of    1 natural transition orbital pairs\n"}},
             drop_case{"$pointval nto\n", {1}, {" natural transition orbitals: not found\n"}},
             // the LMO request has switched the density off before its count is found empty
             drop_case{"$pointval lmo fmt=plt\n", {}, {" localized MOs: not found\n"}},
             drop_case{"$pointval lmo 1-2\n", {23}, {" amplitudes of    2 localised MOs\n"}},
         }) {
        const request_run run(t.group);
        EXPECT_EQ(run.set_flags(), t.flags) << t.group;
        for (const std::string& l : t.lines)
            EXPECT_NE(run.out.str().find(l), std::string::npos) << t.group << run.out.str();
    }
}

// Values kept in memory: what the in-memory evaluation cannot do is named first, and a request from the
// control file, which hands over no array for them, stops in any case.
TEST(PlotRequest, ValuesInMemoryStopTheRun) {
    struct stop_case {
        const char* group;
        const char* message;
    };
    for (const stop_case& t : {
             stop_case{"$pointval 2nd fmt=mem\n", "'mem' not supported for hessian."},
             stop_case{"$pointval xc fmt=mem\n", "'mem' not supported for xcpot."},
             stop_case{"$pointval pot fld fmt=mem\n", "'mem' not supported with multiple properties"},
             stop_case{"$pointval pot cso 1 fmt=mem\n", "'mem' not supported with multiple properties"},
             stop_case{"$pointval fmt=mem\n", "values kept in memory (fmt=mem) cannot be requested"},
             stop_case{"$pointval mo 1 fmt=mem\n", "values kept in memory (fmt=mem) cannot be requested"},
         }) {
        try {
            request_run run(t.group);
            ADD_FAILURE() << t.group << " ran";
        } catch (const qx::fatal& e) {
            EXPECT_NE(std::string(e.what()).find(t.message), std::string::npos) << t.group << e.what();
        }
    }
}

// The group is looked for up to the line $end: a control file without one stops the run, and a group
// after it or a longer name is not the request.
TEST(PlotRequest, ControlFileIsReadUpToItsEnd) {
    {
        loaded_copy copy("h2_sto3g");
        std::string ctl = copy.d.read("control");
        ctl.replace(ctl.rfind("$end"), 4, "$pointval pot\n");
        copy.d.write("control", ctl);
        std::ostringstream out;
        EXPECT_THROW(qx::read_pointval_request(copy.c, out), qx::fatal);
    }
    {
        loaded_copy copy("h2_sto3g");
        copy.d.write("control", copy.d.read("control") + "$pointval pot\n");
        std::ostringstream out;
        const auto r = qx::read_pointval_request(copy.c, out);
        EXPECT_EQ(std::accumulate(r.flags.begin(), r.flags.end(), 0), 0);
        EXPECT_EQ(out.str(), "");
    }
    try {
        request_run run("$pointvalue pot\n");
        ADD_FAILURE() << "a longer group name was taken";
    } catch (const qx::fatal& e) {
        EXPECT_NE(std::string(e.what()).find("no $pointval line"), std::string::npos) << e.what();
    }
}
