// The basis-set dump of an atomic run: written into the file that holds $basis with the energy comment, a
// $global group and the request turned into comments, the run's basis record untouched; and nothing changed
// when the request is absent or no $basis group exists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "orvexlib/atomic_dumps.hpp"
#include "support/runtime.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilmod/basis_library.hpp"
#include "utilmod/structure_io.hpp"

namespace {

using qx_test::read_file;
using qx_test::write_file;

const char* basis_text = "$basis\n*\nne test\n# hand-made\n*\n"
                         "   2  s\n   10.0   0.3\n   2.0   0.8\n"
                         "   1  s\n   0.5   0.7\n"
                         "   1  p\n   1.5   0.9\n*\n$end\n";

// The basis record of the control file in the current directory, as a run reads it.
qx::basis read_basis() {
    qx::structure st;
    qx::mpiparam p;
    qx::basis b;
    qx_test::stdout_of([&] {
        qx::rdstructure("control", p, false, st, std::cout);
        qx::rdbasisset({.natoms = st.natoms, .symbols = st.symbol}, p, b, std::cout);
    });
    return b;
}

qx::basis read_neon() {
    write_file("control", "$coord\n 0.0 0.0 0.0 ne\n$atoms\nne 1 basis=ne test\n$basis file=basis\n$end\n");
    write_file("basis", basis_text);
    return read_basis();
}

TEST(BasisSetDump, WrittenBackWithTheEnergyAndDisarmed) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    const qx::basis b = read_neon();
    const std::vector<double> cs_before = b.cs;
    write_file("control", "$coord\n 0.0 0.0 0.0 ne\n$atoms\nne 1 basis=ne test\n$basis file=basis\n"
                          "$global 1.0\n$dump basis set\n$end\n");
    qx::braus(b, -128.4887523456, 2.000012345, 0, "control", std::cout);
    EXPECT_EQ(b.cs, cs_before);
    const std::string ctl = read_file("control");
    EXPECT_NE(ctl.find("#$global 1.0\n"), std::string::npos) << ctl;
    EXPECT_NE(ctl.find("#$dump basis set\n"), std::string::npos) << ctl;
    EXPECT_EQ(ctl.find("\n$dump basis set"), std::string::npos) << ctl;
    EXPECT_EQ(ctl.find("\n$global"), std::string::npos) << ctl;

    const std::string bas = read_file("basis");
    EXPECT_NE(bas.find("ne test"), std::string::npos) << bas;
    EXPECT_NE(bas.find("\n# SCF energy is     -128.4887523456 a.u. (virial theorem =  2.000012345)\n"),
              std::string::npos)
        << bas;
    // the primitive lines: the single-primitive shells carry coefficient 1, the exponents stay
    std::vector<std::vector<double>> prims;
    std::istringstream in(bas);
    for (std::string l; std::getline(in, l);) {
        std::istringstream ls(l);
        std::vector<double> v;
        for (double x; ls >> x;)
            v.push_back(x);
        if (v.size() == 2 && l.find_first_of("sp") == std::string::npos) prims.push_back(v);
    }
    ASSERT_EQ(prims.size(), 4u) << bas;
    EXPECT_DOUBLE_EQ(prims[0][1], 0.3);
    EXPECT_DOUBLE_EQ(prims[1][1], 0.8);
    EXPECT_DOUBLE_EQ(prims[2][0], 0.5);
    EXPECT_DOUBLE_EQ(prims[2][1], 1.0);
    EXPECT_DOUBLE_EQ(prims[3][0], 1.5);
    EXPECT_DOUBLE_EQ(prims[3][1], 1.0);

    // the entry reads back as the run's basis
    {
        write_file("control",
                   "$coord\n 0.0 0.0 0.0 ne\n$atoms\nne 1 basis=ne test\n$basis file=basis\n$end\n");
        const qx::basis again = read_basis();
        ASSERT_EQ(again.npt, b.npt);
        for (std::int64_t k = 1; k <= b.npt; ++k) {
            EXPECT_DOUBLE_EQ(again.ex[std::size_t(k)], b.ex[std::size_t(k)]) << k;
            EXPECT_NEAR(again.cs[std::size_t(k)], b.cs[std::size_t(k)],
                        1e-9 * std::fabs(b.cs[std::size_t(k)]))
                << k;
        }
    }
    // with an ECP the comment carries no virial ratio
    write_file("control", "$basis file=basis\n$dump basis set\n$end\n");
    qx::braus(b, -34.5, 2.0, 1, "control", std::cout);
    EXPECT_NE(read_file("basis").find("\n# SCF energy is      -34.5000000000 a.u.\n"), std::string::npos);
}

