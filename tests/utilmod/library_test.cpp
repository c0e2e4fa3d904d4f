// The generated basis-set library: the converter is deterministic, and its blocks read back to the
// numbers of the public .gbs files.
#include "utilib/file_utils.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/structure_io.hpp"
#include "utilmod/type_ecp.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <unistd.h>

using namespace qx;
namespace fs = std::filesystem;
using qx_test::read;
using qx_test::workdir;
using qx_test::write;

namespace {

std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read(e.path().string());
    return files;
}

TEST(Converter, RegeneratingGivesIdenticalFiles) {
    workdir w("basconv");
    for (const char* out : {"one", "two"}) {
        const std::string cmd = std::string("'") + QX_BASCONV + "' '" + QX_GBS_DIR + "' " + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    const auto one = tree("one"), two = tree("two");
    ASSERT_GT(one.size(), 200u);
    EXPECT_TRUE(one == two);
}

TEST(Converter, SpShellsSplitWithTheGbsNumbers) {
    workdir w("pople");
    write("control", "$coord\n 0 0 0 c\n$atoms\nc 1 \\\n   basis =c 6-31G*\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s, std::cout);
    basis b;
    testing::internal::CaptureStdout();
    rdbasisset({.natoms = s.natoms, .symbols = s.symbol, .lnorm = false, .lspher = false, .lsort = false}, p,
               b, std::cout);
    testing::internal::GetCapturedStdout();
    // 6-31gs.gbs, carbon: S 6, SP 3, SP 1, D 1
    ASSERT_EQ(b.nconbas[1], 6);
    const std::int64_t n[6] = {6, 3, 3, 1, 1, 1}, lp1[6] = {1, 1, 2, 1, 2, 3};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(b.iconu[std::size_t(c + 1)], n[c]);
        EXPECT_EQ(b.lmnp1[std::size_t(c + 1)], lp1[c]);
    }
    const double ex[3] = {7.8682724, 1.8812885, 0.5442493}, cs[3] = {-0.1193324, -0.1608542, 1.1434564},
                 cp[3] = {0.0689991, 0.3164240, 0.7443083};
    for (int k = 0; k < 3; ++k) {
        const auto s_ = std::size_t(b.ipt1[2] + k), p_ = std::size_t(b.ipt1[3] + k);
        EXPECT_EQ(b.ex[s_], ex[k]);
        EXPECT_EQ(b.ex[p_], ex[k]);
        EXPECT_EQ(b.cs[s_], cs[k]);
        EXPECT_EQ(b.cs[p_], cp[k]);
    }
    EXPECT_EQ(b.nbfao, 1 + 1 + 3 + 1 + 3 + 6);
}

TEST(Converter, Def2EcpOfIodineReadsAsAnEcpBlock) {
    workdir w("ecp_lib");
    const char* q = std::getenv("QUIVRDIR");
    ASSERT_NE(q, nullptr);
    std::int64_t unit =
        file_utils::open_seq(std::string(q) + "/basen/i", {.form = "formatted", .status = "old"});
    std::string line;
    bool found = false;
    while (fio::read_line(unit, line) == 0)
        if (trim_right(line) == "i def2-ecp") {
            found = true;
            break;
        }
    ASSERT_TRUE(found);
    fio::read_line(unit, line); // the delimiter
    type_ecp::ecpparam sc, so;
    type_ecp::allocate_ecpparam(sc, 1, 4, 40);
    type_ecp::allocate_ecpparam(so, 1, 4, 40);
    std::int64_t ncore = 0, status = 0;
    testing::internal::CaptureStdout();
    rdecpparam(unit, 1, sc, so, ncore, status, false, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    file_utils::releaseunit(unit);
    ASSERT_EQ(status, 1) << out;
    // def2-svp.gbs: I-ECP 3 28; f-ul potential of 4 terms, the first "2 19.45860900 -21.84204000",
    // then s-ul of 7 terms
    EXPECT_EQ(ncore, 28);
    EXPECT_EQ(sc.nblk[0], 4);
    EXPECT_EQ(sc.ifirst[0], 1);
    EXPECT_EQ(sc.ilast[0], 4);
    EXPECT_EQ(sc.coef[0], -21.84204);
    EXPECT_EQ(sc.npow[0], 2);
    EXPECT_EQ(sc.alpha[0], 19.458609);
    EXPECT_EQ(sc.ifirst[1], 5);
    EXPECT_EQ(sc.ilast[1], 11);
}

} // namespace

namespace {

// A small library directory of our own: one element file with a universal set, references and a
// reference to a missing block.
const char* h_file = "$jbas\n"
                     "# library comment\n"
                     "h universal\n# universal comment\n*\n   1  s\n      1.5   1.0\n*\n"
                     "h with-refs\n*\n-> h part-a\n-> h part-b\n   1  s\n      9.0   1.0\n*\n"
                     "h part-a\n*\n-> h part-c\n   1  p\n      2.0   1.0\n*\n"
                     "h part-b\n*\n-> none\n   1  d\n      3.0   1.0\n*\n"
                     "h part-c\n*\n   1  f\n      4.0   1.0\n*\n"
                     "h bad-ref\n*\n-> h missing\n*\n"
                     "$end\n";

struct search {
    std::int64_t status = -9;
    std::string found, log, file;
    std::int64_t ncont = 0, nprim = 0;
    bool stopped = false;
    basis b;
};

search run_getbas(const std::string& group, const std::string& nick, std::int64_t quiet,
                  std::int64_t pass = 1, std::string lib = "", std::string_view cntrl = {}) {
    search s;
    basis_set::allocate_basisset(1, 4, 4, 4, 4, 5, s.b);
    if (lib.empty()) lib = (fs::current_path() / "lib").string() + "/";
    std::int64_t ncont = 0, nprim = 0;
    std::string file(200, ' ');
    std::int64_t unit = file_utils::getunit("search"),
                 logunit = file_utils::open_seq("log", {.form = "formatted", .status = "replace"});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        getbas({.group = group,
                .glen = std::int64_t(group.size()),
                .quiet = quiet,
                .pass = pass,
                .cntrl = cntrl,
                .nickname = nick,
                .libpath = lib,
                .unit = unit,
                .logunit = logunit},
               s.b, ncont, nprim, s.found, file, s.status, std::cout);
    } catch (const fatal&) {
        s.stopped = true;
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    file_utils::releaseunit(unit);
    file_utils::releaseunit(logunit);
    s.log = read("log");
    s.file = std::string(trim_right(file));
    s.ncont = ncont;
    s.nprim = nprim;
    return s;
}

struct library_dir : workdir {
    library_dir() : workdir("search") {
        fs::create_directories("lib");
        write("lib/h", h_file);
    }
};

TEST(Search, UniversalRetryForAMissingJbasSet) {
    library_dir w;
    const search s = run_getbas("$jbas", "h no-such-set", 0);
    EXPECT_FALSE(s.stopped) << s.log;
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(std::string(trim_right(s.found)), "h universal");
    EXPECT_NE(s.log.find("Trying to assign the universal jbasis"), std::string::npos) << s.log;
    EXPECT_NE(s.log.find(" THERE ARE NO DATA SETS CATALOGUED IN FILE "), std::string::npos);
    EXPECT_EQ(s.b.nconbas[1], 1);
    // the same miss in another group gets no retry
    write("lib/h", std::string(h_file).replace(0, 5, "$cbas"));
    const search c = run_getbas("$cbas", "h no-such-set", 0);
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.log.find("Trying to assign"), std::string::npos);
}

// The control file's group misses the set, the library holds only a universal line whose set name is
// not the bare word: the retry name is missed as well, and the second miss stops the run instead of
// skipping to the library once more.
TEST(Search, UniversalRetryAfterTheLibraryStopsOnASecondMiss) {
    library_dir w;
    write("lib/h", "$jbas\nh def-universal\n*\n   1  s\n      1.5   1.0\n*\n$end\n");
    write("control", "$jbas\n*\n$end\n");
    const search s = run_getbas("$jbas", "h no-such-set", 0, 1, "", "control");
    EXPECT_TRUE(s.stopped) << s.log;
    EXPECT_EQ(s.status, -1);
    std::size_t skips = 0;
    for (std::size_t p = s.log.find("SKIP TO THE LIBRARY"); p != std::string::npos;
         p = s.log.find("SKIP TO THE LIBRARY", p + 1))
        ++skips;
    EXPECT_EQ(skips, 1u) << s.log;
    EXPECT_NE(s.log.find("Trying to assign the universal jbasis"), std::string::npos) << s.log;
}

TEST(Search, ReferencesAreAppendedDepthFirst) {
    library_dir w;
    // the reading pass, from the file the counting pass recorded
    search s;
    basis_set::allocate_basisset(1, 4, 4, 4, 4, 5, s.b);
    {
        std::int64_t ncont = 0, nprim = 0, unit = file_utils::getunit("search"), st = 0;
        std::string found, file = (fs::current_path() / "lib" / "h").string();
        testing::internal::CaptureStdout();
        getbas({.group = "$jbas",
                .glen = 5,
                .quiet = 2,
                .pass = 2,
                .nickname = "h with-refs",
                .libpath = "lib/",
                .unit = unit},
               s.b, ncont, nprim, found, file, st, std::cout);
        const std::string out = testing::internal::GetCapturedStdout();
        file_utils::releaseunit(unit);
        ASSERT_EQ(st, 1) << out;
        EXPECT_EQ(out, ""); // the reading pass echoes nothing
    }
    ASSERT_EQ(s.b.nconbas[1], 4);
    // own shell, then part-a with its part-c, then part-b (its "none" reference skipped)
    const double ex[4] = {9.0, 2.0, 4.0, 3.0};
    const std::int64_t lp1[4] = {1, 2, 4, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s.b.ex[std::size_t(s.b.ipt1[std::size_t(k + 1)])], ex[k]) << k;
        EXPECT_EQ(s.b.lmnp1[std::size_t(k + 1)], lp1[k]) << k;
    }
    // a reference to a missing block makes the set missing without stopping the search: the fetch
    // reports it and goes on with the other sets
    const search bad = run_getbas("$jbas", "h bad-ref", 0);
    EXPECT_FALSE(bad.stopped) << bad.log;
    EXPECT_EQ(bad.status, -1);
    EXPECT_NE(bad.log.find(" getbas ABEND : basis set with nickname h missing"), std::string::npos)
        << bad.log;
    EXPECT_EQ(bad.log.find("reading of data failed"), std::string::npos) << bad.log;
}

