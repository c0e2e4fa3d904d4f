// Aufbau check, HOMO-LUMO report, packed-index tables, task split, centroid, contraction norm, printouts and
// the small run settings.
#include <cmath>

#include "utilmod/aufbau_gap.hpp"
#include "utilmod/cnorm.hpp"
#include "utilmod/matrix_print_more.hpp"
#include "utilmod/packed_index.hpp"
#include "utilmod/run_settings.hpp"

#include "support.hpp"

#include "utilib/text.hpp"

using namespace qx;
using orb_test::read_file;
using orb_test::scratch_dir;
using orb_test::write_file;

TEST(Aufbau, SelectionSortAnswers) {
    struct c {
        std::vector<double> e;
        bool ordered;
    };
    const std::vector<c> cases = {{{}, true},
                                  {{1.0}, true},
                                  {{-1.0, -0.5, 0.3}, true},
                                  {{-0.5, -1.0, 0.3}, false},
                                  {{-1.0, -1.0, 0.2}, true},
                                  {{0.3, 0.3, -1.0}, false}};
    for (const auto& k : cases)
        EXPECT_EQ(mospectonaufbau(k.e.data(), std::int64_t(k.e.size())), k.ordered);
    const double e[] = {0.3, 0.3, -1.0};
    std::int64_t p[3];
    mosortspectonf(e, p, 3);
    EXPECT_EQ(std::vector<std::int64_t>(p, p + 3), (std::vector<std::int64_t>{3, 2, 1}));
}

TEST(GapCheck, Report) {
    // Five doubly occupied orbitals of 8.
    const std::vector<double> e = {-20.5, -1.3, -0.7, -0.55, -0.49, 0.2, 0.3, 1.1};
    const std::vector<double> occ = {2, 2, 2, 2, 2, 0, 0, 0};
    const std::string out =
        orb_test::stdout_of([&] { chkgap(false, e.data(), nullptr, 8, 8, occ.data(), 6, std::cout); });
    // -0.49 H = -13.333586 eV, 0.2 H = 5.44228 eV, gap 0.69 H = 18.775866 eV (factor 27.2114).
    EXPECT_EQ(out, "HOMO-LUMO Separation\n"
                   " HOMO         :   -0.49000000 H =    -13.33359 eV\n"
                   " LUMO         :    0.20000000 H =      5.44228 eV\n"
                   " HOMO-LUMO gap:    0.69000000 H =     18.77587 eV\n"
                   "\n " +
                       std::string(78, '=') + "\n");
    // A beta orbital occupied above an empty alpha one.
    const std::vector<double> ea = {-0.5, -0.1}, eb = {-0.4, 0.1};
    const std::vector<double> uo = {1, 0, 1, 1};
    const std::string u =
        orb_test::stdout_of([&] { chkgap(true, ea.data(), eb.data(), 2, 4, uo.data(), 6, std::cout); });
    EXPECT_NE(u.find(" HOMO-LUMO gap:   -0.20000000 H ="), std::string::npos) << u;
    EXPECT_NE(u.find("\n WARNING: HOMO-LUMO Gap is negativ !\n to check the occupation call specton\n"),
              std::string::npos);
    const std::vector<double> full = {2, 2};
    EXPECT_EQ(
        orb_test::stdout_of([&] { chkgap(false, ea.data(), nullptr, 2, 2, full.data(), 6, std::cout); }), "");
    const std::vector<double> edge = {0.01, 0.0099};
    EXPECT_NE(orb_test::stdout_of([&] {
                  chkgap(false, ea.data(), nullptr, 2, 2, edge.data(), 6, std::cout);
              }).find(" HOMO         :   -0.50000000"),
              std::string::npos);
    // An energy of exactly 0.0 is no starting candidate: with the only occupied orbital at 0.0 nothing is
    // printed, while one more occupied orbital below it lets the report through with the HOMO at 0.0.
    const std::vector<double> zero = {0.0, 0.5}, zero3 = {-0.3, 0.0, 0.5};
    const std::vector<double> one = {2, 0}, two = {2, 2, 0};
    EXPECT_EQ(
        orb_test::stdout_of([&] { chkgap(false, zero.data(), nullptr, 2, 2, one.data(), 6, std::cout); }),
        "");
    EXPECT_NE(orb_test::stdout_of([&] {
                  chkgap(false, zero3.data(), nullptr, 3, 3, two.data(), 6, std::cout);
              }).find(" HOMO         :    0.00000000 H ="),
              std::string::npos);
}

