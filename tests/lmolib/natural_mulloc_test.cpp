// The natural-orbital step (printout, the groups in the file natural, the scratch file naoscr, the refusal of
// restricted open shells) and the composition of the LMOs (canonical contributions and Mulliken populations),
// against closed forms: a single determinant has occupations 2 and 0, an LMO's populations add up to its
// electrons, the listed contributions follow from the column of the rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "anelixlib/fanal.hpp"
#include "support/runtime.hpp"
#include "anelixlib/population.hpp"
#include "calculation/calculation.hpp"
#include "lmolib/lmo_files.hpp"
#include "lmolib/mulloc.hpp"
#include "lmolib/natural_orbitals.hpp"
#include "lmolib/orbital_analyses.hpp"
#include "orbital_test_support.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace {

namespace fs = std::filesystem;
using test_orbitals::fatal_message;
using test_orbitals::i64;
using test_orbitals::lines_of;
using test_orbitals::matrix;
using test_orbitals::sz;

using test_orbitals::orthonormal;
using test_orbitals::overlap;
using test_orbitals::weighted_density;

class natural_step : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qx_natural_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // a copy of a fixture calculation, its control file with the extra lines before $end
    qx::calculation copy_calculation(const std::string& name, const std::string& extra) {
        const fs::path src = fs::path(QX_TEST_DATA) / "lmolib" / name;
        qx_test::copy_fixture_files(src, dir);
        std::string text;
        for (const std::string& l : lines_of(dir / "control"))
            text += (l == "$end" ? extra : "") + l + "\n";
        std::ofstream(dir / "control") << text;
        return qx::load_calculation(dir.string());
    }
};

// ---- natural orbitals ----

