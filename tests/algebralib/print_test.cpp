// Printed layouts, built from the edit descriptors of each printout.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "algebralib/matrix_print.hpp"
#include "algebralib/sorting.hpp"
#include "sparselib/lowdin.hpp"
#include "sparselib/sparse_ops.hpp"
#include "utilib/quit.hpp"

namespace {

// Lines without trailing blanks: blank padding after the last item is not part of the layout.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    // getline drops the newline, and a final newline adds no extra entry. An empty string at the
    // end of an expected list therefore stands for a real blank line.
    for (std::string l; std::getline(in, l);) {
        // For an empty or all-blank line find_last_not_of returns npos, and npos + 1 wraps to 0,
        // so the whole line is erased.
        l.erase(l.find_last_not_of(' ') + 1);
        out.push_back(l);
    }
    return out;
}
std::string rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

TEST(Printing, DiamatEigenvaluesAndDeterminant) {
    // Packed triangle of the diagonal matrix (2, 3), so the eigenvalues can be read off and the
    // determinant is 2 * 3 = 6.
    const double a[] = {2, 0, 3};
    double d[3], v[4], e[2], det = 0;
    testing::internal::CaptureStdout();
    qx::diamat(2, a, d, v, e, 1e-12, det, "X", 1, std::cout);
    const auto got = lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(det, 6.0);
    const std::vector<std::string> want = {
        "", "  EIGENVALUES",                              // (/2x,a,a): a one-letter title adds nothing
        "", "     1         2",                          // (/8(3x,i3,4x))
        "    2.0000    3.0000",                          // (8f10.4)
        "", "  DETERMINANT IS     0.6000000000D+01", ""}; // (/2x,a,a,a,d20.10/)
    EXPECT_EQ(got, want);

    testing::internal::CaptureStdout();
    qx::diamat(2, a, d, v, e, 1e-12, det, "overlap", 2, std::cout);
    const auto got2 = lines(testing::internal::GetCapturedStdout());
    // Level 2 adds the eigenvectors to the output of level 1 and narrows the value columns from 10
    // to 9 places. The adjacent literals are joined by the compiler; each piece mirrors one item
    // of the edit descriptor.
    const std::vector<std::string> want2 = {
        "", "  EIGENVALUES AND EIGENVECTORS of overlap",
        "", "        " "     1   " "     2",            // (/8x,8(3x,i3,3x))
        "           2.0000   3.0000",                    // (8x,8f9.4)
        "",
        "   1" "    " "  1.00000" "  0.00000",           // (i4,4x,8f9.5)
        "   2" "    " "  0.00000" "  1.00000",
        "", "  DETERMINANT of overlap IS     0.6000000000D+01", ""};
    EXPECT_EQ(got2, want2);

    testing::internal::CaptureStdout();
    // Level 0 silences the printout, but d must still hold the packed diagonal result.
    qx::diamat(2, a, d, v, e, 1e-12, det, " ", 0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 3.0);
}

TEST(Printing, Matpr1Blocks) {
    const std::int64_t n = 7;
    std::vector<double> a(n * (n + 1) / 2);
    // Each value is half its packed index, so a printed number tells which element was read: 5.5
    // is entry 11, which is A(2,5).
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = 0.5 * static_cast<double>(k);
    testing::internal::CaptureStdout();
    qx::matpr1(a.data(), n, std::cout);
    const auto got = lines(testing::internal::GetCapturedStdout());
    // Block 1: empty line, header (5x,5(6x,i3,6x)), empty line after a full header, 7 rows.
    ASSERT_EQ(got.size(), 1u + 1 + 1 + 7 + 1 + 1 + 7 + 1);
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1], "     " "        1      " "        2      " "        3      " "        4      " "        5");
    EXPECT_EQ(got[2], "");
    // Row 2: (i3,1x,5(1x,f13.8)) of A(2,1..5) = packed 1, 2, 4, 7, 11.
    EXPECT_EQ(got[4], "  2 " "    0.50000000" "    1.00000000" "    2.00000000" "    3.50000000" "    5.50000000");
    EXPECT_EQ(got[10], "");
    EXPECT_EQ(got[11], "     " "        6      " "        7"); // short block: no empty line after it
    // A(1,6) and A(1,7) are packed entries 15 and 21, hence 7.5 and 10.5.
    EXPECT_EQ(got[12], "  1 " "    7.50000000" "   10.50000000");
    EXPECT_EQ(got.back(), "");

    // An empty matrix: the leading line, a header without numbers and the closing line, all empty.
    testing::internal::CaptureStdout();
    qx::matpr1(a.data(), 0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\n\n");
}

