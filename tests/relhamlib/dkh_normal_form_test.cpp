// The normal form of DKH terms and the expansion of generators, S names and odd operators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relhamlib/dkh_normal_form.hpp"
#include "support/runtime.hpp"

namespace {

using namespace qx::dkh;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;

// Checks how operator strings are rewritten: single steps on B, P, Q and brackets, then the
// collapse into short table names by finalize and finalize2, then the expansion by replace2 and
// replace3. The tables also carry usage counters that these calls change, so tests set or clear
// them before a call and read them after it. Length limits and malformed names are checked through
// the text printed before a stop.
product_tables all_tables(const term_list& h) {
    product_tables t;
    s_create(t, h);
    t_create(t);
    u_create(t);
    return t;
}

TEST(DkhNormalForm, SingleSteps) {
    struct row {
        std::string in;
        double coeff;
        std::string out;
        double out_coeff;
    };
    // VPB shows that taking B left past one V and one P flips the sign once. In the first row the
    // second B makes the same move and cancels against the leading B, so 2.0 becomes -2.0.
    const row b1[] = {{"BPVBPV", 2.0, "PVPV", -2.0},
                      {"BB", 1.0, "", 1.0},
                      {"BVP", 1.0, "BVP", 1.0},
                      {"VPB", 1.0, "BVP", -1.0}};
    for (const row& r : b1) {
        std::string s = r.in;
        double c = r.coeff;
        removeb1(s, c);
        EXPECT_EQ(s, r.out) << r.in;
        EXPECT_EQ(c, r.out_coeff) << r.in;
    }
    std::string bvp = "BVP";
    removeb2(bvp);
    EXPECT_EQ(bvp, "VP");

    // Between two V with no P on both sides, or between E01 and V, the three letters PQP go in;
    // PVPV already has its P and stays as it is.
    const std::pair<std::string, std::string> ri[] = {
        {"PVVP", "PVPQPVP"}, {"PVPV", "PVPV"}, {"PE01VP", "PE01PQPVP"}};
    for (const auto& [in, out] : ri) {
        std::string s = in;
        insert_ri(s);
        EXPECT_EQ(s, out) << in;
    }
    // The insertion adds three characters: 87 grow to 90, which still fits, while the 88 of the
    // next string would become 91 and stop.
    std::string s87 = std::string(83, 'Z') + "PVVP";
    insert_ri(s87);
    EXPECT_EQ(s87.size(), 90u);
    std::string s88 = std::string(84, 'Z') + "PVVP";
    EXPECT_EQ(
        stdout_of_stop([&] { insert_ri(s88); }),
        "\n  ERROR in insert_ri: maxlength =  90 is to small.\n\n  Increase it in paramdkh.\n\n  STOP\n\n");

    // P moves right past Q, and outer P or Q factors leave the brackets, so that [PVP] ends as
    // P[V]P.
    const std::pair<std::string, std::string> mb[] = {
        {"PQVP", "QPVP"}, {"P[PVP]P", "PP[V]PP"}, {"[QV]", "Q[V]"}, {"[PPV]", "PP[V]"}, {"PVP", "PVP"}};
    for (const auto& [in, out] : mb) {
        std::string s = in;
        movebraces(s);
        EXPECT_EQ(s, out) << in;
    }
}

TEST(DkhNormalForm, Collapse) {
    term_list h;
    product_tables t = all_tables(h);
    // Replacing PS012P by T012 shifts one use from the S counter to the T counter: 3 falls to 2
    // and the T count becomes 1.
    t.susage[12] = 3;
    const std::pair<std::string, std::string> fin[] = {{"[PVP]", "Y"}, {"PS012P", "T012"}, {"PE01P", "G"},
                                                       {"E01", "F"},   {"[V]PPV", "NZV"},  {"PVPVP", "XVP"}};
    for (const auto& [in, out] : fin) {
        std::string s = in;
        finalize(s, t);
        EXPECT_EQ(s, out) << in;
    }
    EXPECT_EQ(t.susage[12], 2);
    EXPECT_EQ(t.tusage[12], 1);
    // An S name after P must be closed by another P; here a V follows it.
    std::string bad = "PS012V";
    EXPECT_EQ(stdout_of_stop([&] { finalize(bad, t); }),
              "  ERROR in SR \"finalize\" while substituting PSxxxP structure.\n\n  STOP\n\n");
    std::string notdigit = "PS01xP";
    EXPECT_NE(stdout_of_stop([&] { finalize(notdigit, t); }).find("illegal character"), std::string::npos);

    std::string none = "T012[F]";
    finalize2(none, t);
    EXPECT_EQ(none, "T012[F]");
    std::string xqv = "XQVY";
    finalize2(xqv, t);
    EXPECT_EQ(xqv, "U049Y"); // XQV: X the fifth outer letter, Q, V, so entry 4*12 + 1
    EXPECT_EQ(t.uusage[49], 1);
    // Two-letter products come after the 72 three-letter ones, with VV at 73, so VN is entry 74.
    std::string vn = "VN";
    finalize2(vn, t);
    EXPECT_EQ(vn, "U074");
    // VV gives way to a four-character U name, so 89 characters would become 91, over the limit of
    // 90.
    std::string long89 = std::string(87, 'T') + "VV";
    EXPECT_EQ(stdout_of_stop([&] { finalize2(long89, t); }),
              "  SR finalize2: Parameter maxlength not large enough!\n\n  STOP\n\n");
    EXPECT_EQ(matrix_letters("XVZ"), 3);
    EXPECT_EQ(matrix_letters("[B]P"), 0);
}

TEST(DkhExpansion, OddAndGenerators) {
    term_list h;
    // wcounter gives the number of definitions per generator order, and wops lists them in that
    // order: one for W01, three for W02, one for W03. The distinct coefficients reveal which
    // definitions were multiplied.
    h.wcounter[1] = 1;
    h.wcounter[2] = 3;
    h.wcounter[3] = 1;
    h.wops = {{"B[O01]", 1, -1, 1.0},
              {"B[A01]", 2, -1, 2.0},
              {"B[B01]", 2, -1, 3.0},
              {"B[C01]", 2, -1, 5.0},
              {"B[D01]", 3, -1, 7.0}};
    product_tables t = all_tables(h);

    // Each O01 becomes BPV minus BVP, so two of them give four terms, with the left factor
    // changing slowest.
    const std::vector<term> odd = replace2({"O01O01", 2, 1, 1.5}, h, t);
    ASSERT_EQ(odd.size(), 4u);
    const char* want[] = {"BPVBPV", "BPVBVP", "BVPBPV", "BVPBVP"};
    const double sign[] = {1, -1, -1, 1};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(odd[k].str, want[k]);
        EXPECT_EQ(odd[k].coeff, 1.5 * sign[k]);
    }
    const std::vector<term> same = replace2({"S001E01", 3, 1, 1.0}, h, t);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].str, "S001E01");

    // The generator of highest order first, wherever it stands; two W02 expand from the left.
    const std::vector<term> w = replace2({"W02W03", 5, 1, 1.0}, h, t);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].str, "B[A01]B[D01]");
    EXPECT_EQ(w[1].str, "B[B01]B[D01]");
    EXPECT_EQ(w[2].str, "B[C01]B[D01]");
    // The third W02 definition times the W03 one: 5 * 7 = 35.
    EXPECT_EQ(w[2].coeff, 35.0);
    const std::vector<term> twice = replace2({"W02VW02", 4, 1, 1.0}, h, t);
    ASSERT_EQ(twice.size(), 9u);
    EXPECT_EQ(twice[1].str, "B[A01]VB[B01]");
    EXPECT_EQ(twice[3].str, "B[B01]VB[A01]");

    // S names in the rest are counted once per extra copy, plus the S names inside the definitions.
    t.susage.fill(0);
    // No definition string here contains S007, so its expected count can come only from this
    // entry. W02 has three definitions, hence two extra copies of S005.
    t.wsusage(3, 7) = 1;
    (void)replace2({"S005W02", 4, 1, 1.0}, h, t);
    EXPECT_EQ(t.susage[5], 2);
    EXPECT_EQ(t.susage[7], 1);
    // an odd operator makes one extra copy of its rest
    t.susage.fill(0);
    t.tusage.fill(0);
    (void)replace2({"S005O01T009", 1, -1, 1.0}, h, t);
    EXPECT_EQ(t.susage[5], 1);
    EXPECT_EQ(t.tusage[9], 1);

    // replace3 first spells S names out and counts nothing.
    t.susage.fill(0);
    // S001 stands for W01O01, and the definition of W01 holds an O01 of its own, so two odd
    // operators expand into four terms. The last takes the minus sign twice and ends at +1.
    const std::vector<term> s3 = replace3({"PS001P", 2, 1, 1.0}, h, t);
    ASSERT_EQ(s3.size(), 4u);
    EXPECT_EQ(s3[0].str, "PB[BPV]BPVP");
    EXPECT_EQ(s3[1].str, "PB[BPV]BVPP");
    EXPECT_EQ(s3[2].str, "PB[BVP]BPVP");
    EXPECT_EQ(s3[3].str, "PB[BVP]BVPP");
    EXPECT_EQ(s3[1].coeff, -1.0);
    EXPECT_EQ(s3[3].coeff, 1.0);
    EXPECT_EQ(t.susage[1], 0);

    // The definition replaces the three characters of W03, so five trailing Z give 85 + 5 = 90 and
    // a sixth gives 91.
    term_list big = h;
    big.wops[4].str = "B[" + std::string(82, 'Z') + "]";
    const std::string at90 = "W03" + std::string(5, 'Z'); // 85-character definition: 90 in all
    EXPECT_EQ(replace2({at90, 3, 1, 1.0}, big, t)[0].leng(), 90);
    EXPECT_EQ(stdout_of_stop([&] {
                  (void)replace2({at90 + "Z", 3, 1, 1.0}, big, t);
              }),
              "\n  ERROR3 in subroutine \"replace2\": termleng = 91 is larger than maxlength.\n\n"
              "  Increase parameter maxlength in \"paramdkh\".\n\n  STOP\n\n");
}

} // namespace
