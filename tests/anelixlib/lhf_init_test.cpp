// LHF set-up: HOMO search, A-matrix sizes and the report lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "anelixlib/lhf_init.hpp"
#include "support/runtime.hpp"

namespace {

using i64 = std::int64_t;

// A small closed-shell molecule. eps and occ run through the orbitals of a1, then those of b1, 6 +
// 3 = 9 entries, with the occupied ones first in each irrep. The 12 electrons balance the charges
// 10 + 1 + 1. The highest occupied energy is -0.5, orbital 5 of a1, above the -0.8 of b1.
struct setup {
    std::vector<std::string> labels{"a1  ", "b1  "};
    std::vector<i64> nmopi{6, 3}, ndeg{1, 1}, nocc{5, 1};
    std::vector<double> eps{-20.0, -1.3, -0.7, -0.6, -0.5, 0.2, -0.8, 0.1, 0.3};
    std::vector<double> occ{2, 2, 2, 2, 2, 0, 2, 0, 0};
    std::vector<double> charges{10.0, 1.0, 1.0};
    std::vector<double> coords{0, 0, 0, 0, 1.4, 1.1, 0, -1.4, 1.1};

    qx::lhf_orbitals orbitals() const {
        qx::lhf_orbitals o;
        o.labels = labels;
        o.nmopi = nmopi;
        o.ndeg = ndeg;
        o.nocc = nocc;
        o.eps_alpha = eps;
        o.occ = occ;
        return o;
    }
};

TEST(Lhfinit, ClosedShellReport) {
    setup s;
    qx::type_lhf lhf;
    std::vector<qx::type_lhfspin> spins(1);
    std::ostringstream out;
    qx::lhfinit(lhf, s.orbitals(), {s.charges, s.coords}, spins, 0, out);
    const auto lines = qx_test::lines_of(out.str());
    ASSERT_GE(lines.size(), 8u) << out.str();
    EXPECT_EQ(lines[0], " Method selected:  TLHF  ");
    // -0.5 hartree: I3 orbital, label right-justified in 6, F12.8 eV.
    EXPECT_EQ(lines[1], " FOUND HOMO          5    a1-13.60580000eV");
    EXPECT_EQ(lines[2], " Size of the A matrix 15 15"); // a1: 15 - 1, b1: 1
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], " Molecular Net Charge    0.00000");
    // z-centre (1.1 + 1.1) / 12 bohr from the origin: kept.
    EXPECT_EQ(lines[5], " Center of Charges    0.00000   0.00000   0.18333");
    EXPECT_EQ(lines[6], " Number Tot. Orbitals  9");
    ASSERT_EQ(lines.size(), 8u) << out.str();
    EXPECT_EQ(lines[7], ""); // the report ends with an empty line
    EXPECT_EQ(spins[0].ihomomany, 1);
    EXPECT_EQ(spins[0].homoirrep[0], 1);
    EXPECT_EQ(spins[0].homoorb[0], 5);
    EXPECT_EQ(spins[0].homoorb[1], -1);
    EXPECT_EQ(spins[0].irrepoff[0], 0);
    // The elements of b1 start behind the 14 of a1, which has 5 * 6 / 2 = 15 pairs less the
    // diagonal of its HOMO.
    EXPECT_EQ(spins[0].irrepoff[1], 14);
    EXPECT_EQ(spins[0].nocc, 6);
    // lhf_homos() is state outside lhf and spins that a later run overwrites, so it is read
    // straight after this one. A closed shell leaves a blank label.
    EXPECT_EQ(qx::lhf_homos().spinlabel, "       ");
}