// Water HF/6-31G* (6d, 19 functions), a closed shell: the printout in the SAO layout, the occupation group in
// the file natural and the NOs there, read back.
TEST_F(natural_step, water_printout_and_groups) {
    const qx::calculation c = copy_calculation("h2o_631gs", "$natural orbitals file=natural\n");
    const i64 n = c.nbf();
    ASSERT_EQ(n, 19);
    std::ostringstream out;
    qx::natural_orbitals(c, out);
    const auto text = qx_test::lines_of(out.str());
    const auto at = [&](const std::string& l) {
        for (std::size_t k = 0; k < text.size(); ++k)
            if (text[k] == l) return k;
        return text.size();
    };
    // the protocol of the diagonalisation, then <S*S> = 0 of a closed shell
    ASSERT_LT(at("      tr[ S**1/2 D S**1/2 ] :   10.000000000000"), text.size()) << out.str();
    const std::size_t sum = at("    Sum(occupation of NO's) :   10.000000000000");
    ASSERT_LT(sum + 2, text.size());
    EXPECT_EQ(text[sum + 1], "");
    ASSERT_EQ(text[sum + 2].rfind(" <S*S> ", 0), 0u) << text[sum + 2];
    EXPECT_NEAR(std::stod(text[sum + 2].substr(7)), 0.0, 1e-10) << text[sum + 2];
    const std::size_t h = at("           ---------------------------------------------------");
    ASSERT_LT(h, text.size()) << out.str();
    EXPECT_EQ(text[h + 1], "             NO`s          in symmetrized atomic orbital basis");
    EXPECT_EQ(text[h + 2], text[h]);
    EXPECT_EQ(text[h + 3], "");
    // numbers of the first block: 11 blanks after "irrep", per NO 2 blanks, i6 and the label "a   "
    std::string numbers = "    irrep" + std::string(11, ' ');
    for (int m = 1; m <= 5; ++m)
        numbers += "  " + std::string(5, ' ') + std::to_string(m) + "a   ";
    EXPECT_EQ(text[h + 4], numbers);
    // no energy lines for NOs; the occupations 2 in f12.4
    EXPECT_EQ(text[h + 5], " occupation              2.0000      2.0000      2.0000      2.0000      2.0000");
    EXPECT_EQ(text[h + 6], "  SAO   L+1");
    // one coefficient row per function: the L+1 column counts 7 s (O 1s 2s 3s, H 1s 2s twice), 6 p, 6 d
    std::vector<int> lcount(4, 0);
    for (i64 p = 1; p <= n; ++p) {
        const std::string& row = text[h + 6 + sz(p)];
        ASSERT_EQ(row.size(), 19u + 5 * 12) << row;
        EXPECT_EQ(std::stoi(row.substr(0, 5)), p);
        ++lcount[sz(std::stoi(row.substr(5, 5)))];
        EXPECT_EQ(row.substr(10, 9), std::string(9, ' '));
        for (int m = 0; m < 5; ++m)
            EXPECT_EQ(row[19 + 12 * sz(m) + 5], '.') << row; // f12.6
    }
    EXPECT_EQ(lcount, (std::vector<int>{0, 7, 6, 6}));
    // the second block shows the virtual NOs without an occupation line
    EXPECT_EQ(text[h + 6 + sz(n) + 2].substr(0, 32), "    irrep                  6a   ");
    EXPECT_EQ(text[h + 6 + sz(n) + 3], "  SAO   L+1");

    // the file natural: the occupation group, then the NOs the control file refers to
    const auto nat = lines_of(dir / "natural");
    ASSERT_GE(nat.size(), 4u);
    EXPECT_EQ(nat[0], "$natural orbital occupation");
    ASSERT_EQ(nat[1].substr(0, 12), " a       1-5");
    EXPECT_NEAR(std::stod(nat[1].substr(nat[1].find('(') + 1)), 2.0, 1e-12);
    EXPECT_EQ(nat[2], "$natural orbitals       format(4d20.14)");
    EXPECT_EQ(nat[3].substr(0, 26), "     1  a      eigenvalue=");
    EXPECT_EQ(nat[3].substr(46), "   nsaos=19");
    EXPECT_EQ(nat[4].size(), 80u); // four coefficients in d20.14
    EXPECT_EQ(nat.back(), "$end");
    bool referred = false;
    for (const std::string& l : lines_of(dir / "control"))
        referred = referred || (l.rfind("$natural orbitals   file=", 0) == 0 && l.find("natural", 20) != std::string::npos);
    EXPECT_TRUE(referred);
    const matrix t = qx::cartesian_to_ao(c);
    const auto r = qx::rlmo(file("natural"), n, n, c.ncart(), 1, "$natural orbitals ", t);
    ASSERT_EQ(r.norb, n);
    // the NOs read back: orthonormal, occupations 2 and 0, the first five build the SCF density
    const matrix s = qx::one_electron(c, "overlap", qx::integral_basis::ao);
    std::vector<double> two(5, 2.0);
    const matrix dno = weighted_density(r.coef, n, two);
    const matrix dscf = qx::density_in_ao(c, c.alpha, c.occ.alpha);
    for (std::size_t k = 0; k < dno.size(); ++k)
        EXPECT_NEAR(dno[k], 2.0 * dscf[k], 1e-12);
    for (i64 k = 0; k < n; ++k) {
        EXPECT_NEAR(r.values[sz(k)], k < 5 ? 2.0 : 0.0, 1e-12);
        double norm = 0.0;
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j < n; ++j)
                norm += r.coef[sz(k * n + i)] * s[sz(j * n + i)] * r.coef[sz(k * n + j)];
        EXPECT_NEAR(norm, 1.0, 1e-12);
    }

    // a second run replaces both groups
    std::ostringstream again;
    qx::natural_orbitals(c, again);
    int occupation = 0, orbitals = 0;
    for (const std::string& l : lines_of(dir / "natural")) {
        occupation += l == "$natural orbital occupation";
        orbitals += l.rfind("$natural orbitals ", 0) == 0;
    }
    EXPECT_EQ(occupation, 1);
    EXPECT_EQ(orbitals, 1);
}

