#include "orvexlib/integral_statistics.hpp"

#include "calculation/support.hpp"
#include "intlib/eri_dispatch.hpp"
#include "orvexlib/fock_build.hpp"
#include "support/runtime.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

using namespace qx;

namespace {

// s, p, d shells over two centres with made-up bounds: the count depends only on these numbers.
struct fixture {
    std::vector<county_shell> shells;
    std::vector<double> qpair;
    double qpmax = -1e300;
};

fixture small_molecule(unsigned seed) {
    fixture f;
    const std::int64_t l1[] = {1, 1, 2, 3, 1, 2};
    const std::int64_t np[] = {6, 2, 3, 1, 1, 1};
    std::int64_t first = 1;
    for (int k = 0; k < 6; ++k) {
        const std::int64_t n = l1[k] * (l1[k] + 1) / 2;
        f.shells.push_back({l1[k], np[k], n, first});
        first += n;
    }
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-16.0, 1.0);
    for (int k = 0; k < 21; ++k) {
        f.qpair.push_back(u(gen));
        f.qpmax = std::max(f.qpmax, f.qpair.back());
    }
    return f;
}

} // namespace

TEST(IntegralStatistics, CountsEqualABruteForceCountOverTheCanonicalQuartets) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const fixture f = small_molecule(seed);
        for (double thrlog : {4.0, 12.0, 24.0}) {
            thrrec rec;
            const county_tally t = county_count(f.shells, f.qpair, f.qpmax, thrlog, rec, false);
            // Brute force: every pair of pairs kl <= ij whose summed bound reaches the threshold.
            std::int64_t nb = 0, ni = 0;
            std::vector<std::int64_t> size;
            for (std::size_t i = 0; i < 6; ++i)
                for (std::size_t j = 0; j <= i; ++j)
                    size.push_back(f.shells[i].nbfsh * f.shells[j].nbfsh);
            for (std::size_t ij = 0; ij < 21; ++ij)
                for (std::size_t kl = 0; kl <= ij; ++kl)
                    if (f.qpair[ij] + f.qpair[kl] >= -thrlog) {
                        ++nb;
                        ni += size[ij] * size[kl];
                    }
            EXPECT_EQ(t.batches, nb) << seed << " " << thrlog;
            EXPECT_EQ(t.integrals, ni) << seed << " " << thrlog;
            EXPECT_LE(t.nb[2][19], t.batches);
            // 21 pairs of 6 shells: sum over i of i * i(i+1)/2 batches.
            EXPECT_EQ(t.approx_batches, 1 + 2 * 3 + 3 * 6 + 4 * 10 + 5 * 15 + 6 * 21);
        }
    }
}

TEST(IntegralStatistics, TablesAreCumulativeOverSizeAndCost) {
    const fixture f = small_molecule(7);
    thrrec rec;
    const county_tally t = county_count(f.shells, f.qpair, f.qpmax, 30.0, rec, false);
    // Brute-force the table cells from the per-quartet column and cost row.
    std::vector<std::int64_t> cost(55 * 55);
    eri::icost_init(cost.data(), 55);
    std::array<std::array<std::int64_t, 20>, 3> nb{};
    std::vector<std::array<std::int64_t, 2>> pairs;
    for (std::int64_t i = 1; i <= 6; ++i)
        for (std::int64_t j = 1; j <= i; ++j)
            pairs.push_back({i, j});
    for (std::size_t ij = 0; ij < 21; ++ij)
        for (std::size_t kl = 0; kl <= ij; ++kl) {
            const double e = f.qpair[ij] + f.qpair[kl];
            if (e < -30.0) continue;
            const auto& a = f.shells[std::size_t(pairs[ij][0] - 1)];
            const auto& b = f.shells[std::size_t(pairs[ij][1] - 1)];
            const auto& c = f.shells[std::size_t(pairs[kl][0] - 1)];
            const auto& d = f.shells[std::size_t(pairs[kl][1] - 1)];
            const std::int64_t tij = a.lqsh * (a.lqsh - 1) / 2 + b.lqsh,
                               tkl = c.lqsh * (c.lqsh - 1) / 2 + d.lqsh;
            const std::int64_t w =
                cost[std::size_t(tkl - 1 + 55 * (tij - 1))] * a.npsh * b.npsh * c.npsh * d.npsh;
            for (std::size_t col = 0; col < 3; ++col)
                for (std::size_t r = 0; r < 20; ++r)
                    if (e > rec.lnthize + (1.0 - double(col)) * 2.302585092994046 &&
                        w >= county_thime_grid[r])
                        ++nb[col][r];
        }
    EXPECT_EQ(t.nb, nb);
}

