// ECP input: reading $ecp for the types of $atoms, centres and reduced charges, the layout of the
// parameter records, the listings, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ecplib/ecpinp.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace {

namespace fs = std::filesystem;

const std::string fixture = std::string(QX_TEST_DATA) + "/ecp/rb_i.ecp";

// Scratch directory for one test, removed with its contents when the object goes out of scope. The
// process id and test name in the path keep test processes running side by side apart. Construct
// it inside a running test, since current_test_info() is null elsewhere.
struct run_dir {
    fs::path dir;
    run_dir() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised tests have a slash in their name, which would otherwise nest directories:
        // "StopsWithItsMessage/NoStarLine" becomes "StopsWithItsMessage_NoStarLine".
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / ("qx_ecpinp_" + std::to_string(::getpid()) + "_" + name);
        fs::create_directories(dir);
    }
    ~run_dir() { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream is destroyed at the end of this statement, so the text is flushed
        // and the file closed before the reader gets its path.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

// A file that cannot be opened gives an empty string rather than an error.
std::string slurp(const std::string& f) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Puts all n atoms at the origin, so the expected results of these tests rest on charges and type
// numbers, not on geometry.
qx::structure molecule(std::int64_t n) {
    qx::structure m;
    m.natoms = n;
    m.xyz.assign(3 * n, 0.0);
    return m;
}

// Atoms: 1 Rb, 2 H, 3 I, 4 Rb ghost (charge 0), 5 Rb.
qx::type_ecp::ecp_record five_atoms() {
    qx::type_ecp::ecp_record e;
    e.natoms = 5;
    e.necp = 2;
    // Type number of each atom, counted from 1 into ecpname, with 0 for no potential. The ghost,
    // atom 4, is given type 1 on purpose: its zero charge alone must keep it from becoming a
    // centre.
    e.iecp = {1, 0, 2, 1, 1};
    e.ncore.assign(5, 0);
    e.ecpname = {"rb ecp28mdf", "i lanl2dz"};
    qx::type_ecp::allocate_ecpparam(e.ecp, 5, 5, 400);
    qx::type_ecp::allocate_ecpparam(e.ecpso, 5, 5, 400);
    return e;
}

// One rubidium atom with the ecp28mdf name and room for l up to 5.
qx::type_ecp::ecp_record one_rubidium() {
    qx::type_ecp::ecp_record e;
    e.natoms = 1;
    e.iecp = {1};
    e.ncore.assign(1, 0);
    e.ecpname = {"rb ecp28mdf"};
    qx::type_ecp::allocate_ecpparam(e.ecp, 1, 5, 400);
    qx::type_ecp::allocate_ecpparam(e.ecpso, 1, 5, 400);
    return e;
}

// Runs the reader on a control file and returns what it printed. Both e and z are changed in
// place. With iprint left at 0, the question marks on the $ecp line are what ask for a listing.
std::string run(qx::type_ecp::ecp_record& e, std::vector<double>& z, const std::string& control,
                std::int64_t iprint = 0) {
    qx::file_utils::file_utils_init();
    testing::internal::CaptureStdout();
    try {
        qx::kwx_get_ecppar(e, iprint, z, molecule(e.natoms), control, qx::mpiparam{});
    } catch (...) {
        // The capture must be closed on this path too, because gtest allows only one stdout
        // capture at a time and the next test would abort. The text printed so far goes into the
        // failure message before the exception travels on.
        qx::fio::flush(6);
        ADD_FAILURE() << testing::internal::GetCapturedStdout();
        throw;
    }
    // Unit 6 is flushed before the capture ends, so that output still held in its buffer lands in
    // the returned text.
    qx::fio::flush(6);
    return testing::internal::GetCapturedStdout();
}

TEST(EcpInput, CentresChargesAndLayout) {
    qx::type_ecp::ecp_record e = five_atoms();
    std::vector<double> z = {37, 1, 53, 0, 37};
    run(e, z, fixture);
    // Charges drop by the core count: 37 - 28 = 9 for Rb and 53 - 46 = 7 for I. Hydrogen has no
    // type and the ghost no charge, so both stay as they were and their ncore stays 0.
    EXPECT_EQ(z, (std::vector<double>{9, 1, 7, 0, 9}));
    EXPECT_EQ(e.ncore, (std::vector<std::int64_t>{28, 0, 46, 0, 28}));
    const qx::type_ecp::ecpparam& p = e.ecp;
    // Centres are numbered in atom order over the atoms that carry a potential, so centres 1, 2, 3
    // are atoms 1, 3, 5.
    ASSERT_EQ(p.necp, 3);
    EXPECT_EQ(qx::ecp_centre_atom(p, 1), 1);
    EXPECT_EQ(qx::ecp_centre_atom(p, 2), 3);
    EXPECT_EQ(qx::ecp_centre_atom(p, 3), 5);
    EXPECT_EQ(qx::ecp_centre_lmax(p, 1), 4);
    EXPECT_EQ(qx::ecp_centre_lmax(p, 2), 3);
    EXPECT_EQ(qx::ecp_centre_lmax(p, 3), 4);
    EXPECT_EQ(p.nblkmax, 5);
    EXPECT_EQ(qx::ecp_centre_block_start(p, 1), 1);
    EXPECT_EQ(qx::ecp_centre_block_start(p, 2), 6);
    EXPECT_EQ(qx::ecp_centre_block_start(p, 3), 10);
    // Rb: local g term 1, s-g 2..3, p-g 4..7, d-g 8..11, f-g 12..13; I follows from term 14.
    const std::int64_t rb_first[5] = {1, 2, 4, 8, 12}, rb_last[5] = {1, 3, 7, 11, 13};
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(qx::ecp_first(p, r, 1), rb_first[r - 1]) << r;
        EXPECT_EQ(qx::ecp_last(p, r, 1), rb_last[r - 1]) << r;
        // Centre 3 is the second Rb atom and points at the same term range as centre 1: the terms
        // are stored once per type, not once per centre.
        EXPECT_EQ(qx::ecp_first(p, r, 3), rb_first[r - 1]) << r;
        EXPECT_EQ(qx::ecp_last(p, r, 3), rb_last[r - 1]) << r;
    }
    EXPECT_EQ(qx::ecp_first(p, 1, 2), 14);
    EXPECT_EQ(qx::ecp_last(p, 1, 2), 18);
    EXPECT_EQ(qx::ecp_first(p, 4, 2), 29);
    EXPECT_EQ(qx::ecp_last(p, 4, 2), 33);
    // Term numbers from ecp_first and ecp_last count from 1 while the arrays count from 0, so
    // index 13 is term 14, the first local term of I, and index 1 below is term 2, the first s-g
    // term of Rb.
    EXPECT_EQ(p.npow[13], 0);
    EXPECT_DOUBLE_EQ(p.coef[13], -0.0747621);
    EXPECT_DOUBLE_EQ(p.alpha[13], 1.0715702);
    EXPECT_DOUBLE_EQ(p.coef[1], 89.503949586);
    // No lsomax in these blocks: no spin-orbit projectors.
    EXPECT_EQ(e.ecpso.necp, 3);
    // This lookup goes by atom, not by centre. Atom 1 has a potential without lsomax and gives -1;
    // atom 2 has no potential at all and gives 0.
    EXPECT_EQ(qx::ecp_atom_lsomax(e.ecpso, 1), -1);
    EXPECT_EQ(qx::ecp_atom_lsomax(e.ecpso, 2), 0);
}