TEST_F(natural_step, restricted_open_shells_are_refused) {
    qx::mknatu_input in;
    in.n = 2;
    in.s = {1.0, 0.0, 0.0, 1.0};
    in.d = {2.0, 0.0, 0.0, 1.0};
    in.nsets = 3;
    in.natural = file("natural");
    in.naoscr = file("naoscr");
    in.control = file("control");
    for (bool scratch : {false, true}) {
        in.scratch = scratch;
        std::ostringstream out;
        const auto r = qx::mknatu(in, out);
        EXPECT_TRUE(r.refused);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(out.str(), " Computation of NOs not implemented for this restricted open shell case\n");
    }
    EXPECT_FALSE(fs::exists(dir / "natural"));
    EXPECT_FALSE(fs::exists(dir / "naoscr"));
}

// Scratch mode: a determinant of three doubly occupied orbitals with two weakly occupied ones added in a
// non-orthogonal basis. Kept are the NOs above 1e-7; the records give back S, D and the kept NOs.
TEST_F(natural_step, scratch_file_keeps_the_occupied_natural_orbitals) {
    const i64 n = 7;
    qx::mknatu_input in;
    in.n = n;
    in.s = overlap(n, 3);
    const matrix c = orthonormal(in.s, n, 4);
    const std::vector<double> w{2.0, 2.0, 2.0, 3.0e-7, 4.0e-8};
    in.d = weighted_density(c, n, w);
    in.scratch = true;
    in.print = false;
    in.naoscr = file("naoscr");
    std::ostringstream out;
    const auto r = qx::mknatu(in, out);
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(r.count, 4);
    const qx::naoscr_records rec = qx::read_naoscr(file("naoscr"), n);
    EXPECT_FALSE(fs::exists(dir / "naoscr"));
    ASSERT_EQ(rec.s.size(), sz(n * (n + 1) / 2));
    for (i64 i = 0, k = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j, ++k) {
            EXPECT_EQ(rec.s[sz(k)], in.s[sz(j * n + i)]);
            EXPECT_EQ(rec.d[sz(k)], in.d[sz(j * n + i)]);
        }
    ASSERT_EQ(rec.occ.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(rec.occ[k], w[k], k < 3 ? 1e-12 : 1e-15);
    // the kept NOs give the density without the dropped 4e-8 orbital
    const matrix d4 = weighted_density(rec.coef, n, rec.occ), dref = weighted_density(c, n, {2.0, 2.0, 2.0, 3.0e-7});
    for (std::size_t k = 0; k < d4.size(); ++k)
        EXPECT_NEAR(d4[k], dref[k], 1e-12);

    // no density: nothing kept, the last two records empty
    in.d.assign(sz(n * n), 0.0);
    EXPECT_EQ(qx::mknatu(in, out).count, 0);
    const qx::naoscr_records none = qx::read_naoscr(file("naoscr"), n);
    EXPECT_TRUE(none.occ.empty());
    EXPECT_TRUE(none.coef.empty());

    // a file that ends early or is missing stops the reader
    in.d = weighted_density(c, n, w);
    qx::mknatu(in, out);
    fs::resize_file(dir / "naoscr", 2 * (8 * sz(n * (n + 1) / 2) + 8) + 20);
    EXPECT_EQ(fatal_message([&] { qx::read_naoscr(file("naoscr"), n); }),
              "naoscr: the scratch file of the natural orbitals is short");
    EXPECT_FALSE(fatal_message([&] { qx::read_naoscr(file("missing"), n); }).empty());
}

// ---- composition of the LMOs ----

TEST(lmo_composition, listed_contributions_follow_the_column) {
    struct row_case {
        std::vector<double> u;
        double c;
        std::vector<std::pair<i64, double>> listed; // row and signed weight
    };
    const double h = std::sqrt(0.5);
    const std::vector<row_case> cases = {
        {{0.0, -1.0, 0.0}, 0.1, {{1, -1.0}}},              // a single -1: just that orbital
        {{0.0, 0.0, 1.0}, 0.5, {{2, 1.0}}},                // a single +1
        {{0.6, 0.0, -0.8}, 0.1, {{2, -0.64}, {0, 0.36}}},  // sum 0.64 before the second entry
        {{0.6, 0.0, -0.8}, 0.5, {{2, -0.64}}},             // 0.64 has passed 0.5
        {{h, -h}, 0.1, {{0, 0.5}, {1, -0.5}}},             // equal weights keep their order
        {{0.5, -0.5, 0.6}, 0.0, {{2, 0.36}, {1, -0.25}, {0, 0.25}}}, // ... until a larger one moves past them
        {{0.1, -0.3, 0.2, 0.4}, 0.0, {{3, 0.16}, {1, -0.09}, {2, 0.04}, {0, 0.01}}}, // all weights differ
        {{0.0, 1.0, 0.0, 0.0}, 0.0, {{1, 1.0}, {0, 0.0}, {2, 0.0}, {3, 0.0}}}, // c = 0: all, zeros with 0
    };
    for (const row_case& t : cases) {
        const auto got = qx::lmo_composition(t.u.data(), i64(t.u.size()), t.c);
        ASSERT_EQ(got.size(), t.listed.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].row, t.listed[k].first);
            EXPECT_NEAR(got[k].weight, t.listed[k].second, 1e-15);
        }
    }
}