TEST(IntegralStatistics, CostRowsAndSizeColumns) {
    const std::pair<std::int64_t, std::int64_t> rows[] = {{1, 20},  {5, 16}, {10, 11}, {11, 11},
                                                          {13, 10}, {19, 7}, {20, 6},  {24, 6},
                                                          {44, 2},  {45, 1}, {1000, 1}};
    for (auto [w, r] : rows)
        EXPECT_EQ(county_row(w), r) << w;
    const double lt = std::log(1e-5);
    EXPECT_EQ(county_column(lt, lt), 3); // exactly ln THIZE is not above it
    EXPECT_EQ(county_column(lt + 1e-9, lt), 2);
    EXPECT_EQ(county_column(lt + 2.31, lt), 1);
    EXPECT_EQ(county_column(lt - 2.31, lt), 4);
}

TEST(IntegralStatistics, SpaceComesFromTheRowOfThime) {
    county_tally t;
    for (std::size_t r = 0; r < 20; ++r)
        t.ni[1][r] = 128 * std::int64_t(r + 1);
    const std::pair<std::int64_t, std::int64_t> cases[] = {{5, 16}, {11, 11}, {50, 1}, {0, 20}};
    for (auto [thime, row] : cases)
        EXPECT_EQ(county_space(t, thime), row) << thime;
}

TEST(IntegralStatistics, EmptyBasisStillPrintsTheWholeProtocol) {
    thrrec rec;
    const county_tally t = county_count({}, {}, 0.0, 24.0, rec, false);
    EXPECT_EQ(t.batches, 0);
    const std::string p = county_protocol(t, 24.0, rec.lnthize, county_space(t, rec.thime));
    std::istringstream in(p);
    std::vector<std::string> lines;
    for (std::string s; std::getline(in, s);)
        lines.push_back(s);
    // 2 + 6 header, 1 + 5 summary, 2, 4 + 20 table, 1 + 3 + 1 file space.
    ASSERT_EQ(lines.size(), 45u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[2], " this is the statistics output provided by subroutine count");
    EXPECT_EQ(lines[3], " concerning the number of batches and integrals to be evaluated or stored .");
    EXPECT_EQ(lines[4], " the integral evaluation threshold is \"scftol\",");
    EXPECT_EQ(lines[5], " the integral storage threshold is \"thize\",");
    EXPECT_EQ(lines[6], " and the integral storage threshold concerning");
    EXPECT_EQ(lines[7], " the integral evaluation cost is \"thime\" .");
    EXPECT_EQ(lines[9], " using the roothaan upper bond for estimating the values of");
    EXPECT_EQ(lines[10], " two-electron integrals the number of contributing batches (integrals) is ");
    // exp(-24) = 3.78e-11
    EXPECT_EQ(lines[11], " for thr = 0.38E-10 :            0 (             0) ,");
    EXPECT_EQ(lines[12], " approximate total number of non-symmetry redundant batches (integrals) : ");
    EXPECT_EQ(lines[13], std::string(21, ' ') + "            0 (             0) .");
    EXPECT_EQ(lines[16], " the following table gives the number of stored batches (integrals)");
    EXPECT_EQ(lines[17], " as a function of THIZE and THIME :");
    // Trailing blanks of a record are not written.
    EXPECT_EQ(lines[18], "  THIZE  :          0.10E-03               0.10E-04               0.10E-05");
    EXPECT_EQ(lines[19], "  THIME  " + std::string(69, '*'));
    EXPECT_EQ(lines[20], "   45           0(         0)          0(         0)          0(         0)");
    EXPECT_EQ(lines[39], "    1           0(         0)          0(         0)          0(         0)");
    EXPECT_EQ(lines[40], " ");
    EXPECT_EQ(lines[41], "   for the actual (scftol,thime,thize)-combination");
    EXPECT_EQ(lines[42], "   the file space required for the 2e integrals");
    EXPECT_EQ(lines[43].substr(0, 20), "   is about   ----> ");
    EXPECT_NE(lines[43].find(" 0  kbytes  <----  !"), std::string::npos);
}

