// The symbolic DKH algebra: string utilities, the five parametrisations, the term-list products, the
// commutator merge and the whole transformation sequence up to fourth order, whose term lists are worked
// out by hand from U = 1 + W + W^2/2 + ... (every code shares a1 = 1 and a2 = 1/2, which is all that the
// terms up to fourth order depend on besides a3, a4 in the order-4 odd products that the last step drops).
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "relhamlib/dkh_algebra.hpp"
#include "support/runtime.hpp"

namespace {

using namespace qx::dkh;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;

// Holds only the string and the coefficient of a term; orders and parities are checked separately
// where they matter.
struct expected_term {
    std::string str;
    double coeff;
};

// Compares position by position, so the sequence of the terms is part of the expectation. The size
// assertion protects the indexing, but it leaves only this helper: the calling test carries on
// after a mismatch.
void expect_terms(const std::vector<term>& got, const std::vector<expected_term>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].str, want[k].str) << "term " << k + 1;
        EXPECT_NEAR(got[k].coeff, want[k].coeff, 1e-14) << got[k].str;
    }
}

// The invariants every step keeps: ascending orders and counts that add up.
void expect_well_formed(const term_list& h) {
    std::int64_t sum = 0;
    std::array<std::int64_t, maxorder + 1> count{};
    for (std::size_t k = 0; k < h.op.size(); ++k) {
        if (k > 0) {
            EXPECT_LE(h.op[k - 1].order, h.op[k].order);
        }
        // The order serves as an index here, so it must lie between 0 and maxorder.
        count[static_cast<std::size_t>(h.op[k].order)] += 1;
    }
    for (std::int64_t c : h.ordercounter)
        sum += c;
    EXPECT_EQ(sum, h.opcounter());
    // Compares the whole array, so an order without terms must have a count of zero as well.
    EXPECT_EQ(count, h.ordercounter);
}

TEST(DkhStrings, NumbersInNames) {
    EXPECT_EQ(char2int(3, "012"), 12);
    EXPECT_EQ(char2int(1, "5"), 5);
    // The pointer starts behind the letter, so the two characters read are "05".
    EXPECT_EQ(char2int(2, &"W05"[1]), 5);
    EXPECT_EQ(int2char3(5), "005");
    EXPECT_EQ(int2char3(144), "144");
    EXPECT_EQ("W" + int2char2(5), "W05");
    std::string msg;
    // A leading blank is refused as a non-figure, not skipped as padding.
    const std::string out = stdout_of_stop([] { (void)char2int(2, " 5"); });
    EXPECT_EQ(out,
              "\n  ERROR in function char2int: string contains illegal character (no figure).\n\n  STOP\n\n");
    EXPECT_NE(stdout_of_stop([] { (void)char2int(0, "5"); }).find("length of string is smaller than 1."),
              std::string::npos);
}

TEST(DkhStrings, CutAndJoin) {
    // The position counts from 1: three characters from position 4 take out E00 and leave W01 on
    // the left and W02 on the right.
    const cut_string c = store_reschar(9, "W01E00W02", 4, 3);
    EXPECT_EQ(c.reslengl, 3);
    EXPECT_EQ(c.resl, "W01");
    EXPECT_EQ(c.reslengr, 3);
    EXPECT_EQ(c.resr, "W02");
    std::string target = "xxxxxxxxxxQ";
    concatenate(9, target, c.reslengl, c.resl, 3, "O01", c.reslengr, c.resr);
    EXPECT_EQ(target, "W01O01W02xQ"); // characters behind operleng are left alone

    // A cut over the full length leaves two empty remainders, which the next concatenate call must
    // accept with lengths of 0.
    const cut_string whole = store_reschar(6, "W01O01", 1, 6);
    EXPECT_EQ(whole.reslengl, 0);
    EXPECT_EQ(whole.reslengr, 0);
    std::string t2;
    concatenate(3, t2, 0, whole.resl, 3, "E01", 0, whole.resr);
    EXPECT_EQ(t2, "E01");

    // Only the remainders are compared: the cut pieces E00 and O01 differ and the strings still
    // count as equal, while W03 instead of W02 on the right makes them unequal.
    EXPECT_TRUE(equalstring(c, store_reschar(9, "W01O01W02", 4, 3)));
    EXPECT_FALSE(equalstring(c, store_reschar(9, "W01O01W03", 4, 3)));

    const std::string out = stdout_of_stop([] {
        // The pieces add up to 3 + 3 + 4 = 10 characters, one more than the 9 announced.
        std::string t;
        concatenate(9, t, 3, "W01", 3, "O01", 4, "W02x");
    });
    EXPECT_EQ(out, "\n  ERROR in subroutine concatenate: operleng =   9 is not equal to "
                   "reslengl+termleng+reslengr (=  3+  3+  4) as it should.\n\n  STOP\n\n");
}