TEST(Printing, PrtvecModes) {
    // Nine columns are one more than the eight that fit in a block, which forces a second block
    // with a single column.
    const std::int64_t n = 9;
    std::vector<double> d(n * (n + 1) / 2, 0.0), v(n * n, 0.0);
    for (std::int64_t i = 1; i <= n; ++i) d[i * (i + 1) / 2 - 1] = -1.5 * static_cast<double>(i);
    for (std::int64_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
    testing::internal::CaptureStdout();
    qx::prtvec(v.data(), d.data(), n, 0, std::cout);
    const auto got = lines(testing::internal::GetCapturedStdout());
    // Mode 0 prints eigenvalues only: two blocks of an empty line, a header and a line of values.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1], rep("          ", 0) + "     1    " "     2    " "     3    " "     4    " "     5    "
                          "     6    " "     7    " "     8");
    EXPECT_EQ(got[2], "   -1.5000   -3.0000   -4.5000   -6.0000   -7.5000   -9.0000  -10.5000  -12.0000");
    EXPECT_EQ(got[4], "     9");
    EXPECT_EQ(got[5], "  -13.5000");
    testing::internal::CaptureStdout();
    qx::prtvec(v.data(), d.data(), n, 1, std::cout);
    const auto g1 = lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(g1.size(), 2u * (4 + n)); // per block: empty, header, values, empty, n rows
    // Mode 1 adds the vectors and uses 9 places per value instead of the 10 of mode 0.
    EXPECT_EQ(g1[2], "        " "  -1.5000  -3.0000  -4.5000  -6.0000  -7.5000  -9.0000 -10.5000 -12.0000");
    EXPECT_EQ(g1[4], "   1      1.00000  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000");
    testing::internal::CaptureStdout();
    qx::prtvec(v.data(), d.data(), n, 2, std::cout);
    // Mode 2 prints nothing at all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Printing, SqrmatTableAndMatrixObject) {
    namespace tm = qx::type_matrix;
    tm::xmatrix a, x;
    tm::allocate_matrix(a, "dns", 2, 2, 4);
    // Four times the identity: its largest and smallest eigenvalues coincide, so the iteration
    // table has just one row after the title and the dotted line.
    a.val = {4, 0, 0, 4};
    tm::allocate_matrix(x, "dns", 2, 2, 4);
    bool ok = false;
    testing::internal::CaptureStdout();
    qx::sqrmat(a, x, ok, 1e-12, 1e-15, 50, true, 6, 2);
    const auto got = lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], " iter   residual    lambda      emax        emin       nnz(S^1/2) nnz(S^-1/2) nnz(res) time/s");
    // The compared part is 4 places for the iteration, 4 * 12 for the numbers and 3 * 11 for the
    // percentages, 85 in all. The time column after it varies from run to run and is cut off.
    EXPECT_EQ(got[1], " " + std::string(92, '.'));
    // (1x,i3,4es12.2,3(f9.2," %"),f8.1): iteration 1, residual 0, lambda 1/4, bounds 4 and 4.
    EXPECT_EQ(got[2].substr(0, 4 + 48 + 33), "   1" "    0.00E+00" "    2.50E-01" "    4.00E+00" "    4.00E+00"
                                             "   100.00 %" "   100.00 %" "   100.00 %");

    tm::xmatrix p;
    tm::allocate_matrix(p, "dns", 2, 7, 14);
    // Storage is by columns with two rows, so even k falls in row 1, which stays zero, and odd k
    // in row 2. Column 6 of row 2 is k = 11, giving 13.75.
    for (int k = 0; k < 14; ++k) p.val[k] = k % 2 == 0 ? 0.0 : 1.25 * k;
    testing::internal::CaptureStdout();
    tm::print_matrix(std::cout, p);
    const auto pm = lines(testing::internal::GetCapturedStdout());
    // The first block is full with 5 columns and has an empty line after its header; the short
    // second block has none.
    const std::vector<std::string> want = {
        "", "       " "       1" "             2" "             3" "             4" "             5", "",
        "    2 " "    1.25000000" "    3.75000000" "    6.25000000" "    8.75000000" "   11.25000000",
        "", "       " "       6" "             7",
        "    2 " "   13.75000000" "   16.25000000"};
    EXPECT_EQ(pm, want); // row 1 is zero in both blocks and is left out
}

// With an edit descriptor the header columns take its width (here 10, so 3 blanks after each number) and
// no empty line follows the header; a descriptor of more than 16 characters stops.
TEST(Printing, MatrixObjectWithAnEditDescriptor) {
    namespace tm = qx::type_matrix;
    tm::xmatrix p;
    tm::allocate_matrix(p, "dns", 2, 2, 4);
    // Stored by columns, so the rows are (1.5, -2.25) and (0, 3). Row 2 is printed with its zero
    // because it also has a nonzero element.
    p.val = {1.5, 0.0, -2.25, 3.0};
    testing::internal::CaptureStdout();
    tm::print_matrix(std::cout, p, "f10.4", 2);
    // The header numbers stand 11 places apart, at 15 and 26, matching the values, which end at
    // places 17 and 28.
    const std::vector<std::string> want = {"", std::string(14, ' ') + "1" + std::string(10, ' ') + "2",
                                           "    1      1.5000    -2.2500", "    2      0.0000     3.0000"};
    EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), want);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // This descriptor has 17 characters, one more than the limit.
    EXPECT_THROW(tm::print_matrix(std::cout, p, "f10.4,1x,f10.4,1x"), qx::fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    // Ends the stderr capture and drops its text. Each started capture has to be collected before
    // a later test can capture the same stream.
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("prtfmt too long in print_matrix"), std::string::npos) << out;
}

} // namespace