TEST(IntegralStatistics, MillionsFormAboveAHundredAndOneMillionIntegrals) {
    county_tally t;
    t.batches = 0;
    t.integrals = 2500000;
    t.approx_batches = 5;
    t.approx_integrals = 101000000;
    EXPECT_NE(county_protocol(t, 24.0, std::log(1e-5), 0).find("(       2500000) ,"), std::string::npos);
    t.approx_integrals = 101000001;
    const std::string p = county_protocol(t, 24.0, std::log(1e-5), 0);
    EXPECT_NE(p.find(" :            1 (             3) millions,"), std::string::npos);
    EXPECT_NE(p.find(" approximate number of non-symmetry redundant batches (integrals) : "),
              std::string::npos);
    EXPECT_NE(p.find("            1 (           102) millions."), std::string::npos);
}

TEST(IntegralStatistics, TaskRunSplitsEachQuartetIntoStoredAndDirectVariants) {
    // One s shell: the single quartet (11|11) with estimate 2 q.
    const std::vector<county_shell> s{{1, 1, 1, 1}};
    std::vector<std::int64_t> cost(55 * 55);
    eri::icost_init(cost.data(), 55);
    const std::int64_t g = county_thime_grid[std::size_t(county_row(std::max<std::int64_t>(cost[0], 1)) - 1)];
    thrrec rec;
    rec.thime = g - 2; // the grid value reaches THIME + 2
    const double q = 0.5 * (rec.lnthize + 2 * 2.302585092994046 + 0.1);
    county_tally t = county_count(s, std::vector<double>{q}, q, 40.0, rec, true);
    for (std::size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(t.nintsto[0][v], 1);
        EXPECT_DOUBLE_EQ(t.tpair[0][v], 5.3 + 16.5 * double(g));
    }
    EXPECT_EQ(t.nintdir[0][0], 0);
    rec.thime = g; // only variant 1
    t = county_count(s, std::vector<double>{q}, q, 40.0, rec, true);
    EXPECT_EQ(t.nintsto[0][0], 1);
    EXPECT_EQ(t.nintsto[0][1], 0);
    EXPECT_EQ(t.tpair[0][2], 0.0);
    rec.thime = 1;
    const double low = 0.5 * rec.lnthize; // estimate exactly ln THIZE: computed directly
    t = county_count(s, std::vector<double>{low}, low, 40.0, rec, true);
    EXPECT_EQ(t.nintsto[0][0], 0);
    EXPECT_EQ(t.nintdir[0][0], 1);
    EXPECT_DOUBLE_EQ(t.tpair[0][0], 15.0 * double(g));
}

TEST(TaskSort, DescendingBySelectionWithEveryCompanionArrayExchanged) {
    struct sort_case {
        std::vector<std::int64_t> key, order; // order: input positions of the sorted entries
        std::int64_t mode;
    };
    const sort_case cases[] = {
        {{1, 3, 3, 2}, {1, 2, 3, 0}, 1},
        // the scan swaps the first 2 behind the second: equal keys come out reversed here
        {{2, 2, 3}, {2, 1, 0}, 1},
        {{1, 2, 3}, {2, 1, 0}, 0}, // mode 0 leaves a and b where they are
        {{7}, {0}, 1},
    };
    for (const auto& sc : cases) {
        const std::size_t n = sc.key.size();
        std::vector<std::int64_t> key = sc.key, a(n), b(n), c(n), d(n), e(n);
        for (std::size_t k = 0; k < n; ++k) {
            a[k] = std::int64_t(k);
            b[k] = 10 + std::int64_t(k);
            c[k] = 20 + std::int64_t(k);
            d[k] = 30 + std::int64_t(k);
            e[k] = 40 + std::int64_t(k);
        }
        const std::vector<std::int64_t> a0 = a, b0 = b;
        clitor(sc.mode, key.data(), a.data(), b.data(), c.data(), d.data(), e.data(), std::int64_t(n));
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t o = sc.order[k];
            EXPECT_EQ(key[k], sc.key[std::size_t(o)]);
            EXPECT_EQ(c[k], 20 + o);
            EXPECT_EQ(d[k], 30 + o);
            EXPECT_EQ(e[k], 40 + o);
        }
        if (sc.mode == 1) {
            for (std::size_t k = 0; k < n; ++k) {
                EXPECT_EQ(a[k], sc.order[k]);
                EXPECT_EQ(b[k], 10 + sc.order[k]);
            }
        } else {
            EXPECT_EQ(a, a0);
            EXPECT_EQ(b, b0);
        }
    }
}