TEST(Lhfinit, MethodNamesAndSmallCentreOfCharge) {
    setup s;
    s.coords = {0, 0, 0, 0, 1.4, 0.6, 0, -1.4, 0.6}; // centre 0.1 bohr off
    // Pairs of reiter and offdiag. reiter puts the T in front of the name, and offdiag decides
    // between LHF and KLI; with both on, the default, the test above gets TLHF.
    const std::pair<bool, bool> modes[] = {{true, false}, {false, true}, {false, false}};
    const char* names[] = {" Method selected:  TKLI  ", " Method selected:   LHF  ",
                           " Method selected:   KLI  "};
    for (int k = 0; k < 3; ++k) {
        qx::type_lhf lhf;
        lhf.reiter = modes[k].first;
        lhf.offdiag = modes[k].second;
        std::vector<qx::type_lhfspin> spins(1);
        std::ostringstream out;
        qx::lhfinit(lhf, s.orbitals(), {s.charges, s.coords}, spins, 0, out);
        EXPECT_EQ(qx_test::lines_of(out.str())[0], names[k]);
        EXPECT_NE(out.str().find(" Center of Charges    0.00000   0.00000   0.00000\n"), std::string::npos);
        // The centre, 1.2 / 12 = 0.1 bohr off, is set to zero in lhf as well as in the report,
        // whereas the 0.18333 of the test above is kept.
        EXPECT_EQ(lhf.chargecentre[2], 0.0);
        EXPECT_EQ(spins[0].needama, lhf.offdiag ? 15 : 5);
    }
}

TEST(Lhfinit, SilentBelowPrintLevelZero) {
    setup s;
    qx::type_lhf lhf;
    std::vector<qx::type_lhfspin> spins(1);
    std::ostringstream out;
    qx::lhfinit(lhf, s.orbitals(), {s.charges, s.coords}, spins, -1, out);
    // The size line is written by getasize and comes out even at -1, when the rest of the report
    // is left out.
    EXPECT_EQ(out.str(), " Size of the A matrix 15 15\n");
}

// GETASIZE on one irrep with f occupied orbitals and the given HOMOs.
i64 asize(i64 f, std::vector<i64> homos, bool offdiag) {
    qx::type_lhfspin rec;
    rec.ihomomany = i64(homos.size());
    for (std::size_t k = 0; k < homos.size(); ++k) {
        rec.homoorb[k] = homos[k];
        rec.homoirrep[k] = 1;
    }
    const std::vector<std::string> labels{"ag  "};
    const std::vector<i64> nmopi{f + 2}, nocc{f};
    std::ostringstream out;
    qx::getasize(nmopi, labels, nocc, rec, offdiag, 0, out);
    return rec.needama;
}

TEST(Getasize, SizesFollowTheHomos) {
    // The pairs of 5 orbitals are 15. One HOMO removes its diagonal, giving 14; two remove both
    // diagonals and the pair between them, giving 12. With diagonals alone, 5 becomes 4 or 3.
    // Three orbitals without a HOMO keep their 6 pairs.
    EXPECT_EQ(asize(5, {5}, true), 14);
    EXPECT_EQ(asize(5, {5}, false), 4);
    EXPECT_EQ(asize(5, {4, 5}, true), 12);
    EXPECT_EQ(asize(5, {4, 5}, false), 3);
    EXPECT_EQ(asize(3, {}, true), 6);
}

TEST(Getasize, ElementListAtPrintLevelTwo) {
    qx::type_lhfspin rec;
    rec.ihomomany = 1;
    rec.homoorb[0] = 2;
    rec.homoirrep[0] = 1;
    const std::vector<std::string> labels{"ag  "};
    const std::vector<i64> nmopi{3}, nocc{2};
    std::ostringstream out;
    qx::getasize(nmopi, labels, nocc, rec, true, 2, out);
    // The list numbers the elements that are kept. The diagonal of orbital 2, the HOMO, is left
    // out, so element 2 is the pair (2,1) and the size is 2 instead of 3.
    EXPECT_EQ(out.str(),
              "DIA   1:<  1ag  |V|  1ag  >=\nOFF   2:<  2ag  |V|  1ag  >=\nsym:    1    3    2    0\n"
              " Size of the A matrix 2 2\n");
}