TEST(DkhParametrisations, Coefficients) {
    // 22! = 1124000727777607680000 exactly.
    const dkh_coefficients e = make_dkhcoef(22, "EXP");
    // Entry k holds the coefficient a_(k+1) of W^(k+1), so e[2] is 1/3! and e[21] is 1/22!.
    EXPECT_NEAR(e[2], 1.0 / 6.0, 1e-17);
    EXPECT_NEAR(e[21] * 1124000727777607680000.0, 1.0, 1e-14);

    // binomial(1/2, m) and binomial(2m, m)/4^m are dyadic fractions, so these are exact.
    const dkh_coefficients s = make_dkhcoef(22, "SQR");
    // Here a_2m = binomial(1/2, m), for example a_4 = -1/8 in s[3] and a_8 = -5/128 in s[7]; the
    // odd coefficient a_3 vanishes.
    EXPECT_EQ(s[1], 0.5);
    EXPECT_EQ(s[2], 0.0);
    EXPECT_EQ(s[3], -0.125);
    EXPECT_EQ(s[5], 0.0625);
    EXPECT_EQ(s[7], -0.0390625);
    EXPECT_EQ(s[21], 0.008008956909179688);
    const dkh_coefficients m = make_dkhcoef(22, "MCW");
    // Coefficients come in equal pairs, a_2m = a_(2m+1) = binomial(2m, m)/4^m: m = 1 gives 2/4 for
    // a_2 and a_3, m = 2 gives 6/16 for a_4 and a_5.
    EXPECT_EQ(m[1], 0.5);
    EXPECT_EQ(m[2], 0.5);
    EXPECT_EQ(m[3], 0.375);
    EXPECT_EQ(m[4], 0.375);
    EXPECT_EQ(m[21], 0.16818809509277344);
    const dkh_coefficients c = make_dkhcoef(22, "CAY");
    EXPECT_EQ(c[21], std::ldexp(1.0, -21));
    const dkh_coefficients o = make_dkhcoef(20, "OPT");
    EXPECT_NEAR(o[2], (2.0 - std::sqrt(2.0)) / 4.0, 1e-16);
    EXPECT_EQ(o[19], 2.5982588747192937e-11);
    // Index 19 is a_20, the last coefficient this parametrisation has; the entries behind it stay
    // zero.
    EXPECT_EQ(o[20], 0.0);
    EXPECT_EQ(o[21], 0.0);
    // An unknown code does not stop the run: it yields a_1 = 1 and zeros elsewhere. Later tests
    // use this to get a transformation without a_2.
    const dkh_coefficients x = make_dkhcoef(22, "ABC");
    EXPECT_EQ(x[0], 1.0);
    for (std::size_t k = 1; k < x.size(); ++k)
        EXPECT_EQ(x[k], 0.0);

    EXPECT_EQ(stdout_of_stop([] { (void)make_dkhcoef(21, "OPT"); }),
              "\n\n  Note:  U_opt param. works so far only up to dkhorder = 20.\n  \n");
    dkh_coefficients any{};
    EXPECT_NE(stdout_of_stop([&] { other_param(any, 49, "SQR"); })
                  .find("Square-root param. works so far only up to "
                        "dkhorder = 48."),
              std::string::npos);
    EXPECT_NE(stdout_of_stop([&] { other_param(any, 49, "MCW"); }).find("McWeeny param."), std::string::npos);
    EXPECT_NO_THROW(other_param(any, 48, "MCW"));
}