namespace {

// The whole run on a control file: the flag switched off and $scfintunit sized from the space printed,
// plus 5 % and one megabyte.
TEST(IntegralStatistics, RunSwitchesTheFlagOffAndSizesTheIntegralFiles) {
    const calc_test::scratch_calc dir;
    dir.write("control", "$title\n$statistics orvex\n$scfintunit\n unit=30 size=1 file=twoint\n$end\n");
    fixture f = small_molecule(3);
    for (auto& s : f.shells)
        s.npsh = 9; // every quartet dear enough to be stored
    thrrec rec;
    rec.lnthize = -40.0;
    const std::string control = (dir.path() / "control").string();
    const std::string out =
        qx_test::stdout_of([&] { county(f.shells, f.qpair, f.qpmax, 1, rec, 40.0, control, std::cout); });
    const std::string key = "is about   ----> ";
    const auto at = out.find(key);
    ASSERT_NE(at, std::string::npos) << out;
    const long kbytes = std::stol(out.substr(at + key.size()));
    ASSERT_GT(kbytes, 0);
    const long mb = long(double(kbytes) * 1.05 / 1024.0 + 1.0);
    char line[80];
    std::snprintf(line, sizeof line, " unit=%8d size=%8ld file=twoint\n", 30, mb);
    const std::string text = qx_test::read_file(dir.path() / "control");
    EXPECT_NE(text.find("$statistics  off\n"), std::string::npos) << text;
    EXPECT_NE(text.find("$scfintunit\n" + std::string(line) + "$end\n"), std::string::npos) << text;
}

} // namespace