TEST(Getasize, HomosInTwoIrrepsStop) {
    qx::type_lhfspin rec;
    rec.ihomomany = 2;
    rec.homoorb[0] = 2;
    rec.homoirrep[0] = 1;
    rec.homoorb[1] = 2;
    rec.homoirrep[1] = 2;
    const std::vector<std::string> labels{"ag  ", "bu  "};
    const std::vector<i64> nmopi{3, 3}, nocc{2, 2};
    std::string msg;
    std::ostringstream out;
    // Each irrep has 3 pairs, and HOMOs in different irreps have no pair between them to leave
    // out, so 4 of the 6 elements remain, while two HOMOs in one irrep take out three. The two
    // counts disagree and getasize stops.
    qx_test::stdout_of_stop([&] { qx::getasize(nmopi, labels, nocc, rec, true, 0, out); }, &msg);
    EXPECT_NE(msg.find("GETASIZE:icount<>needama"), std::string::npos);
}

// A HOMO the user put outside the occupied orbitals (the input keeps it) leaves no element out: the
// run stops here rather than size the A matrix wrongly.
TEST(Getasize, HomoOutsideTheOccupiedOrbitalsStops) {
    // Orbital 3 lies just above the 2 occupied ones, and -1 is what an empty slot holds after
    // lhfinit.
    for (const i64 orb : {3, -1}) {
        for (const bool offdiag : {true, false}) {
            qx::type_lhfspin rec;
            rec.ihomomany = 1;
            rec.homoorb[0] = orb;
            rec.homoirrep[0] = 1;
            const std::vector<std::string> labels{"ag  "};
            const std::vector<i64> nmopi{3}, nocc{2};
            std::string msg;
            std::ostringstream out;
            qx_test::stdout_of_stop([&] { qx::getasize(nmopi, labels, nocc, rec, offdiag, 0, out); }, &msg);
            EXPECT_NE(msg.find("GETASIZE:icount<>needama"), std::string::npos) << orb << " " << offdiag;
        }
    }
}

TEST(Findhomo, DegeneracyAndIrrepTies) {
    const std::vector<i64> nmopi{4, 2}, nocc{3, 1};
    qx::type_lhfspin rec;
    // 0.5e-5 apart in one irrep: a pair.
    qx::findhomo(std::vector<double>{-2.0, -0.5, -0.500005, 0.1, -0.9, 0.2}, nmopi, nocc, rec);
    EXPECT_EQ(rec.ihomomany, 2);
    EXPECT_EQ(rec.homoorb[0], 2);
    EXPECT_EQ(rec.homoorb[1], 3);
    // Slots follow the orbital order, not the energy: the second slot holds orbital 3, the
    // slightly lower one.
    EXPECT_NEAR(qx::lhf_homos().homoeng[1], -0.500005, 1e-15);
    // The same energy in two irreps: the earlier irrep's orbital alone.
    qx::findhomo(std::vector<double>{-2.0, -0.9, -0.5, 0.1, -0.5, 0.2}, nmopi, nocc, rec);
    EXPECT_EQ(rec.ihomomany, 1);
    EXPECT_EQ(rec.homoirrep[0], 1);
    // The call before left irrep 1 in this slot. As rec is used again, findhomo has to clear the
    // slots it does not fill.
    EXPECT_EQ(rec.homoirrep[1], -1);
    // No occupied orbital.
    const std::vector<i64> none{0, 0};
    qx::findhomo(std::vector<double>{-2.0, -0.9, -0.5, 0.1, -0.5, 0.2}, nmopi, none, rec);
    EXPECT_EQ(rec.ihomomany, 0);
    EXPECT_EQ(rec.homoirrep[0], -1);
    // With nothing occupied the energy slot holds this very low value, not the -0.5 of the call
    // before.
    EXPECT_EQ(qx::lhf_homos().homoeng[0], -1.0e20);
}