// Builds a list whose order counts match its terms. The counting has to come before the move,
// which hands the terms over to the list. An order must be a valid index of ordercounter; the W
// definitions are left empty.
term_list list_of(std::vector<term> terms) {
    term_list h;
    for (const term& t : terms)
        h.ordercounter[static_cast<std::size_t>(t.order)] += 1;
    h.op = std::move(terms);
    return h;
}

TEST(DkhProducts, LeftRightAndSort) {
    const std::vector<uop> w1 = {{{"W01", 1, -1, 1.0}, 1}};
    term_list h = list_of({{"E00", 0, 1, 1.0}});
    u_operators(2, w1, h);
    ASSERT_EQ(h.opcounter(), 2);
    EXPECT_EQ(h.op[1].str, "W01E00");
    // Orders add and parities multiply: 1 + 0 = 1 and (-1)(+1) = -1.
    EXPECT_EQ(h.op[1].order, 1);
    EXPECT_EQ(h.op[1].parity, -1);

    // H U^dagger: (-1)^power, and in the last transformation odd products are not formed.
    const std::vector<uop> powers = {{{"W01", 1, -1, 0.5}, 1}, {{"W01W01", 2, 1, 0.25}, 2}};
    term_list r = list_of({{"E01", 1, 1, 2.0}});
    // Traced: 2.0 * 0.5 * (-1)^1 = -1 for E01W01 and 2.0 * 0.25 * (-1)^2 = 0.5 for E01W01W01,
    // whose order 1 + 2 = 3 just fits.
    operators_u(1, 2, 3, powers, r);
    expect_terms(r.op, {{"E01", 2.0}, {"E01W01", -1.0}, {"E01W01W01", 0.5}});
    term_list last = list_of({{"E01", 1, 1, 2.0}});
    // Equal first and second arguments mark the last transformation; E01W01 has parity -1 and is
    // therefore left out.
    operators_u(2, 2, 3, powers, last);
    expect_terms(last.op, {{"E01", 2.0}, {"E01W01W01", 0.5}});
    term_list left = list_of({{"O01", 1, -1, 1.0}});
    u_operators(3, {{{"W01W01", 2, 1, 0.5}, 2}}, left);
    EXPECT_EQ(left.opcounter(), 2); // the left product keeps odd results

    // A U term beyond dkhorder adds nothing.
    term_list none = list_of({{"E01", 1, 1, 1.0}});
    // The product would have order 1 + 2 = 3, above the limit of 2.
    u_operators(2, {{{"W02", 2, -1, 1.0}, 1}}, none);
    EXPECT_EQ(none.opcounter(), 1);

    term_list s = list_of({{"A", 2, 1, 1.0}, {"B", 0, 1, 2.0}, {"C", 1, 1, 3.0}, {"D", 0, 1, 4.0}});
    // Terms of equal order keep their sequence: B stays before D.
    sort_op_memo(2, s);
    expect_terms(s.op, {{"B", 2.0}, {"D", 4.0}, {"C", 3.0}, {"A", 1.0}});
    // Order 3 lies above the sorted range up to 2, so no term is collected and the check of the
    // totals stops the run.
    term_list bad = list_of({{"A", 3, 1, 1.0}});
    EXPECT_EQ(
        stdout_of_stop([&] { sort_op_memo(2, bad); }),
        "\n  ERROR in sort_op_memo: opcounter2 =        0 not equal to opcounter =        1.\n\n  STOP\n\n");

    // A string of 30 symbols fits, one more is refused.
    std::string s30;
    // 29 symbols make 87 characters, and the W01 multiplied on below brings them to 90. The terms
    // are given order 0 so that the length limit is tested and not the order limit.
    for (int k = 0; k < 29; ++k)
        s30 += "E01";
    term_list fits = list_of({{s30, 0, 1, 1.0}});
    u_operators(1, {{{"W01", 1, -1, 1.0}, 1}}, fits);
    EXPECT_EQ(fits.op[1].leng(), 90);
    term_list longer = list_of({{s30 + "E01", 0, 1, 1.0}});
    EXPECT_EQ(stdout_of_stop([&] {
                  u_operators(1, {{{"W01", 1, -1, 1.0}, 1}}, longer);
              }),
              "\n  WARNING2:  operleng > maxlength in SR \"U_operators\".\n  STOP\n\n");
}