namespace {

// Water (C2v) and benzene (D2h, tests/data/fock/c6h6) with their symmetry, the bounds of their shell pairs
// and the shells as the count takes them.
struct symmetric_molecule {
    qx::calculation c;
    std::vector<double> q;
    double qpmax = 0.0;
    std::vector<county_shell> shells;
    explicit symmetric_molecule(const std::filesystem::path& source) {
        qx::load_options no_orbitals;
        no_orbitals.read_orbitals = no_orbitals.read_occupations = false;
        const calc_test::scratch_calc dir(source);
        c = qx::load_calculation(dir.path().string(), no_orbitals);
        q = qx::cartesian_pair_bounds(c.view, qpmax);
        const auto& v = c.view;
        for (std::int64_t k = 1; k <= v.nshell(); ++k)
            shells.push_back({v[k].l + 1, std::int64_t(v[k].nprim()), v[k].cartesian_size(),
                              v.shell2cart[std::size_t(k - 1)]});
    }
};
const std::filesystem::path symmetric_sources[] = {calc_test::examples_dir() / "h2o",
                                                   std::filesystem::path(QX_TEST_DATA) / "fock" / "c6h6"};

// With the symmetry of water (C2v) and benzene (D2h) the count holds one quartet per orbit: the number of
// orbits, under the shell images of the operations, of the quartets that pass the bound test.
TEST(IntegralStatistics, SymmetryCountsOneQuartetPerOrbit) {
    for (const auto& source : symmetric_sources) {
        const symmetric_molecule m(source);
        const qx::calculation& c = m.c;
        const auto& v = c.view;
        const std::vector<double>& q = m.q;
        const double qpmax = m.qpmax;
        const std::vector<county_shell>& shells = m.shells;
        const thrrec rec;
        const double thrlog = -std::log(1e-10);
        const county_tally t = county_count(shells, q, qpmax, thrlog, rec, false, &c.symshell);

        const auto pair = [](std::int64_t a, std::int64_t b) {
            return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a;
        };
        std::set<std::pair<std::int64_t, std::int64_t>> orbits;
        std::int64_t c1 = 0;
        for (std::int64_t i = 1; i <= v.nshell(); ++i)
            for (std::int64_t j = 1; j <= i; ++j)
                for (std::int64_t k = 1; k <= i; ++k)
                    for (std::int64_t l = 1; l <= (k == i ? j : k); ++l) {
                        const std::int64_t ij = pair(i, j), kl = pair(k, l);
                        if (q[std::size_t(ij - 1)] + q[std::size_t(kl - 1)] < -thrlog) continue;
                        ++c1;
                        std::pair<std::int64_t, std::int64_t> first{0, 0};
                        for (std::int64_t g = 1; g <= c.symshell.ntrans; ++g) {
                            const std::int64_t a = pair(c.symshell.img(g, i), c.symshell.img(g, j));
                            const std::int64_t b = pair(c.symshell.img(g, k), c.symshell.img(g, l));
                            first = std::max(first, std::pair{std::max(a, b), std::min(a, b)});
                        }
                        orbits.insert(first);
                    }
        EXPECT_EQ(t.batches, std::int64_t(orbits.size())) << c.symshell.ntrans;
        EXPECT_LT(t.batches, c1);
    }
}

// The count in the run's point group is what the build in that group computes: water (C2v) and benzene
// (D2h) count as many quartets as a build with the shells' symmetry contracts, for a density whose every
// pair block has |2 D| = 1, so that the build keeps just the quartets whose bound passes the threshold, as
// the count does. Each quartet of the group stands for at most as many as the group has operations: times
// the group order the count covers the one in C1 (in these small molecules twice over and more, as most of
// their quartets sit on a symmetry element).
TEST(IntegralStatistics, CountInTheGroupIsWhatTheBuildInTheGroupComputes) {
    for (const auto& source : symmetric_sources) {
        const symmetric_molecule m(source);
        const qx::calculation& c = m.c;
        SCOPED_TRACE(c.symshell.ntrans);
        const auto& v = c.view;
        const double thrlog = -std::log(1e-10);
        const county_tally group = county_count(m.shells, m.q, m.qpmax, thrlog, thrrec{}, false, &c.symshell);
        const county_tally c1 = county_count(m.shells, m.q, m.qpmax, thrlog, thrrec{}, false);

        const std::vector<std::int64_t> ipq = qx::shell_blocked_ipq(v);
        const std::int64_t ntri = ipq.back();
        std::vector<double> dens(std::size_t(ntri), 0.5), fock(std::size_t(ntri), 0.0),
            dpmax(m.q.size(), 0.0);
        thrrec rec;
        qx::shloop_args a;
        a.basis = &v;
        a.ipq = ipq.data();
        a.ntri = ntri;
        a.dens = dens.data();
        a.fock = fock.data();
        a.dpmax = dpmax.data();
        a.qpair = m.q.data();
        a.qpmax = m.qpmax;
        a.thrlog = thrlog;
        a.rec = &rec;
        a.sym = &c.symshell;
        qx::fock_counters cnt;
        qx::shloop(a, cnt);
        EXPECT_EQ(group.batches, cnt.nbatch);

        const double ntrans = double(c.symshell.ntrans);
        ASSERT_GT(ntrans, 1.0);
        EXPECT_GE(double(group.integrals) * ntrans, double(c1.integrals));
        EXPECT_LT(group.integrals, c1.integrals);
    }
}

} // namespace