TEST(EcpInput, ListingAtPrintLevelOne) {
    run_dir d;
    std::string text = slurp(fixture);
    // Relies on the fixture starting with "$ecp": the first four characters are swapped for the
    // same word with a print mark. One mark asks for the list of centres, two add the data blocks
    // and the summary.
    text.replace(0, 4, "$ecp ?");
    const std::string control = d.write("control", text);
    qx::type_ecp::ecp_record e = five_atoms();
    std::vector<double> z = {37, 1, 53, 0, 37};
    const std::string got = run(e, z, control);
    // "center" prints the atom number and "ecp no." the running centre number. A centre whose type
    // came up before also names the first atom with that type, here atom 1 for atom 5.
    const std::string expected = qx::lstr("number of unique ecp types :", std::int64_t{2}) +
                                 "\n"
                                 "          ------------------\n"
                                 "          -ecp- potential(s)\n"
                                 "          ------------------\n"
                                 "\n"
                                 " center   1  rb ecp28mdf  (ecp no.  1)  ncore = 28,  lmax = 4\n"
                                 "\n"
                                 " center   3  i lanl2dz  (ecp no.  2)  ncore = 46,  lmax = 3\n"
                                 "\n"
                                 " center   5  rb ecp28mdf  (ecp no.  3)  ncore = 28,  lmax = 4\n"
                                 "  (equal to center   1 rb)\n";
    EXPECT_EQ(got, expected);
}