TEST(Search, WildcardEchoesTheMatchesAndTakesNone) {
    library_dir w;
    const search s = run_getbas("$jbas", "h part?", 1);
    EXPECT_EQ(s.status, -1);
    EXPECT_NE(s.log.find(" <define> WILL SEARCH FOR ALL STRINGS STARTING WITH \n h part\n"),
              std::string::npos)
        << s.log;
    for (const char* n : {" h part-a", " h part-b", " h part-c"})
        EXPECT_NE(s.log.find(n), std::string::npos) << n;
    EXPECT_NE(s.log.find(" NONE OF THE DATA SETS CORRESPONDING TO h part HAVE BEEN SELECTED "),
              std::string::npos)
        << s.log;
}

// A quiet call that misses the set in the group's own file reports the miss there and goes no further;
// the loud repeat skips to the library and finds it, and the counting pass records that file and the
// counts the reading pass will store. A missing def2 set of $jkbas brings the RI-JK notice, of another
// group not.
TEST(Search, QuietMissStaysInTheGroupFileTheLoudOneSkipsToTheLibrary) {
    library_dir w;
    const std::string set =
        "h def2-x\n*\n   2  s\n      1.5   0.5\n      0.5   0.5\n   1  p\n      1.0   1.0\n*\n";
    for (const std::string group : {"$jkbas", "$cbas"}) {
        SCOPED_TRACE(group);
        write("lib/h", group + "\n" + set + "$end\n");
        write("control", group + "\nh other\n*\n   1  s\n      1.0   1.0\n*\n$end\n");
        const std::string notice =
            "\nRI-JK Auxiliary basis sets for def2-bases are not yet available. "
            "Recommendations:\nGroups 13-18 (up to Kr): Use corresponding def-auxbases\n\n";
        const search quiet = run_getbas(group, "h def2-x", 2, 1, "", "control");
        EXPECT_FALSE(quiet.stopped);
        EXPECT_EQ(quiet.status, -1);
        EXPECT_NE(quiet.log.find(" THERE ARE NO DATA SETS CATALOGUED IN FILE \ncontrol\n"
                                 " CORRESPONDING TO NICKNAME h def2-x"),
                  std::string::npos)
            << quiet.log;
        EXPECT_EQ(quiet.log.find("SKIP TO THE LIBRARY"), std::string::npos) << quiet.log;
        EXPECT_EQ(quiet.log.find(notice) != std::string::npos, group == "$jkbas") << quiet.log;

        const std::string lib = (fs::current_path() / "lib").string() + "/";
        const search loud = run_getbas(group, "h def2-x", 0, 1, "", "control");
        EXPECT_FALSE(loud.stopped) << loud.log;
        EXPECT_EQ(loud.status, 1);
        EXPECT_NE(loud.log.find("  SKIP TO THE LIBRARY " + lib + "\n"), std::string::npos) << loud.log;
        EXPECT_EQ(loud.file, lib + "h");
        EXPECT_EQ(std::string(trim_right(loud.found)), "h def2-x");
        EXPECT_EQ(loud.b.nconbas[1], 2);
        EXPECT_EQ(loud.ncont, 2);
        EXPECT_EQ(loud.nprim, 3);
    }
}