TEST(Findhomo, SevenDegenerateOrbitalsStop) {
    const std::vector<i64> nmopi{7}, nocc{7};
    const std::vector<double> eps(7, -0.3);
    qx::type_lhfspin rec;
    std::string msg;
    qx_test::stdout_of_stop([&] { qx::findhomo(eps, nmopi, nocc, rec); }, &msg);
    EXPECT_NE(msg.find("LHF error: HOMO degeneracy greater than 6"), std::string::npos);
}

TEST(Lhfinit, OpenShellUserHomoAndWarning) {
    setup s;
    // The alpha counts for a1 and b1, then the beta ones. Beta has one a1 electron less, so the
    // HOMO found for it is orbital 4, before the user's choice replaces it.
    s.nocc = {5, 1, 4, 1};
    s.eps.insert(s.eps.end(), s.eps.begin(), s.eps.end());
    std::vector<double> eb = s.eps;
    s.occ = {1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0};
    qx::lhf_orbitals o = s.orbitals();
    o.eps_beta = eb;
    o.nspin = 2;
    qx::type_lhf lhf;
    // The first index is the slot, the second the spin, both counted from 0.
    lhf.userhomoirrep[0][1] = 1; // beta slot 1 replaces the HOMO found
    lhf.userhomoorb[0][1] = 2;
    lhf.userhomoirrep[1][1] = 1; // slot 2 while one HOMO is found: listed, warned, no effect
    lhf.userhomoorb[1][1] = 3;
    std::vector<qx::type_lhfspin> spins(2);
    std::ostringstream out;
    qx::lhfinit(lhf, o, {s.charges, s.coords}, spins, 0, out);
    const std::string t = out.str();
    EXPECT_NE(t.find(" FOUND HOMO  Alpha   5    a1-13.60580000eV\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" FOUND HOMO  Beta    4    a1"), std::string::npos) << t;
    EXPECT_NE(t.find(" using user defined Homo 1  Beta   2 a1\n using user defined Homo 2  Beta   3 a1\n"
                     " WARINING!!!\n HOMO readed  2\n HOMO degeneracy 1\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(spins[1].homoorb[0], 2);
    EXPECT_EQ(spins[1].ihomomany, 1);
    // The 4 occupied a1 orbitals give 10 pairs. Orbital 2 loses its diagonal in place of orbital
    // 4, so the user's choice does not change the size, and b1 adds 1.
    EXPECT_EQ(spins[1].needama, 10 - 1 + 1);
    EXPECT_EQ(spins[0].nocc, 6);
    EXPECT_EQ(spins[1].nocc, 5);
    EXPECT_DOUBLE_EQ(lhf.netcharge, 12.0 - 11.0);
    // The label left behind is that of beta, the last spin treated.
    EXPECT_EQ(qx::lhf_homos().spinlabel, " Beta  ");
}

// Only the first n entries count, n of 0 finds nothing, more than six stops.
TEST(Ishomo, FirstEntriesOnlyAndMoreThanSixStop) {
    // Parallel lists: entry k is orbital orbs[k] of irrep irreps[k], and both must match. Orbital
    // 3 is listed in irrep 2, so asking for it in irrep 1 gives false.
    const std::vector<i64> orbs{5, 4, 3, 2, 1, 6, 7}, irreps{1, 1, 2, 1, 1, 1, 1};
    EXPECT_TRUE(qx::ishomo(4, 1, 2, orbs, irreps));
    EXPECT_FALSE(qx::ishomo(3, 2, 2, orbs, irreps));
    EXPECT_TRUE(qx::ishomo(3, 2, 3, orbs, irreps));
    EXPECT_FALSE(qx::ishomo(3, 1, 3, orbs, irreps));
    EXPECT_FALSE(qx::ishomo(5, 1, 0, orbs, irreps));
    EXPECT_TRUE(qx::ishomo(6, 1, 6, orbs, irreps));
    std::string msg;
    qx_test::stdout_of_stop([&] { qx::ishomo(7, 1, 7, orbs, irreps); }, &msg);
    EXPECT_NE(msg.find(" Homo degeneration > 6"), std::string::npos) << msg;
}

} // namespace