namespace {

struct task_line {
    std::int64_t i, jend, jstart, cost, ndisc, ndirect;
};

// The task lines of a $2e-ints_shell_statistics group.
std::vector<task_line> task_lines(const std::string& text) {
    std::vector<task_line> r;
    std::istringstream in(text.substr(text.find("$2e-ints_shell_statistics")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && !line.starts_with("$")) {
        if (line.starts_with("#")) continue;
        task_line t{};
        std::string dots;
        std::istringstream w(line);
        w >> t.i >> t.jend >> dots >> t.jstart >> t.cost >> t.ndisc >> t.ndirect;
        EXPECT_EQ(dots, "...") << line;
        r.push_back(t);
    }
    return r;
}

// The task run: the task list covers every pair of every shell once, in runs of consecutive pairs, sorted by
// falling cost; without $parallel_parameters every task is dynamic and nothing goes to disk; with parameters
// part of the list stays static, and a disk limit no pair can meet raises THIME and THIZE twice and stops.
TEST(TaskList, CoversEveryPairOnceSortedByCost) {
    fixture f = small_molecule(5);
    for (auto& s : f.shells)
        s.npsh = 4;
    struct tcase {
        const char* name;
        std::string params;
        bool all_dynamic;
    } cases[] = {{"defaults", "", true},
                 {"static part", "$parallel_parameters\n maxtask=20\n dynamic_fraction=0.3\n", false}};
    for (const auto& c : cases) {
        const calc_test::scratch_calc dir;
        dir.write("control", "$title\n$statistics orvex parallel\n" + c.params + "$end\n");
        thrrec rec;
        rec.lnthize = -40.0;
        const std::string control = (dir.path() / "control").string();
        const std::string out = qx_test::stdout_of(
            [&] { county(f.shells, f.qpair, f.qpmax, -1, rec, 40.0, control, std::cout); });
        EXPECT_NE(out.find("      WARNING   writing data onto default file 'metastase'    WARNING\n"),
                  std::string::npos)
            << c.name;
        const std::string ctl = qx_test::read_file(dir.path() / "control");
        EXPECT_NE(ctl.find("$2e-ints_shell_statistics    file=metastase\n"), std::string::npos) << ctl;
        EXPECT_NE(ctl.find("$statistics  off"), std::string::npos) << ctl;
        const auto tasks = task_lines(qx_test::read_file(dir.path() / "metastase"));
        ASSERT_FALSE(tasks.empty()) << c.name;
        std::vector<std::vector<int>> covered(7, std::vector<int>(7, 0));
        std::int64_t dynamic = 0;
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const auto& k = tasks[t];
            const std::int64_t i = std::abs(k.i);
            ASSERT_GE(k.jstart, k.jend);
            ASSERT_LE(k.jstart, i);
            for (std::int64_t j = k.jend; j <= k.jstart; ++j)
                ++covered[std::size_t(i)][std::size_t(j)];
            if (t > 0) {
                EXPECT_LE(k.cost, tasks[t - 1].cost) << c.name;
            }
            if (k.i < 0) {
                ++dynamic;
                EXPECT_EQ(k.ndisc, 0);
            }
        }
        for (std::int64_t i = 1; i <= 6; ++i)
            for (std::int64_t j = 1; j <= i; ++j)
                EXPECT_EQ(covered[std::size_t(i)][std::size_t(j)], 1) << c.name << " pair " << i << "," << j;
        if (c.all_dynamic) {
            EXPECT_EQ(dynamic, std::int64_t(tasks.size()));
        } else {
            EXPECT_GT(dynamic, 0);
            EXPECT_LT(dynamic, std::int64_t(tasks.size()));
        }
    }
    {
        const calc_test::scratch_calc dir;
        thrrec rec;
        rec.lnthize = -40.0;
        county_tally t = county_count(f.shells, f.qpair, f.qpmax, 40.0, rec, true);
        for (auto& p : t.nintsto)
            p = {1 << 28, 1 << 28, 1 << 28};
        dir.write("control", "$title\n$parallel_parameters\n maxdisk=1\n$end\n");
        std::int64_t kbytes = 0;
        std::string message;
        const std::string out = qx_test::stdout_of_stop(
            [&] {
                dtasks(1, std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}, std::vector<std::int64_t>{1}, t,
                       kbytes, rec, (dir.path() / "control").string(), std::cout);
            },
            &message);
        EXPECT_NE(out.find("     THIME =       5 + 1\n"), std::string::npos) << out;
        EXPECT_NE(out.find("     THIME =       5 + 2\n     THIZE = .42E-17 * 10**2\n\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("\n according to : THIME >       5 + 2\n                THIZE > .42E-17 * 100\n"
                           " and repeat orvex statistics run !"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(" and repeat orvex statistics run !"), std::string::npos) << out;
        EXPECT_NE(message.find(" <dtasks> : task disk requirement overflow"), std::string::npos) << message;
    }
}

} // namespace