TEST(BasisSetDump, NothingChangesWithoutRequestOrBasisGroup) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    const qx::basis b = read_neon();
    const std::string no_request = "$basis file=basis\n$global 1.0\n$end\n";
    write_file("control", no_request);
    qx::braus(b, -1.0, 2.0, 0, "control", std::cout);
    EXPECT_EQ(read_file("control"), no_request);
    EXPECT_EQ(read_file("basis"), basis_text);

    // the request without a $basis definition: the message, and $global is left alone
    const std::string no_basis = "$global 1.0\n$dump basis set\n$end\n";
    write_file("control", no_basis);
    const std::string out = qx_test::stdout_of([&] { qx::braus(b, -1.0, 2.0, 0, "control", std::cout); });
    EXPECT_EQ(out, "\n NO DEFINITION OF BASIS SETS ($basis) IN control\n\n");
    EXPECT_EQ(read_file("control"), no_basis);
}

} // namespace

namespace {

// An atom in a group of order 24 with s, p and d functions: s in irrep 1 (two occupied), p in irrep 4 (one
// of two occupied), d in irrep 3 (one, occupied) chosen by the words "e**2 t2**0".
struct eht_fixture {
    std::vector<double> coef = {1, 0, 0, 1, /*irrep 3*/ 1, /*irrep 4*/ 0.6, 0.8, -0.8, 0.6};
    std::vector<double> eig = {-10.5, -0.75, -0.3, -0.4, 0.2};
    qx::atomo_input in;
    eht_fixture() {
        in.orb.coef = coef.data();
        in.orb.eig = eig.data();
        in.orb.nmo = {2, 0, 1, 2, 0};
        in.orb.nocc = {2, 0, 1, 1, 0};
        in.orb.group_order = 24;
        in.orb.lmaxp1 = 3;
        in.energy = -1638.9637711234;
        in.basis_name = "cu def-SV(P)";
        in.title = "copper atom";
    }
};

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

TEST(EhtData, EntriesAppendedToBothGroups) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    eht_fixture x;
    write_file("control", "$title\n$make ehtao state = 3D  e**2 t2**0\n$end\n");
    const std::string out = qx_test::stdout_of([&] { qx::atomo(x.in, "control", std::cout); });
    EXPECT_NE(out.find("\n atomic orbitals $ehtao  3D will be written to file control\n\n"),
              std::string::npos)
        << out;
    std::string c = read_file("control");
    EXPECT_NE(c.find("$ehtdef    definitions=  1\n3D   basis=cu def-SV(P)\n"), std::string::npos) << c;
    EXPECT_NE(c.find("$ehtao\n*\n"), std::string::npos) << c;
    EXPECT_NE(c.find("# SCF energy is    -1638.9637711234 a.u.\n"), std::string::npos) << c;
    // the occupied orbitals only: 1s, 2s, the occupied p and the d orbital
    EXPECT_EQ(count_of(c, "eigenvalue="), 4u) << c;
    EXPECT_NE(c.find("eigenvalue=-.10500000000000D+02"), std::string::npos) << c;
    EXPECT_NE(c.find("eigenvalue=-.40000000000000D+00"), std::string::npos) << c;
    EXPECT_EQ(c.find("eigenvalue=0.20000000000000D+00"), std::string::npos) << c;

    // a second state with an ECP: the count goes up, the first entry stays before the new one
    x.in.ncore = 10;
    write_file("control", c);
    qx::remopt("$make ehtao", "control");
    qx::wrlopt2("$make ehtao", "$make ehtao state=1S e**2 t2**0", "control");
    qx_test::stdout_of([&] { qx::atomo(x.in, "control", std::cout); });
    c = read_file("control");
    EXPECT_NE(
        c.find("$ehtdef    definitions=  2\n3D   basis=cu def-SV(P)\n1S    ncore= 10   basis=cu def-SV(P)\n"),
        std::string::npos)
        << c;
    EXPECT_EQ(count_of(c, "\n*\n"), 2u) << c;
    EXPECT_EQ(count_of(c, "eigenvalue="), 8u) << c;
}

