// The operator files of the symbolic DKH construction: their layout, the reduction of the Hamiltonian into
// matrix letters and the driver that writes all four.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "relhamlib/dkh_files.hpp"
#include "support/runtime.hpp"
#include "utilib/fortran_format.hpp"

namespace {

using namespace qx::dkh;
using qx_test::stdout_of;
using qx_test::stdout_of_stop;

std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream is(p);
    std::vector<std::string> v;
    for (std::string l; std::getline(is, l);)
        v.push_back(l);
    return v;
}

// The Hamiltonian of order 4 reduced to matrix letters, with its tables and counts (dkhops.35 written).
struct reduced_order4 {
    term_list h;
    product_tables t;
    reduction_counts c;
    explicit reduced_order4(const dkh_scratch& files) {
        stdout_of([&] { h = get_dkhstring(4, "EXP", std::cout); });
        (void)subs_dkhstring(h, t);
        c = red_dkhstring(4, h, t, "EXP", files);
    }
};

TEST(DkhFiles, LineLayouts) {
    const std::string h = file_header(8, "EXP");
    EXPECT_EQ(h, std::string(50, '-') + "\n  dkhorder =  8          EXP\n+++" + std::string(47, '-') + "\n");
    const std::string l = term_line(12, "XVX", -0.5);
    ASSERT_EQ(l.size(), 126u);
    EXPECT_EQ(l.substr(0, 7), "     12");
    EXPECT_EQ(l.substr(7, 5), "    3");
    EXPECT_EQ(l.substr(12, 92), std::string(89, ' ') + "XVX");
    EXPECT_EQ(l.substr(104, 4), "    ");
    EXPECT_EQ(l.substr(108, 17), "-0.5" + std::string(13, '0'));
    EXPECT_EQ(term_line(1, "X", 0.25).substr(108, 17), " 0.25" + std::string(12, '0'));
    EXPECT_EQ(term_line(1, "X", 0.25)[103], 'X');
    const std::string full(90, 'Z');
    EXPECT_EQ(term_line(1, full, 1.0).substr(14, 90), full);
    EXPECT_NO_THROW((void)term_line(1, "X", 99.5));
    EXPECT_NE(stdout_of_stop([] { (void)term_line(1, "X", -10.0); }).find("does not fit the field F17.14"),
              std::string::npos);
    EXPECT_FALSE(stdout_of_stop([] { (void)term_line(1, "X", 100.0); }).empty());
}

TEST(DkhFiles, ReductionLeavesMatrixLetters) {
    dkh_scratch files;
    reduced_order4 r(files);
    const term_list& h = r.h;
    const reduction_counts& c = r.c;
    std::int64_t sum = 0;
    for (std::int64_t n : h.ordercounter)
        sum += n;
    EXPECT_EQ(sum, h.opcounter());
    std::int64_t mult = 0;
    for (std::size_t i = 2; i < h.op.size(); ++i) {
        const std::string& s = h.op[i].str;
        EXPECT_EQ(s.find('W'), std::string::npos) << s;
        EXPECT_EQ(s.find("O01"), std::string::npos) << s;
        EXPECT_EQ(s.find("E01"), std::string::npos) << s;
        EXPECT_EQ(s.find('B'), std::string::npos) << s;
        mult += std::max<std::int64_t>(matrix_letters(s) - 1, 0);
    }
    EXPECT_EQ(c.multcount, mult);
    const std::vector<std::string> f = lines_of(files.path(35));
    ASSERT_GE(f.size(), 5u);
    EXPECT_EQ(f[3], "***");
    EXPECT_EQ(f[4].substr(5, 2), " 2");
    const std::int64_t n2 = std::stoll(f[4].substr(11, 6));
    EXPECT_EQ(n2, h.ordercounter[2]);
    // Order-2 terms in the file are the list's, in its sequence.
    for (std::int64_t m = 0; m < n2; ++m) {
        const std::string& line = f[static_cast<std::size_t>(5 + m)];
        const std::int64_t leng = std::stoll(line.substr(9, 3));
        EXPECT_EQ(line.substr(static_cast<std::size_t>(104 - leng), static_cast<std::size_t>(leng)),
                  h.op[static_cast<std::size_t>(2 + m)].str);
        EXPECT_NEAR(std::stod(line.substr(108)), h.op[static_cast<std::size_t>(2 + m)].coeff, 1e-14);
    }

    // With order 1 nothing is reduced and the file holds the header alone.
    term_list one;
    stdout_of([&] { one = get_dkhstring(1, "EXP", std::cout); });
    product_tables t1;
    s_create(t1, one);
    t_create(t1);
    const reduction_counts c1 = red_dkhstring(1, one, t1, "EXP", files);
    EXPECT_EQ(lines_of(files.path(35)).size(), 3u);
    // the odd O01 of order 1 is left alone: no matrix letters, no product operator in use
    ASSERT_EQ(one.opcounter(), 3);
    EXPECT_EQ(one.op[2].str, "O01");
    EXPECT_EQ(one.op[2].coeff, 1.0);
    EXPECT_EQ(c1.multcount, 0);
    EXPECT_EQ(c1.s_used, 0);
    EXPECT_EQ(c1.t_used, 0);
    for (std::int64_t k = 1; k <= t1.ucounter; ++k)
        EXPECT_EQ(t1.uusage[static_cast<std::size_t>(k)], 0) << t1.ustring[static_cast<std::size_t>(k)];
}