TEST(PackedIndex, TablesSplitAndCentroid) {
    std::int64_t ipq[5];
    setipq(ipq, 4);
    EXPECT_EQ(std::vector<std::int64_t>(ipq, ipq + 5), (std::vector<std::int64_t>{0, 1, 3, 6, 10}));
    std::int64_t ifo[6];
    setifo(ifo, {2, 3});
    EXPECT_EQ(std::vector<std::int64_t>(ifo, ifo + 6), (std::vector<std::int64_t>{0, 2, 4, 9, 14, 19}));
    const std::vector<std::int64_t> idx(8, 1), a(8, 3), b(8, 2);
    std::int64_t f = 0, l = 0;
    onetsk(f, l, 0, 1, 0, 8, idx.data(), a.data(), b.data());
    EXPECT_EQ(f, 1);
    EXPECT_EQ(l, 8);
    const std::int64_t want[5][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {0, -1}};
    for (int r = 0; r < 5; ++r) {
        onetsk(f, l, r, 4, 0, 8, idx.data(), a.data(), b.data());
        EXPECT_EQ(f, want[r][0]) << r;
        EXPECT_EQ(l, want[r][1]) << r;
    }
    onetsk(f, l, 0, 4, 0, 0, idx.data(), a.data(), b.data());
    EXPECT_EQ(f, 0);
    EXPECT_EQ(l, -1);
    // Costs A*B, doubled for B = 1 (4, 2, 6, 2); from mode 2 on item 3 (representative 5 > 3) is not counted.
    // Costs of zero close a range at every item, and the last process takes the rest.
    struct split_case {
        std::int64_t mode;
        std::vector<std::int64_t> ca;
        std::int64_t ranges[2][2];
    };
    const std::vector<std::int64_t> rep{1, 1, 5, 1}, cb{1, 2, 2, 2};
    for (const split_case& c :
         {split_case{0, {2, 1, 3, 1}, {{1, 3}, {4, 4}}}, split_case{2, {2, 1, 3, 1}, {{1, 1}, {2, 4}}},
          split_case{0, {0, 0, 0, 0}, {{1, 1}, {2, 4}}}})
        for (int r = 0; r < 2; ++r) {
            onetsk(f, l, r, 2, c.mode, 4, rep.data(), c.ca.data(), cb.data());
            EXPECT_EQ(f, c.ranges[r][0]) << "mode " << c.mode << " rank " << r;
            EXPECT_EQ(l, c.ranges[r][1]) << "mode " << c.mode << " rank " << r;
        }
    double x = 1, y = 1, z = 1;
    cofmas(nullptr, 0, x, y, z);
    EXPECT_EQ(x + y + z, 0.0);
    const double pts[] = {0, 0, 0, 2, 4, 6};
    cofmas(pts, 2, x, y, z);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(z, 3.0);
}

// The scale factor multiplies the exponents; one primitive keeps none of its coefficient; a contraction of
// s primitives has unit self-overlap, sum c_i c_j (pi / (a_i + a_j))^(3/2) = 1, and a p primitive carries
// (2a/pi)^(3/4) (4a)^(1/2).
TEST(ContractionNorm, ScaleSinglePrimitiveAndSelfOverlap) {
    const double pi = std::acos(-1.0);
    double e = 0, c = 0;
    const double a = 0.8, seven = 7.0;
    cnorm(1, &a, &seven, 2.0, 2, &e, &c);
    EXPECT_DOUBLE_EQ(e, 1.6);
    EXPECT_NEAR(c, std::pow(2 * e / pi, 0.75) * std::sqrt(4 * e), 1e-14);
    const double ea[] = {5.0, 1.2, 0.3}, ca[] = {0.2, 0.5, 0.6};
    double eo[3], co[3];
    cnorm(3, ea, ca, 1.5, 1, eo, co);
    double s = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s += co[i] * co[j] * std::pow(pi / (eo[i] + eo[j]), 1.5);
    EXPECT_NEAR(s, 1.0, 1e-13);
    EXPECT_DOUBLE_EQ(eo[0], 7.5);
}