TEST(EhtData, RefusalsLeaveTheFilesAlone) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    eht_fixture x;
    const std::string no_state = "$make ehtao e**2 t2**0\n$end\n";
    write_file("control", no_state);
    EXPECT_EQ(qx_test::stdout_of([&] { qx::atomo(x.in, "control", std::cout); }),
              "  missing state identifier in $make ehtao \n");
    EXPECT_EQ(read_file("control"), no_state);

    // a count of earlier entries that is none, or one whose successor the header's three places cannot hold
    for (const std::string count : {"-2", "999"}) {
        const std::string earlier = "$make ehtao state=3D e**2 t2**0\n$ehtdef    definitions=" + count + "\n$end\n";
        write_file("control", earlier);
        std::string message;
        qx_test::stdout_of_stop([&] { qx::atomo(x.in, "control", std::cout); }, &message);
        EXPECT_NE(message.find("$ehtdef in control, line \"$ehtdef    definitions=" + count + "\": definitions \"" +
                               count + "\" is outside 0 <= definitions <= 998"),
                  std::string::npos)
            << message;
        EXPECT_EQ(read_file("control"), earlier);
    }

    // f functions in an order-24 group, or no request: nothing at all
    const std::string request = "$make ehtao state=3D e**2 t2**0\n$end\n";
    write_file("control", request);
    x.in.orb.lmaxp1 = 4;
    EXPECT_EQ(qx_test::stdout_of([&] { qx::atomo(x.in, "control", std::cout); }), "");
    EXPECT_EQ(read_file("control"), request);

    // order 60: the two irreps of the f shell disagree in an energy by 2e-6
    eht_fixture y;
    y.coef = {1, 1, 1, 1, 1};
    y.eig = {-1.0, -0.5, -0.2, -0.2 + 2e-6, -0.1};
    y.in.orb.coef = y.coef.data();
    y.in.orb.eig = y.eig.data();
    y.in.orb.nmo = {1, 1, 1, 1, 1};
    y.in.orb.nocc = {1, 1, 1, 1, 0};
    y.in.orb.group_order = 60;
    y.in.orb.lmaxp1 = 4;
    EXPECT_EQ(qx_test::stdout_of([&] { qx::atomo(y.in, "control", std::cout); }),
              " cannot provide AO-coefficients (t2,g:eig(  1))\n");
    EXPECT_EQ(read_file("control"), request);
}

// Order 24 without a d irrep: nothing found in the request and none from an earlier request of the run.
// The d irrep lasts for the whole run, so the case runs in a fresh process of its own.
void order24_without_d_words() {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    eht_fixture x;
    const std::string request = "$make ehtao state=3D\n$end\n";
    write_file("control", request);
    qx::atomo(x.in, "control", std::cerr);
    std::cerr << (read_file("control") == request ? "unchanged" : "changed");
    std::exit(0);
}

TEST(EhtDataDeathTest, Order24WithoutDConfigurationRefuses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(order24_without_d_words(), testing::ExitedWithCode(0), "^ osyr\\(3\\)=0\nunchanged$");
}