// A reduction that would grow the list beyond maxoperators stops before anything is written, naming the
// list position of the term being expanded and the total it would reach.
TEST(DkhFiles, ReductionBeyondMaxoperatorsStops) {
    dkh_scratch files;
    term_list h;
    stdout_of([&] { h = get_dkhstring(4, "EXP", std::cout); });
    product_tables t;
    (void)subs_dkhstring(h, t);
    std::size_t first = 2;
    while (first < h.op.size() && h.op[first].str.find('W') == std::string::npos &&
           h.op[first].str.find("O01") == std::string::npos &&
           h.op[first].str.find("E01") == std::string::npos)
        ++first;
    ASSERT_LT(first, h.op.size());
    // terms of the highest order without anything to expand fill the list to its limit
    while (h.opcounter() < maxoperators) {
        h.op.push_back({"XVX", 4, 1, 1.0});
        h.ordercounter[4] += 1;
    }
    const std::string out = stdout_of_stop([&] { (void)red_dkhstring(4, h, t, "EXP", files); });
    const std::string head =
        qx::fstr("(/,2x,a,i9,a)", "In SR red_dkhstring: For j = ", static_cast<std::int64_t>(first) + 1,
                 ":  opcounter+termcounter = ");
    ASSERT_EQ(out.substr(0, head.size() - 1), head.substr(0, head.size() - 1)) << out;
    const std::size_t at = head.size() - 1;
    EXPECT_GT(std::stoll(out.substr(at, 9)), maxoperators);
    EXPECT_EQ(out.substr(at + 9),
              " > maxoperators.\n\n  Increase maxoperators in \"paramdkh\".\n\n  STOP\n\n");
    EXPECT_FALSE(std::filesystem::exists(files.path(35)));
}

