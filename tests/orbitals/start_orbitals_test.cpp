// Start orbitals: core guess, reading with and without orthonormalisation, the orbital diagram, and the
// sign and pairing of MO vectors.
#include "utilmod/mo_vectors.hpp"
#include "utilmod/modgrm.hpp"
#include "utilmod/start_guess.hpp"
#include "utilmod/start_orbitals.hpp"

#include "support.hpp"

#include <cmath>

using namespace qx;
using orb_test::scratch_dir;

namespace {

// Two irrep blocks: a1 of 2 SAOs and b1 of 1, unit overlap, diagonal-dominant H.
struct two_irreps {
    // Both matrices are packed triangles, one irrep after the other: three values for the a1
    // block, then one for b1. In h the a1 block is therefore [[-1, 0.5], [0.5, 2]] and b1 is
    // -0.25.
    std::vector<double> s = {1.0, 0.0, 1.0, 1.0};
    std::vector<double> h = {-1.0, 0.5, 2.0, -0.25};
    moget_args args() const {
        moget_args a;
        a.irr.labels = {"a1  ", "b1  "};
        a.irr.nsao = {2, 1};
        a.nocc = {1, 0};
        a.deg = {1, 1};
        // nwosu is the sum of the squared block sizes, 2*2 + 1*1 = 5, the room for the
        // coefficients. nwomo is the sum of the sizes, 2 + 1 = 3, one energy per MO.
        a.nwosu = 5;
        a.nwomo = 3;
        // The arguments only point into this object, so it must outlive every moget call that uses
        // them.
        a.s = s.data();
        a.h = h.data();
        return a;
    }
};

void write_file_for(const std::string& control) {
    orb_test::write_file("control", control);
}

} // namespace