// Order 60: the f shell's two irreps must hold the same orbitals. Coefficients within 1e-4 pass and the data
// is written; a larger difference, or unequal orbital counts, refuses with the control file untouched.
TEST(EhtData, Order60FShellPartnersChecked) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    const std::string request = "$make ehtao state=4F\n$end\n";
    struct refusal {
        double coef4;
        std::vector<std::int64_t> nmo, nocc;
        const char* message;
    };
    const refusal cases[] = {
        {1.0 + 2.0e-4,
         {1, 1, 1, 1, 1},
         {1, 1, 1, 1, 0},
         " cannot provide AO-coefficients t2,g: vector =  1\n"
         "                                      element=  1\n\n"},
        {1.0, {1, 1, 1, 1, 1}, {1, 1, 1, 0, 0}, " cannot provide eht-data (g.neq.t2) \n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        eht_fixture y;
        y.coef = {1, 1, 1, k.coef4, 1};
        y.eig = {-1.0, -0.5, -0.2, -0.2, -0.1};
        y.in.orb.coef = y.coef.data();
        y.in.orb.eig = y.eig.data();
        y.in.orb.nmo = k.nmo;
        y.in.orb.nocc = k.nocc;
        y.in.orb.group_order = 60;
        y.in.orb.lmaxp1 = 4;
        write_file("control", request);
        EXPECT_EQ(qx_test::stdout_of([&] { qx::atomo(y.in, "control", std::cout); }), k.message);
        EXPECT_EQ(read_file("control"), request);
    }

    eht_fixture y;
    y.coef = {1, 1, 1, 1.0 + 5.0e-5, 1};
    y.eig = {-1.0, -0.5, -0.2, -0.2, -0.1};
    y.in.orb.coef = y.coef.data();
    y.in.orb.eig = y.eig.data();
    y.in.orb.nmo = {1, 1, 1, 1, 1};
    y.in.orb.nocc = {1, 1, 1, 1, 1};
    y.in.orb.group_order = 60;
    y.in.orb.lmaxp1 = 4;
    // a basis name that makes the entry longer than the line: the warning, and the entry is still stored
    y.in.basis_name = std::string(70, 'b');
    write_file("control", request);
    const std::string out = qx_test::stdout_of([&] { qx::atomo(y.in, "control", std::cout); });
    EXPECT_NE(out.find("\n WARNING : length of entry for $ehtdef exceeds 80 characters !\n"
                       "           you should check this entry :\n4F   basis=" +
                       std::string(70, 'b') + "\n"),
              std::string::npos)
        << out;
    const std::string c = read_file("control");
    EXPECT_NE(c.find("$ehtdef    definitions=  1\n4F   basis="), std::string::npos) << c;
    // s, p, d (irrep 5) and f (irrep 3) orbitals, all occupied
    EXPECT_EQ(count_of(c, "eigenvalue="), 4u) << c;
}

} // namespace

namespace {

// A closed-shell atom in a group of order 24 whose orbitals are all occupied, one electron of each spin in
// each (occ holds the per-orbital occupation of one spin); the virial ratio 2.
qx::craus_input closed_atom(const std::vector<double>& coef, const std::vector<double>& eig,
                            const std::vector<double>& occ, const std::vector<std::int64_t>& nmo,
                            std::int64_t lmaxp1, double energy, const char* symbol, const char* title) {
    qx::craus_input in;
    in.orb.coef = coef.data();
    in.orb.eig = eig.data();
    in.orb.nmo = nmo;
    in.orb.nocc = nmo;
    in.orb.group_order = 24;
    in.orb.lmaxp1 = lmaxp1;
    in.occ_alpha = occ.data();
    in.occ_beta = occ.data();
    in.energy = energy;
    in.virial = 2.0;
    in.symbol = symbol;
    in.title = title;
    return in;
}

TEST(AoCoefficientDump, BlockBehindTheBasisNameAndDisarmed) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    // neon with two s and one p primitive, in a group of order 24 (s in irrep 1, p in irrep 4)
    write_file("control", "$coord\n 0.0 0.0 0.0 ne\n$atoms\nne 1 basis=ne bare\n$basis file=basis\n$end\n");
    write_file("basis", "$basis\n*\nne bare\n*\n   1  s\n   10.0   1.0\n   1  s\n   2.0   1.0\n"
                        "   1  p\n   1.5   1.0\n*\n$end\n");
    const qx::basis b = read_basis();
    write_file("control", "$basis file=basis\n$dump ao coefficients e**2 t2**0\n$end\n");
    const std::vector<double> coef = {0.9, 0.1, -0.2, 1.1, /*irrep 4*/ 1.0};
    const std::vector<double> eig = {-32.75, -1.9, -0.85}, one = {1, 1, 1};
    const qx::craus_input in = closed_atom(coef, eig, one, {2, 0, 0, 1, 0}, 2, -128.5, "ne", "neon atom");
    const std::string out = qx_test::stdout_of([&] { qx::craus(in, b, "control", std::cout); });
    EXPECT_EQ(out, "  norbs : 2 0 0 1 0\n");
    const std::string h(79, '#'); // (the group rewrite drops trailing blanks)
    EXPECT_EQ(read_file("basis"),
              "$basis\n*\nne bare\n" + h + "\n" +
                  "# atomic SCF calculation of --->  neon atom  <---\n"
                  "# SCF energy is     -128.5000000000 a.u. (virial theorem =  2.000000000)\n" +
                  h + "\n" +
                  "#     exponents         coefficients\n"
                  "#                         1s                2s\n"
                  "#   0.10000000000E+02 0.90000000000E+00-0.20000000000E+00\n"
                  "#   0.20000000000E+01 0.10000000000E+00 0.11000000000E+01\n"
                  "#  eigenvalue        -32.7500000        -1.9000000\n"
                  "#  occupation          2.0000000         2.0000000\n"
                  "#                         2p\n"
                  "#   0.15000000000E+01 0.10000000000E+01\n"
                  "#  eigenvalue         -0.8500000\n"
                  "#  occupation      3 * 2.0000000\n" +
                  h + "\n*\n   1  s\n   10.0   1.0\n   1  s\n   2.0   1.0\n   1  p\n   1.5   1.0\n*\n$end\n");
    EXPECT_EQ(read_file("control"), "$basis file=basis\n#$dump ao coefficients\n$end\n");

