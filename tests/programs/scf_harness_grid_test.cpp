// The molecular grid through the SCF harness: the Gauss-Lobatto grids (gridsize 8 and 9) in closed and
// open shells, in C1 and in the molecule's group; grid settings at the edges of their domains, which must end
// in a result or a stop and never in a signal; and the anions of diffuse basis sets from the core start,
// whose passes the grid's electron count must not stop.
#include <gtest/gtest.h>

#include "run_support.hpp"
#include "water_oh_inputs.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using program_test::number_after;
using program_test::read_all;

const fs::path data = fs::path(QX_SOURCE_DIR) / "tests" / "data";

struct run_result {
    int status = -1;
    std::string out;
    double energy() const { return number_after(out, "|  total energy      ="); }
    int passes() const {
        const double n = number_after(out, " convergence criteria satisfied after ");
        return std::isnan(n) ? -1 : int(n);
    }
    std::string tail() const { return out.substr(out.size() > 3000 ? out.size() - 3000 : 0); }
};

// One harness run in a fresh directory: coord, the $atoms lines, the occupation groups, the basis file and
// the lines of $dft.
run_result run_harness(const std::string& coord, const std::string& atoms, const std::string& groups,
                       const fs::path& basis, const std::string& dft_lines) {
    program_test::run_dirs dirs("qx_gridharness_");
    const fs::path dir = dirs.fresh();
    fs::copy_file(basis, dir / "basis");
    std::ofstream(dir / "coord") << coord;
    std::ofstream(dir / "control") << "$title\ngrid harness\n$coord file=coord\n$atoms\n"
                                   << atoms << "$basis file=basis\n"
                                   << groups << "$scfconv 10\n$denconv 1e-8\n$dft\n"
                                   << dft_lines << "$end\n";
    run_result r;
    r.status = program_test::run_in(dir, QX_SCF_HARNESS, {});
    r.out = read_all(dir / "out");
    return r;
}

using namespace water_oh;

// Water as an unrestricted run of five and five electrons: the open-shell grid path on a closed shell,
// whose energy is that of the restricted run in any group.
const char* const water_uks_c2v =
    "$symmetry c2v\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n"
    " a1  1-3  ( 1 )\n b1  1  ( 1 )\n b2  1  ( 1 )\n$beta shells\n a1  1-3  ( 1 )\n"
    " b1  1  ( 1 )\n b2  1  ( 1 )\n";
const char* const water_uks_c1 = "$symmetry c1\n$uhf\n$uhfmo_alpha none\n$uhfmo_beta none\n$alpha shells\n"
                                 " a  1-5  ( 1 )\n$beta shells\n a  1-5  ( 1 )\n";

run_result water(const char* groups, const std::string& dft) {
    return run_harness(water_coord, water_atoms, groups, data / "scf" / "basis", dft);
}
run_result oh(const std::string& dft) {
    return run_harness(oh_coord, oh_atoms, oh_uhf, data / "scf" / "basis", dft);
}