TEST(EcpInput, DataBlocksAndSummaryAtPrintLevelTwo) {
    run_dir d;
    std::string text = slurp(fixture);
    text.replace(0, 4, "$ecp ??");
    const std::string control = d.write("control", text);
    qx::type_ecp::ecp_record e = five_atoms();
    // Only atom 1 keeps a type. e.necp is still 2 from five_atoms, yet the listing has to report
    // one unique type, so that count must not be taken from the value set there.
    e.iecp = {1, 0, 0, 0, 0};
    e.ecpname = {"rb ecp28mdf"};
    std::vector<double> z = {37, 1, 53, 0, 37};
    const std::string got = run(e, z, control);
    const std::string block = "#        coefficient   r^n          exponent\n"
                              "g\n"
                              "           0.0000000    2           1.0000000\n"
                              "s-g\n"
                              "          89.5039496    2           5.0316834\n"
                              "           0.4379036    2           2.0151854\n"
                              "p-g\n"
                              "          19.5204702    2           4.3835445\n"
                              "          39.0389554    2           4.3326593\n"
                              "           0.1706093    2           1.3742881\n"
                              "           0.4184999    2           1.2257724\n"
                              "d-g\n"
                              "          10.4826612    2           3.4156014\n"
                              "          15.7240603    2           3.4128634\n"
                              "           0.2660828    2           1.0305049\n"
                              "           0.4088022    2           1.0198722\n"
                              "f-g\n"
                              "          -4.4782844    2           3.5744034\n"
                              "          -5.9569075    2           3.5657106\n"
                              "*\n";
    std::string summary_block = block;
    // The summary labels blocks by l number instead of letter. The newline on both sides makes
    // this match the local label "g" alone and not the end of "s-g"; the loop then turns "p-g"
    // into "1-4", as p is at index 1 of "spdf".
    summary_block.replace(summary_block.find("\ng\n"), 3, "\n4\n");
    for (const char* l : {"s", "p", "d", "f"}) {
        const std::string from = std::string("\n") + l + "-g\n";
        const std::string to = std::string("\n") + std::to_string(std::string("spdf").find(l[0])) + "-4\n";
        summary_block.replace(summary_block.find(from), from.size(), to);
    }
    const std::string expected =
        qx::lstr("number of unique ecp types :", std::int64_t{1}) +
        "\n          ------------------\n          -ecp- potential(s)\n          ------------------\n\n" +
        block + qx::lstr("Number of ECP centers                :", std::int64_t{1}) + std::string(31, '=') +
        "\n" + qx::lstr("ECP data for atom", std::int64_t{1}) + std::string(31, '=') + "\n\n*\n" +
        "    ncore =  28     lmax=  4\n" + summary_block;
    EXPECT_EQ(got, expected);
}

