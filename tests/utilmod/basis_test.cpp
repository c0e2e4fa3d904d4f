// Basis sets fetched from the generated library, the structure block and the readers' round trips.
#include "utilib/file_utils.hpp"
#include "utilib/install_dir.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/atom_attrib.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/basis_print.hpp"
#include "utilmod/structure_io.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace qx;

namespace {

using qx_test::read;
using qx_test::workdir;
using qx_test::write;

// The text leaves the $coord block open, so read_water can append an $atoms block and the closing
// $end to make a complete control file.
const char* water = "$coord\n"
                    "     0.0000      0.0000     -0.6999      o\n"
                    "    -1.4304      0.0000      0.3499      h\n"
                    "     1.4304      0.0000      0.3499      h\n";

// Writes control into the current directory, so a workdir must be alive before the call. The atoms
// text has to end with a newline, because $end is appended straight after it. setatattrib works on
// the structure that rdstructure has just filled, so the two calls cannot be swapped.
structure read_water(const std::string& atoms) {
    write("control", std::string(water) + atoms + "$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s, std::cout);
    setatattrib("control", p, s, std::cout);
    return s;
}

} // namespace

TEST(Structure, WaterBlockPrintsAsLaidOut) {
    workdir w("water");
    structure s = read_water("$atoms\no 1 \\\n   basis =o def2-SVP\nh 2-3 \\\n   basis =h def2-SVP\n");
    ASSERT_EQ(s.natoms, 3);
    // Symbols are stored blank-padded to eight characters, so a comparison with a bare "o" would
    // fail.
    EXPECT_EQ(s.symbol[0], "o       ");
    EXPECT_EQ(s.charge[0], 8.0);
    testing::internal::CaptureStdout();
    prntstructure(0, s, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Layout (/,/,3(14x,a,/)), (20x,a,12x,a), (6x,3f14.8,4x,a2,1x,f9.3,i6), centres (7x,a,3f14.8).
    const std::string expect = "\n\n"
                               "              +--------------------------------------------------+\n"
                               "              | Atomic coordinate, charge and isotop information |\n"
                               "              +--------------------------------------------------+\n"
                               "\n"
                               "                    atomic coordinates            atom    charge  isotop\n"
                               "          0.00000000    0.00000000   -0.69990000    o      8.000     0\n"
                               "         -1.43040000    0.00000000    0.34990000    h      1.000     0\n"
                               "          1.43040000    0.00000000    0.34990000    h      1.000     0\n"
                               "\n";
    // Guards the substr below: output shorter than the expected block ends the test here instead
    // of comparing a truncated piece.
    ASSERT_GE(out.size(), expect.size());
    // Only the start is compared, because the printout goes on after the table; the centre of
    // charge is searched for separately below.
    EXPECT_EQ(out.substr(0, expect.size()), expect);
    // centre of charge: z = (8*-0.6999 + 2*0.3499)/10
    EXPECT_NE(out.find("center of nuclear charge:    0.00000000    0.00000000   -0.48994000"),
              std::string::npos)
        << out;
}

// A line the reader cannot take stops the run with the word that is no element and the line itself.
TEST(Structure, RdstructureStopsNamingTheUnknownElementAndItsLine) {
    // coord is the body placed between $coord and $end, printed is text that must appear on
    // stdout, and stop is what must directly follow the routine's name in the exception text.
    struct row {
        std::string coord, printed, stop;
    };
    const std::vector<row> rows = {
        {" 0.0 0.0 0.0 o\n 0.0 0.0 1.8 zz\n", " no element symbol specified for atom    2",
         ": no element symbol, unknown element \"zz\", in line 2 of $coord in control: 0.0 0.0 1.8 zz"},
        {"# no symbol at all\n\n 0.0 0.0 0.0 xyz\n", " no element symbol specified for atom    1",
         ": no element symbol, unknown element \"xyz\", in line 3 of $coord in control: 0.0 0.0 0.0 xyz"},
        {" zz 0.0 0.0 0.0\n", " illegal coordinate specification",
         ": illegal coordinate specification, unknown element \"zz\", in line 1 of $coord in control: zz "
         "0.0"},
        {" 0.0 0.0 o\n", " illegal coordinate specification",
         ": illegal coordinate specification, in line 1 of $coord in control: 0.0 0.0 o"},
    };
    for (const auto& r : rows) {
        // Each row gets its own scratch directory, which is released at the end of the iteration,
        // so no control file carries over to the next row.
        workdir w("nosym");
        write("control", "$coord\n" + r.coord + "$end\n");
        structure s;
        mpiparam p;
        testing::internal::CaptureStdout();
        // Stays empty when rdstructure does not throw, so a row that is wrongly accepted fails the
        // search for the fatal text below.
        std::string what;
        try {
            rdstructure("control", p, false, s, std::cout);
        } catch (const fatal& e) {
            what = e.what();
        }
        // Fetched after the try block, so the capture ends whether or not the reader threw; the
        // next iteration can then start a new one.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(r.printed), std::string::npos) << out;
        // The prefix and r.stop are joined before the search, so they must be adjacent in the
        // message. Text after the match is not checked: the third row gives only the first two
        // words of the quoted line.
        EXPECT_NE(what.find(" Fatal error in rdstructure <rdxyz>" + r.stop), std::string::npos) << what;
    }
}

TEST(Library, FetchesDef2SvpAndPrintsTheSummary) {
    // Ends the test at once when the variable is unset. Only its presence is tested here, so a
    // wrong path shows up later, in the fetch itself.
    ASSERT_TRUE(std::getenv("QUIVRDIR"));
    workdir w("fetch");
    structure s = read_water("$atoms\no 1 \\\n   basis =o def2-SVP\nh 2-3 \\\n   basis =h def2-SVP\n");
    basis b;
    mpiparam p;
    testing::internal::CaptureStdout();
    // Needs the control file that read_water left in this directory. Besides filling b, the run
    // has to leave a basis file here and a reference to it in control, which the checks below look
    // for.
    rdbasisset({.natoms = s.natoms, .symbols = s.symbol}, p, b, std::cout);
    // Has to follow rdbasisset, since b.lmaxp1 is taken from the basis just read.
    prntbasisset("", true, 1, b.lmaxp1, b, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists("basis"));
    // the reader's scratch log is gone
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_NE(e.path().filename().string().rfind("logbasis", 0), 0u) << e.path();
    EXPECT_NE(read("control").find("$basis file=basis"), std::string::npos) << read("control");
    // Contracted shells stand before the bar and primitives after it: oxygen's seven s primitives
    // are contracted to three functions. labsal writes the two the other way round.
    EXPECT_NE(out.find("[3s2p1d|7s4p1d]"), std::string::npos) << out;
    EXPECT_NE(out.find("[2s1p|4s1p]"), std::string::npos) << out;
    // def2-SVP water: O 3s2p1d (14 spherical), 2 H 2s1p (5 each).
    EXPECT_EQ(b.nsymbf, 24);
    // The Cartesian count has six d components where the spherical one has five, so oxygen gives 3
    // + 2*3 + 6 = 15 functions and the two hydrogens 5 each, 25 in all.
    EXPECT_EQ(b.nbfao, 25);
}

// An element the library holds no set for (francium in def2-SVP) stops naming the set that was looked for.
TEST(Library, AMissingSetStopsNamingIt) {
    workdir w("nofr");
    // Hydrogen has a set in the library and francium has none, so the stop has to name the
    // francium entry.
    write("control", "$coord\n 0.0 0.0 0.0 fr\n 0.0 0.0 4.0 h\n$atoms\nfr 1 basis=fr def2-SVP\n"
                     "h 2 basis=h def2-SVP\n$end\n");
    structure s;
    mpiparam p;
    basis b;
    testing::internal::CaptureStdout();
    // The two structure readers run outside the try block, so a fatal error from them fails the
    // test instead of being mistaken for the missing basis set.
    rdstructure("control", p, false, s, std::cout);
    setatattrib("control", p, s, std::cout);
    std::string what;
    try {
        rdbasisset({.natoms = s.natoms, .symbols = s.symbol}, p, b, std::cout);
    } catch (const fatal& e) {
        what = e.what();
    }
    // The text is not needed, but it must be fetched to end the capture and give stdout back.
    testing::internal::GetCapturedStdout();
    // The message is checked in two pieces, because the directory between "in file" and basen/fr
    // depends on where the library is installed.
    EXPECT_NE(what.find("Problem reading basis set(s): $basis \"fr def2-SVP\" in file "), std::string::npos)
        << what;
    EXPECT_NE(what.find("basen/fr"), std::string::npos) << what;
}

TEST(Library, CcPvdzCountsAndNormalisation) {
    workdir w("ccpvdz");
    structure s = read_water("$atoms\no 1 \\\n   basis =o cc-pVDZ\nh 2-3 \\\n   basis =h cc-pVDZ\n");
    basis b;
    mpiparam p;
    testing::internal::CaptureStdout();
    rdbasisset({.natoms = s.natoms, .symbols = s.symbol}, p, b, std::cout);
    testing::internal::GetCapturedStdout();
    // Oxygen has 3s2p1d, that is six contracted shells, and each hydrogen has 2s1p, that is three:
    // 6 + 3 + 3 = 12.
    EXPECT_EQ(b.nshell, 12);
    EXPECT_EQ(b.nbfao, 25);
    EXPECT_EQ(b.nsymbf, 24);
    // The first O s exponent of cc-pVDZ as written in cc-pvdz.gbs.
    EXPECT_DOUBLE_EQ(b.ex[1], 11720.0);
    // Self-overlap of every contraction for its component with all Cartesian powers at most 1 (xy, xyz),
    // the component the normalisation refers to: sum c_i c_j (pi/p)^(3/2) / (2p)^l with p = a_i + a_j.
    for (std::int64_t c = 1; c <= b.ncons; ++c) {
        // lmnp1 holds l+1, so an s contraction stores 1 and gives l = 0, for which the power of 2p
        // below is 1.
        const std::int64_t l = b.lmnp1[std::size_t(c)] - 1;
        // The sum must start from zero for each contraction, as each one is normalised on its own.
        double sum = 0;
        for (std::int64_t i = 0; i < b.iconu[std::size_t(c)]; ++i)
            for (std::int64_t j = 0; j < b.iconu[std::size_t(c)]; ++j) {
                // ipt1 gives the position of the contraction's first primitive and iconu how many
                // follow on from there, so i and j run over one contiguous stretch of ex and cs.
                const auto pi_ = std::size_t(b.ipt1[std::size_t(c)] + i),
                           pj = std::size_t(b.ipt1[std::size_t(c)] + j);
                const double pp = b.ex[pi_] + b.ex[pj];
                // No separate primitive norm appears, so the stored coefficients must already
                // contain it. For a single s primitive with exponent a the sum is
                // cs*cs*(pi/(2a))^1.5, which is 1 only if cs includes that factor.
                sum += b.cs[pi_] * b.cs[pj] * std::pow(3.141592653589793 / pp, 1.5) /
                       std::pow(2 * pp, double(l));
            }
        EXPECT_NEAR(sum, 1.0, 1e-12) << "contraction " << c;
    }
}

// Without QUIVRDIR and without a share/ beside the program, the run is told what is missing. This test
// program sits in the build tree, beside the shipped library, so the check runs in a copy of it placed
// in a scratch directory.
TEST(Library, UnsetQuivrdirPrintsTheThreeLines) {
    // Resolves the running program's own path through the Linux /proc link.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // A non-empty result means the library is found beside this program, so the unset case cannot
    // be shown in this process. The copy has no share directory beside it, so it skips this branch
    // and runs the real check, which also ends the recursion.
    if (!share_beside(self).empty()) {
        workdir w("lonecopy");
        const fs::path copy = fs::current_path() / self.filename();
        std::error_code ec;
        // A hard link avoids copying the binary but fails across file systems, for instance when
        // the scratch directory is on another mount; the error code then selects the plain copy.
        fs::create_hard_link(self, copy, ec);
        if (ec) fs::copy_file(self, copy);
        // The quotes keep a path with blanks in one piece. The filter limits the child to this one
        // test, and both of its output streams go to lone.out so that a failure can be shown by
        // the parent.
        const std::string cmd =
            "'" + copy.string() + "' --gtest_filter=Library.UnsetQuivrdirPrintsTheThreeLines > lone.out 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << read("lone.out");
        // The exit status alone is not enough: a filter that matches no test can also end with
        // status 0. Requiring one passed test shows that the check really ran.
        EXPECT_NE(read("lone.out").find("[  PASSED  ] 1 test."), std::string::npos) << read("lone.out");
        return;
    }
    const char* old = std::getenv("QUIVRDIR");
    // The value is copied before unsetenv, because the pointer from getenv may no longer be valid
    // afterwards. From here on old serves only to tell whether the variable was set.
    const std::string keep = old ? old : "";
    unsetenv("QUIVRDIR");
    syslibs l;
    std::int64_t st = 0;
    testing::internal::CaptureStdout();
    getsyslibs(l, st, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Restored before the checks, so a failure cannot leave the variable unset for later tests. If
    // it was unset at the start, it stays so.
    if (old) setenv("QUIVRDIR", keep.c_str(), 1);
    // Status 1 stands for an unset QUIVRDIR; the next test expects 2 for a directory without the
    // library and no fallback, and 0 for success.
    EXPECT_EQ(st, 1);
    EXPECT_EQ(out,
              "the environment variable QUIVRDIR has not been set!!\nit should be equal to the path of the "
              "QUIVRANEX\n main directory\n");
}

// QUIVRDIR that holds basen/c gives the slash-separated paths (QUIVRWINDIR is not looked at); one that does
// not falls back on QUIVRWINDIR, whose paths are taken unchecked with doubled backslashes, and without it the
// run is told what to set.
TEST(Library, DirectoriesUnderQuivrdirOrTheWindowsFallback) {
    workdir w("syslibs");
    fs::create_directories("inst/basen");
    write("inst/basen/c", "$basis\n$end\n");
    const std::string inst = (fs::current_path() / "inst").string();
    // Returns a copy or nullopt, so an unset variable stays distinct from an empty one and no
    // getenv pointer is held across later changes to the environment.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto old_dir = saved("QUIVRDIR"), old_win = saved("QUIVRWINDIR");
    auto put = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };
    // Sets both variables, calls getsyslibs and restores both before returning, so the checks
    // after each call already run in the original environment. The status starts at -1, a value
    // none of the checks expects, so a call that never sets it is noticed.
    auto run = [&](const std::string& qdir, const std::optional<std::string>& win, syslibs& l) {
        put("QUIVRDIR", qdir);
        put("QUIVRWINDIR", win);
        std::int64_t st = -1;
        std::ostringstream out;
        getsyslibs(l, st, out);
        put("QUIVRDIR", old_dir);
        put("QUIVRWINDIR", old_win);
        return std::make_pair(st, out.str());
    };
    auto t = [](const std::string& s) { return std::string(trim_right(s)); };

    syslibs l;
    auto [st, out] = run(inst, "D:\\q", l);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(t(l.dir), inst);
    // Directories end in a slash so that a file name can be appended directly; contents and
    // laplace_data are given without one.
    const std::pair<const std::string*, const char*> unix_paths[] = {{&l.basen, "/basen/"},
                                                                     {&l.basold, "/basold/"},
                                                                     {&l.jbasen, "/jbasen/"},
                                                                     {&l.jkbasen, "/jkbasen/"},
                                                                     {&l.cbasen, "/cbasen/"},
                                                                     {&l.cabasen, "/cabasen/"},
                                                                     {&l.xbasen, "/xbasen/"},
                                                                     {&l.structures, "/structures/"},
                                                                     {&l.contents, "/structures/contents"},
                                                                     {&l.laplace, "/parameter/laplace_data"}};
    for (const auto& [path, suffix] : unix_paths) {
        // The paths have a fixed width of 200 characters and are blank-padded, which is why t
        // trims them before each comparison of content.
        EXPECT_EQ(path->size(), 200u);
        EXPECT_EQ(t(*path), inst + suffix);
    }
    // A trailing slash is kept, so the separator doubles.
    std::tie(st, out) = run(inst + "/", std::nullopt, l);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(t(l.basen), inst + "//basen/");

    std::tie(st, out) = run("   D:\\q", std::nullopt, l); // no library there and nothing to fall back on
    EXPECT_EQ(st, 2);
    EXPECT_EQ(out, "   ***  ERROR   ***\n\n"
                   " QUIVRDIR is set, but seems to point to a directory which is: \n\n"
                   " 1. either not valid or accessible, or\n"
                   " 2. does not contain the basis set library\n"
                   "          $QUIVRDIR/basen                 \n\n"
                   " If you work under Windows using cygwin: \n"
                   " QUIVRWINDIR is not set !!\n"
                   "Please set QUIVRWINDIR environment variable\n"
                   "to the QUIVRANEX path of your installation\n"
                   "in DOS style and QUIVRDIR to the path in\n"
                   "Unix/cygwin style!\n");
    // l still held the paths of the successful call before, so this and the next checks show that
    // a failing call overwrites them instead of leaving old directories in place.
    EXPECT_EQ(l.dir, std::string(200, ' '));
    // The NUL is part of the stored text, between the words and the blank padding. It is added as
    // a character to a std::string, because a C string literal would end the comparison value at
    // that point.
    const std::string unset = pad_to(std::string("not yet initialized --> subroutine sysspy") + '\0', 200);
    EXPECT_EQ(l.basen, unset);
    EXPECT_EQ(l.laplace, unset);

    // The leading blanks of QUIVRWINDIR must be dropped, as the next checks expect l.dir to begin
    // with the drive letter.
    std::tie(st, out) = run(inst + "/missing", "   D:\\q", l);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(t(l.dir), "D:\\q");
    // Once the C++ escapes are resolved, this reads D:\q\\basen\\: the single backslash of the
    // input is kept and only the added separators are doubled.
    EXPECT_EQ(t(l.basen), "D:\\q\\\\basen\\\\");
    EXPECT_EQ(t(l.contents), "D:\\q\\\\structures\\\\contents");
    EXPECT_EQ(t(l.laplace), "D:\\q\\\\parameter\\\\laplace_data\\\\");
}

// Function labels: atom number in three columns, a blank, two characters of the symbol, the component.
TEST(Basis, FunctionLabelsOfAPShell) {
    basis b;
    // The arrays must be allocated before entries are set by index. They are used from index 1, as
    // in the reader's output.
    basis_set::allocate_basisset(3, 1, 9, 1, 1, 2, b);
    b.nshell = 1;
    // Shell 1 belongs to atom 3, counted from one, so its symbol is sym[2], the oxygen.
    b.iatsh[1] = 3;
    // The first function of the shell is number 7, so components 2 to 4 fill labels 7, 8 and 9.
    b.ibfsh[1] = 7;
    b.icmp1[1] = 2; // x, y, z of the component list
    b.icmp2[1] = 4;
    const std::vector<std::string> sym = {"h       ", "h       ", "o       "};
    nambf(sym, b);
    const char* comp[3] = {"x ", "y ", "z "};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(b.bflabel[std::size_t(7 + k)], "  3 o " + std::string(comp[k]) + std::string(72, ' ')) << k;
    // A label no shell covers stays blank over its full width of 80. The filled ones use 3 + 1 + 2
    // + 2 = 8 characters and 72 blanks.
    EXPECT_EQ(b.bflabel[6], std::string(80, ' '));
}

TEST(Basis, LabsalSummaryOfCarbon) {
    basis b;
    basis_set::allocate_basisset(1, 12, 1, 6, 1, 3, b);
    b.nbastyp = 1;
    b.basnam[1] = "c def2-SVP";
    b.nconbas[1] = 6;
    // n is the number of primitives and l the value l+1 of each contraction, in order of rising l.
    // The s contractions give 5+1+1 = 7 primitives in 3 functions, hence 7s, 3s and the pattern
    // 511; p gives 3+1 = 4 in 2, and d gives 1 in 1.
    const std::int64_t n[6] = {5, 1, 1, 3, 1, 1}, l[6] = {1, 1, 1, 2, 2, 3};
    for (int k = 0; k < 6; ++k) {
        b.iconu[std::size_t(k + 1)] = n[k];
        b.lmnp1[std::size_t(k + 1)] = l[k];
    }
    // Only the element symbol of the basis name enters the line, padded to six characters.
    EXPECT_EQ(std::string(trim_right(labsal(1, b, std::cout))), "c     (7s4p1d) / [3s2p1d]     {511/31/1}");
}

// The summary's pattern writes a contraction of ten primitives in parentheses; an empty type is reported
// and gives an empty pattern; a shell above l+1 = 10 stops after its two lines (the second without a
// number).
TEST(Basis, LabsalPatternsEmptyTypeAndStop) {
    basis b;
    basis_set::allocate_basisset(2, 16, 1, 4, 2, 3, b);
    b.nbastyp = 2;
    b.basnam[1] = "h my-basis";
    b.basnam[2] = "he empty";
    b.nconbas[1] = 3;
    b.nconbas[2] = 0;
    // The two s contractions add up to 10+1 = 11 primitives. The counts in the pattern are run
    // together without separators, so a bare 10 would read as a 1 and a 0.
    const std::int64_t n[3] = {10, 1, 2}, l[3] = {1, 1, 2};
    for (int k = 0; k < 3; ++k) {
        b.iconu[std::size_t(k + 1)] = n[k];
        b.lmnp1[std::size_t(k + 1)] = l[k];
    }
    std::ostringstream out;
    EXPECT_EQ(std::string(trim_right(labsal(1, b, out))), "h     (11s2p) / [2s1p]     {(10)1/2}");
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(std::string(trim_right(labsal(2, b, out))), "he    () / []     }");
    EXPECT_EQ(out.str(), "\n BASIS SET IS EMPTY \n\n");
    // Contraction 3 is the last of type 1, so the call below meets the shell that is too high. The
    // change comes only after the normal label of the same type has been checked.
    b.lmnp1[3] = 11;
    std::ostringstream stop;
    // labsal writes its own two lines to the stream it is given, but the fatal message goes to
    // stdout, so both places have to be watched.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(labsal(1, b, stop), fatal);
    const std::string said = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("fatal error in labsal."), std::string::npos) << said;
    EXPECT_EQ(stop.str(), "\n l+1 must be smaller than    10\n\n\n increase ndilmx in param\n");
}

// A title is printed above the block, the box only at print level 1, the Cartesian text when the basis
// is not spherical; a total too large for five columns prints as asterisks.
TEST(Basis, PrintoutTitleBoxAndTotals) {
    basis b;
    basis_set::allocate_basisset(1, 1, 1, 1, 1, 2, b);
    // Without basis types there are no per-set lines, so the output is short enough to be checked
    // by its start and its end.
    b.nbastyp = 0;
    b.npt = 123456;
    b.nshell = 2;
    b.nbfao = 3;
    b.nsymbf = 4;
    std::ostringstream titled, boxed;
    // The second argument selects spherical functions. With false the heading counts Cartesian
    // components, 6d and 10f, where the spherical text has 5d and 7f.
    prntbasisset("Nuclear Basis Set", false, 0, 2, b, titled);
    // rfind with position 0 can match only at the very start, so the comparison with 0 means
    // "begins with".
    EXPECT_EQ(titled.str().rfind("\n   Nuclear Basis Set\n"
                                 "\n              we will work with the 1s 3p 6d 10f 15g ... basis set\n"
                                 "              ...i.e. with Cartesian basis functions...\n",
                                 0),
              0u)
        << titled.str();
    const std::string totals = "\n   total number of primitive shells          :*****"
                               "\n   total number of contracted shells         :    2"
                               "\n   total number of cartesian basis functions :    3"
                               "\n   total number of SCF-basis functions       :    4\n\n";
    // The length is checked first because the subtraction below is unsigned and would wrap round
    // for a shorter text.
    ASSERT_GE(titled.str().size(), totals.size());
    EXPECT_EQ(titled.str().substr(titled.str().size() - totals.size()), totals);
    // A title of blanks counts as no title: the box follows directly after the first newline.
    prntbasisset("   ", true, 1, 2, b, boxed);
    EXPECT_EQ(boxed.str().rfind("\n              +--------------------------------------------------+"
                                "\n              |               basis set information              |"
                                "\n              +--------------------------------------------------+\n"
                                "\n              we will work with the 1s 3p 5d 7f 9g ... basis set\n"
                                "              ...i.e. with spherical basis functions...\n",
                                0),
              0u)
        << boxed.str();
}

// The per-basis summary: primitives and contractions weighted by the functions per shell type, the name
// cut to fifteen characters from its third, an absent lower type shown by its letter alone.
TEST(Basis, SummaryTablePerBasisSet) {
    basis b;
    basis_set::allocate_basisset(3, 10, 20, 6, 6, 3, b);
    b.nbastyp = 2;
    b.basnam[1] = pad_to("c abcdefghijklmnopqrs", 80);
    b.basnam[2] = pad_to("h sd", 80);
    // Entry 0 is a filler, since atoms count from one: atoms 1 and 2 use basis 1, and atom 3 uses
    // basis 2.
    b.iatbas = {0, 1, 1, 2};
    // Basis 1 owns contractions 1 to 4 and basis 2 the next two, 5 and 6. The table has to step
    // through the contractions in this order.
    b.nconbas = {0, 4, 2, 0};
    // c: three s contractions of 3, 3 and 1 primitives and one p of 1; h: an s of 2 and a d of 1
    const std::int64_t iconu[] = {3, 3, 1, 1, 2, 1}, lmnp1[] = {1, 1, 1, 2, 1, 3};
    for (std::size_t c = 0; c < 6; ++c) {
        b.iconu[c + 1] = iconu[c];
        b.lmnp1[c + 1] = lmnp1[c];
    }
    // Indexed by l+1, giving the functions per shell: 1 for s, 3 for p and 5 for a spherical d.
    const std::vector<std::int64_t> nfun = {0, 1, 3, 5};
    std::ostringstream o;
    prtbas(b, nfun, o);
    const std::string rule = "   " + std::string(75, '-') + "\n";
    // For c the primitives are 7*1 + 1*3 = 10 and the contractions 3*1 + 1*3 = 6; for h they are
    // 2*1 + 1*5 = 7 and 1*1 + 1*5 = 6. The totals weight these by the number of atoms: 2*10 + 7 =
    // 27 and 2*6 + 6 = 18.
    EXPECT_EQ(o.str(), "\n   type   atoms  prim   cont   basis\n" + rule +
                           "    c        2     10      6   abcdefghijklmno   [3s1p|7s1p]\n"
                           "    h        1      7      6   sd   [1sp1d|2sp1d]\n" +
                           rule + "   total:    3     27     18\n" + rule);
}

TEST(Basis, NspdfTable) {
    // In each accepted case the four expected numbers add up to ncore, for example 10+24+29+14 =
    // 77 and 8+18+20+7 = 53. A new row should keep to this. The pair 79, 77 is refused although
    // 78, 77 is accepted, so the outcome depends on iz as well as on ncore.
    struct c {
        std::int64_t iz, ncore, a, b, cc, d, err;
    } cases[] = {{78, 77, 10, 24, 29, 14, 0},
                 {79, 77, 0, 0, 0, 0, -1},
                 {64, 53, 8, 18, 20, 7, 0},
                 {92, 81, 10, 24, 30, 17, 0},
                 {92, 60, 8, 18, 20, 14, 0}};
    for (const auto& x : cases) {
        // n is left uninitialised, so the zeros expected in the refused case must be written by
        // nspdf itself.
        std::int64_t n[4], err = 0;
        nspdf(x.iz, x.ncore, n, err);
        EXPECT_EQ(err, x.err);
        EXPECT_EQ(n[0], x.a);
        EXPECT_EQ(n[1], x.b);
        EXPECT_EQ(n[2], x.cc);
        EXPECT_EQ(n[3], x.d);
    }
}

TEST(Cell, CubicCellExample) {
    workdir w("cubic");
    // The first two coordinates lie outside the ten-unit cell on purpose, one above and one below,
    // so that wrapping is tested in both directions.
    write("control", "$coord\n 12.0 -3.0 5.0 h\n$periodic 3\n$cell\n 10 10 10 90 90 90\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, true, s, std::cout);
    EXPECT_NEAR(s.volume, 1000, 1e-9);
    // The first three entries of cell are the lengths and the angles follow, converted from
    // degrees to radians.
    EXPECT_NEAR(s.cell[3], 3.141592653589793 / 2, 1e-15);
    // Whole cell lengths are added or taken off: 12 - 10 = 2 and -3 + 10 = 7, while 5 is already
    // inside and stays. x counts both component and atom from one.
    EXPECT_NEAR(s.x(1, 1), 2, 1e-12);
    EXPECT_NEAR(s.x(2, 1), 7, 1e-12);
    EXPECT_NEAR(s.x(3, 1), 5, 1e-12);
    // xyzinp keeps the coordinate as it was read, before the wrapping.
    EXPECT_NEAR(s.xyzinp[0], 12, 1e-12);
    EXPECT_NEAR(s.rmin, 10, 1e-12);
    // The reciprocal vectors include the factor 2 pi, so the first entry is about 0.628 and not
    // 0.1.
    EXPECT_NEAR(s.recvec[0], 2 * 3.141592653589793 / 10, 1e-14);
    // The metric holds products of the cell vectors, so its first entry is 10*10 = 100. The entry
    // checked last is that of two perpendicular vectors and vanishes up to rounding.
    EXPECT_NEAR(s.metric[0], 100, 1e-10);
    EXPECT_EQ(s.iper[2], 1);
    // the box and the centres are those of the cell
    const double frac[3] = {0.2, 0.7, 0.5};
    // The fractions are those of the wrapped position: 2/10 = 0.2, not the 1.2 that the input
    // coordinate would give.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(s.frac[std::size_t(k)], frac[k], 1e-14) << k;
        EXPECT_NEAR(s.boxlen[std::size_t(k)], 10, 1e-13) << k;
        EXPECT_NEAR(s.boxcen[std::size_t(k)], 5, 1e-13) << k;
        EXPECT_NEAR(s.cellcen[std::size_t(k)], 5, 1e-13) << k;
    }
    EXPECT_NEAR(s.boxmax, 10, 1e-13);
    EXPECT_NEAR(s.metric[1], 0, 1e-12);
}