TEST(Search, NicknamesThatNameNoElementFileOpenNothing) {
    library_dir w;
    write("secret", "$jbas\n*\nh x\n*\n   1  s\n      1.0   1.0\n*\n$end\n");
    for (const char* nick : {"../secret x", "zz secret", ".. secret"}) {
        const search s = run_getbas("$jbas", nick, 1);
        EXPECT_EQ(s.status, -1) << nick;
        EXPECT_EQ(s.log.find("secret\n"), std::string::npos) << s.log;
    }
    const search none = run_getbas("$jbas", "h none", 0);
    EXPECT_EQ(none.status, -1);
    EXPECT_EQ(std::string(trim_right(none.found)), "none");
    // a missing element file is never fatal for $cabs
    const search cabs = run_getbas("$cabs", "he some-set", 0);
    EXPECT_FALSE(cabs.stopped);
    EXPECT_EQ(cabs.status, -1);
    EXPECT_NE(cabs.log.find(" HAS NOT BEEN FOUND IN THE LIBRARY"), std::string::npos);
}

TEST(Library, CabsFallsBackOnTheCbasSets) {
    workdir w("cabs");
    write("control", "$coord\n 0 0 0 h\n 0 0 1.4 h\n$atoms\nh 1-2 \\\n   basis =h def2-SVP \\\n   cabs =h "
                     "def2-SVP\n$end\n");
    structure s;
    mpiparam p;
    rdstructure("control", p, false, s, std::cout);
    basis b;
    testing::internal::CaptureStdout();
    rdbasisset({.kind = "cabs", .natoms = s.natoms, .symbols = s.symbol, .lnorm = false}, p, b, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GT(b.nshell, 0);
    const std::string aux = read("auxbasis");
    EXPECT_NE(aux.find("$cabs"), std::string::npos) << aux;
    EXPECT_NE(aux.find("h def2-SVP"), std::string::npos) << aux;
    EXPECT_NE(read("control").find("$cabs file=auxbasis"), std::string::npos) << read("control");
    // the first s exponent of hydrogen in def2-svp-ri.gbs
    EXPECT_EQ(b.ex[1], 9.33521609);
}

// A control file without $basis: the group is fetched from the basen directory into the file basis and
// the control file is pointed at it; the log says the group was missing. Once the group is there, a
// second fetch finds every set in it and writes nothing but the directory record.
TEST(Library, MissingGroupIsFetchedAndAPresentOneIsLeftAlone) {
    workdir w("fetch_group");
    write("control", "$coord\n 0 0 0 h\n 0 0 1.4 h\n$atoms\nh 1-2 basis =h def2-SVP\n$end\n");
    const std::string symbols[] = {"h       ", "h       "};
    const std::string basen(trim_right(pad_to(std::string(std::getenv("QUIVRDIR")) + "/basen/", 200)));
    testing::internal::CaptureStdout();
    rdbaslib("basis", "control", symbols, 2, std::cout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "              read basis sets from " + basen +
                       "\n              (basis sets have been saved in file basis)\n");
    const std::string basis = read("basis");
    EXPECT_EQ(basis.rfind("$basis\n", 0), 0u) << basis;
    EXPECT_NE(basis.find("\nh def2-SVP\n"), std::string::npos) << basis;
    const std::string control = read("control");
    EXPECT_NE(control.find("\n$basis file=basis\n"), std::string::npos) << control;
    const std::string logname = "logbasis." + std::to_string(::getpid());
    EXPECT_NE(read(logname).find("\n NO DEFINITION OF BASIS SETS ($basis) IN control\n"
                                 "  TRY TO OBTAIN BASIS SETS FROM LIBRARY !\n"),
              std::string::npos)
        << read(logname);
    fs::remove(logname);

    testing::internal::CaptureStdout();
    rdbaslib("basis", "control", symbols, 2, std::cout);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "              read basis sets from " + basen + "\n");
    EXPECT_EQ(read("control"), control);
    EXPECT_EQ(read("basis"), basis);
    EXPECT_EQ(read(logname).find("NO DEFINITION"), std::string::npos);
    EXPECT_FALSE(fs::exists("temp.scr"));
}

