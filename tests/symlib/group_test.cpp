#include "support.hpp"
#include "symlib/symrecords.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <sstream>
#include <vector>

namespace qx {
namespace {

using symtest::make_group;
using symtest::workdir;
using i64 = std::int64_t;

struct group_case {
    const char* symbol;
    i64 order;
    std::vector<std::string> labels;
};

// Orders from the group tables; labels from the standard character tables (in this program's order).
const std::vector<group_case> groups = {
    {"c1", 1, {"a"}},
    {"cs", 2, {"a'", "a\""}},
    {"ci", 2, {"ag", "au"}},
    {"c2v", 4, {"a1", "a2", "b1", "b2"}},
    {"c3", 3, {"a", "e"}},
    {"s4", 4, {"a", "b", "e"}},
    {"s6", 6, {"ag", "eg", "au", "eu"}},
    {"c3v", 6, {"a1", "a2", "e"}},
    {"d2h", 8, {"ag", "b1g", "b2g", "b3g", "au", "b1u", "b2u", "b3u"}},
    {"d3d", 12, {"a1g", "a2g", "eg", "a1u", "a2u", "eu"}},
    {"c10h", 20, {"ag", "bg", "e1g", "e2g", "e3g", "e4g", "au", "bu", "e1u", "e2u", "e3u", "e4u"}},
    {"d6h", 24, {"a1g", "a2g", "b1g", "b2g", "e1g", "e2g", "a1u", "a2u", "b1u", "b2u", "e1u", "e2u"}},
    {"td", 24, {"a1", "a2", "e", "t1", "t2"}},
    {"oh", 48, {"a1g", "a2g", "eg", "t1g", "t2g", "a1u", "a2u", "eu", "t1u", "t2u"}},
    {"ih", 120, {"ag", "t1g", "t2g", "gg", "hg", "au", "t1u", "t2u", "gu", "hu"}},
    {"c3h", 6, {"a'", "e'", "a\"", "e\""}},
    {"d3h", 12, {"a1'", "a2'", "e'", "a1\"", "a2\"", "e\""}},
    {"d2d", 8, {"a1", "a2", "b1", "b2", "e"}},
    {"d4d", 16, {"a1", "a2", "b1", "b2", "e1", "e2", "e3"}},
    {"c24", 24, {"a", "b", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10", "e11"}},
    {"t", 12, {"a", "e", "t"}},
    {"th", 24, {"ag", "eg", "tg", "au", "eu", "tu"}},
    {"o", 24, {"a1", "a2", "e", "t1", "t2"}},
    {"i", 60, {"a", "t1", "t2", "g", "h"}},
};

i64 find_op(const point_group& g, const double* m) {
    for (i64 k = 1; k <= g.ntrans; ++k)
        if (dif(&g.symop[static_cast<std::size_t>(9 * (k - 1))], m, 9) < 1e-8) return k;
    return 0;
}

TEST(PointGroup, OrdersLabelsRepresentationsAndCharacters) {
    for (const auto& c : groups) {
        SCOPED_TRACE(c.symbol);
        const point_group g = make_group(c.symbol);
        ASSERT_EQ(g.ntrans, c.order);
        std::vector<std::string> labs;
        for (const auto& s : g.irlab)
            labs.emplace_back(std::string(s.substr(0, s.find_last_not_of(' ') + 1)));
        EXPECT_EQ(labs, c.labels);
        const i64 h = g.ntrans;
        // the operations form a group: closed under products, the inverse table is right
        for (i64 a = 1; a <= h; ++a) {
            double p[9];
            mult3(p, &g.symop[9 * (a - 1)], &g.symop[9 * (g.invop[a - 1] - 1)], 3);
            const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            EXPECT_LT(dif(p, id, 9), 1e-12);
        }
        // representation matrices multiply like the operations
        double worst = 0.0;
        for (i64 a = 1; a <= h; ++a)
            for (i64 b = 1; b <= h; ++b) {
                double p[9];
                mult3(p, &g.symop[9 * (a - 1)], &g.symop[9 * (b - 1)], 3);
                const i64 ab = find_op(g, p);
                ASSERT_GT(ab, 0);
                i64 off = 0;
                for (i64 i = 0; i < g.nsym; ++i) {
                    const i64 d = g.irdim[i];
                    auto D = [&](i64 k, i64 r, i64 col) { return g.repmat[(off + col * d + r) * h + k - 1]; };
                    for (i64 r = 0; r < d; ++r)
                        for (i64 q = 0; q < d; ++q) {
                            double s = 0;
                            for (i64 t = 0; t < d; ++t)
                                s += D(a, r, t) * D(b, t, q);
                            worst = std::max(worst, std::abs(s - D(ab, r, q)));
                        }
                    off += d * d;
                }
            }
        EXPECT_LT(worst, 1e-12);
        // characters orthogonal; a merged complex pair e counts twice
        for (i64 i = 1; i <= g.nsym; ++i)
            for (i64 j = 1; j <= g.nsym; ++j) {
                double s = 0;
                for (i64 k = 1; k <= h; ++k)
                    s += g.chr(k, i) * g.chr(k, j);
                const bool pair = g.iepair == -1 && g.irlab[i - 1][0] == 'e';
                const double expect = i == j ? static_cast<double>(h) * (pair ? 2.0 : 1.0) : 0.0;
                EXPECT_NEAR(s, expect, 1e-10) << i << " " << j;
            }
        const std::string sym = c.symbol;
        const bool complex_pairs = sym == "c3" || sym == "s4" || sym == "s6" || sym == "c10h" || sym == "c3h" ||
                                   sym == "c24" || sym == "t" || sym == "th";
        EXPECT_EQ(g.iepair, complex_pairs ? -1 : 0);
    }
}

TEST(PointGroup, D2hOrderAndGenerationRecord) {
    const point_group g = make_group("d2h");
    const std::vector<i64> f1{0, -1, -2, 3, -3, 5, 5, 5}, f2{0, 0, 0, 2, 0, 2, 3, 4};
    EXPECT_EQ(g.ifac1, f1);
    EXPECT_EQ(g.ifac2, f2);
    // E, C2(z), C2(x), C2(y), sigma(xy), i, sigma(xz), sigma(yz): diagonal matrices
    const double diag[8][3] = {{1, 1, 1},  {-1, -1, 1},  {1, -1, -1}, {-1, 1, -1},
                               {1, 1, -1}, {-1, -1, -1}, {1, -1, 1},  {-1, 1, 1}};
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(g.symop[9 * k + 4 * c], diag[k][c], 1e-14);
    // sigma(xy) characters
    std::vector<double> sxy;
    for (i64 i = 1; i <= 8; ++i)
        sxy.push_back(g.chr(5, i));
    EXPECT_EQ(sxy, (std::vector<double>{1, 1, -1, -1, -1, -1, 1, 1}));
}

TEST(PointGroup, C2vCharactersAndComplexPairFlags) {
    const point_group g = make_group("c2v");
    const double expect[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, 1, -1}, {1, -1, -1, 1}};
    for (i64 i = 1; i <= 4; ++i)
        for (i64 k = 1; k <= 4; ++k)
            EXPECT_NEAR(g.chr(k, i), expect[i - 1][k - 1], 1e-14);
    const point_group c3 = make_group("c3");
    EXPECT_EQ(c3.nrepsq, 5);
    EXPECT_EQ(c3.ircdim, (std::vector<i64>{1, 1}));
    EXPECT_EQ(c3.irdeg, (std::vector<i64>{1, 2}));
    const point_group d3d = make_group("d3d");
    EXPECT_EQ(d3d.naxis, 6);
    const point_group ih = make_group("ih");
    EXPECT_EQ(ih.suffix, 'v');
}

// The labels go with the characters of the standard tables (principal axis z, C2' along x, sigma_h the xy
// plane): a swap of two labels of equal dimension would still give a representation with orthogonal
// characters, so the table test above cannot see it.
TEST(PointGroup, LabelsCarryTheStandardCharacters) {
    const double c = std::cos(2.0 * std::acos(-1.0) / 3.0), s = std::sin(2.0 * std::acos(-1.0) / 3.0);
    const double c3z[9] = {c, s, 0, -s, c, 0, 0, 0, 1}; // column-major
    const double c6z[9] = {0.5, std::sqrt(0.75), 0, -std::sqrt(0.75), 0.5, 0, 0, 0, 1};
    const double s4z[9] = {0, 1, 0, -1, 0, 0, 0, 0, -1};
    const double c2x[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    const double sh[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    struct op_chars {
        const double* op;
        std::vector<double> chars; // in label order
    };
    struct table_case {
        const char* symbol;
        std::vector<op_chars> ops;
    };
    const table_case cases[] = {
        {"d2d", {{s4z, {1, 1, -1, -1, 0}}, {c2x, {1, -1, 1, -1, 0}}}},
        {"d3h", {{c3z, {1, 1, -1, 1, 1, -1}}, {c2x, {1, -1, 0, 1, -1, 0}}, {sh, {1, 1, 2, -1, -1, -2}}}},
        {"c3h", {{sh, {1, 2, -1, -2}}}},
        {"d6h",
         {{c6z, {1, 1, -1, -1, 1, -1, 1, 1, -1, -1, 1, -1}},
          {c2x, {1, -1, 1, -1, 0, 0, 1, -1, 1, -1, 0, 0}},
          {sh, {1, 1, -1, -1, -2, 2, -1, -1, 1, 1, 2, -2}}}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.symbol);
        const point_group g = make_group(t.symbol);
        for (const auto& o : t.ops) {
            const i64 k = find_op(g, o.op);
            ASSERT_GT(k, 0);
            ASSERT_EQ(std::size_t(g.nsym), o.chars.size());
            for (i64 i = 1; i <= g.nsym; ++i)
                EXPECT_NEAR(g.chr(k, i), o.chars[std::size_t(i - 1)], 1e-12) << g.irlab[std::size_t(i - 1)];
        }
    }
}

TEST(PointGroup, RefusedSymbols) {
    workdir w;
    for (const char* s : {"s3", "C2v", "c2V", "x2"}) {
        SCOPED_TRACE(s);
        point_group g;
        double thr = 1e-8;
        type_mpiparam::mpiparam p;
        testing::internal::CaptureStdout();
        EXPECT_THROW(getsym(g, s, thr, 1, "control", p, std::cout), fatal);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_THAT(out, testing::HasSubstr("general symmetry treatment failed !"));
        if (std::string(s) == "s3")
            EXPECT_THAT(out, testing::HasSubstr(" size of group larger than parameter max14 ="));
        else
            EXPECT_THAT(out, testing::HasSubstr(" INVALID SCHOENFLIES SYMBOL ! "));
    }
}

TEST(PointGroup, CharacterTableLayout) {
    const point_group g = make_group("c2v");
    testing::internal::CaptureStdout();
    repout(g.nsym, g.irdim.data(), g.irlab, g.ntrans, 1, g.chars.data(), g.reprow.data(), std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    // (/,' character table of real representations :',/), (4X,12I6), (1X,A4,12(1X,F5.2))
    const std::string expect = "\n character table of real representations :\n\n"
                               "         1     2     3     4\n"
                               " a1    1.00  1.00  1.00  1.00\n"
                               " a2    1.00  1.00 -1.00 -1.00\n"
                               " b1    1.00 -1.00  1.00 -1.00\n"
                               " b2    1.00 -1.00 -1.00  1.00\n";
    EXPECT_EQ(out, expect);
}

// Up to eight labels share the count's line; more go on a line of their own. Silent prints nothing, and a
// list longer than the room given stops before the labels are doubled.
TEST(PointGroup, RepresentationList) {
    std::vector<std::string> lab;
    std::vector<i64> dim;
    i64 nsym = 0, nrepsq = 0, nrepdim = 0;
    std::ostringstream out;
    getrep('o', 0, 'h', nsym, lab, dim, 10, nrepsq, nrepdim, 0, out);
    EXPECT_EQ(out.str(), "\n there are 10 real representations :\n"
                         " a1g  a2g  eg   t1g  t2g  a1u  a2u  eu   t1u  t2u \n");
    EXPECT_EQ(nrepdim, 20);
    EXPECT_EQ(nrepsq, 48);
    std::ostringstream quiet;
    getrep('c', 3, 'h', nsym, lab, dim, 4, nrepsq, nrepdim, 1, quiet);
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(lab[2], "a\"  ");
    std::ostringstream small;
    std::string stop;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        getrep('o', 0, 'h', nsym, lab, dim, 5, nrepsq, nrepdim, 0, small);
    } catch (const fatal& e) {
        stop = e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stop, "fatal error in getrep.");
    EXPECT_THAT(small.str(), testing::HasSubstr(" increase parameter max17 to"));
    EXPECT_THAT(small.str(), testing::Not(testing::HasSubstr("real representations")));
}

TEST(PointGroup, ImagesOfPoints) {
    struct img_case {
        const char* group;
        double p[3];
        i64 n;
    };
    const img_case cases[] = {{"ih", {0, 0, 1}, 12},
                              {"oh", {0, 0, 1}, 6},
                              {"oh", {1, 1, 1}, 8},
                              {"oh", {0.3, 0.5, 0.9}, 48},
                              {"c2v", {0.1, 0.0, 0.4}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        const point_group g = make_group(c.group);
        std::vector<double> img(3 * 48), work(3 * 48);
        i64 n = 0, ierr = 0;
        gcoord(c.p, img.data(), g.symop.data(), g.ntrans, 1e-8, n, 48, work.data(), ierr, std::cout);
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(n, c.n);
        // every image has the length of the point
        const double r = std::sqrt(c.p[0] * c.p[0] + c.p[1] * c.p[1] + c.p[2] * c.p[2]);
        for (i64 k = 0; k < n; ++k)
            EXPECT_NEAR(std::hypot(img[3 * k], img[3 * k + 1], img[3 * k + 2]), r, 1e-12);
    }
    const point_group oh = make_group("oh");
    std::vector<double> img(3 * 4), work(3 * 4);
    i64 n = 0, ierr = 0;
    const double p[3] = {0.3, 0.5, 0.9};
    testing::internal::CaptureStdout();
    gcoord(p, img.data(), oh.symop.data(), oh.ntrans, 1e-8, n, 4, work.data(), ierr, std::cout);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("too many nuclei generated"));
    EXPECT_EQ(ierr, 1);
}

TEST(PointGroup, SymmetryGroupFromControlFile) {
    workdir w;
    struct ctl_case {
        const char* group_line;
        double thr;
        i64 order;
    };
    const ctl_case cases[] = {{"$symmetry d3h thrsym 1.d-5", 1e-5, 12},
                              {"$symmetry d3h thrsym=1.d-5", 1e-8, 12},
                              {"$symmetry oh", 1e-8, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group_line);
        w.write("control", std::string(c.group_line) + "\n$end\n");
        point_group g;
        double thr = 1e-8;
        type_mpiparam::mpiparam p;
        testing::internal::CaptureStdout();
        getsym(g, "????", thr, 0, "control", p, std::cout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_DOUBLE_EQ(thr, c.thr);
        EXPECT_EQ(g.ntrans, c.order);
        if (std::string(c.group_line).find("thrsym") != std::string::npos) {
            EXPECT_THAT(out, testing::HasSubstr("symmetry threshold is"));
        }
    }
    w.write("control", "$title\n$end\n");
    point_group g;
    double thr = 1e-8;
    type_mpiparam::mpiparam p;
    testing::internal::CaptureStdout();
    EXPECT_THROW(getsym(g, "????", thr, 0, "control", p, std::cout), fatal);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr("general symmetry treatment failed !"));
}

TEST(PointGroup, UserGenerators) {
    workdir w;
    // C2 about x and the mirror plane with normal z: a c2v group lying along x
    w.write("control", "$symmetry c2v\n$generators\n1 0 0\n# comment\n0,0,1\n$end\n");
    point_group g;
    double thr = 1e-8;
    type_mpiparam::mpiparam p;
    testing::internal::CaptureStdout();
    getsym(g, "????", thr, 0, "control", p, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr(" *** USER DEFINED GENERATORS PROVIDED ***"));
    EXPECT_THAT(out, testing::HasSubstr("   c2, direction    1.00   0.00   0.00"));
    ASSERT_EQ(g.ntrans, 4);
    const double c2x[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    EXPECT_GT(find_op(g, c2x), 0);

    // only the direction counts: components near the largest or smallest numbers give the same group
    for (const char* axis : {"1e308 0 0", "4e-320 0 0", "1e308 1e-308 0"}) {
        w.write("control", std::string("$symmetry c2v\n$generators\n") + axis + "\n0,0,1e308\n$end\n");
        point_group big;
        testing::internal::CaptureStdout();
        getsym(big, "????", thr, 0, "control", p, std::cout);
        EXPECT_THAT(testing::internal::GetCapturedStdout(),
                    testing::HasSubstr("   c2, direction    1.00   0.00   0.00"))
            << axis;
        ASSERT_EQ(big.ntrans, 4) << axis;
        EXPECT_GT(find_op(big, c2x), 0) << axis;
    }

    // a zero direction cannot define an axis, and a missing one is said to be missing
    for (const auto& [lines, why] : std::vector<std::pair<std::string, std::string>>{
             {"0 0 0\n0 0 1\n$end\n", "direction 1 is a zero vector"}, {"0 0 1\n", "direction 2 is missing"}}) {
        w.write("control", "$symmetry c2v\n$generators\n" + lines);
        point_group z;
        testing::internal::CaptureStdout();
        EXPECT_THROW(getsym(z, "????", thr, 0, "control", p, std::cout), fatal);
        EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr(why));
    }

    // a second axis along the first closes to a smaller group than d2
    w.write("control", "$symmetry d2\n$generators\n0 0 1\n0 0 2\n$end\n");
    point_group d;
    testing::internal::CaptureStdout();
    EXPECT_THROW(getsym(d, "????", thr, 0, "control", p, std::cout), fatal);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr("the generators produce 2 operations"));

    // too few lines before the next group
    w.write("control", "$symmetry c2v\n$generators\n0 0 1\n$title\n$end\n");
    point_group s;
    testing::internal::CaptureStdout();
    EXPECT_THROW(getsym(s, "????", thr, 0, "control", p, std::cout), fatal);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr(" Error reading directions of symmetry generators"));
}

} // namespace
} // namespace qx

namespace qx {
namespace {

TEST(PointGroup, PrintLevelFromQuestionMarks) {
    symtest::workdir w;
    w.write("control", "$symmetry c2v ???\n$end\n");
    point_group g;
    double thr = 1e-8;
    type_mpiparam::mpiparam p;
    testing::internal::CaptureStdout();
    getsym(g, "????", thr, 0, "control", p, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.iprint, 3);
    EXPECT_THAT(out, testing::HasSubstr("\n symmetry group of the molecule :   c2v\n"));
    EXPECT_THAT(out, testing::HasSubstr("\n    4 symmetry operations found :\n"));
    EXPECT_THAT(out, testing::HasSubstr("    1=  0*  0    2= -1*  0    3= -2*  0    4=  3*  2\n"));
    EXPECT_THAT(out, testing::HasSubstr(" symmetry print option ="));
    EXPECT_THAT(out, testing::HasSubstr(" there are 4 real representations :   a1   a2   b1   b2  \n"));
    EXPECT_THAT(out, testing::HasSubstr(" character table of real representations :"));
    EXPECT_THAT(out, testing::HasSubstr(
                         "   3   1.0000  0.0000  0.0000  0.0000 -1.0000  0.0000  0.0000  0.0000  1.0000\n"));
}

TEST(NuclearExchange, TableOrbitsAndCopies) {
    const point_group g = symtest::make_group("c2v");
    // water in the xz plane
    const double xyz[9] = {0, 0, -0.1294, 1.4941, 0, 1.0274, -1.4941, 0, 1.0274};
    type_symnuc::symnuc rec;
    std::int64_t ierr = 0;
    testing::internal::CaptureStdout();
    nucex(rec, g.symop.data(), g.ntrans, 1e-8, xyz, 3, ierr, true, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ierr, 0);
    EXPECT_THAT(out, testing::HasSubstr("          nuclear exchange table :\n\n it    1  2  3  4\n"
                                        "       1  1  1  1\n       2  3  2  3\n       3  2  3  2\n"));
    EXPECT_EQ(rec.nuniq, 2);
    EXPECT_EQ(rec.irepnuc, (std::vector<std::int64_t>{1, 3, 3}));
    // a structure without the symmetry: quiet mode reports, fatal mode stops
    const double bent[9] = {0, 0, -0.1294, 1.4941, 0, 1.0274, -1.3, 0, 1.0274};
    ierr = -1;
    nucex(rec, g.symop.data(), g.ntrans, 1e-8, bent, 3, ierr, false, std::cout);
    EXPECT_EQ(ierr, 1);
    ierr = 0;
    testing::internal::CaptureStdout();
    EXPECT_THROW(nucex(rec, g.symop.data(), g.ntrans, 1e-8, bent, 3, ierr, false, std::cout), fatal);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("fatal error in nucex."));
    // symmetric to 3e-8 only (coordinates given to too few digits): the stop names the nucleus, how far its
    // nearest partner lies from the image and a threshold that passes; that threshold makes the table
    const double rounded[9] = {0, 0, -0.1294, 1.4941, 0, 1.0274, -1.49410003, 0, 1.0274};
    ierr = 0;
    std::string message;
    testing::internal::CaptureStdout();
    try {
        nucex(rec, g.symop.data(), g.ntrans, 1e-8, rounded, 3, ierr, false, std::cout);
    } catch (const fatal& f) {
        message = f.what();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(message,
                testing::StartsWith("fatal error in nucex.\n nucleus 2 has no image under operation "));
    EXPECT_THAT(message, testing::HasSubstr(" within the symmetry threshold thrsym = 1.0E-08;\n the nearest "
                                            "nucleus of its kind, 3, lies 3.0E-08 bohr from the image.\n"));
    EXPECT_THAT(message,
                testing::HasSubstr("(for example \"thrsym 1.0E-06\" after the symbol of the group)"));
    ierr = 0;
    nucex(rec, g.symop.data(), g.ntrans, 1e-6, rounded, 3, ierr, false, std::cout);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(rec.irepnuc, (std::vector<std::int64_t>{1, 3, 3}));
    // a threshold that spans two nuclei of one kind would pair a nucleus with either (without charges all
    // are of one kind; O and H lie 1.89 bohr apart); below that distance the table is the tight one
    ierr = 0;
    message.clear();
    testing::internal::CaptureStdout();
    try {
        nucex(rec, g.symop.data(), g.ntrans, 3.0, xyz, 3, ierr, false, std::cout);
    } catch (const fatal& f) {
        message = f.what();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(message, testing::HasSubstr("the image of nucleus 1 under operation 2 lies as near as nuclei 1 and "
                                            "2 do within thrsym =  3.00E+00;"));
    ierr = -1;
    nucex(rec, g.symop.data(), g.ntrans, 3.0, xyz, 3, ierr, false, std::cout);
    EXPECT_EQ(ierr, 1);
    ierr = 0;
    nucex(rec, g.symop.data(), g.ntrans, 1.5, xyz, 3, ierr, false, std::cout);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(rec.irepnuc, (std::vector<std::int64_t>{1, 3, 3}));
    type_symnuc::symnuc small;
    type_symnuc::allocate_symnuc(small, 2, 4);
    testing::internal::CaptureStdout();
    EXPECT_THROW(type_symnuc::copy_symnuc(rec, small), fatal);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("image%maxnat < original%maxnat"));
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// At print level 0 the symbol line shows the symbol as written (cs, ci before they become c1h and s2),
// then the standard generators in their order and the count line without a colon.
TEST(PointGroup, StandardGeneratorsAsPrinted) {
    symtest::workdir w;
    struct row {
        const char* symbol;
        std::vector<std::string> generators;
        std::int64_t ngen, ntrans;
    };
    const row rows[] = {
        {"c1", {"   c1(z)"}, 1, 1},
        {"cs", {"   c1(z)", "   mirror plane sigma(xy)"}, 2, 2},
        {"ci", {"   s2(z)"}, 1, 2},
        {"c10h", {"   c10(z)", "   mirror plane sigma(xy)"}, 2, 20},
        {"d3d", {"   s6(z)", "   c2(x)"}, 2, 12},
        {"td", {"   s4(z)", "   c3(1,1,1)"}, 2, 24},
        {"ih", {"   c5(z)", "   c3 for i or ih", "   mirror plane sigma(xz)"}, 3, 120},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.symbol);
        w.write("control", std::string("$symmetry ") + c.symbol + "\n$end\n");
        point_group g;
        double thr = 1e-8;
        type_mpiparam::mpiparam p;
        testing::internal::CaptureStdout();
        getsym(g, "????", thr, 0, "control", p, std::cout);
        const std::string out = testing::internal::GetCapturedStdout();
        // family, axis order and suffix: a blank suffix stands as a blank after a number
        const bool number = c.symbol[1] >= '1' && c.symbol[1] <= '9';
        const std::string shown = std::string(c.symbol) + (number && std::string(c.symbol).size() == 2 ? " " : "");
        std::string expect = "\n symmetry group of the molecule :   " + shown +
                             "\n\n the group has the following generators :\n";
        for (const auto& l : c.generators)
            expect += l + "\n";
        char count[16];
        std::snprintf(count, sizeof count, "%5lld", static_cast<long long>(c.ntrans));
        expect += "\n" + std::string(count) + " symmetry operations found\n";
        EXPECT_EQ(out.substr(0, expect.size()), expect) << out;
        EXPECT_EQ(g.ngen, c.ngen);
        EXPECT_EQ(g.ntrans, c.ntrans);
        EXPECT_EQ(g.symbol, (std::string(c.symbol) + "   ").substr(0, 4));
    }
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// Four question marks give print level 4: after the character table the first rows of the real matrices,
// one line per component. For c3 (E, C3, C3^2) the e rows are (cos, -sin) of 0, 120 and 240 degrees.
TEST(PointGroup, FirstRowsOfTheRealMatricesAtPrintLevelFour) {
    symtest::workdir w;
    w.write("control", "$symmetry c3 ????\n$end\n");
    point_group g;
    double thr = 1e-8;
    type_mpiparam::mpiparam p;
    testing::internal::CaptureStdout();
    getsym(g, "????", thr, 0, "control", p, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("\n character table of real representations :\n\n"
                                        "         1     2     3\n"
                                        " a     1.00  1.00  1.00\n"
                                        " e     2.00 -1.00 -1.00\n"));
    EXPECT_THAT(out, testing::HasSubstr("\n first row of all real representation matrices :\n\n"
                                        "         1     2     3\n"
                                        " a     1.00  1.00  1.00\n"
                                        " e     1.00 -0.50 -0.50\n"
                                        " e     0.00 -0.87  0.87\n"));
}

// A family, suffix and axis order without an irrep count name themselves before the stop.
TEST(PointGroup, IrrepCountOfAnUnknownCombinationStops) {
    for (const auto& [family, naxis, suffix] : {std::tuple{'s', 3, ' '}, {'c', 0, 'v'}, {'x', 2, ' '}}) {
        std::ostringstream out;
        std::int64_t nsym = 0;
        std::string stop;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            getnsym(family, naxis, suffix, nsym, out);
        } catch (const fatal& e) {
            stop = e.what();
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(stop, " INVALID SCHOENFLIES SYMBOL (nsym)! ") << family << naxis;
        EXPECT_THAT(out.str(), testing::HasSubstr(std::string(1, family))) << out.str();
        EXPECT_THAT(out.str(), testing::HasSubstr(std::to_string(naxis))) << out.str();
    }
}

} // namespace
} // namespace qx

namespace qx {
namespace {

// The orbit of a site under the group's operations, each image made as the embedding reader makes it
// (the operation's product with the site), the ones that fall on a site already there left out.
std::vector<double> orbit_of(const point_group& g, std::vector<double> site) {
    std::vector<double> sites = site;
    for (i64 k = 2; k <= g.ntrans; ++k) {
        double y[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                y[r] += g.symop[std::size_t(9 * (k - 1) + 3 * c + r)] * site[std::size_t(c)];
        bool known = false;
        for (std::size_t s = 0; s < sites.size(); s += 3)
            known = known || std::hypot(y[0] - sites[s], y[1] - sites[s + 1], y[2] - sites[s + 2]) <=
                                 1e-6 * std::max(1.0, std::hypot(y[0], y[1], y[2]));
        if (!known) sites.insert(sites.end(), y, y + 3);
    }
    return sites;
}

// Embedding sites are no nuclei: two may share a place (the image takes the first site there), and the
// images of a far site carry the rounding of its distance, not of 1e-8 bohr. A site whose image is
// missing stops the run with the site, the operation and the nearest site named.
TEST(SiteExchange, CoincidentAndFarSitesPassMissingImagesStop) {
    struct row {
        const char* name;
        const char* group;
        std::vector<double> xyz;
        std::string stop; // empty: the table is made
    };
    const point_group c2v = make_group("c2v"), c3v = make_group("c3v"), d2h = make_group("d2h");
    auto join = [](std::vector<double> a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<row> rows = {
        // two charges at one place on the axis: nucex's second match stopped the run
        {"coincident on the axis", "c2v", {0, 0, 6, 0, 0, 6, 0, 0, -3}, ""},
        {"coincident pairs of an orbit", "c2v",
         join(orbit_of(c2v, {2.3, 1.7, 1.9}), orbit_of(c2v, {2.3, 1.7, 1.9})), ""},
        // a mirrored pair 1e9 bohr out lies 1.2e-7 apart after the operation's rounding
        {"mirrored pair 1e9 out", "c2v", {1e9, 0, 0, -1e9, 0, 0}, ""},
        {"orbit 1e50 out", "d2h", orbit_of(d2h, {1e50, 3e49, -2e49}), ""},
        {"threefold orbit 1e12 out", "c3v", orbit_of(c3v, {1e12, 0, 5}), ""},
        {"largest coordinates", "c2v", {0, 0, 1.7976931348623157e308, 0, 0, -1e308}, ""},
        // a site that lacks its image, far out or near
        {"one far site off the axis",
         "c2v",
         {1e9, 0, 0},
         " within 7.1E-06 bohr;\n the nearest site, 1, lies  2.00E+09 bohr from the image."},
        {"near pair 1e-6 off",
         "c2v",
         {1, 0, 0, -1.000001, 0, 0},
         " within 1.0E-08 bohr;\n the nearest site, 2, lies  1.00E-06 bohr from the image."},
    };
    const std::map<std::string, const point_group*> groups{{"c2v", &c2v}, {"c3v", &c3v}, {"d2h", &d2h}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const point_group& g = *groups.at(r.group);
        type_symnuc::symnuc rec;
        const i64 n = i64(r.xyz.size() / 3);
        std::ostringstream out;
        std::string stop;
        try {
            site_exchange(rec, g.symop.data(), g.ntrans, 1e-8, r.xyz.data(), n, out);
        } catch (const fatal& f) {
            stop = f.what();
        }
        if (r.stop.empty()) {
            EXPECT_EQ(stop, "");
            // every site has an image; coincident sites map onto the first of their place
            for (i64 a = 1; a <= n; ++a)
                for (i64 k = 1; k <= g.ntrans; ++k)
                    EXPECT_GT(rec.image(a, k), 0) << a << " " << k;
        } else {
            EXPECT_THAT(stop,
                        testing::StartsWith("fatal error in nucex.\n site 1 has no image under operation "));
            EXPECT_THAT(stop, testing::HasSubstr(r.stop));
            EXPECT_THAT(stop,
                        testing::HasSubstr("run in a subgroup the sites keep ($symmetry c1 always does)"));
            EXPECT_THAT(out.str(), testing::HasSubstr("error in nuclear exchange group determination"));
        }
    }
    // the two charges on the axis: the second's images are the first
    type_symnuc::symnuc rec;
    std::ostringstream out;
    const double pair[6] = {0, 0, 6, 0, 0, 6};
    site_exchange(rec, c2v.symop.data(), c2v.ntrans, 1e-8, pair, 2, out);
    for (i64 k = 1; k <= c2v.ntrans; ++k) {
        EXPECT_EQ(rec.image(1, k), 1);
        EXPECT_EQ(rec.image(2, k), k == 1 ? 2 : 1);
    }
}

} // namespace
} // namespace qx