// The Lobatto grids of 25 x 48 (gridsize 8) and 15 x 30 (gridsize 9) points, B3-LYP: the energies lie
// within the grid's error of the 1202-point Lebedev grid of gridsize 7 (closed-shell water and
// open-shell OH, def2-SVP), every run in C2v equals its run in C1, and the points are those of the grid's
// rule: the sphere's points and water's atomic grids before the partition (tests/data/dft_grid/
// lobatto_counts.py, from numpy's Legendre roots). The grid was never stored on the SCF's path before: every
// such run ended in a segmentation fault while the grid was built.
TEST(GridHarness, LobattoGridsRunInEveryGroupWithinTheGridErrorOfTheFineLebedevGrid) {
    struct lobatto_case {
        std::string name, lines;
        std::int64_t sphere, water_c1;
    };
    const std::vector<lobatto_case> cases = {
        {"gridsize 8", "   gridsize 8\n", 852, 84232},
        {"gridsize 9", "   gridsize 9\n   ntheta 15\n   nphi 30\n", 350, 19366}};
    const std::string f = "   functional b3-lyp\n";
    auto go = [](auto fn) { return std::async(std::launch::async, fn); };
    auto w7 = go([&] { return water(water_c2v, f + "   gridsize 7\n"); });
    auto oh7 = go([&] { return oh(f + "   gridsize 7\n"); });
    struct runs {
        std::future<run_result> rks_c2v, rks_c1, uks_c2v, uks_c1, oh_c2v;
    };
    std::vector<runs> r;
    for (const auto& c : cases) {
        const std::string dft = f + c.lines + "   debug 1\n";
        r.push_back({go([=] { return water(water_c2v, dft); }), go([=] { return water(water_c1, dft); }),
                     go([=] { return water(water_uks_c2v, dft); }),
                     go([=] { return water(water_uks_c1, dft); }), go([=] { return oh(dft); })});
    }
    const run_result ref_w = w7.get(), ref_oh = oh7.get();
    ASSERT_EQ(ref_w.status, 0) << ref_w.tail();
    ASSERT_EQ(ref_oh.status, 0) << ref_oh.tail();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        const run_result rks_c2v = r[k].rks_c2v.get(), rks_c1 = r[k].rks_c1.get(),
                         uks_c2v = r[k].uks_c2v.get(), uks_c1 = r[k].uks_c1.get(), oh_c2v = r[k].oh_c2v.get();
        for (const run_result* x : {&rks_c2v, &rks_c1, &uks_c2v, &uks_c1, &oh_c2v}) {
            ASSERT_EQ(x->status, 0) << x->tail();
            EXPECT_GT(x->passes(), 0);
            EXPECT_EQ(number_after(x->out, "   i.e. gridpoints    :"), double(cases[k].sphere));
        }
        EXPECT_NEAR(rks_c2v.energy(), ref_w.energy(), 2e-4);
        EXPECT_NEAR(oh_c2v.energy(), ref_oh.energy(), 2e-4);
        EXPECT_NEAR(rks_c1.energy(), rks_c2v.energy(), 1e-9);
        EXPECT_NEAR(uks_c1.energy(), uks_c2v.energy(), 1e-9);
        EXPECT_NEAR(uks_c2v.energy(), rks_c2v.energy(), 1e-8);
        EXPECT_EQ(number_after(rks_c1.out, " overall gridpoints (symmetry used)  :"),
                  double(cases[k].water_c1));
        // the symmetry reduction keeps fewer points of the same grid
        EXPECT_LT(number_after(rks_c2v.out, " overall gridpoints (symmetry used)  :"),
                  double(cases[k].water_c1));
    }
}

// Grid settings at the edges of their domains: a radial grid scaled out of all reach (rmap up to the largest
// double), one radial shell, the coarsest and finest thresholds, the smallest Lobatto grid. Each run ends
// with its result or its stop, never in a signal. The grids far out hold no electrons and stop with N = 0;
// rmap 1e308 and 1.7e308 gave their far shells NaN points, which the spatial ordering filed 8 bytes before
// its count array (a heap corruption: free() aborted after the stop, or a segmentation fault). The Lobatto
// grid of the two poles alone counts 18.3 of water's ten electrons on the converged density and stops.
TEST(GridHarness, GridSettingsAtTheirEdgesEndInAResultOrAStopNeverInASignal) {
    enum class outcome { converges, holds_none, miscounts };
    struct edge_case {
        std::string lines;
        outcome end;
    };
    const std::vector<edge_case> cases = {
        {"   rmap 1e10\n", outcome::holds_none},
        {"   rmap 1e150\n", outcome::holds_none},
        {"   rmap 1e200\n", outcome::holds_none},
        {"   rmap 1e307\n", outcome::holds_none},
        {"   rmap 1e308\n", outcome::holds_none},
        {"   rmap 1.7e308\n", outcome::holds_none},
        {"   rmap 1.7976931348623157e308\n", outcome::holds_none},
        {"   gridsize 8\n   rmap 1.7e308\n", outcome::holds_none},
        {"   gridsize 1\n   radsize 1\n", outcome::converges},
        {"   gridsize 7\n   radsize 1\n", outcome::converges},
        {"   thresh 307\n", outcome::converges},
        {"   gridsize 9\n   ntheta 2\n   nphi 1\n", outcome::miscounts},
    };
    std::vector<std::future<run_result>> runs;
    for (const auto& c : cases)
        runs.push_back(std::async(std::launch::async,
                                  [&c] { return water(water_c2v, "   functional b-p\n" + c.lines); }));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].lines);
        const run_result r = runs[k].get();
        if (cases[k].end == outcome::converges) {
            ASSERT_EQ(r.status, 0) << r.tail();
            EXPECT_TRUE(r.out.ends_with(" orvex ended normally\n")) << r.tail();
            continue;
        }
        ASSERT_EQ(r.status, 1) << r.tail();
        EXPECT_NE(r.out.find("does not hold this molecule"), std::string::npos) << r.tail();
        if (cases[k].end == outcome::holds_none) {
            EXPECT_NE(r.out.find("integrates the density to N = 0 electrons, the density holds 10 "),
                      std::string::npos)
                << r.tail();
        }
    }
}