// An auxiliary kind that $atoms does not name takes the orbital basis names: the defaults record, $atoms
// written again with them for the kind, and the sets fetched from the kind's own directory into auxbasis.
TEST(Library, AuxiliaryKindTakesTheOrbitalNamesAsDefaults) {
    workdir w("fetch_defaults");
    write("control", "$coord\n 0 0 0 h\n 0 0 1.4 h\n$atoms\nh 1-2 basis =h def2-SVP\n$end\n");
    const std::string symbols[] = {"h       ", "h       "};
    const std::string jbasen(trim_right(pad_to(std::string(std::getenv("QUIVRDIR")) + "/jbasen/", 200)));
    testing::internal::CaptureStdout();
    rdbaslib("jbas", "control", symbols, 2, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\n              assign orbital basis set names as defaults\n"
                   "              read basis sets from " +
                       jbasen + "\n              (basis sets have been saved in file auxbasis)\n");
    const std::string control = read("control");
    EXPECT_NE(control.find("\n   jbas  =h def2-SVP"), std::string::npos) << control;
    EXPECT_NE(control.find("\n$jbas file=auxbasis\n"), std::string::npos) << control;
    const std::string aux = read("auxbasis");
    EXPECT_EQ(aux.rfind("$jbas\n", 0), 0u) << aux;
    EXPECT_NE(aux.find("\nh def2-SVP\n"), std::string::npos) << aux;
    EXPECT_FALSE(fs::exists("temp.scr"));
    fs::remove("logbasis." + std::to_string(::getpid()));
}

