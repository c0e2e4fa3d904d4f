// Frozen-density embedding: settings, matrices, the per-iteration step and the matrix files.
#include "orvexlib/fde_data.hpp"
#include "orvexlib/fde_files.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "../support/fatal_capture.hpp"
#include "../support/runtime.hpp"
#include "utilib/file_utils.hpp"

namespace {

using qx::fde_data::fde_record;

// Collects what one run of fde_read leaves behind. The -1 defaults are no valid mode or atom, so
// an expected 0 in a test proves that the reader wrote it.
struct settings {
    std::int64_t ifde = -1, atom = -1;
    std::string kxc, zj, out, stop = "(no stop)";
};

// Runs the reader on a control file in a scratch directory. The text in out is copied after the
// guarded call, so whatever was printed ahead of a fatal stop can be checked too. The default of
// three atoms is the upper limit for the atom number in these tests.
settings read_settings(const std::string& control, std::int64_t natoms = 3) {
    qx_test::scratch_dir dir;
    qx_test::write_file("control", control);
    settings s;
    std::ostringstream out;
    s.stop = qxtest::fatal_text([&] { qx::fde_data::fde_read("control", {}, natoms, s.ifde, s.atom, s.kxc, s.zj, out); });
    s.out = out.str();
    return s;
}

TEST(FdeSettings, Modes) {
    struct row {
        const char* control;
        std::int64_t ifde, atom;
    };
    // Write wins over read whichever comes first, also when the read line follows $end. In the
    // last row the blank before the dollar sign keeps the line from counting as a keyword, so the
    // mode stays 0.
    const row rows[] = {
        {"$title\n$end\n", 0, 0},
        {"$fde read\n$end\n", 1, 0},
        {"$fde rw 1\n$end\n", 2, 1},
        {"$fde rw 3\n$end\n", 2, 3},
        {"$fde write 2\n$end\n", 3, 2},
        {"$fde read\n$fde write 2\n$end\n", 3, 2},
        {"$fde write 2\n$end\n$fde read\n", 3, 2},
        {" $fde read\n$end\n", 0, 0},
    };
    for (const auto& r : rows) {
        const auto s = read_settings(r.control);
        // A read that stopped would leave meaningless modes, so the loop ends here instead of
        // comparing them.
        ASSERT_EQ(s.stop, "(no stop)") << r.control;
        EXPECT_EQ(s.ifde, r.ifde) << r.control;
        EXPECT_EQ(s.atom, r.atom) << r.control;
    }
    // The printout depends on the mode: read names the two input files, read/write adds the first
    // atom ahead of them, and write gives the first atom alone.
    auto s = read_settings("$fde read\n$end\n");
    EXPECT_EQ(s.out, " $fde keyword detected: read mode\n    KXC input file: fde_KXC.mat\n"
                     "    JZ input file: fde_ZJ.mat\n");
    s = read_settings("$fde rw 2\n$end\n");
    EXPECT_EQ(s.out, " $fde keyword detected: read/write mode\n    First atom:   2\n"
                     "    KXC input file: fde_KXC.mat\n    JZ input file: fde_ZJ.mat\n");
    EXPECT_EQ(read_settings("$fde write 2\n$end\n").out, " $fde keyword detected: write mode\n    First atom:   2\n");
    EXPECT_TRUE(read_settings("$end\n").out.empty());

    // With three atoms, 4 is just past the top and 0 just below the bottom; an rw line without a
    // number falls under the same range check. The expected text holds no "keyword detected" line,
    // so the check comes before that printout.
    for (const char* bad : {"$fde write 4\n$end\n", "$fde rw\n$end\n", "$fde write 0\n$end\n"}) {
        s = read_settings(bad);
        EXPECT_EQ(s.stop, "Abnormal termination in <fde_read>") << bad;
        EXPECT_EQ(s.out, " ifde_atom out of range\n must be: 0 < ifde_atom <= natoms\n") << bad;
    }

    // File names are accepted with or without a blank between the matrix name and "file". A name
    // that is not given keeps its default, and the names are taken even when the control file has
    // no $fde line.
    s = read_settings("$fde read\n$fde-input kxc file=my.kxc zj file=my.zj\n$end\n");
    EXPECT_EQ(s.kxc, "my.kxc");
    EXPECT_EQ(s.zj, "my.zj");
    s = read_settings("$fde-input kxcfile=a.mat\n$end\n");
    EXPECT_EQ(s.kxc, "a.mat");
    EXPECT_EQ(s.zj, "fde_ZJ.mat");
    s = read_settings("$fde-input nothing\n$end\n");
    EXPECT_EQ(s.kxc, "fde_KXC.mat");
}

TEST(FdeSettings, MatricesAndIterationStep) {
    struct row {
        std::int64_t ifde, kinfun;
        std::size_t vjxc, vkxc, vkin, vzj;
    };
    // Sizes for 6 packed elements and 2 blocks: the exchange-correlation and kinetic matrices take
    // 6 * 2 = 12, while vzj takes 6 because it has no second block. The kinetic matrix follows
    // kinfun and is allocated even in mode 0.
    const row rows[] = {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 12, 0, 0}, {2, 0, 12, 12, 0, 6},
                        {3, 0, 12, 0, 0, 6}, {0, 1, 0, 0, 12, 0}};
    for (const auto& r : rows) {
        fde_record f;
        f.ifde = r.ifde;
        f.kinfun = r.kinfun;
        qx::fde_data::allocate_fde(f, 6, 2);
        EXPECT_EQ(f.vjxc.size(), r.vjxc);
        EXPECT_EQ(f.vkxc.size(), r.vkxc);
        EXPECT_EQ(f.vkin.size(), r.vkin);
        EXPECT_EQ(f.vzj.size(), r.vzj);
        qx::fde_data::deallocate_fde(f);
        EXPECT_TRUE(f.vjxc.empty() && f.vkxc.empty() && f.vkin.empty() && f.vzj.empty());
    }

