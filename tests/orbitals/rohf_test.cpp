// ROHF coupling input: $roothaan and $rohf, shells of equal coupling, and their errors.
#include "utilmod/occupations_in.hpp"
#include "utilmod/rohf_input.hpp"

#include "support.hpp"

#include "utilib/file_utils.hpp"

using namespace qx;
using orb_test::scratch_dir;
using orb_test::write_file;

namespace {
// a1 with 4 MOs (1-2 closed, 3-4 open), b1 with 2 MOs (1 open); three columns.
const std::vector<std::int64_t> nmos = {4, 2};
// Labels are blank-padded to four characters, the same limit the parser enforces on irrep names in
// the pair definitions (see the "exceeds    4 characters" case below).
const std::vector<std::string> labels = {"a1  ", "b1  "};
// The 18 values are three columns of six MOs, a1's four before b1's two. Column 1 holds the closed
// occupations. Column 2, from offset 6, holds the open ones, so 6 + 2 is 3a1 and 6 + 4 is 1b1.
// Column 3 stays zero.
std::vector<double> occupations(bool b1_open) {
    std::vector<double> occ(18, 0.0);
    occ[0] = occ[1] = 2.0;
    occ[6 + 2] = occ[6 + 3] = 0.5;
    if (b1_open) occ[6 + 4] = 0.5;
    return occ;
}
// Runs alpbet on a fresh control file. nsets, oma, omb and ierr are passed by reference, so a
// value alpbet does not set keeps what the caller put in. The unit is released at the end because
// the next case rewrites and reopens the same file.
void alpbet_of(const std::string& control, std::int64_t& nsets, double& oma, double& omb, std::int64_t& ierr,
               std::string* printed = nullptr) {
    write_file("control", control);
    std::int64_t u = file_utils::open_seq("control", {.form = "formatted"});
    const std::string o = orb_test::stdout_of([&] { alpbet(u, nsets, oma, omb, ierr, std::cout); });
    if (printed) *printed = o;
    file_utils::releaseunit(u);
}
} // namespace

TEST(Rohf, RoothaanParameters) {
    scratch_dir d;
    struct c {
        std::string control;
        std::int64_t nsets;
        double oma, omb;
        std::int64_t ierr;
    };
    // alpbet returns 1 - a and 1 - b, so a = 1, b = 1/4 gives 0 and 0.75. A 9.0 marks a value that
    // must stay untouched: both for "$roothaan 2", which only raises nsets to 3, and both when b
    // is missing, although a was readable. With a=1/0 only a keeps its 9.0, while b=1 is still
    // stored as 0.
    const std::vector<c> cases = {
        {"$roothaan 1\n a = 1 b = 2\n$end\n", 2, 0.0, -1.0, 0},
        {"$roothaan 1\n a=1/2 b=1/2\n$end\n", 2, 0.5, 0.5, 0},
        {"$roothaan 1\n a=1 b=1/4\n$end\n", 2, 0.0, 0.75, 0},
        {"$roothaan 2\n", 3, 9.0, 9.0, 0},
        {"$roothaan\n a=1/0 b=1\n$end\n", 2, 9.0, 0.0, 1},
        {"$roothaan 1\n a=1\n$end\n", 2, 9.0, 9.0, 1},
    };
    for (const auto& k : cases) {
        std::int64_t nsets = 1, ierr = 0;
        double oma = 9.0, omb = 9.0;
        std::string printed;
        alpbet_of(k.control, nsets, oma, omb, ierr, &printed);
        EXPECT_EQ(nsets, k.nsets) << k.control;
        EXPECT_DOUBLE_EQ(oma, k.oma) << k.control;
        EXPECT_DOUBLE_EQ(omb, k.omb) << k.control;
        EXPECT_EQ(ierr, k.ierr) << k.control << printed;
    }
}

