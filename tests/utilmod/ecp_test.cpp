// ECP data blocks: read, written back and read again; header and spin-orbit errors.
#include "utilib/file_utils.hpp"
#include "utilib/quit.hpp"
#include "utilmod/type_ecp.hpp"

#include "test_util.hpp"

#include <gtest/gtest.h>

using namespace qx;
using qx_test::read;
using qx_test::workdir;
using qx_test::write;

namespace {

struct ecp_read {
    std::int64_t status = -9, ncore = -1;
    std::string out;
};

ecp_read read_ecp(const std::string& file, type_ecp::ecpparam& sc, type_ecp::ecpparam& so, std::int64_t k = 1,
                  bool drop_s = false) {
    std::int64_t unit = file_utils::open_seq(file, {.form = "formatted", .status = "old"});
    ecp_read r;
    testing::internal::CaptureStdout();
    rdecpparam(unit, k, sc, so, r.ncore, r.status, drop_s, std::cout);
    r.out = testing::internal::GetCapturedStdout();
    file_utils::releaseunit(unit);
    return r;
}

std::string written(const type_ecp::ecpparam& p, std::int64_t k) {
    std::int64_t unit = file_utils::open_seq("written", {.form = "formatted", .status = "replace"});
    wrecp(unit, p.nblk[std::size_t(k - 1)], p, k);
    file_utils::releaseunit(unit);
    return read("written");
}

// lmax = 2 in the usual order: local part d, then s-d and p-d.
const char* block = "  ncore = 10  lmax = 2\n"
                    "# coefficient r^n exponent\n"
                    "d\n  -10.1234567   2   1.5000000\n   -0.5000000   1   0.2500000\n"
                    "s-d\n   99.0000001   0  12.3456789\n   12.0000000   2   3.0000000\n"
                    "p-d\n   45.6000000   2   7.7000000\n"
                    "*\n";

TEST(Ecp, BlockReadsWritesAndReadsBackUnchanged) {
    workdir w("ecp");
    write("ecp", block);
    type_ecp::ecpparam sc, so;
    type_ecp::allocate_ecpparam(sc, 2, 4, 20);
    type_ecp::allocate_ecpparam(so, 2, 4, 20);
    const ecp_read r = read_ecp("ecp", sc, so);
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.ncore, 10);
    EXPECT_EQ(sc.nblk[0], 3);
    EXPECT_EQ(sc.nterm[0], 5);
    // block 1 is the local (d) part, blocks 2 and 3 the s-d and p-d parts
    const std::int64_t first[3] = {1, 3, 5}, last[3] = {2, 4, 5};
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(sc.ifirst[std::size_t(b)], first[b]);
        EXPECT_EQ(sc.ilast[std::size_t(b)], last[b]);
    }
    EXPECT_EQ(sc.coef[2], 99.0000001);
    EXPECT_EQ(sc.npow[2], 0);
    EXPECT_EQ(sc.alpha[2], 12.3456789);

    const std::string text = written(sc, 1);
    EXPECT_EQ(text, "#        coefficient   r^n          exponent\n"
                    "d\n"
                    "         -10.1234567    2           1.5000000\n"
                    "          -0.5000000    1           0.2500000\n"
                    "s-d\n"
                    "          99.0000001    0          12.3456789\n"
                    "          12.0000000    2           3.0000000\n"
                    "p-d\n"
                    "          45.6000000    2           7.7000000\n"
                    "*\n");
    // the writer leaves out the header; with it the block reads back to the same record, as ECP 2
    write("ecp2", "ncore = 10 lmax = 2\n" + text);
    const ecp_read r2 = read_ecp("ecp2", sc, so, 2);
    ASSERT_EQ(r2.status, 1) << r2.out;
    EXPECT_EQ(sc.nterm[1], 5);
    for (std::int64_t t = 0; t < 5; ++t) {
        EXPECT_EQ(sc.coef[std::size_t(5 + t)], sc.coef[std::size_t(t)]);
        EXPECT_EQ(sc.npow[std::size_t(5 + t)], sc.npow[std::size_t(t)]);
        EXPECT_EQ(sc.alpha[std::size_t(5 + t)], sc.alpha[std::size_t(t)]);
    }
    EXPECT_EQ(sc.ifirst[5], 6); // the terms of the second ECP follow those of the first
    EXPECT_EQ(written(sc, 2), text);
}