TEST(Printing, ListsAndPackedMatrices) {
    std::int64_t marks[] = {1, 1, 1, 0, 1};
    std::string line(20, ' ');
    bool more = true;
    writil(5, 1, 1, 20, more, marks, line);
    EXPECT_EQ(std::string(line.substr(0, 6)), "1-3,5 ");
    EXPECT_FALSE(more);
    EXPECT_EQ(std::vector<std::int64_t>(marks, marks + 5), (std::vector<std::int64_t>{-1, -1, -1, 0, -1}));
    // A piece that does not fit leaves more set and the columns past the last one untouched; a separator
    // that fits stays.
    struct cut {
        std::int64_t last;
        std::string text;
    };
    for (const cut& c : std::vector<cut>{{3, "1-2  "}, {4, "1-2, "}}) {
        std::int64_t mk[] = {1, 1, 0, 1};
        std::string l(5, ' ');
        writil(4, 1, 1, c.last, more, mk, l);
        EXPECT_EQ(l, c.text) << c.last;
        EXPECT_TRUE(more);
        EXPECT_EQ(mk[3], 1) << c.last;
    }
    // 40 orbitals every second one marked: continuation lines start with 10 blanks.
    std::vector<std::int64_t> m(40, 0);
    for (int k = 0; k < 40; k += 2)
        m[std::size_t(k)] = 1;
    const std::string out = orb_test::stdout_of([&] { prorb(6, {40}, {1}, m.data(), {"a1  "}, std::cout); });
    // The first line fills columns 11 to 61 exactly.
    EXPECT_EQ(out, " a1       1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31,33,35,37\n"
                   "          39\n");
    EXPECT_EQ(m[0], 1); // marks are restored
    std::vector<double> t(55);
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = double(k + 1) / 100.0;
    const std::string p = orb_test::stdout_of([&] { outpak(t.data(), 10, 3, "Smatrix", std::cout); });
    // Element (i, j) at i(i-1)/2 + j holds (i(i-1)/2 + j) / 100; the second block starts at row 9.
    EXPECT_NE(p.find("\n Smat       9       10"), std::string::npos) << p;
    EXPECT_NE(p.find("\n-   1     0.0100\n"), std::string::npos) << p;
    EXPECT_NE(p.find("\n-   9     0.3700   0.3800   0.3900   0.4000   0.4100   0.4200   0.4300   0.4400\n"),
              std::string::npos);
    EXPECT_NE(p.find("\n-   9     0.4500\n-  10     0.5400   0.5500\n"), std::string::npos) << p;
}