// A control file that is itself named basis: no file= line can point it at itself, so the fetched group
// goes into the control file in place.
TEST(Library, ControlFileNamedBasisTakesTheGroupItself) {
    workdir w("fetch_into_control");
    write("basis", "$coord\n 0 0 0 h\n 0 0 1.4 h\n$atoms\nh 1-2 basis =h def2-SVP\n$end\n");
    const std::string symbols[] = {"h       ", "h       "};
    testing::internal::CaptureStdout();
    rdbaslib("basis", "basis", symbols, 2, std::cout);
    testing::internal::GetCapturedStdout();
    const std::string text = read("basis");
    EXPECT_EQ(text.find("file="), std::string::npos) << text;
    const std::size_t group = text.find("\n$basis\n*\nh def2-SVP\n");
    EXPECT_NE(group, std::string::npos) << text;
    EXPECT_LT(text.find("$atoms"), group) << text;
    EXPECT_EQ(text.substr(text.size() - 5), "$end\n") << text;
    fs::remove("logbasis." + std::to_string(::getpid()));
}

// A set that cannot be read (its reference names a block that is not there) is left out: the sets around
// it are written to the basis file, the last one moving up into its place, the log names only it, and the
// control file refers to the basis file.
TEST(Library, AnUnreadableSetIsLeftOutOfTheFetch) {
    workdir w("unreadable_set");
    write("control", "$coord\n 0 0 0 h\n 0 0 3 he\n 0 0 6 li\n$atoms\nh 1 basis =h set-a\n"
                     "he 2 basis =he bad-ref\nli 3 basis =li set-c\n"
                     "$basis\n*\nh set-a\n*\n   1  s\n      1.5   1.0\n*\nhe bad-ref\n*\n-> he missing\n*\n"
                     "li set-c\n*\n   1  s\n      2.0   1.0\n*\n$end\n");
    const std::string symbols[] = {"h       ", "he      ", "li      "};
    testing::internal::CaptureStdout();
    rdbaslib("basis", "control", symbols, 3, std::cout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("              (basis sets have been saved in file basis)\n"), std::string::npos) << out;
    const std::string basis = read("basis");
    const std::size_t a = basis.find("h set-a"), c = basis.find("li set-c");
    EXPECT_NE(a, std::string::npos) << basis;
    EXPECT_NE(c, std::string::npos) << basis;
    EXPECT_LT(a, c) << basis;
    EXPECT_EQ(basis.find("bad-ref"), std::string::npos) << basis;
    const std::string control = read("control");
    EXPECT_NE(control.find("$basis file=basis\n"), std::string::npos) << control;
    EXPECT_EQ(control.find("set-c\n*"), std::string::npos) << control;
    const std::string log = read("logbasis." + std::to_string(::getpid()));
    const std::string missing = "\n BASIS SET DATA IN ($basis) INCOMPLETE IN control\n MISSING:he bad-ref\n"
                                " PLEASE ENTER BASIS SET MENU TO COMPLETE IT!\n";
    const std::size_t at = log.find(missing);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("MISSING:", at + missing.size()), std::string::npos) << log;
    EXPECT_EQ(log.find("NO DEFINITION"), std::string::npos) << log;
}