TEST(Ecp, MalformedBlocks) {
    workdir w("ecp_bad");
    const std::pair<const char*, const char*> cases[] = {
        {"*\n", "\n  rdecpparam : end of file encountered - sorry\n\n"},
        {"lmax = 2\nd\n*\n", "\n  cannot read ncore = number of core electrons\n\n"},
        {"ncore = 2\nd\n*\n", "\n  cannot read lmax = max. l-quantum number\n\n"},
        {"ncore = 2 lmax = 1\nd\n 1.0 2 3.0\n*\n", "\n  ecp data are for an illegal l-quantum number\n\n"},
        {"ncore = 2 lmax = 5\n", " ecps with lmax >  4  not allowed\n"},
        {"ncore = 2 lmax = 1\np\n 1.0 x 3.0\n*\n", "\n  error in reading exponent of r\n\n"},
        {"ncore = 2 lmax = 1\np\n 1.0 2 3.0\n", "\n  rdecpparam : end of file encountered - sorry\n\n"},
        // a spin-orbit part for a block it does not declare is an error of the block
        {"ncore = 2 lmax = 1 lsomax = 1\np\n 1.0 2 3.0\n*\nd\n 1.0 2 3.0\n*\n",
         "\n  ecp-so data are for an illegal l-quantum number\n\n"},
    };
    for (const auto& [text, msg] : cases) {
        write("ecp", text);
        type_ecp::ecpparam sc, so;
        type_ecp::allocate_ecpparam(sc, 1, 4, 20);
        type_ecp::allocate_ecpparam(so, 1, 4, 20);
        const ecp_read r = read_ecp("ecp", sc, so);
        EXPECT_EQ(r.status, -1) << text;
        // the word reader's own warning may come first
        const std::string m = msg;
        ASSERT_GE(r.out.size(), m.size()) << text;
        EXPECT_EQ(r.out.substr(r.out.size() - m.size()), m) << text;
    }
}