TEST(DkhProducts, TooManyTerms) {
    // The list is already full, so the first product, which fits by its order, has no place left.
    std::vector<term> many(static_cast<std::size_t>(maxoperators), term{"E01", 1, 1, 1.0});
    term_list h = list_of(many);
    EXPECT_EQ(stdout_of_stop([&] {
                  u_operators(2, {{{"W01", 1, -1, 1.0}, 1}}, h);
              }),
              "\n  WARNING1: Too many operators (opcounter > maxoperators)!\n"
              "           Increase maxoperators (e.g., by one order of magnitude)!\n");
}

TEST(DkhMerge, Replace1Cases) {
    // Terms f = W01E00 (c1) and g = E00W01 (c2) with the odd list 2 O01 - 3 X; W E0 - E0 W = -(2 O01 - 3 X).
    const std::vector<term> odd = {{"O01", 1, -1, 2.0}, {"X01", 1, -1, -3.0}};
    // Cuts W01E00 or E00W01 out of its surroundings: E01 remains on the left, nothing on the
    // right. The replacement terms are put together from these remainders and the odd list.
    const cut_string rest = store_reschar(9, "E01W01E00", 4, 6);
    struct row {
        double c1, c2;
        std::vector<expected_term> want;
    };
    // The part common to c1 and -c2 becomes a commutator, and what is left over stays with its own
    // term. For 0.75 and -0.25, 0.25 is common: f keeps 0.5, and the odd terms get -0.25 * 2 =
    // -0.5 and -0.25 * (-3) = 0.75. With 0.5 and -0.5 both original terms disappear.
    const std::vector<row> rows = {
        {0.5, -0.5, {{"E01O01", -1.0}, {"E01X01", 1.5}}},
        {0.75, -0.25, {{"E01W01E00", 0.5}, {"E01O01", -0.5}, {"E01X01", 0.75}}},
        {0.25, -0.75, {{"E01E00W01", -0.5}, {"E01O01", -0.5}, {"E01X01", 0.75}}},
    };
    for (const row& r : rows) {
        term_list h = list_of({{"E00", 0, 1, 1.0},
                               {"E01W01E00", 2, -1, r.c1},
                               {"E01E00W01", 2, -1, r.c2},
                               {"O01O01", 2, 1, 7.0}});
        // The positions of f and g count from 0, behind the leading E00.
        replace1(2, 1, 2, h, rest, odd);
        std::vector<expected_term> want = {{"E00", 1.0}};
        want.insert(want.end(), r.want.begin(), r.want.end());
        want.push_back({"O01O01", 7.0});
        expect_terms(h.op, want);
        // The list may grow from four to five terms, so the order counts have to be adjusted
        // together with it.
        expect_well_formed(h);
    }
    // g standing before f: f's position moves down by one when g goes
    for (const row& r : rows) {
        term_list h = list_of({{"E00", 0, 1, 1.0},
                               {"E01E00W01", 2, -1, r.c2},
                               {"E01W01E00", 2, -1, r.c1},
                               {"O01O01", 2, 1, 7.0}});
        replace1(2, 2, 1, h, rest, odd);
        std::vector<expected_term> want = {{"E00", 1.0}};
        want.insert(want.end(), r.want.begin(), r.want.end());
        want.push_back({"O01O01", 7.0});
        expect_terms(h.op, want);
        expect_well_formed(h);
    }
    // Coefficients of equal sign form no commutator, so none of the three cases applies.
    term_list same = list_of({{"E01W01E00", 2, -1, 0.5}, {"E01E00W01", 2, -1, 0.5}});
    EXPECT_EQ(stdout_of_stop([&] { replace1(2, 0, 1, same, rest, odd); }),
              "\n  ERROR in subroutine replace1: None of the 3 cases has been detected.\n\n  STOP\n\n");
}

TEST(DkhMerge, Simplify3) {
    term_list h = list_of({{"E00", 0, 1, 1.0},
                           {"A01", 1, 1, 0.5},
                           {"B01", 1, 1, 1e-15},
                           {"A01", 1, 1, -0.5},
                           {"C01", 1, 1, 1.0},
                           {"C01", 1, 1, 2.0},
                           {"A01", 1, 1, 3.0}});
    simplify3(1, h);
    // The A01 coefficients add up to 3, and the surviving term stands behind C01, not in the place
    // of the first A01. B01 with 1e-15 is dropped as zero.
    expect_terms(h.op, {{"E00", 1.0}, {"C01", 3.0}, {"A01", 3.0}});
    expect_well_formed(h);
}