namespace {

// A tally of three shells with the given costs per pair (index ij - 1), nothing stored.
county_tally costed_pairs(const std::vector<double>& cost) {
    county_tally t;
    for (const double c : cost) {
        t.tpair.push_back({c, c, c});
        t.nintsto.push_back({0, 0, 0});
        t.nintdir.push_back({0, 0, 0});
    }
    return t;
}

// A row whose pairs all cost nothing (shell 2 here) gives no task without symmetry and with symmetry when
// none of its pairs is symmetry-unique; with a unique pair it gives one task of no cost over the row.
TEST(TaskList, RowWithoutCostedPairsGivesATaskOnlyForAUniquePair) {
    const county_tally t = costed_pairs({4.0, 0.0, 0.0, 1.0, 2.0, 3.0});
    const std::vector<std::int64_t> rep{1, 2, 3};
    struct tcase {
        const char* name;
        std::int64_t nsym;
        std::vector<std::int64_t> ipsym;
        bool row_task;
    } cases[] = {{"no symmetry", 1, {1}, false},
                 {"a unique pair", 2, {1, 2, 3, 4, 5, 6}, true},
                 {"no unique pair", 2, {1, 1, 1, 4, 5, 6}, false}};
    for (const auto& c : cases) {
        const calc_test::scratch_calc dir;
        dir.write("control", "$title\n$end\n");
        thrrec rec;
        std::int64_t kbytes = -1;
        std::int64_t ntask = 0;
        qx_test::stdout_of([&] {
            ntask =
                dtasks(c.nsym, rep, c.ipsym, t, kbytes, rec, (dir.path() / "control").string(), std::cout);
        });
        const auto tasks = task_lines(qx_test::read_file(dir.path() / "metastase"));
        ASSERT_EQ(std::int64_t(tasks.size()), ntask) << c.name;
        std::int64_t row2 = 0;
        for (const auto& k : tasks) {
            if (std::abs(k.i) != 2) continue;
            ++row2;
            EXPECT_EQ(k.jend, 1) << c.name;
            EXPECT_EQ(k.jstart, 2) << c.name;
            EXPECT_EQ(k.cost, 0) << c.name;
        }
        EXPECT_EQ(row2, c.row_task ? 1 : 0) << c.name;
        EXPECT_EQ(kbytes, 0) << c.name;
    }
}

// Too many tasks abandon the pass and raise the safety factor; the protocol names the pair the pass stood
// at. Shell 3 is cut into three tasks, the third task of mxtask = 3, and shell 2 then closes its first
// task at the pair (2, 1), which does not fit beside (2, 2).
TEST(TaskList, TooManyTasksNameThePairThePassStoodAt) {
    const county_tally t = costed_pairs({1.0, 1.0, 1.0, 3.0, 60.0, 60.0});
    const calc_test::scratch_calc dir;
    dir.write("control", "$title\n$parallel_parameters\n maxtask=3\n$end\n");
    thrrec rec;
    std::int64_t kbytes = 0;
    std::int64_t ntask = 0;
    const std::string out = qx_test::stdout_of([&] {
        ntask = dtasks(1, std::vector<std::int64_t>{1, 2, 3}, std::vector<std::int64_t>{1}, t, kbytes, rec,
                       (dir.path() / "control").string(), std::cout);
    });
    EXPECT_NE(out.find("\n <dtasks> : still too many parallelized orvex tasks !\n  mxtask   =     3\n"
                       "  i,jshell =    2   1 (running from    3 --> 1)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  safety factor is     1.000\n"), std::string::npos) << out;
    // the next pass: one task per shell
    EXPECT_EQ(ntask, 3);
}

// A pass that runs out of tasks with most of the cost still to come raises the safety factor beyond 10:
// the advice to raise maxtask (the keyword line as a template for the user) and the stop. Shell 3 makes
// one cheap task, shell 2 is cut in two, and shell 1, which holds nearly all the cost, finds no task left.
TEST(TaskList, SafetyFactorOverflowAdvisesMaxtaskAndStops) {
    const county_tally t = costed_pairs({1000.0, 50.0, 50.0, 1.0, 1.0, 1.0});
    const calc_test::scratch_calc dir;
    dir.write("control", "$title\n$parallel_parameters\n maxtask=1\n$end\n");
    thrrec rec;
    std::int64_t kbytes = 0;
    std::string message;
    const std::string out = qx_test::stdout_of_stop(
        [&] {
            dtasks(1, std::vector<std::int64_t>{1, 2, 3}, std::vector<std::int64_t>{1}, t, kbytes, rec,
                   (dir.path() / "control").string(), std::cout);
        },
        &message);
    EXPECT_NE(out.find("  i,jshell =    1   1 (running from    3 --> 1)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  safety factor is     1.000\n  ... and will be increased now to    10.809 !\n\n"
                       "  Loop overflow (safety factor); quitting \n\n"
                       "  Try increasing mxtask (maximum number of integral tasks):\n"
                       "  $parallel_parameters maxtask = <mxtask>\n"
                       " the default for mxtask is (merely) 800\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(message.find(" <dtasks> : safety factor overflow - mxtask too small"), std::string::npos)
        << message;
}

} // namespace

namespace {

// A pair over the disk limit in the first storage variant but not in the second: the list is made with the
// second variant, the protocol reports the old THIME and THIZE, and the raised values go into the record
// (THIZE as a plain value) and into $thime and $thize of the control file.
TEST(TaskList, DiskLimitRaisesTheStorageVariantOnce) {
    county_tally t = costed_pairs({4.0, 1.0, 3.0, 1.0, 2.0, 5.0});
    for (auto& p : t.nintsto)
        p = {200000, 1000, 10};
    const calc_test::scratch_calc dir;
    dir.write("control", "$title\n$thime 5\n$thize 0.1E-04\n$parallel_parameters\n maxdisk=1\n$end\n");
    thrrec rec;
    rec.lnthize = std::log(1.0e-5);
    std::int64_t kbytes = -1;
    const std::string out = qx_test::stdout_of([&] {
        dtasks(1, std::vector<std::int64_t>{1, 2, 3}, std::vector<std::int64_t>{1}, t, kbytes, rec,
               (dir.path() / "control").string(), std::cout);
    });
    EXPECT_NE(out.find("\n The number of integrals to be expected for shell pair (ii=   3, jj=   3)\n"
                       " would NEVER fit onto disk since\n"
                       " #ints(ii,jj) =    200000 >     131072   (maxdisk =   1 MByte !)\n\n"
                       " now taking next combination of the orvex storage parameters THIME and THIZE :\n"
                       "     THIME =       5 + 1\n     THIZE = .10E-04 * 10**1\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n THE orvex storage parameters THIME and THIZE have been adjusted according to :\n"
                       "     THIME =       5 + 1\n     THIZE = .10E-04 * 10**1\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(rec.thime, 6);
    EXPECT_NEAR(rec.lnthize, 1.0e-4, 1e-18);
    // every task dynamic: the stored integrals of the second variant count as direct ones
    EXPECT_EQ(kbytes, 0);
    for (const auto& k : task_lines(qx_test::read_file(dir.path() / "metastase")))
        EXPECT_EQ(k.ndirect % 1000, 0) << k.ndirect;
    const std::string ctl = qx_test::read_file(dir.path() / "control");
    EXPECT_NE(ctl.find("\n$thime        6\n"), std::string::npos) << ctl;
    EXPECT_NE(ctl.find("\n$thize     0.10000000E-03\n"), std::string::npos) << ctl;
    EXPECT_EQ(ctl.find("$thime 5"), std::string::npos) << ctl;
    EXPECT_EQ(ctl.find("$thize 0.1E-04"), std::string::npos) << ctl;
}

// A group that names its file already is rewritten there: no warning box, the control file keeps its
// group line, and the protocol names that file.
TEST(TaskList, GroupWithAFileReferenceIsWrittenIntoThatFile) {
    const county_tally t = costed_pairs({4.0, 1.0, 3.0, 1.0, 2.0, 5.0});
    const calc_test::scratch_calc dir;
    const std::string control_text = "$title\n$2e-ints_shell_statistics file=tasklist\n$end\n";
    dir.write("control", control_text);
    dir.write("tasklist", "$2e-ints_shell_statistics\n  old line\n$end\n");
    thrrec rec;
    std::int64_t kbytes = -1;
    std::int64_t ntask = 0;
    const std::string out = qx_test::stdout_of([&] {
        ntask = dtasks(1, std::vector<std::int64_t>{1, 2, 3}, std::vector<std::int64_t>{1}, t, kbytes, rec,
                       (dir.path() / "control").string(), std::cout);
    });
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(qx_test::read_file(dir.path() / "control"), control_text);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "metastase"));
    const std::string list = qx_test::read_file(dir.path() / "tasklist");
    EXPECT_EQ(list.find("old line"), std::string::npos) << list;
    EXPECT_EQ(std::int64_t(task_lines(list).size()), ntask);
    EXPECT_NE(out.find("   ***  $2e-ints_shell_statistics written to file <"), std::string::npos) << out;
    EXPECT_NE(out.find("tasklist>  ***\n"), std::string::npos) << out;
}

} // namespace