// Term numbers that read but that no potential can have are refused with their line, in the scalar and
// in the spin-orbit part; so is an lsomax whose blocks the record cannot hold (one more with the s block
// dropped). The limits themselves still read.
TEST(Ecp, NumbersNoPotentialCanHaveAreRefusedWithTheirLine) {
    workdir w("ecp_hostile");
    const std::string scalar = "ncore = 2 lmax = 1\np\n",
                      so = "ncore = 2 lmax = 1 lsomax = 1\np\n 1.0 2 3.0\n*\np\n";
    const std::string range = "-4.504e+12 to 4.504e+12";
    const struct {
        std::string text;
        bool drop_s;
        std::string message; // empty: the block reads
    } cases[] = {
        {scalar + " nan 2 3.0\n*\n", false,
         "coefficient of an ecp term is not a finite number, in line: nan 2 3.0"},
        {scalar + " -inf 2 3.0\n*\n", false,
         "coefficient of an ecp term is not a finite number, in line: -inf 2 3.0"},
        {scalar + " 1e999 2 3.0\n*\n", false,
         "coefficient of an ecp term is not a finite number, in line: 1e999 2 3.0"},
        {scalar + " -1e13 2 3.0\n*\n", false,
         "coefficient of an ecp term is outside " + range + ", in line: -1e13 2 3.0"},
        {scalar + " 1.0 -1 3.0\n*\n", false, "power of r of an ecp term is below 0, in line: 1.0 -1 3.0"},
        {scalar + " 1.0 2 nan\n*\n", false,
         "exponent of an ecp term is not a finite number above 0, in line: 1.0 2 nan"},
        {scalar + " 1.0 2 1d999\n*\n", false,
         "exponent of an ecp term is not a finite number above 0, in line: 1.0 2 1d999"},
        {scalar + " 1.0 2 0.0\n*\n", false,
         "exponent of an ecp term is not a finite number above 0, in line: 1.0 2 0.0"},
        {scalar + " 1.0 2 -3.0\n*\n", false,
         "exponent of an ecp term is not a finite number above 0, in line: 1.0 2 -3.0"},
        {scalar + " 4.5e12 0 3.0\n -4.5e12 2 1e-300\n*\n", false, ""},
        {so + " nan 2 3.0\n*\n", false,
         "ecp-so: coefficient of an ecp term is not a finite number, in line: nan 2 3.0"},
        {so + " 1.0 2 inf\n*\n", false,
         "ecp-so: exponent of an ecp term is not a finite number above 0, in line: 1.0 2 inf"},
        // the records below hold 5 blocks
        {"ncore = 2 lmax = 1 lsomax = 5\np\n 1.0 2 3.0\n*\np\n 1.0 2 3.0\n*\n", false,
         "ecp-so data with lsomax >  4  not allowed"},
        {"ncore = 2 lmax = 1 lsomax = 6\np\n 1.0 2 3.0\n*\np\n 1.0 2 3.0\n*\n", true,
         "ecp-so data with lsomax >  5  not allowed"},
        {"ncore = 2 lmax = 1 lsomax = 99\np\n 1.0 2 3.0\n*\np\n 1.0 2 3.0\n*\n", true,
         "ecp-so data with lsomax >  5  not allowed"},
        {"ncore = 2 lmax = 1 lsomax = 4\np\n 1.0 2 3.0\n*\np\n 1.0 2 3.0\n*\n", false, ""},
        {"ncore = 2 lmax = 1 lsomax = 5\np\n 1.0 2 3.0\n*\np\n 1.0 2 3.0\n*\n", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write("ecp", c.text);
        type_ecp::ecpparam sc, sp;
        type_ecp::allocate_ecpparam(sc, 1, 4, 20);
        type_ecp::allocate_ecpparam(sp, 1, 4, 20);
        const ecp_read r = read_ecp("ecp", sc, sp, 1, c.drop_s);
        EXPECT_EQ(r.status, c.message.empty() ? 1 : -1) << r.out;
        if (c.message.empty())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(Ecp, SpinOrbitPartWithTheSBlockDropped) {
    workdir w("ecp_so");
    write("ecp", "ncore = 60 lmax = 3 lsomax = 2\nf\n 1.0 2 1.0\ns-f\n 2.0 2 2.0\n*\n"
                 "p\n 3.0 2 3.0\n 3.5 2 3.5\nd\n 4.0 2 4.0\n*\n");
    type_ecp::ecpparam sc, so;
    type_ecp::allocate_ecpparam(sc, 1, 4, 20);
    type_ecp::allocate_ecpparam(so, 1, 4, 20);
    const ecp_read r = read_ecp("ecp", sc, so, 1, true);
    ASSERT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(so.nblk[0], 2);
    EXPECT_EQ(so.nterm[0], 3);
    EXPECT_EQ(so.ifirst[0], 1); // p
    EXPECT_EQ(so.ilast[0], 2);
    EXPECT_EQ(so.ifirst[1], 3); // d
    EXPECT_EQ(so.ilast[1], 3);
    EXPECT_EQ(so.coef[2], 4.0);
}

// Scalar blocks: a semi-local part left out stays an empty block (and is moved with the others); a line
// that begins with a letter beyond the eight the scalar part knows is read as a term and fails; a term
// before any block letter ends the read without a word.
TEST(Ecp, ScalarBlocksMissingPartAndUnknownLetters) {
    workdir w("ecp_blocks");
    write("ecp", "ncore = 28 lmax = 3\nf\n 1.0 2 1.0\ns-f\n 2.0 2 2.0\np-f\n 3.0 2 3.0\n*\n");
    type_ecp::ecpparam sc, so;
    type_ecp::allocate_ecpparam(sc, 1, 4, 20);
    type_ecp::allocate_ecpparam(so, 1, 4, 20);
    ecp_read r = read_ecp("ecp", sc, so);
    ASSERT_EQ(r.status, 1) << r.out;
    const std::int64_t first[4] = {1, 2, 3, 1}, last[4] = {1, 2, 3, 0}; // f, s, p, and the empty d
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(sc.ifirst[std::size_t(b)], first[b]) << b;
        EXPECT_EQ(sc.ilast[std::size_t(b)], last[b]) << b;
    }
    EXPECT_EQ(written(sc, 1), "#        coefficient   r^n          exponent\nf\n"
                              "           1.0000000    2           1.0000000\ns-f\n"
                              "           2.0000000    2           2.0000000\np-f\n"
                              "           3.0000000    2           3.0000000\nd-f\n*\n");

    const std::pair<const char*, const char*> cases[] = {
        {"ncore = 2 lmax = 1\np\n 1.0 2 3.0\nl\n 1.0 2 3.0\n*\n",
         "\n  error in reading coefficient of gaussian\n\n"},
        {"ncore = 2 lmax = 1\n 1.0 2 3.0\np\n*\n", ""},
    };
    for (const auto& [text, msg] : cases) {
        write("ecp", text);
        r = read_ecp("ecp", sc, so);
        EXPECT_EQ(r.status, -1) << text;
        const std::string m = msg;
        ASSERT_GE(r.out.size(), m.size()) << text;
        EXPECT_EQ(r.out.substr(r.out.size() - m.size()), m) << text;
        if (m.empty()) {
            EXPECT_EQ(r.out, "") << text;
        }
    }
}

// Blocks that overrun the term arrays, and a spin-orbit term before any spin-orbit letter, stop the run
// (the scalar overrun after its message).
TEST(Ecp, TermCapacityAndStrayTermsStop) {
    workdir w("ecp_stops");
    const struct {
        const char* text;
        const char* stop;
        const char* printed;
    } cases[] = {
        {"ncore = 2 lmax = 0\ns\n 1.0 2 1.0\n 2.0 2 2.0\n 3.0 2 3.0\n*\n", "fatal error in rdecpparam.",
         "\n  too many primitive ecp terms\n\n"},
        {"ncore = 2 lmax = 0 lsomax = 1\ns\n 1.0 2 1.0\n*\np\n 1.0 2 1.0\n 2.0 2 2.0\n 3.0 2 3.0\n*\n",
         "too many primitive ecp-so terms", ""},
        {"ncore = 2 lmax = 0 lsomax = 1\ns\n 1.0 2 1.0\n*\n 1.0 2 1.0\np\n*\n", " rdecpparam_so:1 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write("ecp", c.text);
        type_ecp::ecpparam sc, so;
        type_ecp::allocate_ecpparam(sc, 1, 2, 2);
        type_ecp::allocate_ecpparam(so, 1, 2, 2);
        std::int64_t unit = file_utils::open_seq("ecp", {.form = "formatted", .status = "old"});
        std::int64_t ncore = 0, status = 0;
        std::string stop;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            rdecpparam(unit, 1, sc, so, ncore, status, true, std::cout);
        } catch (const fatal& f) {
            stop = f.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        file_utils::releaseunit(unit);
        EXPECT_EQ(stop, c.stop);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
}

// The ECP of each atom from "ecp=" of $atoms: the distinct nicknames in order of first appearance, 0 for
// an atom without one; a missing control file stops the run.
TEST(Ecp, AssignmentFromAtoms) {
    workdir w("ecp_assign");
    write("control", "$atoms\nau 1,4 basis=au a ecp=au e\nc 2 basis=c a\npt 3 basis=pt a ecp=pt e\n$end\n");
    structure s;
    sys_struct::allocate_struct(4, s);
    s.natoms = 4;
    s.symbol = {"au      ", "c       ", "pt      ", "au      "};
    type_ecp::ecp_record r;
    type_ecp::allocate_ecp(4, r);
    mpiparam p;
    rdecp("control", p, r, s);
    ASSERT_EQ(r.necp, 2);
    EXPECT_EQ(r.ecpname[0].substr(0, r.ecpname[0].find_last_not_of(' ') + 1), "au e");
    EXPECT_EQ(r.ecpname[1].substr(0, r.ecpname[1].find_last_not_of(' ') + 1), "pt e");
    EXPECT_EQ(r.iecp, (std::vector<std::int64_t>{1, 0, 2, 1}));

    std::string stop;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        rdecp("no_such_control", p, r, s);
    } catch (const fatal& f) {
        stop = f.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(stop, " Input file not found!");
}

} // namespace

// The form record sizes its arrays from the counts (a negative count gives none), forgets what an earlier
// allocation held, and its release leaves no counts behind.
TEST(Ecp, FormRecordSizesAndRelease) {
    type_ecp::ecpform f;
    type_ecp::allocate_ecpform(f, 3, -1, 2);
    EXPECT_EQ(f.n2, -1);
    EXPECT_EQ(f.pairs.size(), 6u);
    EXPECT_EQ(f.third_a.size(), 2u);
    EXPECT_EQ(f.third_b.size(), 2u);
    EXPECT_TRUE(f.second.empty());
    type_ecp::allocate_ecpform(f, 0, 4, 0);
    EXPECT_TRUE(f.pairs.empty());
    EXPECT_EQ(f.second.size(), 4u);
    type_ecp::deallocate_ecpform(f);
    EXPECT_EQ(f.n1 + f.n2 + f.n3, 0);
    EXPECT_TRUE(f.second.empty());
}

// The atom record starts afresh on every allocation (parameter records released); a parameter record's
// block arrays have lmax capacity + 1 rows; the size counts follow the allocated arrays (hand counts).
TEST(Ecp, RecordLifecycleAndSizeCounts) {
    type_ecp::ecp_record r;
    type_ecp::allocate_ecp(3, r);
    type_ecp::allocate_ecpparam(r.ecp, 3, 3, 10);
    r.ecp.nblkmax = 4;
    EXPECT_EQ(r.ecp.ifirst.size(), 12u); // 4 rows x 3 ECPs
    EXPECT_EQ(r.ecp.ilast.size(), 12u);
    // 5 + 3*3 + 2*4*3 + 3*10 = 68; the atom part 2 + 3*3 = 11; a released record counts 5
    EXPECT_EQ(type_ecp::sizeof_ecpparam(r.ecp), 68);
    EXPECT_EQ(type_ecp::sizeof_ecp(r), 11 + 68 + 5);
    r.necp = 2;
    type_ecp::deallocate_ecpparam(r.ecp);
    EXPECT_EQ(type_ecp::sizeof_ecpparam(r.ecp), 5);
    EXPECT_EQ(r.ecp.nblkmax, 4); // left for the ECP input
    EXPECT_EQ(r.ecp.mxl + r.ecp.mxecp + r.ecp.mxterm, 0);
    type_ecp::deallocate_ecp(r);
    EXPECT_EQ(r.natoms, 3);
    EXPECT_EQ(r.necp, 2);
    EXPECT_EQ(type_ecp::sizeof_ecp(r), 2 + 5 + 5);
    type_ecp::allocate_ecpparam(r.ecpso, 3, 5, 400);
    type_ecp::allocate_ecp(0, r);
    EXPECT_EQ(r.natoms, 0);
    EXPECT_EQ(r.necp, 0);
    EXPECT_TRUE(r.iecp.empty() && r.ncore.empty() && r.ecpname.empty());
    EXPECT_EQ(type_ecp::sizeof_ecpparam(r.ecpso), 5);
}