// Two LMOs over three functions with a non-orthogonal overlap: the print mode's lines, the file mode's
// lines, and the Mulliken electrons each LMO hands to the population listing (2 per LMO for closed shells,
// 1 for one spin).
TEST(mulloc, print_and_file_modes) {
    const i64 n = 3;
    const matrix s = overlap(n, 7), v = orthonormal(s, n, 8);
    qx::canonical_labels lab;
    lab.energy = {-1.25, -0.5, -0.375};
    lab.mono = {1, 2, 1};
    lab.irrep = {1, 1, 2};
    lab.partner = {1, 1, 2};
    lab.irlab = {"a1", "e"};
    std::vector<double> electrons;
    const qx::lmo_populations pop = [&](const double* lmo, const double*, const double*, i64 nbf, i64 nmo, double occupation) {
        EXPECT_EQ(nbf, n);
        std::vector<double> e(sz(nmo), 0.0);
        for (i64 k = 0; k < nmo; ++k)
            for (i64 i = 0; i < n; ++i)
                for (i64 j = 0; j < n; ++j)
                    e[sz(k)] += occupation * lmo[sz(k * n + i)] * s[sz(j * n + i)] * lmo[sz(k * n + j)];
        return qx::lmo_listing(
            [&electrons, e](i64 k, double threshold, double value, bool full, std::ostream& o) {
                electrons.push_back(e[sz(k)]);
                o << "<populations " << threshold << " " << value << " " << full << ">\n";
            });
    };
    const std::vector<double> u2{0.0, -1.0, 1.0, 0.0}; // LMO 1 = -MO 2, LMO 2 = MO 1
    std::ostringstream out;
    qx::mulloc(v.data(), n, 2, u2, {-0.5, -1.25}, lab, 0.1, 3, 1, true, pop, out);
    const std::string rule = " " + std::string(79, '-');
    const std::vector<std::string> expected = {
        rule,
        "",
        " LOCALISED MO NO.     4     diag(fock) [lmo basis] =        -0.50000",
        "",
        "   MO contributions yielding  90.00 % of density:",
        "      MO (col)  energy       contribution  ",
        "       2a1   1   -0.50000       -1.00000",
        "",
        " Mulliken contributions greater than  0.1000000:",
        "<populations 0.1 -0.5 1>",
        rule,
        "",
        " LOCALISED MO NO.     5     diag(fock) [lmo basis] =        -1.25000",
        "",
        "   MO contributions yielding  90.00 % of density:",
        "      MO (col)  energy       contribution  ",
        "       1a1   1   -1.25000        1.00000",
        "",
        " Mulliken contributions greater than  0.1000000:",
        "<populations 0.1 -1.25 1>",
        rule};
    EXPECT_EQ(qx_test::lines_of(out.str()), expected) << out.str();
    ASSERT_EQ(electrons.size(), 2u);
    EXPECT_NEAR(electrons[0], 2.0, 1e-12);
    EXPECT_NEAR(electrons[1], 2.0, 1e-12);

    // one spin: one electron per LMO; file mode: the population lines, then the LMO line, then $end
    electrons.clear();
    std::ostringstream file;
    qx::mulloc(v.data(), n, 2, u2, {-0.5, -1.25}, lab, 0.1, 0, 2, false, pop, file);
    EXPECT_EQ(qx_test::lines_of(file.str()),
              (std::vector<std::string>{"<populations 0.1 -0.5 0>", "LMO       1   -0.5000000000D+00",
                                        "<populations 0.1 -1.25 0>", "LMO       2   -0.1250000000D+01", "$end"}));
    EXPECT_NEAR(electrons[0], 1.0, 1e-12);
    EXPECT_NEAR(electrons[1], 1.0, 1e-12);

    // no LMOs: the closing line alone
    std::ostringstream none, none_file;
    qx::mulloc(v.data(), n, 0, {}, {}, lab, 0.1, 0, 1, true, pop, none);
    EXPECT_EQ(none.str(), rule + "\n");
    qx::mulloc(v.data(), n, 0, {}, {}, lab, 0.1, 0, 1, false, pop, none_file);
    EXPECT_EQ(none_file.str(), "$end\n");
}