// The block lines of dkhops.36 and dkhops.37 against the tables that wrote them: name, the string
// blank-padded on the right to its 9 (S) or 11 (T) columns, order, term count; the products each block
// adds to the multiplication count; and passes with nothing in use, which leave the header and "  0".
TEST(DkhFiles, DefinitionPassesBlockLinesAndCounts) {
    dkh_scratch files;
    reduced_order4 r(files);
    term_list& h = r.h;
    product_tables& t = r.t;
    const reduction_counts& c = r.c;

    struct block {
        std::string line;
        std::int64_t products = 0;
    };
    // the blocks of a definition file with the letters minus the terms of each
    const auto blocks_of = [](const std::vector<std::string>& f) {
        std::vector<block> b;
        for (std::size_t i = 4; i < f.size();) {
            EXPECT_EQ(f[i], "***");
            block x{f[i + 1]};
            const std::size_t count_at = x.line[5] == 'S' ? 26 : 28;
            const std::int64_t n = std::stoll(x.line.substr(count_at, 7));
            for (std::int64_t m = 0; m < n; ++m) {
                const std::string& l = f[i + 2 + static_cast<std::size_t>(m)];
                const auto leng = static_cast<std::size_t>(std::stoll(l.substr(9, 3)));
                x.products += matrix_letters(l.substr(104 - leng, leng)) - 1;
            }
            b.push_back(x);
            i += 4 + static_cast<std::size_t>(n);
        }
        return b;
    };

    std::int64_t multcount = c.multcount;
    const std::int64_t t_used = evaluate_sxxx(4, h, t, c.s_used, multcount, "EXP", files);
    const auto s = lines_of(files.path(36));
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(s[3], qx::fstr("(i3)", c.s_used).substr(0, 3));
    std::int64_t added = 0;
    bool six = false;
    std::size_t last = 0;
    for (const block& b : blocks_of(s)) {
        std::size_t k = 1;
        while (k <= static_cast<std::size_t>(t.scounter) && t.sname[k] != b.line.substr(5, 4))
            ++k;
        ASSERT_LE(k, static_cast<std::size_t>(t.scounter)) << b.line;
        EXPECT_GT(k, last) << "blocks in table order";
        last = k;
        EXPECT_EQ(b.line, "     " + t.sname[k] + "  " + t.sstring[k] + "  " +
                              qx::fstr("(i2)", t.sorder[k]).substr(0, 2) + "  " +
                              qx::fstr("(i7)", t.sexpterms[k]).substr(0, 7));
        EXPECT_EQ(b.products, t.sterms[k]) << b.line;
        if (t.sleng[k] == 6) {
            six = true;
            EXPECT_EQ(b.line.substr(11, 9), t.sstring[k].substr(0, 6) + "   ");
        }
        if (t.susage[k] > 0) added += t.sterms[k];
    }
    EXPECT_TRUE(six) << "an S operator of six characters in use at order 4";
    EXPECT_EQ(multcount, c.multcount + added);

    const std::int64_t before_t = multcount;
    evaluate_txxx(4, h, t, t_used, multcount, "EXP", files);
    const auto tf = lines_of(files.path(37));
    ASSERT_GE(tf.size(), 4u);
    EXPECT_EQ(tf[3], qx::fstr("(i3)", t_used).substr(0, 3));
    added = 0;
    for (const block& b : blocks_of(tf)) {
        std::size_t k = 1;
        while (k <= static_cast<std::size_t>(t.scounter) && t.tname[k] != b.line.substr(5, 4))
            ++k;
        ASSERT_LE(k, static_cast<std::size_t>(t.scounter)) << b.line;
        EXPECT_EQ(b.line, "     " + t.tname[k] + "  " + t.tstring[k] + "  " +
                              qx::fstr("(i2)", t.sorder[k]).substr(0, 2) + "  " +
                              qx::fstr("(i7)", t.tterms[k]).substr(0, 7));
        EXPECT_EQ(b.products, t.tmult[k]) << b.line;
        if (t.tusage[k] > 0) added += t.tmult[k];
    }
    EXPECT_EQ(multcount, before_t + added);

    // nothing in use: the header and the count line alone; no U operator leaves the total as it was
    product_tables none;
    std::int64_t total = 41;
    EXPECT_EQ(evaluate_sxxx(4, h, none, 0, total, "EXP", files), 0);
    evaluate_txxx(4, h, none, 0, total, "EXP", files);
    const std::string out = stdout_of([&] { evaluate_uxxx(4, none, total, "EXP", files, std::cout); });
    EXPECT_EQ(total, 41);
    for (int u = 36; u <= 38; ++u) {
        const auto f = lines_of(files.path(u));
        ASSERT_EQ(f.size(), 4u) << u;
        EXPECT_EQ(f[3], "  0") << u;
    }
    EXPECT_NE(out.find("    for the evaluation of the DKH Hamiltonian:          41\n\n"), std::string::npos)
        << out;
}

