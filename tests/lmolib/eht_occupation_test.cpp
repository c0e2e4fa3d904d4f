// The occupation dialogue after an EHT calculation and the open-shell parameters, driven through
// standard input with scripted answers.
#include "definelib/eht_occupation.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using i64 = std::int64_t;

// Runs f with the answers on standard input; returns what it printed. A stop (end of the answers) is
// reported in the text as "<stop: message>".
template <class F> std::string converse(const std::string& answers, F&& f) {
    std::istringstream in(answers);
    std::ostringstream os;
    // The dialogue talks through std::cin and std::cout, so their buffers are swapped for the
    // script and the record. Setting a buffer also clears the stream state, so an end of input met
    // in one call does not carry over to the next.
    auto* oldin = std::cin.rdbuf(in.rdbuf());
    auto* oldout = std::cout.rdbuf(os.rdbuf());
    testing::internal::CaptureStderr();
    try {
        f();
    } catch (const qx::fatal& e) {
        // Catching the stop here lets the streams be restored below, and puts the message where
        // has_line and find can see it.
        os << "<stop: " << e.what() << ">";
    }
    // The captured text is dropped, but the capture must be ended: googletest allows one stderr
    // capture at a time, and the next converse starts another.
    testing::internal::GetCapturedStderr();
    // The old buffers go back before the local string streams are destroyed; otherwise std::cin
    // and std::cout would point at dead storage.
    std::cin.rdbuf(oldin);
    std::cout.rdbuf(oldout);
    return os.str();
}

// Compares whole lines, leading and trailing blanks included, so the expected strings fix the
// exact print format.
bool has_line(const std::string& text, const std::string& line) {
    std::istringstream is(text);
    for (std::string l; std::getline(is, l);)
        if (l == line) return true;
    return false;
}

// EHT shells of one calculation: energies and irreps given per shell number (irreps in order).
struct fixture {
    std::vector<double> energies;
    std::vector<i64> nshellirr, degeneracy;
    std::vector<std::string> labels;
    std::vector<double> coefficients, occupation;
    std::vector<i64> order, shellirrep, shellindex, rank, noccupied, work;
    // Views into the vectors above. What the library writes through s is read back from
    // occupation, order and the others, so those vectors must not be resized or copied away from
    // s.
    qx::eht_shells s;

    fixture(std::vector<double> e, std::vector<i64> nirr, std::vector<i64> deg, std::vector<std::string> lab)
        : energies(std::move(e)), nshellirr(std::move(nirr)), degeneracy(std::move(deg)), labels(std::move(lab)) {
        const std::size_t n = energies.size();
        // Each irrep with m shells gets an m x m block, one after the other, filled with 0.001,
        // 0.002 and so on. A printed coefficient therefore tells its own position: 0.009 is the
        // ninth entry.
        for (i64 m : nshellirr)
            for (i64 q = 0; q < m * m; ++q)
                coefficients.push_back(0.001 * double(coefficients.size() + 1));
        // Two columns of n values: the first holds closed-shell or alpha occupations, the second
        // open-shell or beta ones.
        occupation.assign(2 * n, 0.0);
        order.assign(n, 0);
        shellirrep.assign(n, 0);
        shellindex.assign(n, 0);
        rank.assign(n, 0);
        work.assign(n, 0);
        noccupied.assign(nshellirr.size(), 0);
        s.nshell = i64(n);
        s.nirrep = i64(nshellirr.size());
        s.energies = energies;
        s.nshellirr = nshellirr;
        s.degeneracy = degeneracy;
        s.labels = labels;
        s.coefficients = coefficients;
        s.order = order;
        s.shellirrep = shellirrep;
        s.shellindex = shellindex;
        s.occupation = occupation;
    }
    // nondegenerate shells of one irrep "a1"
    static fixture plain(std::vector<double> e) {
        // The size is read in its own statement because e is moved from in the next one, where the
        // order of evaluating arguments is not fixed.
        const i64 n = i64(e.size());
        return fixture(std::move(e), {n}, {1}, {"a1"});
    }
    // Shell and column both count from 1: with 8 shells, col(5, 2) reads element 8 + 5 - 1 = 12.
    // The shell number runs through the irreps in order and is not the energy position, though the
    // two agree for plain() with rising energies.
    double col(i64 shell, i64 c) const { return occupation[std::size_t((c - 1) * s.nshell + shell - 1)]; }
    // Fills order, shellirrep and shellindex from the energies. The tests run it before befehl and
    // opush; hoccey is called on a fresh fixture without it.
    void order_only() {
        qx::irror(s.energies, s.nshell, s.order, s.shellirrep, s.shellindex, s.nirrep, s.nshellirr, rank);
    }
};