// Through the analysis driver on formaldehyde def2-SVP (spherical): $localize lists every LMO's composition
// with its Mulliken populations. With the threshold 0 every canonical orbital and every atom is listed: the
// weights of an LMO add up to 1 and its atoms' populations to its two electrons.
TEST_F(natural_step, localisation_lists_the_composition_of_each_lmo) {
    const qx::calculation c = copy_calculation("h2co", "$localize boys thrcont=0.0\n");
    qx::fanal_input in;
    in.analysis_skip_flags[qx::skip_moments] = true;
    std::ostringstream out;
    qx::fanal(c, in, out);
    const auto text = qx_test::lines_of(out.str());
    int lmos = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k].rfind(" LOCALISED MO NO.", 0) != 0) continue;
        ++lmos;
        EXPECT_EQ(std::stoi(text[k].substr(17, 6)), lmos);
        EXPECT_EQ(text[k - 2], " " + std::string(79, '-'));
        ASSERT_EQ(text[k + 2], "   MO contributions yielding 100.00 % of density:");
        double weight = 0.0;
        std::size_t j = k + 4, listed = 0;
        for (; j < text.size() && !text[j].empty(); ++j, ++listed)
            weight += std::abs(std::stod(text[j].substr(30)));
        EXPECT_EQ(listed, 8u); // every selected canonical orbital
        EXPECT_NEAR(weight, 1.0, 5e-5);
        EXPECT_EQ(text[j + 1], " Mulliken contributions greater than  0.0000000:");
        ASSERT_EQ(text[j + 2].substr(0, 16), " atom      total");
        double electrons = 0.0;
        std::size_t atoms = 0;
        for (j += 3; j < text.size() && !text[j].empty(); ++j, ++atoms)
            electrons += std::stod(text[j].substr(10, 10));
        EXPECT_EQ(atoms, 4u);
        EXPECT_NEAR(electrons, 2.0, 3e-5);
    }
    EXPECT_EQ(lmos, 8) << out.str();
}