// The reading of a record stops with its own text when the fetch cannot mend the counting pass, leaving
// the counting pass's log behind for the user as "logbasis"; a complete control file leaves no log and no basis file.
TEST(Library, RecordStopsWhenTheFetchCannotCompleteTheSets) {
    workdir w("record_stops");
    const std::string logname = "logbasis." + std::to_string(::getpid());
    const std::string good = "$coord\n 0 0 0 h\n 0 0 3 he\n$atoms\nh 1 basis =h set-a\nhe 2 basis =he set-b\n"
                             "$basis\n*\nh set-a\n*\n   1  s\n      1.5   1.0\n*\nhe set-b\n*\n   1  s\n"
                             "      2.0   1.0\n*\n$end\n";
    const std::string bad =
        "$coord\n 0 0 0 h\n 0 0 3 he\n$atoms\nh 1 basis =h set-a\nhe 2 basis =he bad-ref\n"
        "$basis\n*\nh set-a\n*\n   1  s\n      1.5   1.0\n*\nhe bad-ref\n*\n-> he missing\n*\n"
        "$end\n";
    for (const bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "complete" : "unreadable reference");
        write("control", complete ? good : bad);
        structure s;
        mpiparam p;
        basis b;
        std::string message;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            rdstructure("control", p, false, s, std::cout);
            rdbasisset({.natoms = s.natoms, .symbols = s.symbol}, p, b, std::cout);
        } catch (const fatal& e) {
            message = e.what();
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        if (complete) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(b.nshell, 2);
            EXPECT_FALSE(fs::exists(logname));
            EXPECT_FALSE(fs::exists("basis"));
            EXPECT_EQ(read("control"), good);
        } else {
            EXPECT_EQ(message, " Fatal error in rdbasisset <bascount>");
            // the log is left for the user under its plain name, holding the counting pass's messages
            EXPECT_FALSE(fs::exists(logname));
            ASSERT_TRUE(fs::exists("logbasis"));
            EXPECT_NE(read("logbasis").find("bad-ref"), std::string::npos) << read("logbasis");
            fs::remove("logbasis");
        }
    }
}