// Levels rise from -1.0 in steps of 0.1, with gap in place of the step after level gap_after.
// ladder(8, 5, 0.3) gives -1.0 to -0.6, then -0.3, -0.2, -0.1. As levels count from 1, a gap_after
// of 0 leaves the spacing even.
std::vector<double> ladder(int n, int gap_after, double gap) {
    std::vector<double> e;
    double v = -1.0;
    for (int i = 1; i <= n; ++i) {
        e.push_back(v);
        v += i == gap_after ? gap : 0.1;
    }
    return e;
}

TEST(EhtOccupation, ClosedShellProposalAcceptedOrDeclined) {
    fixture f = fixture::plain(ladder(8, 5, 0.3));
    // 9 is not a result expected here, so a status that hoccey leaves unset would fail the check.
    i64 status = 9, spin = 9;
    // The bare newline accepts the proposal: ten electrons fill the five lowest levels in pairs.
    std::string text = converse("\n", [&] { qx::hoccey(10, f.s, f.rank, f.noccupied, status, spin); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f.noccupied[0], 5);
    for (i64 m = 1; m <= 8; ++m)
        EXPECT_EQ(f.col(m, 1), m <= 5 ? 2.0 : 0.0);
    EXPECT_TRUE(has_line(text, " HOMO/LUMO-SEPARATION :  0.300000"));
    EXPECT_TRUE(has_line(text, "     2     2a1         -0.90000      2"));
    EXPECT_TRUE(has_line(text, "     8     8a1         -0.10000      0"));
    // The table shows levels around the HOMO, which is level 5: level 2 is listed, level 1 is not.
    EXPECT_FALSE(has_line(text, "     1     1a1         -1.00000      2"));
    EXPECT_EQ(text.find("LOWER THAN 0.05"), std::string::npos);

    // a 0.04 gap warns; declining opens the menu, saving the empty table asks about the electron count
    fixture g = fixture::plain(ladder(8, 5, 0.04));
    text = converse("n\n*\nn\n", [&] { qx::hoccey(10, g.s, g.rank, g.noccupied, status, spin); });
    EXPECT_TRUE(has_line(text, "!!! WARNING ! HOMO/LUMO-SEPARATION LOWER THAN 0.05 AU !!!"));
    EXPECT_TRUE(has_line(text, " OCCUPATION NUMBER ASSIGNMENT MENU  ( #e=10  #c=0   #o=0) ")) << text;
    EXPECT_TRUE(has_line(text, " THE NUMBER OF ELECTRONS IS    0.00"));
    EXPECT_TRUE(has_line(text, " YOU NEED, HOWEVER,    10 ELECTRONS !"));
    EXPECT_TRUE(has_line(text, " OPEN-SHELL SYSTEM ESTABLISHED."));
    // The last n answers the question about the electron count. The empty table is then kept as an
    // open-shell system, status 1, although 0 of 10 electrons are placed.
    EXPECT_EQ(status, 1);
}

TEST(EhtOccupation, OpenShellProposals) {
    struct open_case {
        const char* name;
        std::vector<double> energies;
        i64 nelectrons;
        const char* found;
        // The highest shells holding an alpha and a beta electron. Their difference plus one is
        // the multiplicity in the message: 6 - 5 + 1 = 2, 5 - 3 + 1 = 3 and 6 - 4 + 1 = 3.
        i64 lastalpha, lastbeta;
    };
    // positions 4 to 6 one level for the second case
    const std::vector<open_case> cases{
        {"half", ladder(8, 6, 0.3), 11, " FOUND HALF-OPEN SHELL CASE WITH MULTIPLICITY 2", 6, 5},
        {"less", {-1.0, -0.9, -0.8, -0.5, -0.5, -0.5, 0.1, 0.2}, 8,
         " FOUND LESS THEN HALF-OPEN SHELL CASE WITH MULTIPLICITY 3", 5, 3},
        {"more", {-1.0, -0.9, -0.8, -0.5, -0.5, -0.5, 0.1, 0.2}, 10,
         " FOUND MORE THEN HALF-OPEN SHELL CASE WITH MULTIPLICITY 3", 6, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f = fixture::plain(c.energies);
        i64 status = 0, spin = 0;
        const std::string text =
            converse("\n", [&] { qx::hoccey(c.nelectrons, f.s, f.rank, f.noccupied, status, spin); });
        EXPECT_TRUE(has_line(text, c.found)) << text;
        EXPECT_EQ(status, 1);
        // spin is 1 for separate alpha and beta occupations; the restricted open shell further
        // down gives -1.
        EXPECT_EQ(spin, 1);
        for (i64 m = 1; m <= 8; ++m) {
            EXPECT_EQ(f.col(m, 1), m <= c.lastalpha ? 1.0 : 0.0) << m;
            EXPECT_EQ(f.col(m, 2), m <= c.lastbeta ? 1.0 : 0.0) << m;
        }
        // The count per irrep follows the alpha column, the larger of the two.
        EXPECT_EQ(f.noccupied[0], c.lastalpha);
    }
}

TEST(EhtOccupation, ImpossibleTrivialAndUnfittableLevels) {
    fixture few = fixture::plain(ladder(3, 0, 0.1));
    i64 status = 0, spin = 0;
    // Three levels hold at most six electrons, so eight cannot be placed and status is -2. The
    // script is empty, so a question asked here would end in a stop.
    std::string text = converse("", [&] { qx::hoccey(8, few.s, few.rank, few.noccupied, status, spin); });
    EXPECT_EQ(status, -2);
    EXPECT_TRUE(has_line(text, " ALL FILES WILL BE REMOVED AND INPUT TERMINATED "));

    fixture full = fixture::plain(ladder(3, 0, 0.1));
    // Six electrons fill the three levels exactly. Nothing is left to choose, and again no answer
    // is supplied.
    text = converse("", [&] { qx::hoccey(6, full.s, full.rank, full.noccupied, status, spin); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(full.noccupied[0], 3);
    EXPECT_TRUE(has_line(text, " OCCUPATION NUMBER SELECTION IS TRIVIAL "));

    // two electrons into one threefold shell above a closed a1 shell: no proposal, the menu at once
    fixture t(std::vector<double>{-1.0, -0.5, 0.3}, {2, 1}, {1, 3}, {"a1", "t2"});
    // qq leaves the menu without saving; the last assertion looks only at how the menu was
    // reached.
    text = converse("qq\n", [&] { qx::hoccey(6, t.s, t.rank, t.noccupied, status, spin); });
    EXPECT_EQ(text.find("AUTOMATIC OCCUPATION NUMBER ASSIGNMENT ESTABLISHED"), std::string::npos);
    EXPECT_TRUE(has_line(text, " YOU HAVE TO ASSIGN OCCUPATION NUMBERS MANUALLY"));
}

TEST(EhtOccupation, AutomaticUhfCommands) {
    struct uhf_case {
        const char* commands;
        i64 nelectrons;
        const char* expect;
    };
    // The number of unpaired electrons must have the parity of the electron count, must not be
    // negative and must fit the levels: 9 electrons admit no singlet and 10 no three unpaired. A
    // second automatic assignment needs the first one cleared with v.
    const std::vector<uhf_case> cases{
        {"s\n", 9, "!!! (ODD NUMBER OF ELECTRONS)    !!!"},
        {"u 3\n", 10, "!!! (EVEN NUMBER OF ELECTRONS)   !!!"},
        {"u -2\n", 10, "!!! (NEGATIVE NUMBER OF UNPAIRED ELECTRONS) !!!"},
        {"t\n", 10, " TRIPLET OCCUPATION ESTABLISHED"},
        {"u 2\n", 10, " UHF OCCUPATION WITH   2 UNPAIRED ELECTRONS ESTABLISHED"},
        {"u 40\n", 10, "!!! TOO MANY UNPAIRED ELECTRONS  !!!"},
        {"s\ns\n", 10, " FIRST RESET YOUR OCCUPATION (command v) !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        fixture f = fixture::plain(ladder(8, 5, 0.3));
        // befehl does not go through hoccey here, so the energy order has to be set up first.
        f.order_only();
        i64 status = 0, spin = 0;
        const std::string text =
            converse(std::string(c.commands) + "qq\n", [&] { qx::befehl(c.nelectrons, f.s, f.work, status, spin); });
        EXPECT_TRUE(has_line(text, c.expect)) << text;
    }
    // triplet: six alpha, four beta
    fixture f = fixture::plain(ladder(8, 5, 0.3));
    f.order_only();
    i64 status = 0, spin = 0;
    converse("t\n*\n", [&] { qx::befehl(10, f.s, f.work, status, spin); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(spin, 1);
    // Each column is checked on both sides of its edge, the last filled shell and the first empty
    // one.
    EXPECT_EQ(f.col(6, 1), 1.0);
    EXPECT_EQ(f.col(7, 1), 0.0);
    EXPECT_EQ(f.col(4, 2), 1.0);
    EXPECT_EQ(f.col(5, 2), 0.0);

    // a doubly degenerate shell with one alpha electron left: refused, or half-filled with uf
    fixture e(std::vector<double>{-1.0, -0.5}, {1, 1}, {1, 2}, {"a1", "e"});
    e.order_only();
    // Three electrons with one unpaired means two alpha and one beta. The a1 shell takes one of
    // each, and the second alpha would have to fill a shell of two orbitals.
    std::string text = converse("u 1\nqq\n", [&] { qx::befehl(3, e.s, e.work, status, spin); });
    EXPECT_TRUE(has_line(text, "!!! AUTOMATIC OCCUPATION FAILED   !!!"));
    // uf spreads that electron over both orbitals, 1/2 = 0.5 each. It works on the same fixture
    // without a v in between, so the refused attempt does not block it.
    text = converse("uf 1\nqq\n", [&] { qx::befehl(3, e.s, e.work, status, spin); });
    EXPECT_TRUE(has_line(text, "AUTOMATIC OCCUPATION IS FRACTIONAL"));
    EXPECT_EQ(e.col(2, 1), 0.5);
    EXPECT_EQ(e.col(1, 2), 1.0);
}

TEST(EhtOccupation, RhfAndUhfCommandsExcludeEachOther) {
    fixture f = fixture::plain(ladder(8, 5, 0.3));
    f.order_only();
    i64 status = 0, spin = 0;
    // The first a 4 is refused because c has filled closed shells; once v 1-3 has emptied them,
    // the same command is accepted.
    std::string text = converse("c 1-3\na 4\nv 1-3\na 4\nqq\n", [&] { qx::befehl(10, f.s, f.work, status, spin); });
    EXPECT_TRUE(has_line(text, " YOU HAVE ALREADY SPECIFIED RHF ORBITALS !"));
    EXPECT_EQ(f.col(1, 1), 0.0);
    EXPECT_EQ(f.col(4, 1), 1.0);
    EXPECT_EQ(spin, 1);
    // The menu header now counts alpha and beta shells (#a, #b) instead of closed and open ones
    // (#c, #o).
    EXPECT_TRUE(has_line(text, " OCCUPATION NUMBER ASSIGNMENT MENU  ( #e=10  #a=1   #b=0) "));

    // an open shell of degeneracy 2: 3 is refused, 1/2 accepted after the question
    fixture e(std::vector<double>{-1.0, -0.9, -0.8, -0.7, -0.5}, {4, 1}, {1, 2}, {"a1", "e"});
    e.order_only();
    // The answers in turn: 3 is refused, 1/2 is taken, the blank line confirms it, * saves and n
    // answers the question about the electron count.
    text = converse("o 5\n3\n1/2\n\n*\nn\n", [&] { qx::befehl(9, e.s, e.work, status, spin); });
    EXPECT_TRUE(has_line(text, " OCCUPATION NUMBERS MUST BE BETWEEN 0 AND 2 !"));
    EXPECT_TRUE(has_line(text, " THUS THERE ARE 2*0.5000 ELECTRONS IN THIS OPEN SHELL ?"));
    EXPECT_TRUE(has_line(text, " YOU HAVE CHOSEN THE 5TH SHELL AS OPEN SHELL"));
    // The open shell's occupation per orbital goes into column 2 and column 1 stays 0. At 0.5 in
    // each of two orbitals the shell holds one electron.
    EXPECT_EQ(e.col(5, 2), 0.5);
    EXPECT_EQ(e.col(5, 1), 0.0);
    EXPECT_EQ(spin, -1);
    EXPECT_EQ(status, 1); // |Nb| = 1 above threshold

    // closed shells saved with the right count make a closed-shell system
    fixture c = fixture::plain(ladder(8, 5, 0.3));
    c.order_only();
    // Five closed shells hold the ten electrons asked for, so saving raises no question and status
    // is 0.
    text = converse("c 1-5\n*\n", [&] { qx::befehl(10, c.s, c.work, status, spin); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(has_line(text, " CLOSED-SHELL SYSTEM ESTABLISHED."));

    // two open-shell indices are refused; an unreadable list explains the syntax
    text = converse("o 4,5\nc x\n\nqq\n", [&] { qx::befehl(10, c.s, c.work, status, spin); });
    EXPECT_TRUE(has_line(text, " multiple open shell definitions not allowed "));
    EXPECT_TRUE(has_line(text, " FROM 1 TO    8 SEPARATED BY COMMA (,) OR BY DASH (-) ."));
    // & asks whether to repeat the EHT calculation
    converse("&\n\n", [&] { qx::befehl(10, c.s, c.work, status, spin); });
    // The blank line takes the default answer, and status -1 hands the request back to the caller.
    EXPECT_EQ(status, -1);
}

TEST(EhtOccupation, ListingsCoefficientsAndEnergy) {
    fixture f = fixture::plain(ladder(8, 5, 0.3));
    f.order_only();
    i64 status = 0, spin = 0;
    // Counts listing rows by the place of the irrep label: in "     4        4a1" the text a1
    // starts at offset 15. The shorter table of hoccey has it at offset 12 and would not count.
    auto table_lines = [](const std::string& text) {
        int n = 0;
        std::istringstream is(text);
        for (std::string l; std::getline(is, l);)
            n += l.size() > 20 && l.find("a1 ") == 15;
        return n;
    };
    std::string text = converse("l\n\nqq\n", [&] { qx::befehl(10, f.s, f.work, status, spin); });
    EXPECT_EQ(table_lines(text), 8);
    text = converse("c 1-5\nl 2,4-5\n\nqq\n", [&] { qx::befehl(10, f.s, f.work, status, spin); });
    // The range 2,4-5 expands to shells 2, 4 and 5, hence three rows.
    EXPECT_EQ(table_lines(text), 3);
    EXPECT_TRUE(has_line(text, "     4        4a1         -0.70000      2             8      2.0000      0.0000"));

    text = converse("p 2\n\nqq\n", [&] { qx::befehl(10, f.s, f.work, status, spin); });
    EXPECT_TRUE(has_line(text, " MO-VECTOR IS EXPRESSED IN TERMS OF SAOS 1 ... 8 :"));
    // column 2 of the 8x8 block: coefficients 0.009 .. 0.016
    EXPECT_TRUE(has_line(text, "  0.009  0.010  0.011  0.012  0.013  0.014  0.015  0.016"));
    text = converse("p 1,2\nqq\n", [&] { qx::befehl(10, f.s, f.work, status, spin); });
    EXPECT_TRUE(has_line(text, " multiple shell printouts not allowed "));

    // e: sum of degeneracy x energy x occupation, here 2 x (-1.0 - 0.9) after c 1-2
    text = converse("v 1-8\nc 1-2\ne\nqq\n", [&] { qx::befehl(10, f.s, f.work, status, spin); });
    // f is shared by the calls in this test, so v 1-8 empties what c 1-5 filled earlier; shells 3
    // to 5 would otherwise add 2 x (-0.8 - 0.7 - 0.6) = -4.2.
    EXPECT_TRUE(has_line(text, "  ****  eht - energy  =       -3.8000000000  ****  ")) << text;
}

TEST(EhtOccupation, OccupationNumbers) {
    struct occup_case {
        const char* line;
        // expected is the count asked for and nread the count handed back; nread is compared only
        // where ierror is 0.
        i64 expected, ierror, nread;
        std::vector<double> values;
    };
    // Accepted are integers and integer fractions, with blanks allowed after a sign and around the
    // slash. A decimal point, a missing numerator, a zero denominator, an empty line or more
    // numbers than asked for give ierror 1.
    const std::vector<occup_case> cases{
        {"2/7", 1, 0, 1, {2.0 / 7.0}},
        {"- 1", 1, 0, 1, {-1.0}},
        {"1/-2", 1, 0, 1, {-0.5}},
        {"1 / 2  3", 2, 0, 2, {0.5, 3.0}},
        {"1 2", 1, 1, 2, {}},
        {"/2", 1, 1, 0, {}},
        {"1-2", 1, 1, 0, {}},
        {"1.5", 1, 1, 0, {}},
        {"1/0", 1, 1, 0, {}},
        {"", 1, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // n goes in as the number of values wanted and comes out as the number read, so it is set
        // afresh for each case.
        i64 ierror = 0, n = c.expected;
        double v[10] = {};
        qx::occup(c.line, ierror, n, v);
        EXPECT_EQ(ierror, c.ierror);
        if (c.ierror == 0) {
            EXPECT_EQ(n, c.nread);
            for (std::size_t i = 0; i < c.values.size(); ++i)
                EXPECT_DOUBLE_EQ(v[i], c.values[i]);
        }
    }
    // a denominator that runs into column 80 is incomplete
    i64 ierror = 0, n = 1;
    double v[10] = {};
    // 77 blanks put 1/2 in columns 78 to 80. The same fraction is accepted further left, so its
    // position alone causes the error.
    qx::occup(std::string(77, ' ') + "1/2", ierror, n, v);
    EXPECT_EQ(ierror, 1);
    const std::string text = converse("", [&] {
        n = 11;
        qx::occup("1 1 1 1 1 1 1 1 1 1 1", ierror, n, v);
    });
    // Ten values is the limit, and v has just that many elements. The search covers both printed
    // text and a stop message, as converse records the two together.
    EXPECT_NE(text.find("TOO MANY OCCUPATION NUMBERS"), std::string::npos);
}

TEST(EhtOccupation, EnergyOrderAndElectronCount) {
    fixture f(std::vector<double>{-0.5, 0.2, -0.5, -1.0}, {2, 2}, {1, 1}, {"a1", "b1"});
    f.order_only();
    // order lists shell numbers by rising energy, the tie at -0.5 keeping the lower number first.
    // shellirrep and shellindex follow the same positions: the lowest level is shell 4, the second
    // shell of irrep 2.
    EXPECT_EQ(f.order, (std::vector<i64>{4, 1, 3, 2}));
    EXPECT_EQ(f.shellirrep, (std::vector<i64>{2, 1, 2, 1}));
    EXPECT_EQ(f.shellindex, (std::vector<i64>{2, 1, 1, 2}));

    const std::vector<std::string> labels{"o", "h", "h", "q", "heq"};
    const std::vector<double> charges{6.0, 1.0, 1.0, 1.0, 1.0};
    const std::vector<i64> cores{0, 0, 0, 0, 0};
    i64 n = 0;
    // The blank line takes charge 0. The o and h entries give 6 + 1 + 1 = 8, so the centres
    // labelled q and heq add no electrons.
    std::string text = converse("\n", [&] { qx::nelli(5, labels, charges, cores, 0.1, n); });
    EXPECT_EQ(n, 8);
    EXPECT_TRUE(has_line(text, " ENTER THE MOLECULAR CHARGE  (DEFAULT=0) "));
    // The unreadable x is asked for again, and charge -1 then raises the count from 6 to 7. With a
    // single atom the prompt says atomic instead of molecular.
    text = converse("x\n-1\n", [&] { qx::nelli(1, labels, charges, cores, 0.1, n); });
    EXPECT_EQ(n, 7);
    EXPECT_TRUE(has_line(text, " ENTER THE ATOMIC CHARGE  (DEFAULT=0) "));
}

TEST(EhtOccupation, RoothaanParametersOfOpenShells) {
    struct state_case {
        const char* name;
        std::vector<double> energies;
        std::vector<i64> nshellirr, degeneracy;
        std::vector<std::string> labels;
        std::vector<std::pair<i64, double>> open; // shell number, open-shell occupation per orbital
        i64 grouporder;
        const char* answers;
        i64 ierror;
        // These are one minus the Roothaan parameters: ca = 1 - A and cb = 1 - B. The manual
        // answer 1/2 3/4 therefore comes back as 0.5 and 0.25, and the doublet's ca of 1 is
        // printed as A = 0.
        double ca, cb;
        const char* line;
    };
    // A blank line accepts the proposed state and n declines it, which leads from the triplet to
    // the singlet. The electron count is occupation times degeneracy: 2/3 in a threefold shell is
    // two electrons. Group order 60 instead of 24 changes the state label from T1 to T2 but not
    // the parameters.
    const std::vector<state_case> cases{
        {"doublet", {-1.0, -0.5}, {2}, {1}, {"a1"}, {{2, 1.0}}, 4, "\n", 0, 1.0, 1.0,
         " ROOTHAAN ROHF PARAMETERS : A=    0.00000000"},
        {"t2 triplet", {-1.0, -0.5, -0.4, -0.3, -0.2}, {1, 1, 1, 1, 1}, {1, 1, 2, 3, 3},
         {"a1", "a2", "e", "t1", "t2"}, {{5, 2.0 / 3.0}}, 24, "\n", 0, 0.25, -0.5, " TRIPLET-T1 -STATE ASSUMED "},
        {"t2 triplet icosahedral", {-1.0, -0.5, -0.4, -0.3, -0.2}, {1, 1, 1, 1, 1}, {1, 1, 2, 3, 3},
         {"a1", "a2", "e", "t1", "t2"}, {{5, 2.0 / 3.0}}, 60, "\n", 0, 0.25, -0.5, " TRIPLET-T2 -STATE ASSUMED "},
        {"a1 triplet", {-1.0, -0.5}, {2}, {1}, {"a1"}, {{2, 2.0}}, 4, "\n\n", -1, 0, 0,
         " IMPOSSIBLE ELECTRONIC STATE"},
        {"a1 singlet", {-1.0, -0.5}, {2}, {1}, {"a1"}, {{2, 2.0}}, 4, "n\n\n\n", -1, 0, 0,
         " YOUR OPEN SHELL IS CLOSED "},
        {"two shells", {-1.0, -0.5, -0.4}, {3}, {1}, {"a1"}, {{2, 1.0}, {3, 1.0}}, 4, "\n", 0, 0.0, -1.0,
         " ROOTHAAN ROHF PARAMETERS : A=    1.00000000"},
        {"e singlet", {-1.0, -0.5}, {1, 1}, {1, 2}, {"a1", "e"}, {{2, 1.0}}, 6, "n\n\n\n", 0, 1.0, 3.0,
         " SINGLET-A1 -STATE ASSUMED "},
        // e^3 has one term, whose energy is the mean over its determinants: the average-of-configuration
        // coupling 2m(N - 1)/(N(2m - 1)) = 8/9 for N = 3 electrons in m = 2 orbitals, as A and as B
        {"e3 doublet", {-1.0, -0.5}, {1, 1}, {1, 2}, {"a1", "e"}, {{2, 1.5}}, 6, "\n", 0, 1.0 / 9.0,
         1.0 / 9.0, " DUPLET-E-STATE WITH 3 OPEN SHELL ELECTRONS "},
        {"e3 doublet parameters", {-1.0, -0.5}, {1, 1}, {1, 2}, {"a1", "e"}, {{2, 1.5}}, 6, "\n", 0,
         1.0 / 9.0, 1.0 / 9.0, " ROOTHAAN ROHF PARAMETERS : A=    0.88888889"},
        {"complex pair, one partner", {-1.0, -0.5, -0.5}, {1, 2}, {1, 1}, {"a", "e"}, {{1, 1.0}, {3, 1.0}}, 3, "\n",
         -1, 0, 0,
         " found to have differing occupation numbers "},
        {"complex pair", {-1.0, -0.5, -0.5}, {1, 2}, {1, 1}, {"a", "e"}, {{2, 1.0}, {3, 1.0}}, 3, "\n", 0, 0.0,
         -1.0, " TRIPLET-A -STATE ASSUMED"},
        // three, four and five electrons in a t shell: the quartet question names the first irrep, the triplet
        // the state label (t2 read as t1 outside the icosahedral groups), the doublet the shell's own label
        {"t2 quartet", {-1.0, -0.5}, {1, 1}, {1, 3}, {"a1", "t2"}, {{2, 1.0}}, 24, "\n", 0, 0.0, -1.0,
         " QUARTET-a1-STATE WITH 3 OPEN SHELL ELECTRONS "},
        {"t2 four electrons", {-1.0, -0.5}, {1, 1}, {1, 3}, {"a1", "t2"}, {{2, 4.0 / 3.0}}, 24, "", 0, 0.0625,
         -0.125, " TRIPLET-T1 -STATE ASSUMED"},
        {"t2 five electrons", {-1.0, -0.5}, {1, 1}, {1, 3}, {"a1", "t2"}, {{2, 5.0 / 3.0}}, 24, "", 0, 0.04, 0.04,
         " DUPLET-T2 -STATE ASSUMED"},
        // a u shell takes the state label of its g counterpart, nirrep/2 irreps earlier
        {"t1u triplet", {-1.0, -0.9, -0.8, -0.7, -0.2, -0.1}, {1, 1, 1, 1, 1, 1}, {1, 3, 3, 1, 3, 3},
         {"a1g", "t1g", "t2g", "a1u", "t1u", "t2u"}, {{5, 2.0 / 3.0}}, 48, "\n", 0, 0.25, -0.5,
         " TRIPLET-T1g-STATE ASSUMED "},
        {"six electrons, manual", {-1.0, -0.5}, {1, 1}, {1, 3}, {"a1", "t2"}, {{2, 2.0}}, 24, "1/2 3/4\n", 0, 0.5,
         0.25, " TYPE IN ROOTHAAN A AND B AS INTEGER FRACTIONS "},
        {"six electrons, repeat", {-1.0, -0.5}, {1, 1}, {1, 3}, {"a1", "t2"}, {{2, 2.0}}, 24, "x\n&\n", -1, 0, 0,
         " INPUT ERROR. REPEAT, PLEASE "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture f(c.energies, c.nshellirr, c.degeneracy, c.labels);
        f.order_only();
        // Open occupations go into column 2, which starts after nshell entries: shell 5 of 5 is
        // element 5 + 5 - 1 = 9. Column 1 stays zero, so the open shells are described by column 2
        // alone.
        for (auto [m, v] : c.open)
            f.occupation[std::size_t(f.s.nshell + m - 1)] = v;
        // Starting values of 9 match no expected result, so an output that opush leaves unset is
        // noticed.
        double ca = 9, cb = 9;
        i64 ierror = 9;
        const std::string text =
            converse(c.answers, [&] { qx::opush(f.s, f.work, ca, cb, c.grouporder, ierror); });
        EXPECT_EQ(ierror, c.ierror) << text;
        EXPECT_TRUE(has_line(text, c.line)) << text;
        // After an error ca and cb are not compared; the zeros in those table rows are fillers.
        if (c.ierror == 0) {
            EXPECT_NEAR(ca, c.ca, 1e-14);
            EXPECT_NEAR(cb, c.cb, 1e-14);
        }
    }
}

} // namespace