// The compact line of the population listing: 80 columns, the value in the second field, s to f from column
// 31 and the d components from column 51; the totals of all atoms add up to the LMO's electrons.
TEST_F(natural_step, compact_population_lines) {
    const qx::calculation c = copy_calculation("h2o_631gs", "");
    const qx::pop_layout lay = qx::make_pop_layout(c, false);
    const matrix S = qx::pop_overlap(c, lay);
    const matrix mo = qx::orbitals_in_ao(c, c.alpha, true);
    const i64 nc = c.ncart();
    std::vector<double> p;
    for (i64 i = 0; i < nc; ++i)
        for (i64 j = 0; j <= i; ++j)
            p.push_back((i == j ? 2.0 : 4.0) * mo[sz(i)] * mo[sz(j)]); // the first MO, two electrons
    const qx::populations q = qx::mkqmul(lay, S, qx::pop_density_from_packed(c, lay, p.data()), false);
    qx::popout_input in;
    in.lay = &lay;
    in.mol = &c.mol;
    in.mode = 0;
    in.threshold = -1.0; // every atom
    in.shell = {&q.shell};
    in.pair = {&q.pair};
    in.full = false;
    in.value = -20.5;
    bool overlap = false, first = true;
    std::ostringstream out;
    qx::popout(in, overlap, first, out);
    const auto text = qx_test::lines_of(out.str());
    ASSERT_EQ(text.size(), 4u) << out.str();
    EXPECT_EQ(text[0].substr(0, 16), " atom      total");
    double total = 0.0;
    for (int a = 1; a <= 3; ++a) {
        const std::string& l = text[sz(a)];
        ASSERT_EQ(l.size(), 80u) << l;
        EXPECT_EQ(std::stoi(l.substr(0, 6)), a);
        EXPECT_EQ(l.substr(15, 11), "    -20.500");
        const double t = std::stod(l.substr(8, 7));
        total += t;
        double parts = 0.0;
        for (int L = 0; L < (a == 1 ? 3 : 1); ++L)
            parts += std::stod(l.substr(30 + 5 * sz(L), 5));
        EXPECT_NEAR(parts, t, 0.02);
        EXPECT_EQ(l.substr(50).find_first_not_of(' ') == std::string::npos, a != 1); // d components of O
    }
    EXPECT_NEAR(total, 2.0, 2e-3);
    EXPECT_FALSE(first);
}

// The populations of each orbital from one product with the overlap, as the LMO listing forms them, equal
// those of the orbital's packed density through the population analysis, slot by slot: formaldehyde
// def2-SVP in C2v (real spherical functions taken to the Cartesian ones) and ammonia in C3v with Cartesian
// functions, whose e orbitals are two partner columns each.
TEST(orbital_slot_populations, equal_the_populations_of_each_orbital_density) {
    for (const char* dir : {"lmolib/h2co", "calculation/nh3_c3v"}) {
        SCOPED_TRACE(dir);
        const qx::calculation c = qx::load_calculation((fs::path(QX_TEST_DATA) / dir).string());
        const qx::pop_layout lay = qx::make_pop_layout(c, false);
        const matrix S = qx::pop_overlap(c, lay);
        const matrix mo = qx::orbitals_in_ao(c, c.alpha, true);
        const i64 nc = c.ncart(), nmo = i64(mo.size()) / nc;
        ASSERT_GT(nmo, 0);
        const double occupation = 2.0;
        const std::vector<double> q =
            qx::orbital_slot_populations(S.data(), mo.data(), nc, nmo, occupation, lay.fslot, lay.ncomp);
        ASSERT_EQ(i64(q.size()), lay.ncomp * nmo);
        for (i64 k = 0; k < nmo; ++k) {
            const double* col = mo.data() + k * nc;
            std::vector<double> p;
            for (i64 i = 0; i < nc; ++i)
                for (i64 j = 0; j <= i; ++j)
                    p.push_back((i == j ? 1.0 : 2.0) * occupation * col[i] * col[j]);
            const qx::populations r =
                qx::mkqmul(lay, S, qx::pop_density_from_packed(c, lay, p.data()), false);
            double electrons = 0.0;
            for (i64 s = 0; s < lay.ncomp; ++s) {
                EXPECT_NEAR(q[sz(k * lay.ncomp + s)], r.shell[sz(s)], 1e-13)
                    << "orbital " << k << " slot " << s;
                electrons += q[sz(k * lay.ncomp + s)];
            }
            EXPECT_NEAR(electrons, occupation, 1e-8) << "orbital " << k;
        }
    }
}

} // namespace