    // without a $basis group: the message, and the request stays
    write_file("control", "$dump ao coefficients e**2 t2**0\n$end\n");
    const std::string none = qx_test::stdout_of([&] { qx::craus(in, b, "control", std::cout); });
    EXPECT_NE(none.find("\n NO DEFINITION OF BASIS SETS ($basis) IN control\n\n"), std::string::npos) << none;
    EXPECT_EQ(read_file("control"), "$dump ao coefficients e**2 t2**0\n$end\n");
}

// Seven occupied s orbitals (a heavy atom without ECP): the first part holds 1s to 3s with the exponents,
// one second part all of 4s to 7s, without them.
TEST(AoCoefficientDump, AllColumnsBeyondTheThirdInOneSecondPart) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    std::string basis = "$basis\n*\nra bare\n*\n";
    for (int k = 1; k <= 7; ++k)
        basis += "   1  s\n   " + std::to_string(k) + ".0   1.0\n";
    basis += "*\n$end\n";
    write_file("control", "$coord\n 0.0 0.0 0.0 ra\n$atoms\nra 1 basis=ra bare\n$basis file=basis\n$end\n");
    write_file("basis", basis);
    const qx::basis b = read_basis();
    write_file("control", "$basis file=basis\n$dump ao coefficients e**2 t2**0\n$end\n");
    // irrep 1 a 7 x 7 block: column k (orbital k) holds k/10 in every row
    std::vector<double> coef;
    for (int k = 1; k <= 7; ++k)
        coef.insert(coef.end(), 7, 0.1 * k);
    const std::vector<double> eig = {-7.0, -6.0, -5.0, -4.0, -3.0, -2.0, -1.0}, one(7, 1.0);
    const qx::craus_input in = closed_atom(coef, eig, one, {7, 0, 0, 0, 0}, 1, -23000.0, "ra", "radium");
    qx_test::stdout_of([&] { qx::craus(in, b, "control", std::cout); });
    const std::string got = read_file("basis");
    const std::string b25(25, ' '), b16(16, ' ');
    EXPECT_NE(got.find("\n#" + b25 + "1s" + b16 + "2s" + b16 + "3s\n#   0.10000000000E+01 0.10000000000E+00"),
              std::string::npos)
        << got;
    const std::string second = "\n#" + b25 + "4s" + b16 + "5s" + b16 + "6s" + b16 + "7s\n";
    const auto at = got.find(second);
    ASSERT_NE(at, std::string::npos) << got;
    const std::string row =
        "#" + std::string(21, ' ') + "0.40000000000E+00 0.50000000000E+00 0.60000000000E+00 0.70000000000E+00\n";
    EXPECT_EQ(got.substr(at + second.size(), row.size()), row) << got;
    EXPECT_NE(got.find("#  eigenvalue         -4.0000000        -3.0000000        -2.0000000        -1.0000000\n"
                       "#  occupation          2.0000000         2.0000000         2.0000000         2.0000000\n"),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find("\n#" + b25 + "7s\n"), std::string::npos) << "no third part";
}