TEST(DkhSequence, LowOrders) {
    // Serves for orders 0 and 1 alike; the odd O01 is still present because no transformation has
    // been applied.
    const std::vector<expected_term> start = {{"E00", 1}, {"E01", 1}, {"O01", 1}};
    // W1 is chosen so that [W1, E0] = -O1. The second order [W1, O1] + [W1, [W1, E0]]/2 thus
    // shrinks to [W1, O1]/2.
    const std::vector<expected_term> second = {{"E00", 1}, {"E01", 1}, {"W01O01", 0.5}, {"O01W01", -0.5}};
    std::vector<expected_term> third = second;
    // [W1, [W1, E1]]/2 written out: the middle term arises twice, hence -1 between the two halves.
    third.insert(third.end(), {{"W01W01E01", 0.5}, {"W01E01W01", -1}, {"E01W01W01", 0.5}});
    std::vector<expected_term> fourth = third;
    // The first four terms are the triple commutator of W1 with O1, weighted 1/6 - 1/24 = 1/8,
    // with the binomial pattern 1, -3, 3, -1. The other four are [W2, [W1, E1]]/2.
    fourth.insert(fourth.end(), {{"W01W01W01O01", 0.125},
                                 {"W01W01O01W01", -0.375},
                                 {"W01O01W01W01", 0.375},
                                 {"O01W01W01W01", -0.125},
                                 {"W02W01E01", 0.5},
                                 {"W02E01W01", -0.5},
                                 {"W01E01W02", -0.5},
                                 {"E01W01W02", 0.5}});
    for (const char* code : {"OPT", "EXP", "SQR", "MCW", "CAY"}) {
        SCOPED_TRACE(code);
        term_list h;
        const std::string banner = stdout_of([&] { h = get_dkhstring(0, code, std::cout); });
        EXPECT_EQ(banner, "  Start symbolic construction of the DKH Hamiltonian  ...\n");
        expect_terms(h.op, start);
        stdout_of([&] { h = get_dkhstring(1, code, std::cout); });
        expect_terms(h.op, start);
        stdout_of([&] { h = get_dkhstring(2, code, std::cout); });
        expect_terms(h.op, second);
        EXPECT_EQ(h.ordercounter[0], 1);
        EXPECT_EQ(h.ordercounter[1], 1);
        EXPECT_EQ(h.ordercounter[2], 2);
        ASSERT_EQ(h.nwops(), 1);
        EXPECT_EQ(h.wops[0].str, "B[O01]");
        EXPECT_EQ(h.wops[0].coeff, 1.0);
        stdout_of([&] { h = get_dkhstring(3, code, std::cout); });
        expect_terms(h.op, third);
        stdout_of([&] { h = get_dkhstring(4, code, std::cout); });
        expect_terms(h.op, fourth);
        // W2 has to remove the odd second-order part [W1, E1], so its definition has two pieces
        // with opposite signs.
        expect_terms(h.wops, {{"B[O01]", 1}, {"B[W01E01]", 1}, {"B[E01W01]", -1}});
        EXPECT_EQ(h.wcounter[1], 1);
        EXPECT_EQ(h.wcounter[2], 2);
        for (const term& w : h.wops) {
            EXPECT_EQ(w.parity, -1);
        }
        EXPECT_EQ(h.wops[1].order, 2);
    }
}