TEST(EcpInput, TypeWithoutCoreElectronsAndSpinOrbitRows) {
    run_dir d;
    // Type x has no core electrons, so its atom gets a note but no centre and keeps its charge. In
    // type y, lsomax = 2 announces spin-orbit rows p and d, which follow the star line closing the
    // scalar blocks and end with a star line of their own.
    const std::string control =
        d.write("control", "$ecp\n"
                           "x none\n*\n ncore = 0 lmax = 1\np\n 1.0 2 1.0\ns-p\n 2.0 2 3.0\n*\n"
                           "y so\n*\n ncore = 10 lmax = 1 lsomax = 2\np\n 1.0 2 1.0\ns-p\n 2.0 2 3.0\n*\n"
                           "p\n 0.5 2 1.5\n 0.25 2 0.5\nd\n 0.125 2 2.5\n*\n$end\n");
    qx::type_ecp::ecp_record e;
    e.natoms = 2;
    e.iecp = {1, 2};
    e.ncore.assign(2, 0);
    e.ecpname = {"x none", "y so"};
    qx::type_ecp::allocate_ecpparam(e.ecp, 2, 5, 400);
    qx::type_ecp::allocate_ecpparam(e.ecpso, 2, 5, 400);
    std::vector<double> z = {20, 18};
    const std::string got = run(e, z, control);
    EXPECT_NE(got.find("\n for atom no.    1 and ecp type no.    1 there are no core electrons ! \n\n"),
              std::string::npos)
        << got;
    EXPECT_EQ(z, (std::vector<double>{20, 8}));
    EXPECT_EQ(e.ecp.necp, 1);
    EXPECT_EQ(qx::ecp_centre_atom(e.ecp, 1), 2);
    EXPECT_EQ(e.ncore, (std::vector<std::int64_t>{0, 10}));
    const qx::type_ecp::ecpparam& so = e.ecpso;
    EXPECT_EQ(qx::ecp_atom_lsomax(so, 2), 2);
    EXPECT_EQ(so.nterm[1], 3);
    // Spin-orbit rows start at p, so row 1 is p with terms 1..2 and row 2 is d with term 3. The
    // last argument is 2 although the scalar record has a single centre: the scalar centre number
    // is not the index to use here.
    EXPECT_EQ(qx::ecp_first(so, 1, 2), 1);
    EXPECT_EQ(qx::ecp_last(so, 1, 2), 2);
    EXPECT_EQ(qx::ecp_first(so, 2, 2), 3);
    EXPECT_EQ(qx::ecp_last(so, 2, 2), 3);
    EXPECT_DOUBLE_EQ(so.coef[2], 0.125);
    EXPECT_EQ(so.nblkmax, 2);

    // a nuclear charge below the core count ends at 0, never negative
    qx::type_ecp::ecp_record small = e;
    // The first run left its results in e, so the copy gets zeroed core counts and newly allocated
    // records before it is read again. The charge then goes from 6 - 10 to 0, while ncore still
    // reports the full 10.
    small.ncore.assign(2, 0);
    qx::type_ecp::allocate_ecpparam(small.ecp, 2, 5, 400);
    qx::type_ecp::allocate_ecpparam(small.ecpso, 2, 5, 400);
    std::vector<double> z6 = {20, 6};
    run(small, z6, control);
    EXPECT_EQ(z6, (std::vector<double>{20, 0}));
    EXPECT_EQ(small.ncore, (std::vector<std::int64_t>{0, 10}));
}