TEST(RunSettings, PopleTitleParallelAndReference) {
    scratch_dir d;
    mpiparam mp;
    std::vector<std::int64_t> sizes;
    bool sph = false;
    write_file("control", "$title\n$end\n");
    pople("control", mp, 10, sizes, sph);
    EXPECT_TRUE(sph);
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
    write_file("control", "$pople CAO\n$end\n");
    pople("control", mp, 10, sizes, sph);
    EXPECT_FALSE(sph);
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{1, 3, 6, 10, 15, 21, 28, 36, 45, 55}));
    write_file("control", "$pople cao\n$end\n");
    std::string msg;
    orb_test::stdout_of_stop([&] { pople("control", mp, 10, sizes, sph); }, &msg);
    EXPECT_EQ(msg, "Unknown argument for $pople");
    file_utils::file_utils_init();

    std::string title;
    write_file("control", "$title\n# a comment\nMy molecule\n$end\n");
    std::string out = orb_test::stdout_of([&] { titinp("control", mp, title, std::cout); });
    EXPECT_EQ(std::string(trim_right(title)), "My molecule");
    EXPECT_EQ(out, "\n   " + std::string(73, '*') + "\n   My molecule" + std::string(62, ' ') + "\n   " +
                       std::string(73, '*') + "\n\n\n");
    write_file("control", "$title\n$end\n");
    EXPECT_EQ(orb_test::stdout_of([&] { titinp("control", mp, title, std::cout); }), "");

    std::int64_t maxtask = 0, maxdisk = 9;
    double frac = 0;
    write_file("control", "$parallel_parameters\n maxtask=1000\n dynamic_fraction = 0.5\n$end\n");
    out = orb_test::stdout_of([&] { parpar(maxtask, maxdisk, frac, "control", std::cout); });
    EXPECT_EQ(maxtask, 1000);
    EXPECT_EQ(maxdisk, 0);
    EXPECT_EQ(frac, 0.5);
    EXPECT_NE(out.find("  dynamo  = 0.500 dynamic task fraction\n"), std::string::npos) << out;
    // a value that is no number keeps the default, with the word reader's warning
    write_file("control", "$parallel_parameters  maxtask=many\n maxdisk 3\n$end\n");
    out = orb_test::stdout_of([&] { parpar(maxtask, maxdisk, frac, "control", std::cout); });
    EXPECT_EQ(maxtask, 800);
    EXPECT_EQ(maxdisk, 3);
    EXPECT_NE(out.find(" i/o-error : input variable is not integer "), std::string::npos) << out;
    write_file("control", "$parallel_parameters\n maxtask=1000\n");
    orb_test::stdout_of_stop([&] { parpar(maxtask, maxdisk, frac, "control", std::cout); }, &msg);
    EXPECT_EQ(msg, "<parpar> : EOF reading data group $parallel_parameters");
    file_utils::file_utils_init();

    write_file("control", "$2e-ints_shell_statistics file=old\n$title\n$end\n");
    addref("control", "$2e-ints_shell_statistics", "file", "stat");
    EXPECT_EQ(read_file("control"), "$2e-ints_shell_statistics    file=stat\n$title\n$end\n");
    const std::string longname(50, 'x');
    addref("control", "$2e-ints_shell_statistics", "file", longname);
    EXPECT_EQ(read_file("control"), "$2e-ints_shell_statistics\n  file=" + longname + "\n$title\n$end\n");
}

// Text after $title on its group line is the title; the box shows the first 73 characters of a longer one.
TEST(RunSettings, TitleFromTheGroupLineCutInTheBox) {
    scratch_dir d;
    mpiparam mp;
    std::string title;
    const std::string text = "water dimer " + std::string(70, 'w');
    write_file("control", "$title   " + text + "\nnot this line\n$end\n");
    const std::string out = orb_test::stdout_of([&] { titinp("control", mp, title, std::cout); });
    EXPECT_EQ(std::string(trim_right(title)), text.substr(0, 80)); // the title holds 80 characters
    EXPECT_EQ(out, "\n   " + std::string(73, '*') + "\n   " + text.substr(0, 73) + "\n   " + std::string(73, '*') +
                       "\n\n\n");
}

// The localisation summary: sweeps, the subset by selection mode, the shells of the printed irreps and the
// lines of the file, population and plot flags; an irrep not printed keeps its written marks negated.
TEST(Printing, LocalisationSummary) {
    const std::string rule(72, '-');
    std::vector<std::int64_t> marks = {1, 0, 1, 1, 1};
    std::string out = orb_test::stdout_of([&] {
        locpr("lmos  ", 7, {3, 2}, {1, 0}, marks.data(), 2, -1.5, true, true, true, {"a1  ", "b1  "}, std::cout);
    });
    EXPECT_EQ(out, "\n number of sweeps =          7\n"
                   "\n subset of molecular orbitals to be localized : \n"
                   " ---> all occupied molecular orbitals \n"
                   "      with orbital energy above -1.50000     Hartree \n"
                   "\n" +
                       rule + "\n  shells to be localized \n" + rule +
                       "\n"
                       " a1       1,3\n" +
                       rule +
                       "\n\n"
                       "\n localized orbitals are written to file lmos\n\n"
                       "\n localized orbitals will be used for subsequent population analysis\n"
                       "\n localized orbitals will be used for subsequent plot data\n");
    EXPECT_EQ(marks, (std::vector<std::int64_t>{1, 0, 1, -1, -1}));

    marks = {1};
    out = orb_test::stdout_of([&] {
        locpr("   ", 1, {1}, {1}, marks.data(), 5, 0.0, true, false, false, {"a   "}, std::cout);
    });
    EXPECT_NE(out.find("\n ---> WARNING : randomly selected molecular orbitals \n"), std::string::npos) << out;
    EXPECT_NE(out.find(rule + "\n\n\n WARNING : zero length filename for output of localized orbitals\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("subsequent"), std::string::npos) << out;
}