    const std::vector<double> x = {1, 1, 1, 1};
    // read mode, two blocks: both blocks of F1 gain vkxc, vjxc untouched
    fde_record f;
    f.ifde = 1;
    qx::fde_data::allocate_fde(f, 2, 2);
    // Filled after the allocation, with different values per element, so that a shifted index
    // shows: the first sum is 1 + 0.5 = 1.5, the last 4 + 3.5 = 7.5.
    f.vkxc = {0.5, 1.5, 2.5, 3.5};
    std::vector<double> f1 = {1, 2, 3, 4}, f2 = {10, 20, 30, 40};
    qx::fde_data::fde_jxc(f, true, f1, f2, false, x, 2, 2);
    EXPECT_EQ(f1, (std::vector<double>{1.5, 3.5, 5.5, 7.5}));
    EXPECT_EQ(f2, (std::vector<double>{10, 20, 30, 40}));
    // write mode: only the copy, taken from F2 - X without p
    f.ifde = 3;
    qx::fde_data::allocate_fde(f, 2, 2);
    f1 = {1, 2, 3, 4};
    // Both flags are false here, so F2 is the source: 10 - 1 = 9 in the first element. F1 was set
    // back just before because the read-mode step had changed it.
    qx::fde_data::fde_jxc(f, false, f1, f2, false, x, 2, 2);
    EXPECT_EQ(f.vjxc, (std::vector<double>{9, 19, 29, 39}));
    EXPECT_EQ(f1, (std::vector<double>{1, 2, 3, 4}));
    // rw: the copy (F1 - X with s) is taken before the KXC matrix is added
    f.ifde = 2;
    qx::fde_data::allocate_fde(f, 2, 2);
    f.vkxc = {1, 1, 1, 1};
    qx::fde_data::fde_jxc(f, true, f1, f2, true, x, 2, 2);
    // The result depends on the order. Copying first gives 1 - 1 = 0; adding vkxc first would give
    // (1 + 1) - 1 = 1 and store a matrix that already contains the embedding term.
    EXPECT_EQ(f.vjxc, (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(f1, (std::vector<double>{2, 3, 4, 5}));
}

// Shells on atoms 1, 1, 2, 3 with 2, 1, 3 and 1 functions: N = 7.
const std::vector<std::int64_t> shell_atom = {1, 1, 2, 3}, shell_offset = {0, 2, 3, 6};

// Builds lower triangles row by row, 7 * 8 / 2 = 28 elements to a block. Each value carries its
// own position: block 1, row 3, column 2 gives 100 + 3 + 0.002 + 1/3. The third has no finite
// binary or decimal form, so a file with too few digits fails the exact comparisons.
std::vector<double> packed(std::int64_t nmat, double shift = 0.0) {
    std::vector<double> m;
    for (std::int64_t b = 0; b < nmat; ++b)
        for (std::int64_t i = 1; i <= 7; ++i)
            for (std::int64_t j = 1; j <= i; ++j)
                m.push_back(shift + 100.0 * b + i + 0.001 * j + 1.0 / 3.0);
    return m;
}

// Elements (i, j), lo < j <= i <= hi, of block b of the packed matrix.
std::vector<double> sub(const std::vector<double>& m, std::int64_t b, std::int64_t lo, std::int64_t hi) {
    // The index skips the rows above the wanted corner. For lo = 3, hi = 7 the first element is
    // (4, 4), at 4 * 3 / 2 + 4 - 1 = 9, and 10 elements follow from there in packed order.
    std::vector<double> s;
    for (std::int64_t i = lo + 1; i <= hi; ++i)
        for (std::int64_t j = lo + 1; j <= i; ++j)
            s.push_back(m[static_cast<std::size_t>(b * 28 + i * (i - 1) / 2 + j - 1)]);
    return s;
}

std::string quiet_write(const std::string& stem, std::int64_t atom, std::int64_t nmat, const std::vector<double>& m1,
                        std::int64_t selector = 1) {
    // One matrix is passed in all three places, so tests that use this helper cannot tell the
    // three inputs apart; the selector 3 case further down passes different ones.
    std::ostringstream out;
    qx::fde_write(stem, atom, 28, nmat, m1, m1, m1, selector, shell_atom, shell_offset, out);
    return out.str();
}

TEST(FdeFiles, WriteReadRoundTrip) {
    qx_test::scratch_dir dir;
    for (std::int64_t nmat : {1, 2}) {
        const auto m = packed(nmat);
        // ifde_atom 2: atom 1 (3 functions) against atoms 2 and 3 (4 functions)
        const std::string log = quiet_write("fde_KXC", 2, nmat, m);
        EXPECT_NE(log.find("fde: writing file fde_KXC.1.mat ,  range : "), std::string::npos);
        // The beta range has to appear for two blocks and stay away for one; comparing the two
        // conditions checks both directions.
        EXPECT_EQ(log.find("range beta") != std::string::npos, nmat == 2);
        std::vector<double> v;
        std::ostringstream out;
        // Three functions give 3 * 4 / 2 = 6 elements here, and the four functions of the second
        // file give 10. The remaining 12 of the 28 couple the two groups of atoms and go into
        // neither file.
        qx::fde_read_kxc(6, nmat, v, "fde_KXC.1.mat", out);
        std::vector<double> want = sub(m, 0, 0, 3);
        if (nmat == 2) {
            const auto b = sub(m, 1, 0, 3);
            want.insert(want.end(), b.begin(), b.end());
        }
        EXPECT_EQ(v, want) << "bit for bit";
        qx::fde_read_kxc(10, nmat, v, "fde_KXC.2.mat", out);
        want = sub(m, 0, 3, 7);
        if (nmat == 2) {
            const auto b = sub(m, 1, 3, 7);
            want.insert(want.end(), b.begin(), b.end());
        }
        EXPECT_EQ(v, want);
        const std::string text = qx_test::read_file("fde_KXC.2.mat");
        EXPECT_EQ(text.substr(0, text.find('\n')), " 10 " + std::to_string(nmat));
        // One header line and one line per element, plus two further lines when there is a second
        // block: 11 lines for one block, 23 for two.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + nmat * 10 + (nmat == 2 ? 2 : 0));
    }
    // first atom: only the second file, holding the whole matrix; last atom: its one function alone
    std::filesystem::remove("fde_ZJ.1.mat");
    const auto m = packed(1);
    // No atom comes before atom 1, so there is nothing to put into a first file. Removing the file
    // beforehand keeps a leftover from passing as output.
    quiet_write("fde_ZJ", 1, 1, m);
    EXPECT_FALSE(std::filesystem::exists("fde_ZJ.1.mat"));
    // Starting from ones instead of zeros tells an addition from a plain overwrite.
    std::vector<double> h(28, 1.0);
    std::ostringstream out;
    qx::fde_zjadd(28, h, "fde_ZJ.2.mat", out);
    for (std::size_t i = 0; i < 28; ++i)
        EXPECT_EQ(h[i], 1.0 + m[i]);
    EXPECT_NE(out.str().find(" fde: JZrange : "), std::string::npos);
    quiet_write("last", 3, 1, m);
    std::vector<double> v;
    // Atom 3 owns just function 7, hence a single element in the second file; the six functions
    // before it fill the first file with 6 * 7 / 2 = 21.
    qx::fde_read_kxc(1, 1, v, "last.2.mat", out);
    EXPECT_EQ(v, sub(m, 0, 6, 7));
    qx::fde_read_kxc(21, 1, v, "last.1.mat", out);
    EXPECT_EQ(v, sub(m, 0, 0, 6));
}

TEST(FdeFiles, CombinationsAveragingAndStops) {
    qx_test::scratch_dir dir;
    // selector 2 with M1 = M3 and a selector outside 1..4 write zeros of the right count
    const auto m = packed(1);
    for (std::int64_t sel : {2, 7}) {
        quiet_write("z", 1, 1, m, sel);
        std::vector<double> v;
        std::ostringstream out;
        qx::fde_read_kxc(28, 1, v, "z.2.mat", out);
        EXPECT_EQ(v, std::vector<double>(28, 0.0));
    }
    // selector 3: M1 + M2 - M3 with three different matrices
    {
        std::ostringstream out;
        // The shifts 0, 5 and 1 make the expected result the first matrix plus 4, so using one
        // input alone or a wrong sign is visible.
        const auto a = packed(1, 0.0), b = packed(1, 5.0), c = packed(1, 1.0);
        qx::fde_write("c3", 1, 28, 1, a, b, c, 3, shell_atom, shell_offset, out);
        std::vector<double> v;
        qx::fde_read_kxc(28, 1, v, "c3.2.mat", out);
        for (std::size_t i = 0; i < 28; ++i)
            EXPECT_DOUBLE_EQ(v[i], a[i] + b[i] - c[i]);
    }
    // a two-block file read closed-shell is averaged; a one-block file read unrestricted is copied
    const auto m2 = packed(2);
    quiet_write("two", 1, 2, m2);
    std::vector<double> v;
    std::ostringstream out;
    // The blocks differ by 100, so the mean lies 50 above the first block; reading that block
    // alone would be far off.
    qx::fde_read_kxc(28, 1, v, "two.2.mat", out);
    for (std::size_t i = 0; i < 28; ++i)
        EXPECT_DOUBLE_EQ(v[i], 0.5 * (m2[i] + m2[28 + i]));
    quiet_write("one", 1, 1, m);
    qx::fde_read_kxc(28, 2, v, "one.2.mat", out);
    EXPECT_EQ(std::vector<double>(v.begin(), v.begin() + 28), m);
    EXPECT_EQ(std::vector<double>(v.begin() + 28, v.end()), m);

    // a missing KXC file leaves zeros and prints its notice and a zero range
    std::ostringstream miss;
    // The vector still holds 56 values from the previous read, so this also checks that it is
    // resized and cleared although no file was opened.
    qx::fde_read_kxc(3, 1, v, "nothere.mat", miss);
    EXPECT_EQ(v, std::vector<double>(3, 0.0));
    EXPECT_NE(miss.str().find("fde: no file nothere.mat"), std::string::npos);
    EXPECT_NE(miss.str().find(" fde: KXC range     :       0.0000000000      0.0000000000"), std::string::npos)
        << miss.str();

    std::vector<double> h(28, 0.0);
    // Unlike the KXC reader, zjadd treats an absent file as fatal.
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fde_zjadd(28, h, "nothere.mat", out); }),
              "Error opening file fde_ZJ.mat");
    // a header count that is not the run's names the file read (whatever its name), its header and both
    // counts
    for (const std::string count : {"4611686018427387904", "-1", "301", "0", "-0", "27"}) {
        SCOPED_TRACE(count);
        qx_test::write_file("sub.2.mat", " " + count + " 1\n1\n2\n3\n");
        // The message quotes the header as written but prints the parsed count, which has lost the
        // sign of "-0". All these files hold three values, yet the stop is about the count: it is
        // compared before the elements are read.
        const std::string given = count == "-0" ? "0" : count;
        EXPECT_EQ(
            qxtest::fatal_text([&] { qx::fde_read_kxc(28, 1, v, "sub.2.mat", out); }),
            "inconsistent number of elements in fde_KXC.mat: the matrix file sub.2.mat, header line \" " +
                count + " 1\", gives " + given +
                " elements to a block, the packed matrices of this run hold 28");
        EXPECT_EQ(
            qxtest::fatal_text([&] { qx::fde_zjadd(28, h, "sub.2.mat", out); }),
            "inconsistent number of elements in fde_ZJ.mat: the matrix file sub.2.mat, header line \" " +
                count + " 1\", gives " + given +
                " elements to a block, the packed matrices of this run hold 28");
    }
    // The element count 2 matches the request, which leaves the block count as the reason to stop.
    qx_test::write_file("three.mat", " 2 3\n1\n2\n\n3\n4\n\n5\n6\n");
    EXPECT_NE(qxtest::fatal_text([&] { qx::fde_read_kxc(2, 1, v, "three.mat", out); }).find("3 blocks"),
              std::string::npos);
    qx_test::write_file("short.mat", " 3 1\n1\n2\n");
    EXPECT_NE(qxtest::fatal_text([&] { qx::fde_zjadd(3, h, "short.mat", out); }).find("ends early"),
              std::string::npos);
    // an empty file and a first line that holds no counts are told apart
    qx_test::write_file("empty.mat", "");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fde_zjadd(3, h, "empty.mat", out); }),
              "fde: the matrix file empty.mat is empty: it has no header line");
    // The lone 3 would be a fitting element count, but the KXC reader needs the block count as
    // well. The message of zjadd for words.mat asks for the element count alone.
    qx_test::write_file("oneword.mat", " 3\n1\n2\n3\n");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fde_read_kxc(3, 1, v, "oneword.mat", out); }),
              "fde: the matrix file oneword.mat, header line \" 3\": it does not give the element and block counts");
    qx_test::write_file("words.mat", "kxc matrix\n1\n");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fde_zjadd(1, h, "words.mat", out); }),
              "fde: the matrix file words.mat, header line \"kxc matrix\": it does not give the element count");
    // a value that is no finite number would go into every Fock matrix of the run
    qx_test::write_file("nan.mat", " 3 1\n1\nnan\n3\n");
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fde_zjadd(3, h, "nan.mat", out); }),
              "the matrix file nan.mat, line \"nan\": matrix element \"nan\" is not a finite number");
    qx_test::write_file("inf.mat", " 2 1\n-1d999\n3\n");
    // The Fortran exponent letter d is understood, so this word is reported as an overflow and not
    // as unreadable text.
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fde_read_kxc(2, 1, v, "inf.mat", out); }),
              "the matrix file inf.mat, line \"-1d999\": matrix element \"-1d999\" is not a finite number");
    // an element beyond what one between basis functions can be: the largest double ran on into a late NaN,
    // 3e15 converged to a wrong energy with exit 0; the edges of the domain are taken
    for (const std::string word : {"1e13", "-1e13", "-9.99e12"}) {
        // Both ends of the range belong to it, and the accepted value must arrive unchanged.
        qx_test::write_file("edge.mat", " 2 1\n" + word + "\n0.5\n");
        qx::fde_read_kxc(2, 1, v, "edge.mat", out);
        EXPECT_EQ(v[0], std::stod(word)) << word;
    }
    for (const std::string word : {"1.0000001e13", "3e15", "-1.7976931348623157e308"}) {
        // The bad value comes second, so the check has to cover more than the first element.
        qx_test::write_file("huge.mat", " 2 1\n0.5\n" + word + "\n");
        EXPECT_EQ(qxtest::fatal_text([&] { qx::fde_zjadd(2, h, "huge.mat", out); }),
                  "the matrix file huge.mat, line \"" + word + "\": matrix element \"" + word +
                      "\" is outside -10000000000000 <= matrix element <= 10000000000000");
    }
    std::ostringstream rohf;
    // The matrix passed holds one block of 28 elements, so the stop for three blocks has to come
    // before a second block is looked up.
    EXPECT_EQ(qxtest::fatal_text([&] { qx::fde_write("r", 1, 28, 3, m, m, m, 1, shell_atom, shell_offset, rohf); }),
              "Abnormal termination in <fde_write>");
}

TEST(FdeFiles, PointDataFirstRecordReplaced) {
    qx_test::scratch_dir dir;
    std::int64_t u = qx::file_utils::open_seq("pts");
    for (int k = 0; k < 4; ++k)
        qx::putvec(u, std::vector<double>{double(k), double(k) + 0.5}, 2);
    // The unit is given back before fde_field opens the same file by its name.
    qx::file_utils::releaseunit(u);
    qx::fde_field(2, {9.0, 8.0}, "pts");
    u = qx::file_utils::open_seq("pts");
    std::vector<double> r(2);
    // The records were written as (k, k + 0.5). The first, (0, 0.5), must now read (9, 8), and the
    // three behind it must survive the rewrite in place and in order.
    const double want[4][2] = {{9, 8}, {1, 1.5}, {2, 2.5}, {3, 3.5}};
    for (const auto& w : want) {
        qx::getvec(u, r, 2);
        EXPECT_EQ(r, (std::vector<double>{w[0], w[1]}));
    }
    qx::file_utils::releaseunit(u);
}

} // namespace