TEST(DkhFiles, WholeConstruction) {
    std::filesystem::path kept;
    std::string out;
    std::vector<std::vector<std::string>> f(4);
    {
        dkh_scratch files;
        out = stdout_of([&] { (void)parser1(4, "EXP", 137.035999074, files, std::cout); });
        for (int u = 35; u <= 38; ++u)
            f[static_cast<std::size_t>(u - 35)] = lines_of(files.path(u));
        kept = files.path(35);
        // The files live in a directory of the run, not in the working directory.
        EXPECT_FALSE(std::filesystem::exists("dkhops.35"));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_NE(out.find("  Desired DKH order:   4\n"), std::string::npos);
    EXPECT_NE(out.find(std::string(54, ' ') + "...  done.\n  No. of matrix multiplications necessary\n"
                                              "    for the evaluation of the DKH Hamiltonian:  "),
              std::string::npos);
    EXPECT_NE(out.find("\n\n  Start evaluation of the DKH Hamiltonian  ...\n"), std::string::npos);
    for (const auto& lines : f) {
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "  dkhorder =  4          EXP");
        ordertest(4, "EXP", lines[1]);
    }
    // Count line, then one block per S operator in use: "***", the block line, its terms, two empty lines.
    const std::vector<std::string>& s = f[1];
    const std::int64_t nused = std::stoll(s[3]);
    EXPECT_GT(nused, 0);
    std::int64_t blocks = 0;
    for (std::size_t i = 4; i < s.size();) {
        ASSERT_EQ(s[i], "***");
        const std::string& b = s[i + 1];
        EXPECT_EQ(b[5], 'S');
        const std::int64_t n = std::stoll(b.substr(26, 7));
        i += 2 + static_cast<std::size_t>(n);
        ASSERT_LE(i + 2, s.size());
        EXPECT_EQ(s[i], "");
        EXPECT_EQ(s[i + 1], "");
        i += 2;
        ++blocks;
    }
    EXPECT_GE(blocks, 1);
    // dkhops.38: count line then lines "l   Unnn   abc".
    const std::int64_t nu = std::stoll(f[3][3]);
    ASSERT_EQ(f[3].size(), static_cast<std::size_t>(4 + nu));
    for (std::size_t i = 4; i < f[3].size(); ++i) {
        EXPECT_EQ(f[3][i][4], 'U');
        EXPECT_EQ(f[3][i].substr(1, 3), "   ");
    }
}

// The count taken before an operator is expanded equals the number of terms the expansion forms, for the
// S operators (generators and O01), the T operators (S names spelt out first) and the Hamiltonian terms of
// order 10, whose largest S expansions run into thousands of terms.
TEST(DkhFiles, ExpansionCountEqualsTheFormedTerms) {
    term_list h;
    stdout_of([&] { h = get_dkhstring(10, "EXP", std::cout); });
    product_tables t;
    (void)subs_dkhstring(h, t);
    u_create(t);
    // an operator of this order that no term uses may outgrow the list: then forming it stops as well
    std::int64_t largest = 0;
    const auto check = [&](const std::string& s, bool s_names) {
        const std::int64_t n = expansion_size(s, h, t, s_names);
        product_tables scratch = t;
        const auto form = [&] {
            return (s_names ? replace3({s, 0, 1, 1.0}, h, t) : replace2({s, 0, 1, 1.0}, h, scratch)).size();
        };
        if (n <= maxoperators) {
            EXPECT_EQ(n, static_cast<std::int64_t>(form())) << s;
            largest = std::max(largest, n);
        } else {
            EXPECT_FALSE(stdout_of_stop([&] { (void)form(); }).empty()) << s;
        }
    };
    for (std::size_t k = 1; k <= static_cast<std::size_t>(t.scounter); ++k) {
        check(t.sstring[k].substr(0, static_cast<std::size_t>(t.sleng[k])), false);
        check(t.tstring[k].substr(0, static_cast<std::size_t>(t.tleng[k])), true);
    }
    EXPECT_GT(largest, 1000);
    for (std::size_t i = 2; i < h.op.size(); ++i)
        check(h.op[i].str, false);
}

// Order 11 outgrows the term list in the S pass: the stop names the operator and its true number of terms
// (24336, the length of its expansion when the list is given room for it).
TEST(DkhFiles, OperatorBeyondTheTermListStopsTheSPass) {
    dkh_scratch files;
    const std::string out = stdout_of_stop([&] {
        std::ostringstream banner;
        (void)parser1(11, "EXP", 137.035999074, files, banner);
    });
    EXPECT_EQ(out,
              "\n  scounter( 59) =     24336 > maxoperators.\n\n  Increase maxoperators in \"paramdkh\".\n\n"
              "  STOP\n\n");
}

} // namespace
