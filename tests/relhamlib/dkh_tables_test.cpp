// The S, T and U product-operator tables and the substitution of S names into generator definitions and
// Hamiltonian terms.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "relhamlib/dkh_tables.hpp"
#include "support/runtime.hpp"

namespace {

using namespace qx::dkh;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;

product_tables tables_with(std::int64_t w1, std::int64_t w2) {
    term_list h;
    h.wcounter[1] = w1;
    h.wcounter[2] = w2;
    product_tables t;
    s_create(t, h);
    t_create(t);
    u_create(t);
    return t;
}

TEST(DkhTables, Entries) {
    const product_tables t = tables_with(1, 3);
    struct row {
        std::size_t k;
        const char* str;
        std::int64_t leng, f1, f2, order;
    };
    const row rows[] = {
        {1, "W01O01   ", 6, 1, 1, 2},  {2, "O01W01   ", 6, 1, 1, 2},  {3, "W01W01   ", 6, 1, 1, 2},
        {4, "W01E01W01", 9, 1, 1, 3},  {7, "W02W01   ", 6, 2, 1, 3},  {8, "W01W02   ", 6, 1, 2, 3},
        {9, "W02E01W01", 9, 2, 1, 4},  {12, "W02E01W02", 9, 2, 2, 5}, {40, "W04E01W04", 9, 4, 4, 9},
        {41, "W05O01   ", 6, 5, 1, 6}, {42, "O01W05   ", 6, 1, 5, 6}, {144, "W08E01W08", 9, 8, 8, 17}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.k);
        EXPECT_EQ(t.sstring[r.k], r.str);
        EXPECT_EQ(t.sleng[r.k], r.leng);
        EXPECT_EQ(t.sfactor1[r.k], r.f1);
        EXPECT_EQ(t.sfactor2[r.k], r.f2);
        EXPECT_EQ(t.sorder[r.k], r.order);
    }
    EXPECT_EQ(t.sname[12], "S012");
    EXPECT_EQ(t.sterms[7], 3);
    EXPECT_EQ(t.sterms[12], 9);
    EXPECT_EQ(t.tstring[4], "PW01E01W01P");
    EXPECT_EQ(t.tleng[4], 11);
    EXPECT_EQ(t.tstring[1], "PW01O01P   ");
    EXPECT_EQ(t.tleng[1], 8);
    EXPECT_EQ(t.tmult[12], 9);
    EXPECT_EQ(t.ucounter, 136);
    EXPECT_EQ(t.ustring[1], "VQV");
    EXPECT_EQ(t.ustring[7], "VZV");
    EXPECT_EQ(t.ustring[72], "YZY");
    EXPECT_EQ(t.umult[72], 2);
    EXPECT_EQ(t.ustring[73], "VV ");
    EXPECT_EQ(t.umult[73], 1);
    EXPECT_EQ(t.ustring[136], "ZZ ");
    EXPECT_EQ(t.uname[136], "U136");
}

TEST(DkhSubstitution, Cases) {
    struct row {
        std::int64_t mode;
        std::string in, out;
        std::size_t s; // the S operator that is counted
        std::int64_t count;
    };
    const row rows[] = {
        {2, "W01O01W01O01", "S001S001", 1, 2},  {2, "W01E01W02", "S010", 10, 1},
        {2, "E01W01O01", "E01S001", 1, 1},      {1, "W01O01W02", "S001W02", 1, 1},
        {2, "W02W02O01W01", "S011S002", 11, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.in);
        product_tables t = tables_with(1, 2);
        std::string s = r.in;
        const std::int64_t ne01 = r.in.find("E01") == std::string::npos ? 0 : 1;
        substitute_term(r.mode, 1, ne01, s, t);
        EXPECT_EQ(s, r.out);
        EXPECT_EQ(r.mode == 1 ? t.wsusage(1, static_cast<std::int64_t>(r.s)) : t.susage[r.s], r.count);
    }
    product_tables t = tables_with(1, 1);
    std::string nine = "W01W02W03";
    EXPECT_EQ(stdout_of_stop([&] { substitute_term(2, 1, 0, nine, t); }),
              "\n  ERROR3 in subroutine substitute_term: hits =  0\n\n  idum = 2\n\n"
              "  leng =  9 should be equal to 6*n+3 (idum=1) or 6*n (idum=2).\n\nSTOP\n\n");
    // with one E01 the pairs stand around it: W01E01 leaves three characters over
    std::string with_e01 = "W01E01";
    EXPECT_EQ(stdout_of_stop([&] { substitute_term(2, 1, 1, with_e01, t); }),
              "\n  ERROR in subroutine substitute_term: hits =  1\n\n  idum = 2\n\n"
              "  leng =  6 should be equal to 6*n+6 (idum=1) or 6*n+3 (idum2).\n\nSTOP\n\n");
    // a term or a definition too short for a pair stops with a stop text alone, which goes to standard
    // error like every stop text of the module; standard output gets nothing
    struct short_case {
        std::int64_t mode;
        std::string str, text;
    };
    for (const short_case& c : {short_case{2, "O01", "ERROR2 in substitute_term"},
                                short_case{1, "B0", "ERROR1 in substitute_term"}}) {
        std::string str = c.str;
        testing::internal::CaptureStderr();
        EXPECT_EQ(stdout_of_stop([&] { substitute_term(c.mode, 3, 0, str, t); }), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text + "\n");
    }
}

TEST(DkhSubstitution, WholeStage) {
    term_list h;
    stdout_of([&] { h = get_dkhstring(4, "EXP", std::cout); });
    product_tables t;
    const s_counts c = subs_dkhstring(h, t);
    EXPECT_EQ(h.wops[0].str, "B[O01]");
    EXPECT_EQ(h.wops[1].str, "B[W01E01]"); // the last symbol of a definition is never looked at
    EXPECT_EQ(h.op[2].str, "S001");        // W01O01
    EXPECT_EQ(h.op[3].str, "S002");        // O01W01
    EXPECT_EQ(h.op[7].str, "S003S001");    // W01W01W01O01
    EXPECT_EQ(h.op[4].str, "S003E01");     // W01W01E01: the pair before E01
    EXPECT_EQ(h.op[5].str, "S004");        // W01E01W01
    EXPECT_EQ(h.op[11].str, "S007E01");    // W02W01E01: the pair before a distant E01
    EXPECT_GT(c.used, 0);

    term_list bad;
    stdout_of(
        [&] { bad = get_dkhstring(2, "XYZ", std::cout); }); // E00 survives without a second-order coefficient
    product_tables t2;
    EXPECT_NE(stdout_of_stop([&] { (void)subs_dkhstring(bad, t2); }).find(" occurs expression \"E00\"."),
              std::string::npos);

    // first order: the odd O01 at position 3 is substituted like any other term and is too short for a pair
    term_list first;
    stdout_of([&] { first = get_dkhstring(1, "OPT", std::cout); });
    product_tables t1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(stdout_of_stop([&] { (void)subs_dkhstring(first, t1); }), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR2 in substitute_term\n");

    // a generator definition may hold E01 once only; its message names the definition
    term_list twice;
    stdout_of([&] { twice = get_dkhstring(4, "EXP", std::cout); });
    twice.wops[1].str = "B[E01W01E01]";
    product_tables t3;
    EXPECT_EQ(stdout_of_stop([&] { (void)subs_dkhstring(twice, t3); }),
              "\n  ERROR: In term no.      2 of wops occurs expression \"E01\" more than once.\n\n"
              "  This is not possible at this stage.\n\n  STOP\n\n");
}

} // namespace