// Spin-orbit blocks as the reader takes them: an h projector (lsomax 5) fills row 5; an s block is read and
// dropped with the s row; a letter given twice keeps the terms of its last block.
TEST(EcpInput, SpinOrbitHProjectorSBlockAndALetterGivenTwice) {
    run_dir d;
    const std::string control =
        d.write("control",
                "$ecp\nrb ecp28mdf\n*\n ncore = 28 lmax = 1 lsomax = 5\np\n 1.0 2 1.0\n*\n"
                "s\n 9.0 2 9.0\np\n 0.5 2 1.5\nd\n 0.25 2 2.5\np\n 0.125 2 3.5\nh\n 0.0625 2 4.5\n*\n$end\n");
    qx::type_ecp::ecp_record e = one_rubidium();
    std::vector<double> z = {37};
    run(e, z, control);
    const qx::type_ecp::ecpparam& so = e.ecpso;
    // lsomax may exceed lmax, here 5 against 1. The scalar part also shows that a projector block
    // may be absent: only the local p block is given, without s-p.
    EXPECT_EQ(qx::ecp_atom_lsomax(so, 1), 5);
    EXPECT_EQ(so.nblkmax, 5);
    // nterm counts the five terms read, including the dropped s term and the first p term that the
    // second replaced. The rows hold only three of them, so nterm is not the sum of the row
    // lengths.
    EXPECT_EQ(so.nterm[0], 5);
    // Collects the coefficients of one row. The bounds are inclusive and count from 1; a row
    // without terms has its last below its first, so the loop does not run and the result is
    // empty.
    const auto coef_of_row = [&](std::int64_t r) {
        std::vector<double> c;
        for (std::int64_t t = qx::ecp_first(so, r, 1); t <= qx::ecp_last(so, r, 1); ++t)
            c.push_back(so.coef[std::size_t(t - 1)]);
        return c;
    };
    EXPECT_EQ(coef_of_row(1), std::vector<double>{0.125});  // p: the second p block
    EXPECT_EQ(coef_of_row(2), std::vector<double>{0.25});   // d
    EXPECT_TRUE(coef_of_row(3).empty());                    // no f
    EXPECT_TRUE(coef_of_row(4).empty());                    // no g
    EXPECT_EQ(coef_of_row(5), std::vector<double>{0.0625}); // h
    EXPECT_EQ(z, std::vector<double>{9});
}

// The nickname search reads on past the end of $ecp up to "$end": a block standing in a later group is
// taken, and a one-letter name shows its blank column in the listing of a second centre of its type.
TEST(EcpInput, NicknameInALaterGroupAndAOneLetterName) {
    run_dir d;
    // The $ecp group holds nothing but its print mark, so the block for x can only come from
    // $other.
    const std::string control = d.write(
        "control", "$ecp ?\n$other\nx\n*\n ncore = 10 lmax = 1\np\n 1.0 2 1.0\ns-p\n 2.0 2 3.0\n*\n$end\n");
    qx::type_ecp::ecp_record e;
    e.natoms = 2;
    e.iecp = {1, 1};
    e.ncore.assign(2, 0);
    e.ecpname = {"x"};
    qx::type_ecp::allocate_ecpparam(e.ecp, 2, 5, 400);
    qx::type_ecp::allocate_ecpparam(e.ecpso, 2, 5, 400);
    std::vector<double> z = {18, 18};
    const std::string got = run(e, z, control);
    EXPECT_EQ(z, (std::vector<double>{8, 8}));
    EXPECT_EQ(e.ecp.necp, 2);
    // The name is cut or padded to two columns after "equal to center", hence "x )" here and "rb)"
    // for rubidium.
    EXPECT_NE(got.find("\n center   2  x  (ecp no.  2)  ncore = 10,  lmax = 1\n  (equal to center   1 x )\n"),
              std::string::npos)
        << got;
}

// One input the reader must turn down. name becomes the test's suffix, so it has to be unique and
// free of blanks; body is the whole control file; line is a piece of the message expected for this
// case.
struct refusal {
    std::string name, body, line;
    std::string named = ""; // a file "ecps" beside control, for a group line with file=ecps
};

class EcpInputRefusal : public ::testing::TestWithParam<refusal> {};