// U_i holds the powers of W_i up to the largest even k with k i <= dkhorder, each with its coefficient a_k
// (vanishing ones left out); W_i is defined by the odd terms of order i, and one longer than 87 characters
// would give a definition beyond the 90 characters of a string.
TEST(DkhSequence, TermsOfTheTransformation) {
    struct power_case {
        std::int64_t i, dkhorder;
        std::size_t nterms;
    };
    const dkh_coefficients exp_a = make_dkhcoef(10, "EXP");
    // Traced for i = 3, dkhorder = 10: W03 fits three times, the largest even power is 2, hence
    // two terms. For i = 3, dkhorder = 5 it fits once, no even power remains and U is left without
    // terms.
    for (const power_case& c : {power_case{3, 10, 2}, power_case{2, 10, 4}, power_case{1, 10, 10},
                                power_case{2, 5, 2}, power_case{3, 5, 0}}) {
        SCOPED_TRACE("i " + std::to_string(c.i) + " dkhorder " + std::to_string(c.dkhorder));
        // Has no odd term of order 1 on purpose: for i = 1 the powers of W01 are still built, but
        // there is nothing to define W01 by.
        term_list h = list_of({{"E00", 0, 1, 1.0}, {"O02", 2, -1, 0.5}, {"O03", 3, -1, 2.0}});
        std::vector<term> odd;
        std::vector<uop> u;
        build_u(c.i, c.dkhorder, h, odd, u, exp_a);
        ASSERT_EQ(u.size(), c.nterms);
        const std::string name = "W0" + std::to_string(c.i);
        double factorial = 1;
        for (std::size_t k = 0; k < u.size(); ++k) {
            factorial *= double(k + 1);
            std::string s;
            for (std::size_t r = 0; r <= k; ++r)
                s += name;
            EXPECT_EQ(u[k].t.str, s);
            EXPECT_EQ(u[k].t.order, std::int64_t(k + 1) * c.i);
            // The index k stands for the power k + 1, so an even k means an odd power and an odd
            // operator.
            EXPECT_EQ(u[k].t.parity, k % 2 == 0 ? -1 : 1);
            EXPECT_EQ(u[k].power, std::int64_t(k + 1));
            EXPECT_NEAR(u[k].t.coeff, 1.0 / factorial, 1e-15);
        }
        if (c.i == 1) {
            EXPECT_TRUE(odd.empty());
            EXPECT_EQ(h.nwops(), 0);
        } else {
            ASSERT_EQ(odd.size(), 1u);
            EXPECT_EQ(odd[0].str, "O0" + std::to_string(c.i));
            // The definition takes over the coefficient of the odd term: 0.5 from O02, 2.0 from
            // O03.
            expect_terms(h.wops, {{"B[O0" + std::to_string(c.i) + "]", c.i == 2 ? 0.5 : 2.0}});
            EXPECT_EQ(h.wcounter[std::size_t(c.i)], 1);
        }
    }
    // a parametrisation without a_2: U_1 is 1 + W01 alone
    term_list h = list_of({{"O01", 1, -1, 1.0}});
    std::vector<term> odd;
    std::vector<uop> u;
    // Order 4 would allow powers up to four, but with a_2 and the higher coefficients zero only
    // the first is stored.
    build_u(1, 4, h, odd, u, make_dkhcoef(4, "XYZ"));
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].t.str, "W01");

    // "B[" and "]" add three characters: 87 gives exactly 90, while 88 gives 91 and is refused.
    for (const std::size_t leng : {std::size_t(87), std::size_t(88)}) {
        term_list w = list_of({{std::string(leng - 3, 'E') + "O01", 1, -1, 1.0}});
        if (leng == 87) {
            build_u(1, 2, w, odd, u, exp_a);
            EXPECT_EQ(w.wops[0].leng(), 90);
        } else {
            EXPECT_EQ(stdout_of_stop([&] { build_u(1, 2, w, odd, u, exp_a); }),
                      "\n  WARNING1:  wopsleng > maxlength in SR \"build_U\".\n  STOP\n  \n");
        }
    }
}

TEST(DkhSequence, HigherOrdersStayWellFormed) {
    for (const char* code : {"OPT", "EXP", "SQR", "MCW", "CAY"}) {
        for (std::int64_t order : {5, 6, 8}) {
            SCOPED_TRACE(std::string(code) + " order " + std::to_string(order));
            term_list h;
            stdout_of([&] { h = get_dkhstring(order, code, std::cout); });
            expect_well_formed(h);
            for (const term& t : h.op) {
                // Symbols are three characters wide, so the step is 3 and the bound leaves room
                // for a pair. A W directly before E00 must not survive, since the merge rewrites
                // it through the commutator with E0.
                for (std::size_t p = 0; p + 6 <= t.str.size(); p += 3)
                    EXPECT_FALSE(t.str[p] == 'W' && t.str.compare(p + 3, 3, "E00") == 0) << t.str;
                EXPECT_EQ(t.parity, 1) << t.str;
                EXPECT_LE(t.order, order);
            }
            EXPECT_EQ(h.wcounter[1], 1);
        }
    }
}

