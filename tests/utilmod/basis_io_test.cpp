// The basis block reader's errors, the $global factor, and the writers read back by the readers.
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/atom_attrib.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/basis_print.hpp"
#include "utilmod/basis_read.hpp"
#include "utilmod/structure_io.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

using namespace qx;
using qx_test::read;
using qx_test::workdir;
using qx_test::write;

namespace {

const std::vector<std::int64_t> ftable = [] {
    std::vector<std::int64_t> t(23);
    for (std::int64_t l = 1; l <= 22; ++l)
        t[std::size_t(l)] = 2 * l - 1;
    return t;
}();

struct block_read : rdbas_counts {
    std::int64_t status = -9;
    std::string out;
};

// Reads the block that follows the first line ("*") of file into b.
block_read read_block(const std::string& file, basis& b, bool normalise = false, bool count_only = false) {
    std::int64_t unit = file_utils::open_seq(file, {.form = "formatted", .status = "old"});
    std::string line;
    fio::read_line(unit, line);
    block_read r;
    basis_refs refs;
    testing::internal::CaptureStdout();
    rdbas({.unit = unit, .normalise = normalise, .ftable = ftable, .count_only = count_only}, b, r, refs,
          r.status, std::cout);
    r.out = testing::internal::GetCapturedStdout();
    file_utils::releaseunit(unit);
    return r;
}

basis small_record() {
    basis b;
    basis_set::allocate_basisset(1, 2, 1, 2, 1, 3, b); // small capacities: the reader grows them
    return b;
}

TEST(BasisBlock, MalformedBlocksGiveTheirMessages) {
    workdir w("malformed");
    const std::pair<const char*, const char*> cases[] = {
        {"*\n 2 s\n 1.0 0.5\n", " exponents/contr.coefficients : EOD detected \n"},
        {"*\n x s\n 1.0\n*\n", " cgto header unrecognizable \n"},
        {"*\n 0 s\n*\n", " number of gtos is not well defined \n"},
        {"*\n 1\n*\n", " gto type is not well defined \n"},
        {"*\n 1 P\n 1.0\n*\n", " gto type is not well defined \n"},
        {"*\n 1 s\n abc\n*\n", " error in exponent input \n"},
        {"*\n 1 s\n -1.0\n*\n",
         " found basis function exponent <= 0 ! \n you better check your input data ... \n"},
        {"*\n 1 s\n 0.0 1.0\n*\n",
         " found basis function exponent <= 0 ! \n you better check your input data ... \n"},
        {"*\n 2 p\n 1.0 0.5\n 0.3\n*\n", " error in contraction coeff. input \n"},
        {"*\n 1 s\n 1.0\n$end\n",
         " cgto header unrecognizable \n"}, // closing line missing before the next group
    };
    for (const auto& [text, msg] : cases) {
        write("block", text);
        basis b = small_record();
        const block_read r = read_block("block", b);
        EXPECT_EQ(r.status, 0) << text;
        EXPECT_NE(r.out.find(msg), std::string::npos) << text << "\n" << r.out;
    }
}

// Numbers that read but that no basis function can have (NaN, an infinity, a word that overflows, an
// exponent beyond double precision's reach) are refused with the line they stand in, in the counting
// pass as in the full read; what normalisation makes of the read values is checked after it. The
// limits themselves still read: the smallest exponent grows with the angular momentum, and diffuse
// (Rydberg-type) shells near 1e-5 read.
TEST(BasisBlock, NumbersNoBasisFunctionCanHaveAreRefusedWithTheirLine) {
    workdir w("hostile");
    const std::string range = "1.000e-200 <= s exponent <= 4.504e+12";
    const auto outside = [](const char* lo, const char* l, const char* line) {
        return std::string(" basis function exponent is outside ") + lo + " <= " + l + " exponent <= 4.504e+12, in line: " +
               line + "\n";
    };
    const struct {
        const char* text;
        bool normalise;
        std::string message; // empty: the block reads
    } cases[] = {
        {"*\n 1 s\n nan 1.0\n*\n", false,
         " basis function exponent is not a finite number, in line: nan 1.0\n"},
        {"*\n 1 s\n -inf 1.0\n*\n", false,
         " basis function exponent is not a finite number, in line: -inf 1.0\n"},
        {"*\n 2 p\n 1.0 0.5\n 1d999 0.5\n*\n", false,
         " basis function exponent is not a finite number, in line: 1d999 0.5\n"},
        {"*\n 1 s\n 1e13 1.0\n*\n", false,
         " basis function exponent is outside " + range + ", in line: 1e13 1.0\n"},
        {"*\n 1 s\n 1e-310 1.0\n*\n", false,
         " basis function exponent is outside " + range + ", in line: 1e-310 1.0\n"},
        {"*\n 1 s\n 4.5e12 1.0\n 1 s\n 1e-4 1.0\n*\n", true, ""},
        // the diffuse end, l by l: the smallest exponent that runs, and one below it
        {"*\n 1 s\n 1e-5 1.0\n 1 p\n 1e-5 1.0\n 1 s\n 5e-5 1.0\n 1 p\n 5e-5 1.0\n*\n", true, ""},
        {"*\n 1 s\n 1e-200 1.0\n 1 p\n 1e-21 1.0\n 1 d\n 1e-11 1.0\n 1 f\n 3e-8 1.0\n*\n", true, ""},
        {"*\n 1 g\n 3e-6 1.0\n 1 h\n 2e-5 1.0\n 1 i\n 1e-4 1.0\n*\n", true, ""},
        {"*\n 1 s\n 9e-201 1.0\n*\n", false, outside("1.000e-200", "s", "9e-201 1.0")},
        {"*\n 1 p\n 9e-22 1.0\n*\n", false, outside("1.000e-21", "p", "9e-22 1.0")},
        {"*\n 1 d\n 9e-12 1.0\n*\n", false, outside("1.000e-11", "d", "9e-12 1.0")},
        {"*\n 1 f\n 2.9e-8 1.0\n*\n", false, outside("3.000e-08", "f", "2.9e-8 1.0")},
        {"*\n 1 g\n 2.9e-6 1.0\n*\n", false, outside("3.000e-06", "g", "2.9e-6 1.0")},
        {"*\n 1 h\n 1.9e-5 1.0\n*\n", false, outside("2.000e-05", "h", "1.9e-5 1.0")},
        {"*\n 1 i\n 9e-5 1.0\n*\n", false, outside("1.000e-04", "i", "9e-5 1.0")},
        {"*\n 2 s\n 1.0 nan\n 0.5 0.5\n*\n", false,
         " contraction coefficient is not a finite number, in line: 1.0 nan\n"},
        {"*\n 1 s\n 1.0 inf\n*\n", false,
         " contraction coefficient is not a finite number, in line: 1.0 inf\n"},
        // the option columns: an exponent or a factor on exponents, and a coefficient
        {"*\n 2 s expopt\n 1.0 0.5 nan\n 0.5 0.5\n*\n", false,
         " exponent parameter is not a finite number above 0, in line: 1.0 0.5 nan\n"},
        {"*\n 1 s scalopt\n 1.0 1.0 -2.0\n*\n", false,
         " exponent parameter is not a finite number above 0, in line: 1.0 1.0 -2.0\n"},
        {"*\n 2 s expopt contopt\n 1.0 0.5 1.2 1e999\n 0.5 0.5\n*\n", false,
         " coefficient parameter is not a finite number, in line: 1.0 0.5 1.2 1e999\n"},
        // what the integrals would see: the scaled exponents and the normalised coefficients
        {"*\n 2 s scalopt\n 1.0 0.5 1e13\n 0.5 0.5\n*\n", true,
         " exponent 1.000e+13 after scaling is outside " + range + ", in line: 2 s scalopt\n"},
        {"*\n 1 d scalopt\n 1.0 1.0 1e-12\n*\n", true,
         " exponent 1.000e-12 after scaling is outside 1.000e-11 <= d exponent <= 4.504e+12, in line: 1 d scalopt\n"},
        {"*\n 2 s\n 1.0 1e300\n 0.5 1e300\n*\n", true,
         " the contraction cannot be normalised, its norm is 0 or no finite number, in line: 2 s\n"},
        {"*\n 2 s\n 1.0 0.0\n 0.5 0.0\n*\n", true,
         " the contraction cannot be normalised, its norm is 0 or no finite number, in line: 2 s\n"},
    };
    for (const auto& c : cases)
        for (const bool count_only : {false, true}) {
            // the counting pass reads neither the option columns nor normalises
            const bool options = c.message.find("parameter") != std::string::npos;
            if (count_only && (c.normalise || options)) continue;
            SCOPED_TRACE(std::string(c.text) + (count_only ? " (counting)" : ""));
            write("block", c.text);
            basis b = small_record();
            const block_read r = read_block("block", b, c.normalise, count_only);
            EXPECT_EQ(r.status, c.message.empty() ? 1 : 0) << r.out;
            if (!c.message.empty())
                EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
            else
                EXPECT_EQ(r.out, "");
        }
}

// A shell header whose primitive count is beyond any contraction (the norm sums over all pairs of its
// primitives) is refused with the reader's message, at once and without allocating for the count it
// claims; the largest count allowed still reads.
TEST(BasisBlock, HugeCountInAShellHeaderIsRefusedCheaply) {
    workdir w("huge");
    std::string thousand = "*\n 1000 s\n";
    for (int k = 0; k < 1000; ++k)
        thousand += " " + std::to_string(0.1 + 0.01 * k) + " 1.0\n";
    thousand += " 1 s\n";
    const std::pair<std::string, const char*> cases[] = {
        {"*\n 66666666", " number of gtos 66666666 exceeds the 1000 primitives a contraction may have \n"},
        {"*\n 1001 s\n 1.0 1.0\n",
         " number of gtos 1001 exceeds the 1000 primitives a contraction may have \n"},
        {"*\n 1000000000000 s\n 1.0 1.0\n*\n",
         " number of gtos 1000000000000 exceeds the 1000 primitives a contraction may have \n"},
        {thousand, " exponents/contr.coefficients : EOD detected \n"}, // read up to the cut shell
    };
    for (const bool count_only : {false, true})
        for (const auto& [text, msg] : cases) {
            write("block", text);
            basis b = small_record();
            const auto t0 = std::chrono::steady_clock::now();
            const block_read r = read_block("block", b, false, count_only);
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
            EXPECT_EQ(r.status, 0) << text;
            EXPECT_NE(r.out.find(msg), std::string::npos) << text << "\n" << r.out;
            EXPECT_LT(ms.count(), 100) << text;
            EXPECT_LT(b.ex.size(), 2000u)
                << text; // room for the primitives the block holds, not the header's
        }
}

TEST(BasisBlock, ReferenceLimits) {
    workdir w("refs");
    std::string many = "*\n";
    for (int k = 1; k <= 11; ++k)
        many += "-> h name" + std::to_string(k) + "\n";
    write("block", many + "*\n");
    basis b = small_record();
    block_read r = read_block("block", b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n  rdbas ABEND : Number of basis set references exceeded!\n"
                     "                Max. 10 references allowed.\n");
    write("block", "*\n-> h a\n*\n");
    std::int64_t unit = file_utils::open_seq("block", {.form = "formatted", .status = "old"});
    std::string line;
    basis_refs refs;
    std::int64_t st = 0;
    rdbas_counts n{.level = 3};
    fio::read_line(unit, line);
    testing::internal::CaptureStdout();
    rdbas({.unit = unit, .ftable = ftable}, b, n, refs, st, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    file_utils::releaseunit(unit);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, "\n  rdbas ABEND : Overflow of basis set reference stack!\n                Max.  3 "
                   "sublevels allowed.\n");
}

// A block with every option form is read, written by the group writer and read again: nothing changes.
TEST(BasisBlock, WriterOutputReadsBackUnchanged) {
    workdir w("basout");
    write("block", "*\n"
                   "  3  s\n 5484.67166 0.00183107\n 825.234946 0.0139501\n 188.046958 0.0684451\n"
                   "  1  s  scalopt\n 0.9 1.0 1.2\n"
                   "  2  p  expopt\n 2.5 0.4 2.6\n 0.7 0.6 0.75\n"
                   "  2  p  contopt fix\n 1.5 0.3 0.35\n 0.4 0.7 keep\n"
                   "  2  d  expopt contopt\n 1.1 0.5 1.2 0.55\n 0.3 0.5 0.31 0.45\n"
                   "  1  f\n 0.8\n"
                   // the most diffuse exponents of s and p: g18.11 writes 1e-200 with a three-digit
                   // exponent and no letter
                   "  1  s\n 1e-200\n  1  p\n 1.23456789e-21\n"
                   "*\n");
    basis b1 = small_record();
    const block_read r1 = read_block("block", b1);
    ASSERT_EQ(r1.status, 1) << r1.out;
    ASSERT_EQ(r1.ncont, 8);
    b1.basnam[1] = "n test-set";
    b1.nconbas[1] = r1.ncont;
    b1.ncons = r1.ncont;
    b1.npt = r1.nprim;

    auto write_group = [](const basis& b, const std::string& file) {
        std::int64_t unit = file_utils::open_seq(file, {.form = "formatted", .status = "replace"});
        basout(file, 1, b, 0, " ", 0, unit, 1, std::cout);
        file_utils::releaseunit(unit);
    };
    write_group(b1, "out1");
    // the writer's block starts with "*", the nickname line and the delimiter
    std::string text = read("out1");
    ASSERT_EQ(text.substr(0, 2), "*\n");
    const std::size_t second = text.find("\n*\n", 2);
    ASSERT_NE(second, std::string::npos);
    write("out1b", "*\n" + text.substr(second + 3));

    basis b2 = small_record();
    const block_read r2 = read_block("out1b", b2);
    ASSERT_EQ(r2.status, 1) << r2.out;
    EXPECT_EQ(r2.ncont, r1.ncont);
    EXPECT_EQ(r2.nprim, r1.nprim);
    EXPECT_EQ(r2.ncart, r1.ncart);
    EXPECT_EQ(r2.nsph, r1.nsph);
    for (std::int64_t c = 1; c <= r1.ncont; ++c) {
        const auto i = std::size_t(c);
        EXPECT_EQ(b2.iconu[i], b1.iconu[i]);
        EXPECT_EQ(b2.lmnp1[i], b1.lmnp1[i]);
        EXPECT_EQ(b2.iopt[i], b1.iopt[i]) << c;
        EXPECT_EQ(b2.ifixc[i], b1.ifixc[i]) << c;
    }
    for (std::int64_t q = 1; q <= r1.nprim; ++q) {
        const auto i = std::size_t(q);
        EXPECT_DOUBLE_EQ(b2.ex[i], b1.ex[i]) << q;
        EXPECT_DOUBLE_EQ(b2.cs[i], b1.cs[i]) << q;
        EXPECT_DOUBLE_EQ(b2.exinp[i], b1.exinp[i]) << q;
        EXPECT_DOUBLE_EQ(b2.csinp[i], b1.csinp[i]) << q;
        EXPECT_EQ(b2.ifixp[i], b1.ifixp[i]) << q;
    }
    b2.basnam[1] = b1.basnam[1];
    b2.nconbas[1] = r2.ncont;
    write_group(b2, "out2");
    EXPECT_EQ(read("out2"), text);
}

// Written into a control file, the group replaces the old one in place, each type carries its contraction
// summary and the caller's text; a summary too long for one comment line is split before its pattern.
TEST(BasisBlock, WriterReplacesTheGroupWithSummaries) {
    workdir w("basgroup");
    write("control", "$title\ndemo\n$basis file=basis\n$scfconv 7\n$end\n");
    basis b;
    basis_set::allocate_basisset(2, 205, 1, 21, 1, 3, b);
    b.basnam[1] = "n test-set";
    b.basnam[2] = "h long-set";
    b.nconbas[1] = 1;
    b.nconbas[2] = 20;
    b.iconu[1] = 2;
    b.lmnp1[1] = 1;
    b.ipt1[1] = 1;
    b.ex[1] = 2.0;
    b.cs[1] = 0.5;
    b.ex[2] = 0.25;
    b.cs[2] = 0.75;
    // nine s and nine p contractions and two d contractions of ten primitives each
    for (std::size_t c = 2; c <= 21; ++c) {
        b.iconu[c] = 10;
        b.lmnp1[c] = c <= 10 ? 1 : c <= 19 ? 2 : 3;
        b.ipt1[c] = 3 + 10 * std::int64_t(c - 2);
        for (std::int64_t q = 0; q < 10; ++q) {
            b.ex[std::size_t(b.ipt1[c] + q)] = 1.0;
            b.cs[std::size_t(b.ipt1[c] + q)] = 1.0;
        }
    }
    std::int64_t in = file_utils::getunit("control"), tmp = file_utils::getunit("tmp.basout");
    basout("control", 2, b, 2, "# written by a test   ", in, tmp, 0, std::cout);
    file_utils::releaseunit(in, "keep");
    file_utils::releaseunit(tmp, "delete");

    std::string want =
        "$title\ndemo\n$basis\n*\nn test-set\n# n     (2s) / [1s]     {2}\n# written by a test\n*\n"
        "   2  s\n  2.0000000000      0.50000000000\n 0.25000000000      0.75000000000\n*\n"
        "h long-set\n# h     (90s90p20d) / [9s9p2d]\n";
    // The pattern line is a comment of at most 80 columns: its end is cut off.
    std::string pattern = "# {";
    for (int k = 0; k < 9; ++k)
        pattern += "(10)";
    pattern += "/";
    for (int k = 0; k < 9; ++k)
        pattern += "(10)";
    pattern += "/(10)(10)}";
    want += pattern.substr(0, 80) + "\n# written by a test\n*\n";
    for (const char* l : {"s", "p", "d"})
        for (int c = 0; c < (l[0] == 'd' ? 2 : 9); ++c) {
            want += std::string("  10  ") + l + "\n";
            for (int q = 0; q < 10; ++q)
                want += "  1.0000000000       1.0000000000\n";
        }
    want += "*\n$scfconv 7\n$end\n";
    EXPECT_EQ(read("control"), want);
}

TEST(BasisBlock, CountOnlyAgreesWithTheFullRead) {
    workdir w("count");
    write("block", "*\n 3 s\n 1 0.1\n 2 0.2\n 3 0.3\n# c\n 1 d\n 0.5\n 2 4\n 1.0 0.5\n\n 0.5 0.5\n*\n");
    basis b1 = small_record(), b2 = small_record();
    const block_read full = read_block("block", b1), count = read_block("block", b2, false, true);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(count.status, 1);
    EXPECT_EQ(full.nprim, 6);
    EXPECT_EQ(count.nprim, 6);
    EXPECT_EQ(full.ncart, 1 + 6 + 10);
    EXPECT_EQ(count.ncart, full.ncart);
    EXPECT_EQ(count.nsph, 1 + 5 + 7);
    EXPECT_EQ(count.ncont, 3);
    EXPECT_EQ(b1.lmnp1[3], 4); // numeric type 4 is an f shell
}

// Reads the block after the first line of file with the given options, counters carried in and out.
std::int64_t read_block_as(const std::string& file, basis& b, rdbas_args args, rdbas_counts& counts) {
    std::int64_t unit = file_utils::open_seq(file, {.form = "formatted", .status = "old"});
    std::string line;
    fio::read_line(unit, line);
    args.unit = unit;
    args.ftable = ftable;
    basis_refs refs;
    std::int64_t status = -9;
    testing::internal::CaptureStdout();
    rdbas(args, b, counts, refs, status, std::cout);
    testing::internal::GetCapturedStdout();
    file_utils::releaseunit(unit);
    return status;
}

// Self-overlap of a normalised s or p contraction (one Cartesian component): sum c_a c_b <g_a|g_b>
// with the primitive overlaps (pi/(a+b))^(3/2) for s and (pi/(a+b))^(3/2) / (2 (a+b)) for p_x.
double self_overlap(const basis& b, std::size_t first, std::int64_t n, std::int64_t l) {
    double s = 0.0;
    for (std::size_t i = first; i < first + std::size_t(n); ++i)
        for (std::size_t j = first; j < first + std::size_t(n); ++j) {
            const double p = b.ex[i] + b.ex[j];
            s += b.cs[i] * b.cs[j] * std::pow(M_PI / p, 1.5) * (l == 1 ? 0.5 / p : 1.0);
        }
    return s;
}

// The arrays grow by half of what is needed: a third contraction with room for two gives room for
// 1.5 x 3 = 4; three primitives after nine with room for ten give room for 1.5 x 12 = 18.
TEST(BasisBlock, CapacitiesGrowByHalfOfTheNeed) {
    workdir w("grow");
    write("block", "*\n 1 s\n 1.0\n 1 s\n 0.5\n 1 p\n 0.25\n*\n");
    basis b = small_record();
    rdbas_counts c;
    ASSERT_EQ(read_block_as("block", b, {}, c), 1);
    EXPECT_EQ(b.mxcons, 4);
    EXPECT_EQ(b.iconu[3], 1);
    EXPECT_EQ(b.lmnp1[3], 2);

    write("block", "*\n 3 s\n 1.0 0.2\n 0.5 0.3\n 0.25 0.5\n*\n");
    basis_set::allocate_basisset(1, 10, 1, 4, 1, 3, b);
    rdbas_counts nine{.nprim = 9, .ncont = 3};
    ASSERT_EQ(read_block_as("block", b, {}, nine), 1);
    EXPECT_EQ(b.mxpt, 18);
    EXPECT_EQ(b.ipt1[4], 10);
    EXPECT_EQ(b.ex[12], 0.25);
    // a block that holds nothing between its two lines stores nothing and is read
    write("block", "*\n*\n");
    rdbas_counts none;
    EXPECT_EQ(read_block_as("block", b, {}, none), 1);
    EXPECT_EQ(none.ncont, 0);
    EXPECT_EQ(none.nprim, 0);
}

// The words of a shell header: "fix" wins over "keep" (both are found as substrings), "contopt" alone on a
// single primitive is no option, z is the highest letter; references go to the level below and raise the
// level by one, however many the block holds.
TEST(BasisBlock, HeaderWordsAndReferences) {
    workdir w("header");
    write("block", "*\n"
                   "-> h   first-set\n"
                   " 1 s keep fixed\n 1.0\n"
                   " 1 s contopt\n 1.0 1.0 0.5\n"
                   " 1 z keepit\n 2.0\n"
                   "-> h second\n"
                   " 2 p expopt contopt\n 1.0 0.5 1.1 0.45\n 0.5 0.5\n"
                   "*\n");
    basis b = small_record();
    std::int64_t unit = file_utils::open_seq("block", {.form = "formatted", .status = "old"});
    std::string line;
    fio::read_line(unit, line);
    basis_refs refs;
    rdbas_counts c{.level = 1};
    std::int64_t st = 0;
    rdbas({.unit = unit, .ftable = ftable}, b, c, refs, st, std::cout);
    file_utils::releaseunit(unit);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(c.level, 2);
    EXPECT_EQ(refs.count[1], 2);
    EXPECT_EQ(refs.count[0], 0);
    EXPECT_EQ(trim_right(refs.names[1][0]), "h   first-set");
    EXPECT_EQ(trim_right(refs.names[1][1]), "h second");
    const struct { std::int64_t lp1, code, fix; } want[] = {{1, 0, 1}, {1, 0, 0}, {21, 0, -1}, {2, 5, 0}};
    ASSERT_EQ(c.ncont, 4);
    for (std::int64_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(b.lmnp1[std::size_t(k)], want[k - 1].lp1) << k;
        EXPECT_EQ(b.iopt[std::size_t(k)], want[k - 1].code) << k;
        EXPECT_EQ(b.ifixc[std::size_t(k)], want[k - 1].fix) << k;
    }
    // code 5: the third and fourth numbers are the parameters; a line without them keeps what it read
    const auto i = std::size_t(b.ipt1[4]);
    EXPECT_EQ(b.exinp[i], 1.1);
    EXPECT_EQ(b.csinp[i], 0.45);
    EXPECT_EQ(b.exinp[i + 1], 0.5);
    EXPECT_EQ(b.csinp[i + 1], 0.5);
    EXPECT_EQ(c.ncart, 1 + 1 + 21 * 22 / 2 + 3);
}

// The optimisation columns and the normalisation: "scalopt" scales the exponents of its contraction by
// the first line's third number (and the scale factor), "expopt" takes the third numbers as the
// exponents; every normalised contraction has unit self-overlap.
TEST(BasisBlock, OptionColumnsAndNormalisation) {
    workdir w("options");
    write("block", "*\n"
                   " 3 s scalopt\n 1.0 0.5 2.0\n 0.5 0.3\n 0.25 0.2\n"
                   " 3 s scalopt\n 1.0 0.5\n 0.5 0.3\n 0.25 0.2\n"
                   " 1 s scalopt\n 2.0 1.0 1.5\n"
                   " 2 p expopt\n 2.5 0.4 2.6\n 0.7 0.6 0.75\n"
                   " 2 p expopt\n 2.5 0.4\n 0.7 0.6\n"
                   " 1 s\n 0.8\n"
                   "*\n");
    basis b = small_record();
    rdbas_counts c;
    ASSERT_EQ(read_block_as("block", b, {.scale = 1.5, .normalise = true}, c), 1);
    ASSERT_EQ(c.ncont, 6);
    const struct {
        std::int64_t code;
        std::vector<double> ex;
        double exinp1; // expraw of the first primitive
    } want[] = {
        {1, {3.0, 1.5, 0.75}, 2.0}, {1, {1.5, 0.75, 0.375}, 1.0}, {1, {4.5}, 3.0},
        {3, {3.9, 1.125}, 2.6},     {3, {3.75, 1.05}, 2.5},       {0, {1.2}, 0.8},
    };
    for (std::int64_t k = 1; k <= 6; ++k) {
        const auto& wk = want[k - 1];
        const auto i = std::size_t(b.ipt1[std::size_t(k)]);
        EXPECT_EQ(b.iopt[std::size_t(k)], wk.code) << k;
        for (std::size_t j = 0; j < wk.ex.size(); ++j)
            EXPECT_NEAR(b.ex[i + j], wk.ex[j], 1e-14) << k << " " << j;
        EXPECT_NEAR(b.exinp[i], wk.exinp1, 1e-14) << k;
        const std::int64_t l = b.lmnp1[std::size_t(k)] - 1;
        EXPECT_NEAR(self_overlap(b, i, b.iconu[std::size_t(k)], l), 1.0, 1e-13) << k;
    }
    // a single primitive read without a coefficient gets the primitive normalisation (2/pi)^(3/4) a^(3/4)
    const auto last = std::size_t(b.ipt1[6]);
    EXPECT_EQ(b.csinp[last], 0.0);
    EXPECT_NEAR(b.cs[last], std::pow(2.0 / M_PI, 0.75) * std::pow(1.2, 0.75), 1e-14);
}

// Above print level 1 each shell is echoed as read: counters, count and type (with the option words when
// the shell has an option code), then its primitives with the columns of that code; a primitive marked
// "keep" has no option column read, so its coefficient copy is the one read.
TEST(BasisBlock, PrintLevelEchoOfTheShells) {
    workdir w("echo");
    write("block", "*\n 2 s\n 1.0 0.5\n 0.5 0.3\n 2 p contopt fix\n 2.0 0.4 0.9\n 1.0 0.6 keep\n*\n");
    basis b = small_record();
    std::int64_t unit = file_utils::open_seq("block", {.form = "formatted", .status = "old"});
    std::string line;
    fio::read_line(unit, line);
    rdbas_counts c;
    basis_refs refs;
    std::int64_t status = -9;
    std::ostringstream out;
    rdbas({.iprint = 2, .unit = unit, .ftable = ftable}, b, c, refs, status, out);
    file_utils::releaseunit(unit);
    ASSERT_EQ(status, 1);
    EXPECT_EQ(b.ifixc[2], 1);
    EXPECT_EQ(b.ifixp[std::size_t(b.ipt1[2]) + 1], -1);
    const std::string s = out.str();
    const std::string head = " ncons,iconu,lmnp1 :    1   2   1\n"
                             "    2    1\n"
                             "    1.00000000    0.50000000\n"
                             "    0.50000000    0.30000000\n"
                             " ncons,iconu,lmnp1 :    2   2   2\n"
                             "    2    2     ";
    ASSERT_EQ(s.substr(0, head.size()), head) << s;
    const std::size_t eol = s.find('\n', head.size());
    ASSERT_NE(eol, std::string::npos);
    const std::string rest = s.substr(head.size(), eol - head.size());
    EXPECT_EQ(rest.substr(rest.find_first_not_of(' ')), "contopt fix") << s;
    EXPECT_EQ(s.substr(eol + 1), "    2.00000000    0.40000000                  0.90000000\n"
                                 "    1.00000000    0.60000000                  0.60000000\n");
}

// The nickname search: runs of blanks count as one, a prefix search takes every name that begins with
// the search text, a negative mode stops at the next data group, mode 0 reads on up to "$end", and a
// "universal" line of the element searched for is remembered on the way.
TEST(BasisBlock, NicknameLineSearch) {
    workdir w("getline");
    write("lib", "$basis\n"
                 "# comment\n"
                 "h universal\n"
                 "o universal\n"
                 "h x2c-universal\n"
                 "h  def2-svp\n"
                 "$jbas\n"
                 "h def2-tzvp\n"
                 "$end\n"
                 "h after-end\n");
    struct item {
        std::int64_t mode;
        const char* search;
        bool prefix;
        std::int64_t found;
        const char* line;      // the line returned (trimmed)
        const char* universal; // the universal text remembered (trimmed)
    } items[] = {
        {1, "h   def2-svp", false, 1, "h  def2-svp", "universal"},
        {1, "h def2-s", true, 1, "h  def2-svp", "universal"},
        {1, "h x2c-tzvp", false, -1, "$end", "x2c-universal"},
        {1, "h def2-tzvp", false, 1, "h def2-tzvp", "universal"},
        {1, "h after-end", false, -1, "$end", "universal"},
        {1, "c def2-svp", false, -1, "$end", ""},
        {-1, "h def2-tzvp", false, -1, "$jbas", "universal"},
    };
    for (const auto& it : items) {
        std::int64_t unit = file_utils::open_seq("lib", {.form = "formatted", .status = "old"});
        std::string line(80, ' '), universal(200, ' ');
        std::int64_t found = 0;
        if (it.mode < 0) {
            fio::read_line(unit, line, 80); // "$basis": the text examined first
            line = pad_to("# nothing", 80);
        }
        std::ostringstream out;
        qx::getline(unit, it.mode, found, line, universal, it.search, it.prefix, out);
        file_utils::releaseunit(unit);
        EXPECT_EQ(found, it.found) << it.search;
        EXPECT_EQ(std::string(trim_right(line)), it.line) << it.search;
        EXPECT_EQ(std::string(trim_right(universal)), it.universal) << it.search;
        EXPECT_EQ(out.str(), "") << it.search;
    }
    // mode 0 reads on from where the unit stands, across data groups
    std::int64_t unit = file_utils::open_seq("lib", {.form = "formatted", .status = "old"});
    std::string line(80, ' '), universal(200, ' ');
    std::int64_t found = 0;
    std::ostringstream out;
    qx::getline(unit, 1, found, line, universal, "h def2-svp", false, out);
    ASSERT_EQ(found, 1);
    qx::getline(unit, 0, found, line, universal, "h def2-tzvp", false, out);
    EXPECT_EQ(found, 1);
    // a search that starts at the end of the file leaves the unit rewound for the next one
    std::string rest;
    while (fio::read_line(unit, rest) == 0) {
    }
    qx::getline(unit, 0, found, line, universal, "h nothing", false, out);
    EXPECT_EQ(found, -1);
    qx::getline(unit, 0, found, line, universal, "h def2-svp", false, out);
    EXPECT_EQ(found, 1);
    file_utils::releaseunit(unit);
}

// A shell above the l limit is passed over whole, blank and comment lines among its primitives included;
// the counters stay as they were, but the longest contraction seen still counts it.
TEST(BasisBlock, RestrictedShellsArePassedOver) {
    workdir w("restrict");
    write("block", "*\n 2 s\n 1 0.5\n 2 0.5\n 4 f\n 1 1\n# c\n\n 2 1\n 3 1\n 4 1\n 1 p\n 0.5\n*\n");
    basis b = small_record();
    std::int64_t unit = file_utils::open_seq("block", {.form = "formatted", .status = "old"});
    std::string line;
    fio::read_line(unit, line);
    basis_refs refs;
    rdbas_counts n;
    std::int64_t st = 0;
    rdbas({.unit = unit, .restrict_l = true, .lmax_limit = 2, .ftable = ftable}, b, n, refs, st, std::cout);
    file_utils::releaseunit(unit);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(n.ncont, 2);
    EXPECT_EQ(n.nprim, 3);
    EXPECT_EQ(n.ncart, 1 + 3);
    EXPECT_EQ(n.nsph, 1 + 3);
    EXPECT_EQ(b.lmnp1[2], 2);
    EXPECT_EQ(b.ex[std::size_t(b.ipt1[2])], 0.5);
    EXPECT_EQ(b.lmaxp1, 3); // the record's own value; the skipped f shell does not raise it
    EXPECT_EQ(b.nprimax, 4);
}

const char* water = "$coord\n"
                    "     0.0000      0.0000     -0.6999      o\n"
                    "    -1.4304      0.0000      0.3499      h\n"
                    "     1.4304      0.0000      0.3499      h\n";

TEST(BasisGroups, GlobalScalesOnlyTheOrbitalBasis) {
    workdir w("global");
    write("control", std::string(water) +
                         "$atoms\no 1 \\\n   basis =o def2-SVP \\\n   jbas =o universal\n"
                         "h 2-3 \\\n   basis =h def2-SVP \\\n   jbas =h universal\n$global 1.05\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s, std::cout);
    basis b, j;
    testing::internal::CaptureStdout();
    rdbasisset({.natoms = s.natoms, .symbols = s.symbol}, p, b, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    rdbasisset({.kind = "jbas", .natoms = s.natoms, .symbols = s.symbol}, p, j, std::cout);
    const std::string outj = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" global scale factor ( 1.050000) read from $global"), std::string::npos) << out;
    EXPECT_EQ(outj.find("global scale factor"), std::string::npos);
    EXPECT_DOUBLE_EQ(b.scalfac, 1.05);
    EXPECT_DOUBLE_EQ(j.scalfac, 1.0);
    // first O exponents: def2-svp.gbs 2266.1767785, weigand-jfit.gbs (the universal J set) 2876.8216605
    EXPECT_DOUBLE_EQ(b.ex[1], 2266.1767785 * 1.05);
    EXPECT_DOUBLE_EQ(j.ex[1], 2876.8216605);
}

// The $global factor: a readable number is taken and reported, a missing one leaves 1.0 silently, an
// unreadable one leaves 1.0 with only the word reader's own message.
TEST(BasisGroups, GlobalFactorForms) {
    workdir w("global_forms");
    struct {
        const char* control;
        double factor;
        const char* said; // a piece of the output, or "" for none at all
    } cases[] = {
        {"$global 0.95\n$end\n", 0.95, " global scale factor ( 0.950000) read from $global\n"},
        {"$global\n$end\n", 1.0, ""},
        {"$title\n$end\n", 1.0, ""},
        {"$global abc\n$end\n", 1.0, " i/o-error : input variable is not real "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        write("control", c.control);
        std::int64_t unit = file_utils::getunit("control");
        std::ostringstream o;
        testing::internal::CaptureStdout();
        const double f = klobal(unit, "control", o);
        const std::string said = o.str() + testing::internal::GetCapturedStdout();
        file_utils::releaseunit(unit);
        EXPECT_EQ(f, c.factor);
        if (std::string(c.said).empty())
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

// A $global factor that reads as a number but scales no exponent into one a basis function can have
// stops the run with the group's line and the word; the control file is closed again.
TEST(BasisGroups, GlobalFactorThatScalesNoExponentStops) {
    workdir w("global_hostile");
    const std::pair<const char*, const char*> cases[] = {
        {"nan", "\"nan\" is not a finite number"},         {"-inf", "\"-inf\" is not a finite number"},
        {"1e999", "\"1e999\" is not a finite number"},     {"0.0", "\"0.0\" is no scale factor above 0"},
        {"-1.05", "\"-1.05\" is no scale factor above 0"},
    };
    for (const auto& [word, said] : cases) {
        SCOPED_TRACE(word);
        write("control", std::string("$global ") + word + "\n$end\n");
        std::int64_t unit = file_utils::getunit("control");
        std::ostringstream o;
        std::string stop;
        testing::internal::CaptureStdout();
        try {
            klobal(unit, "control", o);
        } catch (const fatal& f) {
            stop = f.what();
        }
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(fio::inquire_unit(unit).opened);
        file_utils::releaseunit(unit);
        EXPECT_EQ(stop, std::string("$global in control, line \"$global ") + word + "\": " + said);
        EXPECT_EQ(o.str(), "");
    }
}

// An i function (l = 6) is the highest the programs take; a k function stops the run, naming the last
// letter that is allowed.
TEST(BasisGroups, AngularMomentumAboveTheLimitStops) {
    workdir w("lmax");
    const auto control = [](const char* letter) {
        return std::string("$coord\n 0 0 0 h\n$atoms\nh 1 \\\n   basis =h test\n$basis\n*\nh test\n*\n"
                           "   1  s\n      1.0   1.0\n   1  ") +
               letter + "\n      1.0   1.0\n*\n$end\n";
    };
    mpiparam p;
    write("control", control("i"));
    structure s;
    rdstructure("control", p, false, s, std::cout);
    basis b;
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(rdbasisset({.natoms = s.natoms, .symbols = s.symbol}, p, b, std::cout));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.lmaxp1, 7);
    write("control", control("k"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(rdbasisset({.natoms = s.natoms, .symbols = s.symbol}, p, b, std::cout), fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(
        out.find("\n Gaussian basis functions with angular momenta >i..... are not allowed in this program "
                 "version !\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Not allowed angular momenta <rdbasisset>."), std::string::npos) << out;
}

// The shell list of a record: atoms assigned "none" carry no shells; sorted by l, all s shells of all
// atoms come first (atoms in order, per atom the contractions in the order of the block), unsorted atom by
// atom with increasing l; spherical or Cartesian counts per shell; with the litmax limit a contraction above
// it is left out and the limits are listed.
TEST(BasisGroups, ShellListOrderAndCounts) {
    workdir w("shell_list");
    write("control",
          "$coord\n 0 0 0 h\n 0 0 3 he\n 0 0 6 h\n$atoms\nh 1,3 \\\n   basis =h tb \\\n   litmax=2\n"
          "he 2 \\\n   basis =none\n$basis\n*\nh tb\n*\n   1  s\n      2.0   1.0\n   1  p\n      0.8   1.0\n"
          "   1  s\n      0.3   1.0\n   1  d\n      0.5   1.0\n*\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s, std::cout);
    struct row {
        bool lspher, lsort, llitmax;
        std::vector<std::int64_t> lsh, iatsh, iconsh, nsfl;
        std::int64_t nbfao, nsymbf;
    };
    const row rows[] = {
        {true,
         true,
         false,
         {1, 1, 1, 1, 2, 2, 3, 3},
         {1, 1, 3, 3, 1, 3, 1, 3},
         {1, 3, 1, 3, 2, 2, 4, 4},
         {1, 3, 5},
         22,
         20},
        {false,
         false,
         false,
         {1, 1, 2, 3, 1, 1, 2, 3},
         {1, 1, 1, 1, 3, 3, 3, 3},
         {1, 3, 2, 4, 1, 3, 2, 4},
         {1, 3, 6},
         22,
         22},
        {true, true, true, {1, 1, 1, 1, 2, 2}, {1, 1, 3, 3, 1, 3}, {1, 3, 1, 3, 2, 2}, {1, 3, 5}, 10, 10},
    };
    for (const row& r : rows) {
        basis b;
        testing::internal::CaptureStdout();
        rdbasisset({.natoms = s.natoms,
                    .symbols = s.symbol,
                    .lspher = r.lspher,
                    .lsort = r.lsort,
                    .llitmax = r.llitmax},
                   p, b, std::cout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string what = std::string("lspher ") + (r.lspher ? "T" : "F") + " lsort " +
                                 (r.lsort ? "T" : "F") + " llitmax " + (r.llitmax ? "T" : "F");
        EXPECT_EQ(b.iatbas[1], 1) << what;
        EXPECT_EQ(b.iatbas[2], 0) << what;
        EXPECT_EQ(b.iatbas[3], 1) << what;
        EXPECT_EQ(std::string(trim_right(b.basnam[0])), "none") << what;
        ASSERT_EQ(b.nshell, std::int64_t(r.lsh.size())) << what;
        for (std::size_t k = 0; k < r.lsh.size(); ++k) {
            EXPECT_EQ(b.lsh[k + 1], r.lsh[k]) << what << " shell " << k + 1;
            EXPECT_EQ(b.iatsh[k + 1], r.iatsh[k]) << what << " shell " << k + 1;
            EXPECT_EQ(b.iconsh[k + 1], r.iconsh[k]) << what << " shell " << k + 1;
        }
        EXPECT_EQ(b.lmaxp1, std::int64_t(r.nsfl.size())) << what;
        for (std::size_t l = 0; l < r.nsfl.size(); ++l)
            EXPECT_EQ(b.nsfl[l + 1], r.nsfl[l]) << what << " l+1 " << l + 1;
        EXPECT_EQ(b.nbfao, r.nbfao) << what;
        EXPECT_EQ(b.nsymbf, r.nsymbf) << what;
        EXPECT_EQ(b.ibfsh[std::size_t(b.nshell + 1)], b.nbfao + 1) << what;
        EXPECT_EQ(b.isbfsh[std::size_t(b.nshell + 1)], b.nsymbf) << what;
        const std::string table =
            " Auxiliary basis set     largest l-quantum type\n     h tb" + std::string(26, ' ') + "p\n";
        if (r.llitmax)
            EXPECT_NE(out.find(table), std::string::npos) << what << "\n" << out;
        else
            EXPECT_EQ(out.find("Auxiliary basis set"), std::string::npos) << what << "\n" << out;
    }
}

} // namespace

namespace {

TEST(BasisBlock, DebugListingOfAShellList) {
    // two atoms; the second atom's shell comes first in the list
    const std::vector<std::int64_t> atom = {0, 2, 1}, lp1 = {0, 1, 2}, deg = {0, 1, 3}, kmin = {0, 1, 2},
                                    kmax = {0, 1, 4}, nprim = {0, 6, 2}, kprim = {0, 1, 7}, kbfn = {0, 1, 2},
                                    krbfn = {0, 1, 2};
    const std::vector<double> zetm = {0, 0.5, 1.25};
    const std::vector<double> ex = {0, 6, 5, 4, 3, 2, 1, 0.75, 0.125},
                              cs = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, -1, 1};
    basdbg_shells sh{atom, lp1, deg, kmin, kmax, nprim, kprim, kbfn, krbfn, zetm};
    testing::internal::CaptureStdout();
    basdbg(2, 10, 2, 2, sh, ex, cs, 1, 0, std::cout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    basdbg(2, 10, 2, 2, sh, ex, cs, 1, 1, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n"
                   " ******************* debug output for atomic basis set data *******************\n"
                   " maximum l+1 quantum number found :  2 (allowed :10)\n"
                   " l-quantum number ordering has  n o t  been performed\n"
                   "\n"
                   "  atom shell   l+1   deg  kmin  kmax nprim kprim  kbfn krbfn    zetm\n"
                   "     1     2     2     3     2     4     2     7     2     2     1.25000\n"
                   " ex:     0.75000000    0.12500000\n"
                   " cs:    -1.00000000    1.00000000\n"
                   "     2     1     1     1     1     1     6     1     1     1     0.50000\n"
                   " ex:     6.00000000    5.00000000    4.00000000    3.00000000    2.00000000\n"
                   "         1.00000000\n"
                   " cs:     0.10000000    0.20000000    0.30000000    0.40000000    0.50000000\n"
                   "         0.60000000\n");
}

TEST(BasisBlock, DimensionGuardStops) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(dimchk(" dimension too small ", "ehtinp", "nshell", "mxshell", 5, 5, std::cout));
    EXPECT_THROW(dimchk(" dimension too small ", "ehtinp", "nshell", "mxshell", 6, 5, std::cout), fatal);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(
        out.find("\n  dimension too small \n <ehtinp> : nshell =          6 > mxshell =          5\n\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("fatal error in dimchk"), std::string::npos);
}

} // namespace

namespace {

// The record's size counts the elements of its arrays at their allocated extents (element 0 of the name
// and contraction-count lists, the closing entry of the two function offsets) on top of 16 words; freeing
// keeps the counts and clears the capacities.
TEST(BasisRecord, SizeAndRelease) {
    basis b;
    basis_set::allocate_basisset(0, 0, 0, 0, 0, 0, b);
    EXPECT_EQ(basis_set::sizeof_basisset(b), 16 + 4);
    basis_set::allocate_basisset(2, 5, 4, 3, 6, 2, b);
    // 3 names, 4 labels, 4 x 5 primitive reals, 6 exmin, 2 + 3 per atom, 3 x 3 per contraction,
    // 3 x 5 contraction flags, 8 x 6 per shell, 2 x 7 offsets, 2 litmax, 2 nsfl
    EXPECT_EQ(basis_set::sizeof_basisset(b), 16 + 3 + 4 + 20 + 6 + 5 + 9 + 15 + 48 + 14 + 2 + 2);
    EXPECT_EQ(b.natoms, 2);
    EXPECT_EQ(b.nshell, 6);
    basis_set::deallocate_basisset(b);
    EXPECT_EQ(basis_set::sizeof_basisset(b), 16);
    EXPECT_EQ(b.natoms, 2);
    EXPECT_EQ(b.nshell, 6);
    EXPECT_EQ(b.mxatoms, 0);
    EXPECT_EQ(b.mxshell, 0);
    EXPECT_EQ(b.lmaxp1, 2);
}

TEST(BasisRecord, CopyKeepsEverythingAndRefusesASmallerImage) {
    workdir w("copy");
    write("control",
          std::string(water) + "$atoms\no 1 \\\n   basis =o cc-pVDZ\nh 2-3 \\\n   basis =h cc-pVDZ\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s, std::cout);
    basis b;
    testing::internal::CaptureStdout();
    rdbasisset({.natoms = s.natoms, .symbols = s.symbol}, p, b, std::cout);
    testing::internal::GetCapturedStdout();
    basis im;
    basis_set::allocate_basisset(b.mxatoms, b.mxpt, b.mxbfao, b.mxcons, b.mxshell, b.lmaxp1, im);
    basis_set::copy_basisset(b, im);
    EXPECT_EQ(im.nshell, b.nshell);
    EXPECT_EQ(im.nbfao, b.nbfao);
    for (std::int64_t q = 1; q <= b.npt; ++q)
        EXPECT_EQ(im.cs[std::size_t(q)], b.cs[std::size_t(q)]);
    for (std::int64_t k = 1; k <= b.nshell; ++k)
        EXPECT_EQ(im.iptsh[std::size_t(k)], b.iptsh[std::size_t(k)]);
    for (std::int64_t l = 1; l <= b.lmaxp1; ++l)
        EXPECT_EQ(im.nsfl[std::size_t(l)], b.nsfl[std::size_t(l)]);
    // every capacity of the image below what the original holds is refused
    struct item {
        std::int64_t da, dp, df, dc, ds, dl;
        const char* message;
    } items[] = {
        {1, 0, 0, 0, 0, 0, "image%mxatoms < original%natoms in copy_basisset!"},
        {0, 1, 0, 0, 0, 0, "image%mxpt < original%npt in copy_basisset!"},
        {0, 0, 1, 0, 0, 0, "image%mxbfao < original%nbfao in copy_basisset!"},
        {0, 0, 0, 1, 0, 0, "image%mxcons < original%ncons in copy_basisset!"},
        {0, 0, 0, 0, 1, 0, "image%mxshell < original%nshell in copy_basisset!"},
        {0, 0, 0, 0, 0, 1, "image%lmaxp1 < original%lmaxp1 in copy_basisset!"},
        // every capacity short: the atoms are checked first
        {1, 1, 1, 1, 1, 1, "image%mxatoms < original%natoms in copy_basisset!"},
        // the primitives before the shells and the contractions
        {0, 1, 0, 1, 1, 0, "image%mxpt < original%npt in copy_basisset!"},
    };
    for (const auto& it : items) {
        basis small;
        basis_set::allocate_basisset(b.natoms - it.da, b.npt - it.dp, b.nbfao - it.df, b.ncons - it.dc,
                                     b.nshell - it.ds, b.lmaxp1 - it.dl, small);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_THROW(basis_set::copy_basisset(b, small), fatal) << it.message;
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(it.message), std::string::npos) << out;
    }
}

} // namespace

namespace {

struct count_run {
    std::int64_t status = -9;
    bascount_result r;
    std::string log, stop;
};

// The counting pass over the $basis group of a one-hydrogen control file holding body after $atoms.
count_run count_basis(const std::string& body) {
    write("control", "$atoms\nh 1 basis=h x\n" + body + "$end\n");
    count_run c;
    const std::vector<std::string> sym = {"h       "};
    std::int64_t log = file_utils::open_seq("log", {.form = "formatted", .status = "replace"});
    testing::internal::CaptureStdout();
    try {
        c.status = bascount("control", "basis", false, 1, sym, c.r, log, std::cout);
    } catch (const fatal& f) {
        c.stop = f.what();
        // a stop leaves the pass's unit open: close it for the next case
        for (std::int64_t u = file_utils::first_pool_unit; u <= file_utils::last_unit; ++u)
            if (u != log && fio::inquire_unit(u).opened) fio::close(u);
    }
    testing::internal::GetCapturedStdout();
    file_utils::releaseunit(log);
    c.log = read("log");
    return c;
}

} // namespace

// The counting pass: a type given as a number, a one-primitive shell without a coefficient, a set found
// in a later group (the search runs to $end), the depth limit of references, and a set missing.
TEST(BasisCount, SizesReferencesAndMisses) {
    workdir w("bascount");
    {
        const count_run c = count_basis("$basis\n*\nh x\n*\n 2 s\n 1.0 0.5\n 0.2 0.5\n 1 3\n 0.8\n*\n");
        ASSERT_EQ(c.status, 0) << c.log << c.stop;
        EXPECT_EQ(c.r.nbas, 1);
        EXPECT_EQ(c.r.ncons, 2);
        EXPECT_EQ(c.r.nprim, 3);
        EXPECT_EQ(c.r.maxprim, 2);
        EXPECT_EQ(c.r.ncart, 1 + 6); // the shell of type 3 is a d shell
        EXPECT_EQ(c.r.nsph, 1 + 5);
        EXPECT_EQ(c.r.lmaxp1, 3);
    }
    {
        const count_run c =
            count_basis("$basis\n*\nh y\n*\n 1 s\n 1.0\n*\n$jbas\n*\nh x\n*\n 1 p\n 1.0\n*\n");
        EXPECT_EQ(c.status, 0) << c.log << c.stop;
        EXPECT_EQ(c.r.ncart, 3);
    }
    {
        const count_run c = count_basis("$basis\n*\nh x\n*\n 2 s\n 1.0 0.5\n 0.2\n*\n");
        EXPECT_EQ(c.stop, " Error in contraction coeff. input ");
    }
    {
        // references at three nested levels are taken; a fourth level overflows
        const std::string chain = "$basis\n*\nh x\n*\n-> h a\n*\nh a\n*\n-> h b\n*\nh b\n*\n-> h c\n*\n"
                                  "h c\n*\n 1 s\n 1.0\n*\n";
        const count_run ok = count_basis(chain);
        EXPECT_EQ(ok.status, 0) << ok.log << ok.stop;
        EXPECT_EQ(ok.r.ncons, 1);
        const count_run deep =
            count_basis("$basis\n*\nh x\n*\n-> h a\n*\nh a\n*\n-> h b\n*\nh b\n*\n-> h c\n*\n"
                        "h c\n*\n-> h d\n*\nh d\n*\n 1 s\n 1.0\n*\n");
        EXPECT_EQ(deep.stop, " Overflow of basis set reference stack! ");
    }
    {
        // two sibling blocks expand only their own references; eleven references in one block stop
        const count_run sib = count_basis("$basis\n*\nh x\n*\n-> h a\n-> h b\n*\nh a\n*\n-> h c\n 1 p\n 1.0\n*\n"
                                          "h b\n*\n-> h d\n 1 p\n 1.0\n*\nh c\n*\n 1 s\n 1.0\n*\n"
                                          "h d\n*\n 1 s\n 1.0\n*\n");
        EXPECT_EQ(sib.status, 0) << sib.log << sib.stop;
        EXPECT_EQ(sib.r.ncons, 4);
        EXPECT_EQ(sib.r.ncart, 3 + 1 + 3 + 1);
        std::string many = "$basis\n*\nh x\n*\n";
        for (int k = 0; k < 11; ++k) many += "-> h c\n";
        const count_run over = count_basis(many + "*\nh c\n*\n 1 s\n 1.0\n*\n");
        EXPECT_EQ(over.stop, " Too many basis set references ");
    }
    {
        const count_run c = count_basis("$basis\n*\nh y\n*\n 1 s\n 1.0\n*\n");
        EXPECT_EQ(c.status, 5);
        EXPECT_NE(c.log.find(" Basis set with nickname h x is not contained within file control"),
                  std::string::npos)
            << c.log;
    }
}

namespace {

struct group_read {
    std::int64_t status = -9, debug = -9;
    std::string out;
    basis b;
};

// The reading pass over $basis of control for three atoms: h with the set nick, then he and a point
// charge, neither of them with a basis.
group_read read_group(const std::string& nick) {
    group_read g;
    basis_set::allocate_basisset(3, 10, 10, 10, 10, 5, g.b);
    g.b.natoms = 3;
    g.b.nbastyp = 1;
    g.b.basnam[1] = pad_to(nick, 80);
    g.b.iatbas = {0, 1, 0, 0};
    g.b.npt = g.b.nshell = g.b.nbfao = g.b.nsymbf = 0; // the caller starts the counts
    const std::vector<std::string> sym = {"h       ", "he      ", "q       "};
    std::int64_t unit = file_utils::getunit("control"), ncont = 0;
    testing::internal::CaptureStdout();
    basget("$basis", g.debug, g.b, sym, 3, unit, "control", ncont, ftable, false, g.status, false, false,
           std::cout);
    g.out = testing::internal::GetCapturedStdout();
    file_utils::releaseunit(unit);
    return g;
}

} // namespace

// The question mark on the group line turns on the reading trace and is handed on as the debug level; an
// atom without functions is listed under the warning unless it is a point charge; a set that stands only
// in a later group is not taken by the reading pass, which searches within its own group.
TEST(BasisGroups, ReadingPassTraceWarningAndGroupBounds) {
    workdir w("basget");
    write("control", "$basis ?\n*\nh x\n*\n   1  s\n      1.0   1.0\n*\n"
                     "$jbas\n*\nh z\n*\n   1  s\n      2.0   1.0\n*\n$end\n");
    const group_read g = read_group("h x");
    EXPECT_EQ(g.status, 0) << g.out;
    EXPECT_EQ(g.debug, 1);
    EXPECT_EQ(g.out.rfind(" reading data block $basis", 0), 0u) << g.out;
    EXPECT_NE(g.out.find(" from file control\n"), std::string::npos) << g.out;
    EXPECT_EQ(g.b.nshell, 1);
    EXPECT_EQ(g.b.nbfao, 1);
    const std::string warning = "\n  WARNING : no basis functions have been specified for \n\n";
    const std::size_t at = g.out.find(warning);
    ASSERT_NE(at, std::string::npos) << g.out;
    EXPECT_EQ(g.out.substr(at + warning.size()), "         2   he      \n");

    const group_read z = read_group("h z");
    EXPECT_EQ(z.status, 1);
    EXPECT_NE(z.out.find("\n  basget ABEND : basis set with nickname h z\n  is not contained within file control\n"),
              std::string::npos)
        << z.out;
}

// A record too small for the molecule's shells or Cartesian functions ends the reading pass with status 1
// and the two counts side by side.
TEST(BasisGroups, ReadingPassRefusesARecordTooSmall) {
    workdir w("basget_capacity");
    write("control", "$basis\n*\nh x\n*\n   1  s\n      1.0   1.0\n   1  p\n      2.0   1.0\n*\n$end\n");
    struct {
        std::int64_t mxshell, mxbfao;
        std::string message;
    } cases[] = {
        {1, 10, "  nshell =         2 , mxshell =         1\n      too many shells !\n"},
        {10, 3, "  nbfao =         4 , mxbfao =         3\n too many cartesian basis functions !\n"},
    };
    for (const auto& c : cases) {
        basis b;
        basis_set::allocate_basisset(1, 10, c.mxbfao, 10, c.mxshell, 5, b);
        b.natoms = 1;
        b.nbastyp = 1;
        b.basnam[1] = pad_to("h x", 80);
        b.iatbas = {0, 1};
        b.npt = b.nshell = b.nbfao = b.nsymbf = 0;
        const std::vector<std::string> sym = {"h       "};
        std::int64_t unit = file_utils::getunit("control"), ncont = 0, debug = 0, status = -9;
        std::ostringstream o;
        basget("$basis", debug, b, sym, 1, unit, "control", ncont, ftable, false, status, false, false, o);
        file_utils::releaseunit(unit);
        EXPECT_EQ(status, 1) << o.str();
        EXPECT_EQ(o.str(), c.message);
    }
}