// The kind is chosen by its leading characters, then the group search takes the whole name: an ECP kind,
// a name matching no kind and a name that only begins like one each stop with their own text, after
// $atoms has been read and before any basis file is written (an auxiliary kind without names of its own
// has had the orbital names written into $atoms by then).
TEST(Library, KindNamesOutsideTheTableStop) {
    workdir w("kinds");
    const std::string control = "$coord\n 0 0 0 h\n 0 0 1.4 h\n$atoms\nh 1-2 basis =h def2-SVP\n$end\n";
    const std::string symbols[] = {"h       ", "h       "};
    const struct {
        const char* kind;
        const char* stop;
        bool defaults;
    } cases[] = {
        {"ecp", "rdbaslib cannot read ECPs", false},
        {"nbas", "unkown baskey in rdbaslib", false},
        {"basisx", "Programm error in statusbas", false},
        {"jbas2", "Programm error in statusbas", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        write("control", control);
        std::string message;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            rdbaslib(c.kind, "control", symbols, 2, std::cout);
        } catch (const fatal& e) {
            message = e.what();
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, c.stop);
        if (c.defaults)
            EXPECT_NE(read("control").find("   jbas  =h def2-SVP\n"), std::string::npos) << read("control");
        else
            EXPECT_EQ(read("control"), control);
        EXPECT_FALSE(fs::exists("basis"));
        EXPECT_FALSE(fs::exists("auxbasis"));
    }
}

} // namespace

namespace {

// Run by hand without QUIVRDIR, a program takes the library from the share/ of its own build tree.
TEST(Library, WithoutQuivrdirTheShippedLibraryIsFound) {
    workdir w("noquivrdir");
    write("control", "$coord\n 0 0 0 h\n$atoms\nh 1 \\\n   basis =h def2-SVP\n$end\n");
    const char* old = std::getenv("QUIVRDIR");
    const std::string keep = old ? old : "";
    unsetenv("QUIVRDIR");
    syslibs l;
    std::int64_t status = -1;
    getsyslibs(l, status, std::cout);
    structure s;
    mpiparam p;
    basis b;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = run_main([&]() -> int {
        rdstructure("control", p, false, s, std::cout);
        rdbasisset({.natoms = s.natoms, .symbols = s.symbol, .lnorm = false, .lspher = false, .lsort = false},
                   p, b, std::cout);
        return 0;
    });
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (old) setenv("QUIVRDIR", keep.c_str(), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fs::weakly_canonical(std::string(trim_right(l.basen))),
              fs::weakly_canonical(std::string(QX_BINARY_DIR) + "/share/basen/"));
    ASSERT_EQ(rc, 0) << out;
    // the first s exponent of hydrogen in def2-svp.gbs
    EXPECT_EQ(b.ex[1], 13.0107010);
}

} // namespace