TEST(DkhSequence, Limits) {
    // The start line is printed before the limit is checked, so it belongs to the expected text.
    EXPECT_EQ(stdout_of_stop([] { (void)get_dkhstring(23, "EXP", std::cout); }),
              "  Start symbolic construction of the DKH Hamiltonian  ...\n"
              "     Parameter  maxorder = 22 is too small.\n\n"
              "     Increase it in parameter file \"paramdkh\"!\n\n     STOP\n");
    // Without a second-order coefficient the E0 terms are not eliminated.
    term_list h;
    // With a_2 = 0 the second order is W01O01 - O01W01 - W01E00W01. Putting W01E00 = E00W01 - O01
    // cancels O01W01 and leaves -E00W01W01, the term searched for.
    stdout_of([&] { h = get_dkhstring(2, "XYZ", std::cout); });
    bool found = false;
    for (const term& t : h.op)
        if (t.str == "E00W01W01") {
            found = true;
            EXPECT_EQ(t.coeff, -1.0);
        }
    EXPECT_TRUE(found);
}

TEST(DkhDriver, RequestLines) {
    const std::string out = stdout_of([] { output1(4, "OPT", 137.035999074, std::cout); });
    // Returns the line from its heading up to the newline, so column numbers count from the start
    // of the heading. A missing heading makes substr throw, which fails the test.
    const auto line_after = [&](const std::string& head) {
        const std::size_t p = out.find(head);
        return out.substr(p, out.find('\n', p) - p);
    };
    const std::string l1 = line_after("  Desired DKH order:");
    EXPECT_EQ(l1.size(), 24u);
    EXPECT_EQ(l1[23], '4');
    EXPECT_EQ(line_after("  Chosen parametrization").substr(55, 3), "OPT");
    const std::string l3 = line_after("  Speed of light:");
    // Twelve columns with seven decimals: 137.035999074 is rounded up to 137.0359991.
    EXPECT_EQ(l3.substr(23, 12), " 137.0359991");
    EXPECT_NE(out.find(l3 + "\n \n"), std::string::npos);
    EXPECT_NE(out.find("  DKH PARSER : Symbolic construction and evaluation of the\n"
                       "               Douglas--Kroll--Hess Hamiltonian\n  ------------\n"),
              std::string::npos);
}

TEST(DkhDriver, OrderTest) {
    std::string header = "  dkhorder = " + std::string(" 8") + "  param = EXP";
    // Pins the columns of the order and the code in the header, because the order is overwritten
    // by position further down.
    ASSERT_EQ(header.substr(13, 2), " 8");
    ASSERT_EQ(header.substr(25, 3), "EXP");
    // Files built for order 8 also serve lower orders; only a higher request is refused.
    for (std::int64_t order : {2, 4, 8})
        EXPECT_NO_THROW(ordertest(order, "EXP", header));
    EXPECT_EQ(stdout_of_stop([&] { ordertest(10, "EXP", header); }),
              "SR ordertest: The desired dkhorder = 10 is incompatible with the order =  8\n"
              "stored in dkhops.36.\nSTOP !\n  \n");
    // The code must match exactly, even when the order does.
    for (const char* other : {"OPT", "SQR", "MCW", "CAY"})
        EXPECT_EQ(stdout_of_stop([&] { ordertest(8, other, header); }),
                  "SR ordertest: The chosen parametrization for the unitary transformations (" +
                      std::string(other) + ") is incompatible with the files dkhops.3*.\n  STOP !\n \n");
    // The limit follows the header: 12 is now accepted and 13 refused, which also shows that both
    // digits are read.
    std::string twelve = header;
    twelve.replace(13, 2, "12");
    EXPECT_NO_THROW(ordertest(12, "EXP", twelve));
    EXPECT_FALSE(stdout_of_stop([&] { ordertest(13, "EXP", twelve); }).empty());
}

} // namespace