TEST(StartOrbitals, NoneGivesTheCoreGuess) {
    scratch_dir d;
    orb_test::write_file("control", "$scfmo none\n$end\n");
    two_irreps t;
    moget_result r;
    mpiparam mp;
    const std::string out = orb_test::stdout_of([&] { moget(mp, t.args(), r, std::cout); });
    EXPECT_NE(out.find("\n start vectors will be provided from a core hamilton guess\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(" eigenvalues of the one electron operator :"), std::string::npos);
    EXPECT_EQ(r.inone, 1);
    EXPECT_EQ(r.icompl, 0);
    // Eigenvalues of [[-1, .5], [.5, 2]]: 0.5 -+ sqrt(2.5^2 + ... ) = 0.5 -+ sqrt(1.5^2 + 0.25).
    const double root = std::sqrt(1.5 * 1.5 + 0.25);
    // root is about 1.5811, so the a1 energies are about -1.0811 and 2.0811, lowest first.
    EXPECT_NEAR(r.eig_a[0], 0.5 - root, 1e-13);
    EXPECT_NEAR(r.eig_a[1], 0.5 + root, 1e-13);
    // b1 is a block of one, so with unit overlap its energy is simply its H element. It follows
    // the two a1 energies.
    EXPECT_NEAR(r.eig_a[2], -0.25, 1e-14);
    // Columns are eigenvectors: H c = e c.
    for (int k = 0; k < 2; ++k) {
        // Coefficients are stored column by column, so MO k of the a1 block starts at 2k.
        const double c0 = r.coef_a[std::size_t(2 * k)], c1 = r.coef_a[std::size_t(2 * k + 1)];
        // The first row of H c = e c is enough: its off-diagonal element 0.5 is not zero, so the
        // row fixes c1 from c0 once the energy is known. The norm check below settles the length.
        EXPECT_NEAR(-1.0 * c0 + 0.5 * c1, r.eig_a[std::size_t(k)] * c0, 1e-13);
        EXPECT_NEAR(c0 * c0 + c1 * c1, 1.0, 1e-13);
    }
}

TEST(StartOrbitals, UhfSpinsKeepTheirOwnNone) {
    scratch_dir d;
    // Alpha asks for the core guess while beta is read. The fields must be ten characters wide to
    // match 2f10.5, and energies use the Fortran D exponent.
    orb_test::write_file("control", "$uhfmo_alpha none\n$uhfmo_beta   format(2f10.5)\n"
                                    "     1  a1     eigenvalue=-.5D+00   nsaos=2\n   1.00000   0.00000\n"
                                    "     2  a1     eigenvalue= .5D+00   nsaos=2\n   0.00000   1.00000\n"
                                    "     1  b1     eigenvalue= .1D+00   nsaos=1\n   1.00000\n$end\n");
    two_irreps t;
    moget_args a = t.args();
    a.uhf = true;
    moget_result r;
    mpiparam mp;
    std::string out;
    // A stop is caught here so that the output captured up to that point appears in the failure
    // message.
    try {
        out = orb_test::stdout_of([&] { moget(mp, a, r, std::cout); });
    } catch (const qx::fatal& e) {
        std::string rest = orb_test::captured_stdout();
        FAIL() << e.what() << rest;
    }
    // Each spin carries its own flag; a "none" for alpha must not make moget discard the beta
    // orbitals.
    EXPECT_EQ(r.inone_a, 1);
    EXPECT_EQ(r.inone_b, 0);
    EXPECT_NEAR(r.eig_a[2], -0.25, 1e-14); // alpha from the core guess
    EXPECT_DOUBLE_EQ(r.eig_b[0], -0.5);    // beta as read
    EXPECT_DOUBLE_EQ(r.coef_b[0], 1.0);
    // Index 3 is the second coefficient of the second a1 MO, the other 1.0 of the unit block read
    // from the file.
    EXPECT_DOUBLE_EQ(r.coef_b[3], 1.0);
}

TEST(StartOrbitals, FailuresStopWithTheirMessages) {
    two_irreps t;
    mpiparam mp;
    struct c {
        std::string control;
        bool uhf;
        std::string message;
    };
    // The first control file has no orbital group at all. The second gives alpha only, which is
    // not enough for UHF even though "none" is a valid entry for it.
    const std::vector<c> cases = {
        {"$title\n$end\n", false, " faulty scf start orbitals "},
        {"$uhfmo_alpha none\n$end\n", true, " STOP you did not provide proper UHF-start orbitals !"},
    };
    for (const auto& k : cases) {
        scratch_dir d;
        orb_test::write_file("control", k.control);
        moget_args a = t.args();
        a.uhf = k.uhf;
        moget_result r;
        std::string msg;
        orb_test::stdout_of_stop([&] { moget(mp, a, r, std::cout); }, &msg);
        EXPECT_EQ(msg, k.message);
        // The stop leaves moget midway, so the trace is reset before the next case.
        modtrace("reset");
    }
    std::string msg;
    // The limit itself is allowed: 150 functions with a limit of 150 pass, 151 stop. With the
    // third argument true, 151 pass as well.
    const std::string out = orb_test::stdout_of_stop([&] { motz(151, 150, false, std::cout); }, &msg);
    EXPECT_EQ(msg, "fatal error in motz.");
    EXPECT_NE(out.find(" ---> you use  151 basisfunctions in this calculation <---"), std::string::npos)
        << out;
    EXPECT_NE(out.find(" without a startvector only  150 basisfunctions are allowed !"), std::string::npos);
    EXPECT_NO_THROW(motz(150, 150, false, std::cout));
    EXPECT_NO_THROW(motz(151, 150, true, std::cout));
}

TEST(StartOrbitals, SkipOrthonormalisationKeepsTheNumbersAsRead) {
    scratch_dir d;
    d.copy_in("control_inline", "control");
    moget_args a;
    a.irr.labels = {"a1  ", "a2  ", "b1  ", "b2  "};
    a.irr.nsao = {11, 2, 4, 7};
    a.nocc = {3, 0, 1, 1};
    // The block sizes give 11*11 + 2*2 + 4*4 + 7*7 = 190 coefficients and 11 + 2 + 4 + 7 = 24 MOs.
    a.nwosu = 190;
    a.nwomo = 24;
    // Neither overlap nor H is supplied here, so the test rests on the skipping path doing without
    // them.
    a.skiportho = true;
    moget_result r;
    mpiparam mp;
    std::string out;
    try {
        out = orb_test::stdout_of([&] { moget(mp, a, r, std::cout); });
    } catch (const qx::fatal& e) {
        const std::string rest = orb_test::captured_stdout();
        FAIL() << e.what() << rest;
    }
    EXPECT_NE(out.find(" Skipping initial MOs orthogonalization..."), std::string::npos);
    // Energies and coefficients must equal the file's numbers to double precision; an
    // orthonormalisation would rescale the coefficients.
    EXPECT_DOUBLE_EQ(r.eig_a[0], -20.550412345678);
    EXPECT_DOUBLE_EQ(r.coef_a[0], 0.1048);
    EXPECT_EQ(r.icompl, 1);
    EXPECT_EQ(r.format, "(4d20.14)");
}

// Read orbitals far from normalised are refused, naming the orbital: a lost exponent letter
// (0.99033012013377+300) or a vector twice its length. One a bit off, as orbitals of a neighbouring
// geometry are, is taken and orthonormalised.
TEST(StartOrbitals, ReadOrbitalsFarFromNormalisedAreRefused) {
    struct row {
        const char* coefficient; // second coefficient of mo 2 a1, the first being 0 (unit overlap)
        const char* stop;        // empty: accepted
    };
    // With unit overlap the norm is the square of the coefficient. 1.41421356 squared is 2.0 and
    // is refused; 1.11803399 squared is 1.25 and passes. In the first row Fortran reads the bare
    // sign as an exponent, 10 to the 300, whose square overflows a double, so the expected text
    // ends before the number.
    for (const auto& r :
         {row{"0.99033012013377+300", " <moget> : mo 2 a1 of $scfmo is not normalised: <mo|S|mo> ="},
          row{" .14142135623731D+01",
              " <moget> : mo 2 a1 of $scfmo is not normalised: <mo|S|mo> =  2.0000E+00"},
          row{" .11180339887499D+01", ""}}) {
        scratch_dir d;
        // Each coefficient fills exactly twenty characters, as 4d20.14 demands. A row of another
        // width would shift the fields and test something else.
        orb_test::write_file("control",
                             std::string("$scfmo    scfconv=7   format(4d20.14)\n"
                                         "     1  a1     eigenvalue=-.50000000000000D+00   nsaos=2\n"
                                         " .10000000000000D+01 .00000000000000D+00\n"
                                         "     2  a1     eigenvalue=0.50000000000000D+00   nsaos=2\n"
                                         " .00000000000000D+00") +
                                 r.coefficient +
                                 "\n"
                                 "     1  b1     eigenvalue=0.10000000000000D+01   nsaos=1\n"
                                 " .10000000000000D+01\n$end\n");
        two_irreps t;
        moget_result m;
        mpiparam mp;
        std::string what;
        orb_test::stdout_of([&] {
            // The exception is caught inside the captured call, so the capture ends normally and
            // only the text of the stop is carried out.
            try {
                moget(mp, t.args(), m, std::cout);
            } catch (const qx::fatal& e) {
                what = e.what();
            }
        });
        if (*r.stop == 0) {
            EXPECT_EQ(what, "") << r.coefficient;
            // Elements 2 and 3 are the second a1 MO. It came in with norm 1.25 and must leave with
            // norm 1.
            EXPECT_NEAR(m.coef_a[2] * m.coef_a[2] + m.coef_a[3] * m.coef_a[3], 1.0, 1e-12);
        } else {
            // rfind with position 0 tests whether the message begins with the expected text; what
            // follows the prefix is left open.
            EXPECT_EQ(what.rfind(r.stop, 0), 0u) << r.coefficient << ": " << what;
        }
    }
}

TEST(StartOrbitals, VirginOrthonormalisesAndCompletes) {
    // One irrep of 3 SAOs with overlap S; one given (unnormalised) vector: the completed set is
    // S-orthonormal.
    const std::vector<double> s = {1.0, 0.2, 1.0, 0.1, 0.3, 1.0};
    // Only the first column is given. The 9.0 values are filler that virgin has to replace; if any
    // were used as input the set would not come out orthonormal.
    std::vector<double> c = {2.0, 0.0, 0.0, 9.0, 9.0, 9.0, 9.0, 9.0, 9.0};
    std::vector<double> e = {-1.0, 0.0, 0.0};
    orb_test::stdout_of(
        [&] { virgin(s.data(), c.data(), e.data(), {1}, {3}, {1}, {"a   "}, 0, false, std::cout); });
    // Computes the overlap of MOs p and q through S. The full matrix repeats the packed s above,
    // which lists the lower triangle row by row: 1 / 0.2 1 / 0.1 0.3 1.
    auto sdot = [&](int p, int q) {
        const double full[3][3] = {{1.0, 0.2, 0.1}, {0.2, 1.0, 0.3}, {0.1, 0.3, 1.0}};
        double t = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                t += c[std::size_t(3 * p + i)] * full[i][j] * c[std::size_t(3 * q + j)];
        return t;
    };
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
            EXPECT_NEAR(sdot(p, q), p == q ? 1.0 : 0.0, 1e-9); // the completion stops refining at 1e-10
    // The vector (2, 0, 0) has norm 2 * 1 * 2 = 4 and is divided by 2, giving 1. Its tolerance is
    // tighter than that of the set, as it is only rescaled and the added vectors adapt to it.
    EXPECT_NEAR(c[0], 1.0, 1e-15);                             // the given vector keeps its direction
    // The added orbitals get the energy 2.0 as a filler, while the given one keeps its -1.0.
    EXPECT_EQ(e[1], 2.0);
    EXPECT_EQ(e[2], 2.0);
    EXPECT_EQ(e[0], -1.0);
}

TEST(OrbitalDiagram, WrittenOnlyWhenAskedFor) {
    scratch_dir d;
    // The third irrep has no MOs. It must not appear in the diagram or in the irrep count, which
    // is 2 in the header.
    const std::vector<std::string> labels = {"a1  ", "b1  ", "b2  "};
    const std::vector<double> eig = {-1.0, 0.5, -0.3, 0.0};
    std::vector<double> occ = {0, 0, 0, 0, 0, 0, 1.0, 0}; // second column: open shell on b1 1
    orb_test::write_file("control", "$title\n$end\n");
    std::int64_t mode = 1;
    // Without the group modgrm prints nothing.
    EXPECT_EQ(orb_test::stdout_of([&] {
                  modgrm(labels, {2, 2, 0}, {2, 2, 0}, eig.data(), occ.data(), 4, mode, false, "control",
                         std::cout);
              }),
              "");
    orb_test::write_file("control", "$mo-diagram\n$end\n");
    // A plain $mo-diagram with mode 1 leaves both the file and mode as they were. Only the keyword
    // "only" makes this call write and turns mode to -1.
    modgrm(labels, {2, 2, 0}, {2, 2, 0}, eig.data(), occ.data(), 4, mode, false, "control", std::cout);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(orb_test::read_file("control"), "$mo-diagram\n$end\n");
    orb_test::write_file("control", "$mo-diagram only\n$end\n");
    const std::string out = orb_test::stdout_of([&] {
        modgrm(labels, {2, 2, 0}, {2, 2, 0}, eig.data(), occ.data(), 4, mode, false, "control", std::cout);
    });
    EXPECT_EQ(mode, -1);
    // Levels run from the highest energy down, across irreps, so the text reads like a diagram.
    // 1b1 carries the open-shell mark because the second occupation column holds 1.0 at index 6,
    // that is 4 + 2, the first b1 MO.
    EXPECT_EQ(orb_test::read_file("control"), "$mo-diagram         nirreps=    2\n"
                                              "# irrep  mo-label          orbital energy\n"
                                              "    1      2a1                   0.500000\n"
                                              "    2      2b1                   0.000000\n"
                                              "     2      1b1                  -0.300000     open-shell\n"
                                              "    1      1a1                  -1.000000\n"
                                              "$end\n");
    EXPECT_NE(out.find("   ***  data block $mo-diagram written onto file <control>  ***"), std::string::npos);
    // mode is 0 for this call and the flag before the file name is true, which selects the UHF
    // message.
    std::int64_t m0 = 0;
    const std::string uhf = orb_test::stdout_of([&] {
        modgrm(labels, {2, 2, 0}, {2, 2, 0}, eig.data(), occ.data(), 4, m0, true, "control", std::cout);
    });
    EXPECT_NE(uhf.find(" data group $mo-diagram (currently) cannot provided in UHF modus !"),
              std::string::npos);
}

TEST(MoVectors, SignRules) {
    struct c {
        std::vector<double> in, want;
        std::int64_t flag;
    };
    // The sum of the components decides first: -1 + 0.5 is negative, so the vector is flipped and
    // the flag is -1. When the sum vanishes, as in {1, -1}, the first component that is not
    // negligible must end up positive. A zero vector stays as it is with flag 0.
    const std::vector<c> cases = {{{-1.0, 0.5}, {1.0, -0.5}, -1},
                                  {{1.0, -1.0}, {1.0, -1.0}, 0},
                                  {{-1.0, 1.0}, {1.0, -1.0}, -1},
                                  {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0},
                                  // the sum within the threshold: the first component outside it decides
                                  {{1.0e-9, -1.0, 1.0}, {-1.0e-9, 1.0, -1.0}, -1},
                                  {{-1.0e-9, 1.0, -1.0}, {-1.0e-9, 1.0, -1.0}, 0}};
    for (const auto& k : cases) {
        std::vector<double> v = k.in;
        // 7 is no valid result, so a case in which rotvec left the flag unset would fail.
        std::int64_t flag = 7;
        rotvec(v.data(), std::int64_t(v.size()), flag);
        EXPECT_EQ(v, k.want);
        EXPECT_EQ(flag, k.flag);
    }
    // Five MOs cannot be split into pairs, so the reducible flag stops the run for this irrep.
    // Without the flag the same block is fine, and each column, with sum -5, is turned to +1.
    std::vector<double> e5(25, -1.0);
    std::string msg;
    orb_test::stdout_of_stop([&] { rotmo(e5.data(), {5}, true, {"e   "}); }, &msg);
    EXPECT_EQ(msg, "Error in rotmo.");
    rotmo(e5.data(), {5}, false, {"e   "});
    EXPECT_EQ(e5[0], 1.0);
    // With the flag, the two MOs of a reducible e irrep take one sign (their four values sum to -0.5);
    // an a irrep next to it is still fixed column by column.
    std::vector<double> pairs = {-1.0, 0.0, 0.0, 0.5, -2.0};
    // Taken alone, the second e MO (0, 0.5) would keep its sign. It becomes (0, -0.5) here because
    // the pair is flipped together, which keeps the relation between the partners.
    rotmo(pairs.data(), {2, 1}, true, {"e   ", "a1  "});
    EXPECT_EQ(pairs, (std::vector<double>{1.0, 0.0, 0.0, -0.5, 2.0}));
}

// A partner that agrees only approximately is the best one found and takes the exact partner form; an e
// irrep not flagged reducible is left alone; a reducible e irrep of odd order stops.
TEST(MoVectors, ApproximatePartnerUnflaggedAndOddIrreps) {
    // The partner of (x, y) with two halves is (y, -x). It is orthogonal to the vector for unit
    // overlap, and applying the rule twice gives the negative of the start.
    auto partner = [](std::vector<double> v) { return std::vector<double>{v[2], v[3], -v[0], -v[1]}; };
    const std::vector<double> a = {0.6, 0.8, 0.0, 0.0}, b = {0.0, 0.0, 0.8, -0.6};
    // a has partner (0, 0, -0.6, -0.8), here scaled by 0.99 so that no exact match exists. The
    // other candidates have no overlap with that partner, so the best choice is still clear.
    std::vector<double> near = partner(a);
    for (double& x : near)
        x *= 0.99;
    std::vector<double> c;
    for (const auto& col : {a, b, near, partner(b)})
        c.insert(c.end(), col.begin(), col.end());
    const std::vector<double> second = {5.0, 6.0, 7.0, 8.0};
    c.insert(c.end(), second.begin(), second.end());
    // Packed unit overlaps of both irreps: ten values for the block of 4, then three for the block
    // of 2.
    const std::vector<double> s = {1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1};
    moredu(c.data(), s.data(), {4, 2}, {4, 2}, {1, 0}, {"e   ", "e   "}, std::cout);
    // The pairs are sorted side by side and the partner is rebuilt exactly. The scaled column
    // would differ by 0.01 * 0.6 = 0.006, far above the tolerance of 1e-15.
    const std::vector<double> want[] = {a, partner(a), b, partner(b)};
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(c[std::size_t(4 * k + r)], want[k][std::size_t(r)], 1e-15) << k << " " << r;
    // The second irrep starts after the 4 * 4 = 16 coefficients of the first and has flag 0, so
    // even these unnormalised numbers must survive unchanged.
    EXPECT_EQ(std::vector<double>(c.begin() + 16, c.end()), second);

    std::vector<double> odd(9, 1.0);
    std::string msg;
    orb_test::stdout_of_stop([&] { moredu(odd.data(), s.data(), {3}, {3}, {1}, {"e   "}, std::cout); }, &msg);
    EXPECT_EQ(msg, " moredu : odd reducible e ");
}

TEST(MoVectors, PartnersStandSideBySide) {
    // e irrep of 4 SAOs, unit overlap; MOs 1 and 3 are partners, and 2 and 4.
    auto partner = [](std::vector<double> v) { return std::vector<double>{v[2], v[3], -v[0], -v[1]}; };
    const std::vector<double> a = {0.6, 0.8, 0.0, 0.0}, b = {0.0, 0.0, 0.8, -0.6};
    std::vector<double> c;
    // The columns go in as a, b, partner of a, partner of b. moredu has to move the third next to
    // the first, giving a, partner of a, b, partner of b.
    for (const auto& col : {a, b, partner(a), partner(b)})
        c.insert(c.end(), col.begin(), col.end());
    const std::vector<double> s = {1, 0, 1, 0, 0, 1, 0, 0, 0, 1};
    moredu(c.data(), s.data(), {4}, {4}, {1}, {"e   "}, std::cout);
    EXPECT_EQ(std::vector<double>(c.begin(), c.begin() + 4), a);
    EXPECT_EQ(std::vector<double>(c.begin() + 4, c.begin() + 8), partner(a));
    EXPECT_EQ(std::vector<double>(c.begin() + 8, c.begin() + 12), b);
    EXPECT_EQ(std::vector<double>(c.begin() + 12, c.begin() + 16), partner(b));
    // Keeps the first three columns of the paired set, so b has lost its partner. The fourth
    // column is filled with zeros only to keep the block at full size; moredu is told that there
    // are 3 MOs.
    std::vector<double> odd(c.begin(), c.begin() + 12);
    odd.resize(16, 0.0);
    std::string msg;
    const std::string out = orb_test::stdout_of_stop(
        [&] { moredu(odd.data(), s.data(), {4}, {3}, {1}, {"e   "}, std::cout); }, &msg);
    EXPECT_EQ(msg, "fatal error in moredu.");
    // MO 3 (b, after the pairing above) is left with no MO to pair with: the agreement and the pair
    // stand on one line
    EXPECT_NE(out.find("\n <moredu> : incomplete set of e   -mo's\n"
                       " agreement is only 0.00000000000000D+00 - obtained for MO pair     3//    0\n\n"),
              std::string::npos)
        << out;
}

TEST(StartOrbitals, RestartFirstOrderAndCompanionGroups) {
    two_irreps t;
    mpiparam mp;
    // A complete set for two_irreps, shared by the cases below, which differ in the group header
    // and the flags.
    const std::string body = "     1  a1     eigenvalue=-.5D+00   nsaos=2\n   1.00000   0.00000\n"
                             "     2  a1     eigenvalue= .5D+00   nsaos=2\n   0.00000   1.00000\n"
                             "     1  b1     eigenvalue= .1D+00   nsaos=1\n   1.00000\n";
    struct c {
        std::string header;
        bool firstorder;
        std::int64_t restart;
        std::string message;
    };
    // The first header has scfconv but lacks scfdump, which a restart requires, although every MO
    // is given. The second is stopped by the first order flag, with no restart asked for.
    const std::vector<c> cases = {
        {"$scfmo scfconv=7 format(2f10.5)\n", false, 1, "fatal error."},
        {"$scfmo format(2f10.5)\n", true, 0, " mo-input and first order flag are inconsistent ! "},
    };
    for (const auto& k : cases) {
        scratch_dir d;
        write_file_for(k.header + body + "$end\n");
        moget_args a = t.args();
        a.firstorder = k.firstorder;
        a.restart = k.restart;
        moget_result r;
        std::string msg;
        const std::string out = orb_test::stdout_of_stop([&] { moget(mp, a, r, std::cout); }, &msg);
        EXPECT_EQ(msg, k.message);
        // Only the restart case explains itself in the output; the other is checked by its message
        // alone.
        if (k.restart == 1) {
            EXPECT_NE(out.find(" restart only if MO data block has keyword scfdump\n"
                               " and only if all mos (occ. & virt.) are given ! "),
                      std::string::npos)
                << out;
        }
    }
    scratch_dir d;
    // $scfmo asks for a core guess and $scfcomo holds real orbitals, so the result shows which
    // group was read. With companion set, the first energy is the -0.5 from the file and not the
    // guess of about -1.08.
    write_file_for("$scfmo none\n$scfcomo format(2f10.5)\n" + body + "$end\n");
    moget_args a = t.args();
    a.companion = true;
    moget_result r;
    orb_test::stdout_of([&] { moget(mp, a, r, std::cout); });
    EXPECT_EQ(r.inone, 0);
    EXPECT_DOUBLE_EQ(r.eig_a[0], -0.5);
    // All three MOs are given, so the set counts as complete.
    EXPECT_EQ(r.icompl, 1);
}

TEST(StartOrbitals, CoreGuessPrintout) {
    // Irreps of 0 and 12 SAOs, unit overlap, diagonal H: energies are the diagonal, ten per line.
    const std::int64_t n = 12;
    std::vector<double> s(n * (n + 1) / 2, 0.0), h(s.size(), 0.0);
    // i * (i + 1) / 2 - 1 is the place of diagonal element i in the packed triangle; i = 3 gives
    // 5. The H values fall from 5.5 to 0, the reverse of the printed order, so the output also
    // shows that the energies are sorted.
    for (std::int64_t i = 1; i <= n; ++i) {
        s[std::size_t(i * (i + 1) / 2 - 1)] = 1.0;
        h[std::size_t(i * (i + 1) / 2 - 1)] = 0.5 * double(n - i);
    }
    std::vector<double> c(n * n), e(n);
    mpiparam mp;
    const std::string out = orb_test::stdout_of([&] {
        hcore(1, {"a1  ", "b1  "}, {0, n}, c.data(), e.data(), s.data(), h.data(), -1, mp, std::cout);
    });
    // An irrep without SAOs still gets its heading but no numbers. Twelve energies make one full
    // line of ten and a second with two.
    EXPECT_EQ(
        out,
        "  eigenvalues of the one electron operator :\n" // list-directed: its blank and the text's own
        " irrep a1  \n"
        " irrep b1  \n"
        "     0.000000    0.500000    1.000000    1.500000    2.000000    2.500000    3.000000    3.500000"
        "    4.000000    4.500000\n"
        "     5.000000    5.500000\n");
    // With 0 as first argument the same call must print nothing.
    EXPECT_EQ(
        orb_test::stdout_of([&] {
            hcore(0, {"a1  ", "b1  "}, {0, n}, c.data(), e.data(), s.data(), h.data(), -1, mp, std::cout);
        }),
        "");
    std::vector<double> eig = {1, 2, 3, 4, 5, 6};
    // The first irrep has room for five energies but only three MOs, so entries 4 and 5 become the
    // filler 2.0. The second irrep starts after all five places, so its 6 is kept.
    eiganz({3, 1}, {5, 1}, eig.data());
    EXPECT_EQ(eig, (std::vector<double>{1, 2, 3, 2, 2, 6}));
}