// The anions of aug-cc-pVDZ and d-aug-cc-pVDZ (tests/data/dft_grid/anion_table.txt) from the core start on
// gridsize 1 and on the default grid m3. A pass of such a start may hold a third of its charge in diffuse
// functions beyond the grid (6.17 of OH-'s ten electrons in pass 3), and H- keeps 2.4 % of its two outside
// gridsize 1 on its converged density; the electron count stopped these runs. Each converges to the energy
// and in the passes of the same runs without the count (anion_reference.txt, made by reference_anions.py
// with the SCF harness of the commit before the count). psi4 on a fine grid (psi4_anions.txt) checks three
// m3 rows: OH- and F- agree to 2e-6 Eh, H- to 1.9e-4 Eh, the error of a default grid that holds 99.7 % of
// its charge.
TEST(GridHarness, AnionsOfDiffuseSetsConvergeFromTheCoreStartOnTheCoarsestAndTheDefaultGrid) {
    struct reference {
        double energy = 0.0;
        int passes = 0;
    };
    std::map<std::string, reference> ref;
    {
        std::istringstream in(read_all(data / "dft_grid" / "anion_reference.txt"));
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream w(line);
            std::string name;
            reference x;
            if (w >> name >> x.energy >> x.passes) ref[name] = x;
        }
    }
    struct row {
        std::string name;
        std::future<run_result> run;
    };
    std::vector<row> rows;
    std::istringstream table(read_all(data / "dft_grid" / "anion_table.txt"));
    const fs::path dir = data / "dft_grid" / "anions";
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream w(line);
        std::string name, mol, basis, functional, grid;
        ASSERT_TRUE(w >> name >> mol >> basis >> functional >> grid) << line;
        std::string atoms = read_all(dir / (mol + ".atoms"));
        for (auto at = atoms.find("BASIS"); at != std::string::npos; at = atoms.find("BASIS"))
            atoms.replace(at, 5, basis);
        const std::string coord = read_all(dir / (mol + ".coord")),
                          groups = read_all(dir / (mol + ".groups"));
        const std::string dft = "   functional " + functional + "\n   gridsize " + grid + "\n";
        rows.push_back({name, std::async(std::launch::async, [=] {
                            return run_harness(coord, atoms, groups, data / "dft_grid" / "anion_basis", dft);
                        })});
    }
    ASSERT_EQ(rows.size(), ref.size());
    for (row& x : rows) {
        SCOPED_TRACE(x.name);
        const run_result r = x.run.get();
        ASSERT_EQ(r.status, 0) << r.tail();
        ASSERT_EQ(ref.count(x.name), 1u);
        EXPECT_NEAR(r.energy(), ref[x.name].energy, 1e-8);
        EXPECT_EQ(r.passes(), ref[x.name].passes);
        // the coarsest grid's count parts by 0.048 at most here (H- in d-aug-cc-pVDZ): below the warning
        EXPECT_EQ(r.out.find(" WARNING : the integration grid of the final energy"), std::string::npos) << r.tail();
    }
}

} // namespace