TEST_P(EcpInputRefusal, StopsWithItsMessage) {
    const refusal& c = GetParam();
    run_dir d;
    const std::string control = d.write("control", c.body);
    // Written only when the case supplies text, so NamedFileMissing really runs with no such file
    // present.
    if (!c.named.empty()) d.write("ecps", c.named);
    qx::type_ecp::ecp_record e = one_rubidium();
    std::vector<double> z = {37};
    std::int64_t iprint = 0;
    qx::file_utils::file_utils_init();
    testing::internal::CaptureStdout();
    // run() would record a failure for any exception, so the call is made directly here.
    // EXPECT_THROW catches the stop, which lets the capture be closed and read afterwards.
    EXPECT_THROW(qx::kwx_get_ecppar(e, iprint, z, molecule(1), control, qx::mpiparam{}), qx::fatal);
    qx::fio::flush(6);
    const std::string got = testing::internal::GetCapturedStdout();
    // Searched as a piece of the output because some messages go on with the path of the scratch
    // file. The closing line checked next is common to all refusals.
    EXPECT_NE(got.find(c.line), std::string::npos) << got;
    EXPECT_NE(got.find("\n  <ecpinp> : cannot assign ecp data\n\n"), std::string::npos) << got;
}

// A valid block from star line to star line, without its nickname, so that a case can put its own
// name line or group in front and the refusal comes from those surroundings, not from the data.
const std::string good = "*\n ncore = 28 lmax = 1\np\n 1.0 2 1.0\ns-p\n 2.0 2 3.0\n*\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, EcpInputRefusal,
    ::testing::Values(
        refusal{"NicknameMissing", "$ecp\nrb other\n" + good + "$end\n",
                "\n  ecpinp abend : ecp set with nickname rb ecp28mdf\n  is not contained within file "},
        refusal{"NicknameWithExtraText", "$ecp\nrb ecp28mdf x\n" + good + "$end\n",
                "is not contained within file"},
        // The nickname is taken from a later group; the star line is then sought within that group only.
        refusal{"NicknameInALaterGroupWithoutStarLine",
                "$ecp\n$other\nrb ecp28mdf\n ncore = 28 lmax = 1\n$more\n" + good + "$end\n",
                "  ecpinp abend : ecp set with nickname rb ecp28mdf\n  cannot be read in properly \n"},
        refusal{"NoStarLine", "$ecp\nrb ecp28mdf\n ncore = 28 lmax = 1\n$end\n",
                "  ecpinp abend : ecp set with nickname rb ecp28mdf\n  cannot be read in properly \n"},
        refusal{"LmaxSix", "$ecp\nrb ecp28mdf\n*\n ncore = 28 lmax = 6\ni\n 1.0 2 1.0\n*\n$end\n",
                "ecps with lmax >"},
        refusal{"NegativeNcore", "$ecp\nrb ecp28mdf\n*\n ncore = -2 lmax = 1\np\n 1.0 2 1.0\n*\n$end\n",
                "\n  cannot read ncore = number of core electrons\n\n"},
        refusal{"NegativeLmax", "$ecp\nrb ecp28mdf\n*\n ncore = 28 lmax = -1\ns\n 1.0 2 1.0\n*\n$end\n",
                "\n  cannot read lmax = max. l-quantum number\n\n"},
        refusal{"NoNcore", "$ecp\nrb ecp28mdf\n*\n lmax = 1\np\n 1.0 2 1.0\n*\n$end\n",
                "cannot read ncore = number of core electrons"},
        refusal{"IllegalL", "$ecp\nrb ecp28mdf\n*\n ncore = 28 lmax = 1\nd\n 1.0 2 1.0\n*\n$end\n",
                "ecp data are for an illegal l-quantum number"},
        refusal{"BadExponent", "$ecp\nrb ecp28mdf\n*\n ncore = 28 lmax = 1\np\n 1.0 2 x\n*\n$end\n",
                "error in reading exponent of gaussian"},
        refusal{"NoGroup", "$other\n$end\n", "improper data block $ecp encountered !"},
        refusal{"NamedFileMissing", "$ecp file=ecps\n$end\n", "improper data block $ecp encountered !"},
        // the file named on the group line must hold the group itself
        refusal{"NamedFileWithoutTheGroup", "$ecp file=ecps\n$end\n",
                "improper data block $ecp encountered !", "$other\nrb ecp28mdf\n" + good + "$end\n"}),
    [](const auto& info) { return info.param.name; });

} // namespace