// One open shell can be described by either group. a = 1/2 gives alpha = 4 (1 - 1/2) = 2 and b = 1
// gives beta = 1 - 1 = 0, and both routes must end with these numbers.
TEST(Rohf, RoothaanAndRohfGiveTheSameCoupling) {
    scratch_dir d;
    mpiparam mp;
    const std::vector<double> occ = occupations(false);
    write_file("control", "$roothaan 1\n a=1/2 b=1\n$end\n");
    rohfinf simple;
    std::int64_t nsets = 1;
    std::string out = orb_test::stdout_of(
        [&] { rohfin(simple, nsets, 4.0, nmos, labels, occ.data(), 3, "control", mp, std::cout); });
    EXPECT_NE(out.find(" alpha =   2.00000000  beta =   0.00000000"), std::string::npos) << out;
    EXPECT_FALSE(simple.general);
    // Shell number per MO: 1 for closed, 2 for the open shell, 0 for empty MOs.
    EXPECT_EQ(simple.orbital, (std::vector<std::int64_t>{1, 1, 2, 2, 0, 0}));

    // A label without an orbital number covers every open orbital of that irrep, here 3a1 and 4a1.
    // With equal coupling they merge into one open shell, so nshls is 2 with the closed one.
    write_file("control", "$rohf\n a1-a1 a=1/2 b=1\n$end\n");
    rohfinf general;
    // nsets is set anew before each call, since rohfin takes it by reference and can change it.
    nsets = 2;
    out = orb_test::stdout_of(
        [&] { rohfin(general, nsets, 4.0, nmos, labels, occ.data(), 3, "control", mp, std::cout); });
    EXPECT_NE(out.find(" one a and one b parameter are sufficient "), std::string::npos) << out;
    EXPECT_TRUE(general.general);
    EXPECT_EQ(general.nshls, 2);
    EXPECT_DOUBLE_EQ(general.alpha, simple.alpha);
    EXPECT_DOUBLE_EQ(general.beta, simple.beta);
    EXPECT_DOUBLE_EQ(general.a[0], simple.alpha);
    EXPECT_DOUBLE_EQ(general.b[0], simple.beta);
    EXPECT_EQ(general.orbital, (std::vector<std::int64_t>{1, 1, 2, 2, 0, 0}));

    // "off" must make rohfin skip $rohf and go on to $roothaan. Both groups hold the same numbers,
    // so alpha alone could not tell which was used; the general flag does.
    write_file("control", "$rohf off\n a1-a1 a=1/2 b=1\n$roothaan 1\n a=1/2 b=1\n$end\n");
    rohfinf off;
    nsets = 1;
    orb_test::stdout_of(
        [&] { rohfin(off, nsets, 4.0, nmos, labels, occ.data(), 3, "control", mp, std::cout); });
    EXPECT_FALSE(off.general);
    EXPECT_DOUBLE_EQ(off.alpha, 2.0);
}

// A "?" written straight after the group name raises the print level and keeps the group; a longer name
// that starts with "$rohf" is another group.
TEST(Rohf, QuestionMarkAfterTheGroupNameKeepsTheGroup) {
    scratch_dir d;
    mpiparam mp;
    const std::vector<double> occ = occupations(false);
    write_file("control", "$rohf?\n a1-a1 a=1/2 b=1\n$end\n");
    rohfinf r;
    std::int64_t nsets = 2;
    const std::string out = orb_test::stdout_of(
        [&] { rohfin(r, nsets, 4.0, nmos, labels, occ.data(), 3, "control", mp, std::cout); });
    EXPECT_TRUE(r.general) << out;
    EXPECT_EQ(r.nshls, 2);
    // This table heading serves as evidence that the "?" was taken as a print request and not as
    // part of the name.
    EXPECT_NE(out.find("   ROOTHAAN a AND b :"), std::string::npos) << out;

    write_file("control", "$rohfx\n a1-a1 a=1/2 b=1\n$roothaan 1\n a=1/2 b=1\n$end\n");
    rohfinf other;
    nsets = 1;
    orb_test::stdout_of(
        [&] { rohfin(other, nsets, 4.0, nmos, labels, occ.data(), 3, "control", mp, std::cout); });
    EXPECT_FALSE(other.general);
    EXPECT_DOUBLE_EQ(other.alpha, 2.0);
}