// An atom with a 10-electron ECP: its valence s and p orbitals are numbered from 3; a p letter with four
// occupied orbitals prints three columns with the exponents and then the fourth without them; the title is
// cut to 46 characters. A core count that fits no shell split is refused with every file left alone.
TEST(AoCoefficientDump, EcpNumberingSecondPartAndLongTitle) {
    qx_test::scratch_dir dir;
    qx::file_utils::file_utils_init();
    write_file("control", "$coord\n 0.0 0.0 0.0 ar\n$atoms\nar 1 basis=ar bare\n$basis file=basis\n$end\n");
    const std::string basis =
        "$basis\n*\nar bare\n*\n   1  s\n   5.0   1.0\n   1  p\n   4.0   1.0\n"
        "   1  p\n   2.0   1.0\n   1  p\n   1.0   1.0\n   1  p\n   0.5   1.0\n*\n$end\n";
    write_file("basis", basis);
    const qx::basis b = read_basis();
    const std::string request = "$basis file=basis\n$dump ao coefficients e**2 t2**0\n$end\n";
    write_file("control", request);
    // irrep 1 (s) 1 x 1, irrep 4 (p) 4 x 4 column by column
    const std::vector<double> coef = {1.0,  0.1,  0.2,  0.3,  0.4, 0.5,  0.6,  0.7,  0.8,
                                      -0.1, -0.2, -0.3, -0.4, 1.0, -1.0, 0.25, -0.25};
    const std::vector<double> eig = {-3.0, -1.5, -1.0, -0.5, -0.25}, one(5, 1.0);
    qx::craus_input in = closed_atom(coef, eig, one, {1, 0, 0, 4, 0}, 2, -526.8, "ar",
                                     "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
    in.ncore = 10;
    qx_test::stdout_of([&] { qx::craus(in, b, "control", std::cout); });
    const std::string h(79, '#'), b25(25, ' '), b16(16, ' ');
    const std::string block =
        h + "\n# atomic SCF calculation of --->  abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrst  <---\n" +
        "# SCF energy is     -526.8000000000 a.u.    (ncore =   10)\n" + h + "\n" +
        "#     exponents         coefficients\n" + "#" + b25 + "3s\n" +
        "#   0.50000000000E+01 0.10000000000E+01\n"
        "#  eigenvalue         -3.0000000\n"
        "#  occupation          2.0000000\n" +
        "#" + b25 + "3p" + b16 + "4p" + b16 + "5p\n" +
        "#   0.40000000000E+01 0.10000000000E+00 0.50000000000E+00-0.10000000000E+00\n"
        "#   0.20000000000E+01 0.20000000000E+00 0.60000000000E+00-0.20000000000E+00\n"
        "#   0.10000000000E+01 0.30000000000E+00 0.70000000000E+00-0.30000000000E+00\n"
        "#   0.50000000000E+00 0.40000000000E+00 0.80000000000E+00-0.40000000000E+00\n"
        "#  eigenvalue         -1.5000000        -1.0000000        -0.5000000\n"
        "#  occupation      3 * 2.0000000     3 * 2.0000000     3 * 2.0000000\n" +
        "#" + b25 + "6p\n" + "#" + std::string(21, ' ') + "0.10000000000E+01\n" + "#" + std::string(20, ' ') +
        "-0.10000000000E+01\n" + "#" + std::string(21, ' ') + "0.25000000000E+00\n" + "#" +
        std::string(20, ' ') + "-0.25000000000E+00\n" +
        "#  eigenvalue         -0.2500000\n"
        "#  occupation      3 * 2.0000000\n" +
        h + "\n";
    EXPECT_EQ(read_file("basis"),
              "$basis\n*\nar bare\n" + block + basis.substr(std::string("$basis\n*\nar bare\n").size()));
    EXPECT_EQ(read_file("control"), "$basis file=basis\n#$dump ao coefficients\n$end\n");

    // five core electrons split into no shells
    write_file("basis", basis);
    write_file("control", request);
    in.ncore = 5;
    const std::string out = qx_test::stdout_of([&] { qx::craus(in, b, "control", std::cout); });
    // list-directed lines (empty ones too): a leading blank, the items separated by blanks
    EXPECT_NE(out.find("\n \n  ecp mismatch for element  ar\n  cannot provide AO-coefficients \n \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(read_file("basis"), basis);
    EXPECT_EQ(read_file("control"), request);
}

} // namespace