TEST(Rohf, TwoShells) {
    scratch_dir d;
    mpiparam mp;
    const std::vector<double> occ = occupations(true);
    // Numbered and unnumbered labels can be mixed, and one line may hold several pairs. a1-1b1
    // couples both open a1 orbitals to 1b1.
    write_file("control", "$rohf\n a1-a1 a=1/2 b=1\n 1b1-1b1 a=0 b=0, a1-1b1 a=1 b=1\n$end\n");
    rohfinf r;
    std::int64_t nsets = 2;
    const std::string out = orb_test::stdout_of(
        [&] { rohfin(r, nsets, 4.0, nmos, labels, occ.data(), 3, "control", mp, std::cout); });
    EXPECT_EQ(r.nshls, 3) << out;
    EXPECT_NE(out.find(" total number of (closed + open) shells =     3"), std::string::npos);
    // A = 4 (1 - a) and B = 1 - b over the two open shells.
    EXPECT_EQ(r.a, (std::vector<double>{2.0, 0.0, 0.0, 4.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    // The two open shells fill the first four places as a 2 by 2 table: a1-a1, the mixed pair
    // twice, then 1b1-1b1. Only 1b1-1b1 has b = 0, giving 1 - 0 = 1 in the fourth place; the rest
    // stays zero.
    EXPECT_EQ(r.b, (std::vector<double>{0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(r.orbital, (std::vector<std::int64_t>{1, 1, 2, 2, 3, 0}));
}

TEST(Rohf, ErrorsStopTheRun) {
    mpiparam mp;
    const std::vector<double> occ = occupations(true);
    struct c {
        std::string control, message, printed;
    };
    // 3a1, 4a1 and 1b1 are open here. The first case defines only 3a1-3a1, so the other pairs are
    // missing. 1a1 exists but is closed, while 5a1 lies beyond the four a1 MOs. The twenty-digit
    // number does not fit 64 bits and must be reported as an unknown orbital, its number printed
    // as stars.
    const std::vector<c> cases = {
        {"$rohf\n 3a1-3a1 a=1 b=1\n$end\n", " error rohfcm ", " missing definition of a and b "},
        {"$rohf\n 3z9-3a1 a=1 b=1\n$end\n", " error jgetab ", " irrep label z9 cannot be classified "},
        {"$rohf\n 1a1-3a1 a=1 b=1\n$end\n", " error jgetab ", " there is no open shell orbital    1a1"},
        {"$rohf\n 3a1-3a1 b=1\n$end\n", " error jgetab ", " identifier <a> is missing "},
        {"$rohf\n 3a1-3a1 a=1/0 b=1\n$end\n", " error xfrac ", " abs(denominator) is smaller than "},
        {"$rohf\n 5a1-3a1 a=1 b=1\n$end\n", " error jgetab ", "\n there is no molecular orbital    5a1\n"},
        {"$rohf\n 99999999999999999999a1-3a1 a=1 b=1\n$end\n", " error jgetab ",
         "\n there is no molecular orbital ****a1\n"},
        {"$rohf\n 3a1-3abcde a=1 b=1\n$end\n", " error jgetab ", " exceeds    4 characters \n"},
        {"$rohf\n 3a1-3a1 a=x b=1\n$end\n", " error xfrac ", "\n illegal value for a\n"},
        {"$rohf\n 3a1-3a1 a=1/ b=1\n$end\n", " error xfrac ", "\n missing denominator for a\n"},
    };
    for (const auto& k : cases) {
        scratch_dir d;
        write_file("control", k.control);
        rohfinf r;
        std::int64_t nsets = 2;
        std::string msg;
        const std::string out = orb_test::stdout_of_stop(
            [&] { rohfin(r, nsets, 4.0, nmos, labels, occ.data(), 3, "control", mp, std::cout); }, &msg);
        EXPECT_EQ(msg, k.message) << k.control;
        EXPECT_NE(out.find(k.printed), std::string::npos) << k.control << out;
        // The stop leaves rohfin before its normal end, so the file state is set up again before
        // the next case opens its own control file.
        file_utils::file_utils_init();
    }
    {
        scratch_dir d;
        // The first pair is valid; the second names 1b1 while b1 has no open orbital at all. The
        // message then names the irrep instead of the orbital.
        write_file("control", "$rohf\n 3a1-3a1 a=1 b=1 3a1-1b1 a=1 b=1\n$end\n");
        const std::vector<double> a1_open = occupations(false);
        rohfinf r;
        std::int64_t nsets = 2;
        std::string msg;
        const std::string out = orb_test::stdout_of_stop(
            [&] { rohfin(r, nsets, 4.0, nmos, labels, a1_open.data(), 3, "control", mp, std::cout); }, &msg);
        EXPECT_EQ(msg, " error jgetab ");
        EXPECT_NE(out.find("\n there are no open shell orbitals in irrep b1\n"), std::string::npos) << out;
        file_utils::file_utils_init();
    }
    std::string msg;
    // Two shells with a nopsym of 2 stop the run, while three shells with a nopsym of 1 are
    // accepted.
    orb_test::stdout_of_stop([&] { nnofdg(2, {3}, {2}, {1, 2, 2}); }, &msg);
    EXPECT_EQ(msg, " nshls=2 but nopsym>1 ");
    EXPECT_EQ(nnofdg(3, {3}, {1}, {1, 2, 3}), 3);
}

// A pair defined twice is reported and takes the later values; the coupling table of the shells is
// printed at every print level. With no open-shell orbitals the group falls back on the simple coupling.
TEST(Rohf, RedefinedPairAndTheShellTable) {
    scratch_dir d;
    mpiparam mp;
    const std::vector<double> occ = occupations(false);
    // The order matters: a1-a1 first sets all pairs of 3a1 and 4a1, then the second line
    // overwrites 3a1-3a1 alone. The reverse order would leave a = 1 everywhere.
    write_file("control", "$rohf\n a1-a1 a=1 b=1\n 3a1-3a1 a=1/2 b=1\n$end\n");
    rohfinf r;
    std::int64_t nsets = 2;
    const std::string out = orb_test::stdout_of(
        [&] { rohfin(r, nsets, 4.0, nmos, labels, occ.data(), 3, "control", mp, std::cout); });
    // The pair numbers count open-shell orbitals, not MOs of the irrep, so 3a1 appears as 1.
    EXPECT_NE(out.find("\n open shell orbital pair    1 -    1 : \n multiple definition of a and b \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("missing definition"), std::string::npos) << out;
    // 3a1 and 4a1 no longer have equal coupling, so they split into two open shells. With the
    // closed shell that makes three, and nsets follows from 2 to 3.
    EXPECT_EQ(r.nshls, 3);
    EXPECT_EQ(nsets, 3);
    // 3a1 alone with a = 1/2 (A = 4 (1 - 1/2) = 2), 4a1 and the pair with a = b = 1
    EXPECT_NE(out.find(" open shells       alpha       beta\n"
                       "    1    1       2.00000000  0.00000000\n"
                       "    2    1       0.00000000  0.00000000\n"
                       "    2    2       0.00000000  0.00000000\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(r.orbital, (std::vector<std::int64_t>{1, 1, 2, 3, 0, 0}));

    std::vector<double> closed(18, 0.0);
    closed[0] = closed[1] = 2.0;
    write_file("control", "$rohf\n a1-a1 a=1 b=1\n$roothaan 1\n a=1/2 b=1\n$end\n");
    rohfinf c;
    nsets = 1;
    const std::string none = orb_test::stdout_of(
        [&] { rohfin(c, nsets, 4.0, nmos, labels, closed.data(), 3, "control", mp, std::cout); });
    EXPECT_NE(none.find("\n there are NO open shell orbitals \n"), std::string::npos) << none;
    EXPECT_FALSE(c.general);
    // The a = 1 in $rohf would have given alpha = 0, so 2.0 shows that the value came from
    // $roothaan.
    EXPECT_DOUBLE_EQ(c.alpha, 2.0);
    EXPECT_DOUBLE_EQ(c.beta, 0.0);
    EXPECT_NE(none.find(" alpha =   2.00000000  beta =   0.00000000"), std::string::npos) << none;
}
