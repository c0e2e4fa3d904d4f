// The orbital files of the LMO layout, natural orbitals and corresponding spin orbitals against closed forms:
// round trips of the files, NOs of single determinants, CSOs of equal and of related spin sets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "anelixlib/fanal.hpp"
#include "anelixlib/requests.hpp"
#include "calculation/calculation.hpp"
#include "lmolib/corresponding_orbitals.hpp"
#include "lmolib/lmo_files.hpp"
#include "lmolib/natural_orbitals.hpp"
#include "lmolib/orbital_analyses.hpp"
#include "orbital_test_support.hpp"
#include "support/fatal_capture.hpp"
#include "support/runtime.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace {

namespace fs = std::filesystem;
using test_orbitals::density;
using test_orbitals::fatal_message;
using test_orbitals::i64;
using test_orbitals::lines_of;
using test_orbitals::matrix;
using test_orbitals::orthonormal;
using test_orbitals::overlap;
using test_orbitals::product;
using test_orbitals::random_matrix;
using test_orbitals::sz;

class orbital_files : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qx_lmofiles_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // The calculation src copied into dir with groups put before the $end of its control file.
    void copy_with_groups(const fs::path& src, const std::string& groups) const {
        for (const auto& e : fs::directory_iterator(src))
            fs::copy_file(e.path(), dir / e.path().filename());
        std::ifstream in(dir / "control");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto end = text.rfind("$end");
        text.insert(end == std::string::npos ? text.size() : end, groups);
        std::ofstream(dir / "control") << text;
    }
};

TEST_F(orbital_files, cartesian_layout_and_round_trip) {
    const i64 ncart = 5, n = 3; // five functions: one line of four fields and one of a single field
    matrix c = random_matrix(ncart, n, 1);
    c[0] = -0.5;
    const std::vector<double> v{-20.5, 0.125, 3.0e-7};
    qx::wlmo(file("lmos"), "lmo", "localised orbitals", n, 4, ncart, v, c, {}, {.cartesian = true});
    const auto l = lines_of(dir / "lmos");
    ASSERT_EQ(l.size(), 2 + 3 * n + 1);
    EXPECT_EQ(l[0], "$lmo     localised orbitals (CAO basis,unsorted)     format(4d20.14)");
    EXPECT_EQ(l[1], "#eigenvalue:  diagonal element of the fock matrix in the LMO basis");
    EXPECT_EQ(l[2], "     1  a      eigenvalue=-.20500000000000D+02   ncaos=    5");
    EXPECT_EQ(l[3].size(), 80u);
    EXPECT_EQ(l[3].substr(0, 20), "-.50000000000000D+00");
    EXPECT_EQ(l[4].size(), 20u);
    EXPECT_EQ(l.back(), "$end");

    const auto r = qx::rlmo(file("lmos"), n, 4, ncart, 1, "", {});
    ASSERT_EQ(r.norb, n);
    for (i64 i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(r.values[sz(i)], v[sz(i)]);
    for (std::size_t k = 0; k < c.size(); ++k)
        EXPECT_NEAR(r.coef[k], c[k], 1e-14); // 14 digits of values below 1 in size
}

// Values below 1e-99 come out of the D20.14 field with a three-digit exponent and no letter
// ("0.61616839152245-140"); the reader takes them back.
TEST_F(orbital_files, three_digit_exponents_round_trip) {
    matrix c = random_matrix(4, 1, 3);
    c[1] = 6.1616839152245e-141;
    c[2] = -2.5e-120;
    qx::wlmo(file("lmos"), "lmo", "localised orbitals", 1, 4, 4, {0.5}, c, {}, {.cartesian = true});
    EXPECT_NE(qx_test::read_file(dir / "lmos").find("0.61616839152245-140"), std::string::npos);
    const auto r = qx::rlmo(file("lmos"), 1, 4, 4, 1, "", {});
    ASSERT_EQ(r.norb, 1);
    EXPECT_DOUBLE_EQ(r.coef[1], 6.1616839152245e-141);
    EXPECT_DOUBLE_EQ(r.coef[2], -2.5e-120);
}

TEST_F(orbital_files, titles_and_empty_files) {
    // only the first 18 characters of the title decide the comment line
    qx::wlmo(file("a"), "lmo_alpha", "localised orbitals of alpha", 0, 0, 0, {}, {}, {}, {.cartesian = true});
    qx::wlmo(file("b"), "lmo_beta", "other orbitals", 0, 0, 0, {}, {}, {}, {.cartesian = true});
    const auto a = lines_of(dir / "a"), b = lines_of(dir / "b");
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[1][0], '#');
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1], "$end");
    const auto counts = qx::gnlmos({file("a"), file("missing")});
    EXPECT_EQ(counts.count, (std::vector<i64>{0, 0}));
}

TEST_F(orbital_files, ao_records_round_trip_through_one_map) {
    // Six Cartesian functions, five AO functions that are not simply a subset of them and stand in no
    // particular order: writer and reader must use the same map to bring the orbitals back.
    const i64 ncart = 6, nao = 5, n = 4;
    const matrix t = random_matrix(ncart, nao, 7), a = random_matrix(nao, n, 8);
    const matrix c = product(t, a, ncart, nao, n);
    const std::vector<double> v{1, 2, 3, 4};
    for (bool irrep : {true, false}) {
        qx::wlmo(file("lmos"), "lmo", "localised orbitals", n, nao, ncart, v, c, t, {.one_irrep = irrep});
        const auto l = lines_of(dir / "lmos");
        EXPECT_NE(l[0].find("(AO basis,unsorted)"), std::string::npos);
        EXPECT_EQ(l[2].substr(6), irrep ? "  a      eigenvalue=0.10000000000000D+01   nsaos=    5"
                                        : "  -      eigenvalue=0.10000000000000D+01    naos=    5");
        const auto r = qx::rlmo(file("lmos"), n, nao, ncart, 1, "", t);
        ASSERT_EQ(r.norb, n);
        for (std::size_t k = 0; k < c.size(); ++k)
            EXPECT_NEAR(r.coef[k], c[k], 1e-13);
    }
}

// The map of a basis with shells: block diagonal, one block per shell, the functions of a shell in an order
// of their own (a p shell as y, z, x), a d-like block of five functions over six Cartesian ones. The writer
// solves shell by shell; the reader's orbitals are the written ones. A function that is no combination of
// Cartesian functions at all (a zero column) is refused.
TEST_F(orbital_files, ao_records_of_shell_blocks_round_trip) {
    const i64 ncart = 10, nao = 9, n = 3;
    matrix t(sz(ncart * nao), 0.0);
    const auto at = [&](i64 row, i64 col) -> double& { return t[sz(col * ncart + row)]; };
    at(0, 0) = 1.0;                                 // s
    at(2, 1) = 0.9, at(3, 2) = 1.1, at(1, 3) = 1.0; // p over Cartesian rows 1..3 as y, z, x
    const matrix d = random_matrix(6, 5, 11);       // d over rows 4..9
    for (i64 r = 0; r < 6; ++r)
        for (i64 k = 0; k < 5; ++k)
            at(4 + r, 4 + k) = d[sz(k * 6 + r)];
    const matrix a = random_matrix(nao, n, 12), c = product(t, a, ncart, nao, n);
    qx::wlmo(file("lmos"), "lmo", "localised orbitals", n, nao, ncart, {1, 2, 3}, c, t);
    const auto r = qx::rlmo(file("lmos"), n, nao, ncart, 1, "", t);
    ASSERT_EQ(r.norb, n);
    for (std::size_t k = 0; k < c.size(); ++k)
        EXPECT_NEAR(r.coef[k], c[k], 1e-13);
    for (i64 row = 0; row < ncart; ++row)
        at(row, 2) = 0.0;
    EXPECT_EQ(fatal_message([&] {
                  qx::wlmo(file("lmos"), "lmo", "x", n, nao, ncart, {1, 2, 3}, c, t);
              }),
              "wlmo: the AO functions are linearly dependent over the Cartesian ones");
}

TEST_F(orbital_files, reader_refuses_what_it_cannot_store) {
    const i64 ncart = 4, n = 2;
    const matrix c = random_matrix(ncart, n, 3);
    qx::wlmo(file("lmos"), "lmo", "localised orbitals", n, 3, ncart, {0.0, 1.0}, c, {}, {.cartesian = true});
    EXPECT_EQ(fatal_message([&] { qx::rlmo(file("lmos"), n, 3, ncart + 1, 1, "", {}); }),
              "inconsistent ncaos/ncbf in rdlmo");
    EXPECT_EQ(fatal_message([&] { qx::rlmo(file("lmos"), n, 3, ncart, 2, "", {}); }),
              "inconsistent ncaos/ncbf in rdlmo");
    EXPECT_NE(
        fatal_message([&] { qx::rlmo(file("lmos"), n - 1, 3, ncart, 1, "", {}); }).find("more orbitals"),
        std::string::npos);
    EXPECT_EQ(fatal_message([&] { qx::rlmo(file("lmos"), n, 3, ncart, 1, "$natural orbitals ", {}); }),
              "Error in rlmo> keyword $natural orbitals not found");
    // an AO record whose count is not the caller's
    const matrix t = random_matrix(ncart, 3, 4);
    qx::wlmo(file("ao"), "lmo", "localised orbitals", n, 3, ncart, {0.0, 1.0}, c, t);
    EXPECT_EQ(fatal_message([&] { qx::rlmo(file("ao"), n, 2, ncart, 1, "", random_matrix(ncart, 2, 5)); }),
              "inconsistent naos/nsbf in rdlmo");
}

TEST_F(orbital_files, reader_takes_other_writers_files) {
    // a group found by keyword in a control-like file, free-form values, E exponents, a two-component record
    {
        std::ofstream f(file("natural"));
        f << "$title\n$natural orbitals    scfconv=7   format(4d20.14)\n"
          << "# a comment line with eigenvalue in it\n"
          << "     1  a      eigenvalue=  1.99E+00   ncaos=  4\n"
          << " 0.1000000000000D+01 0.2000000000000E+01-0.3000000000000D+01    0.4000000000D+01\n"
          << "     2  a      eigenvalue=0.5D-1 ncaos=4\n"
          << "                 0.5                 0.6              7.0E-1  .80000000000000D+00\n"
          << "$end\n";
    }
    const auto r = qx::rlmo(file("natural"), 3, 0, 4, 1, "$natural orbitals ", {});
    ASSERT_EQ(r.norb, 2);
    EXPECT_DOUBLE_EQ(r.values[0], 1.99);
    EXPECT_DOUBLE_EQ(r.values[1], 0.05);
    EXPECT_EQ(r.coef, (std::vector<double>{1, 2, -3, 4, 0.5, 0.6, 0.7, 0.8, 0, 0, 0, 0}));
    EXPECT_EQ(qx::rlmo(file("natural"), 2, 0, 2, 2, "$natural", {}).coef[3], 4.0);
    // the search for a keyword ends at the "$end" line: a group behind it is not found
    {
        std::ofstream f(file("behind_end"));
        f << "$title\n$end\n$natural orbitals    scfconv=7   format(4d20.14)\n"
          << "     1  a      eigenvalue=  1.99E+00   ncaos=  1\n 0.1000000000000D+01\n$end\n";
    }
    EXPECT_EQ(fatal_message([&] { qx::rlmo(file("behind_end"), 1, 0, 1, 1, "$natural orbitals ", {}); }),
              "Error in rlmo> keyword $natural orbitals not found");

    // the corresponding-spin-orbital file: no "CAO basis" on its group line, "ncaos=" records
    const matrix c = random_matrix(3, 2, 9);
    qx::write_cso_file(file("cso_al"), "$corresponding_alpha_mos", qx::cso_type::matching, "a", c,
                       {1.0, 0.25}, 3, 2);
    const auto l = lines_of(dir / "cso_al");
    EXPECT_EQ(l[0], "$corresponding_alpha_mos written by crsporb");
    EXPECT_EQ(l[2].size(), 80u);
    EXPECT_EQ(l[2].substr(0, 20), "# CSO type: matching");
    EXPECT_EQ(l[3], "     1 a       eigenvalue=0.10000000000000D+01   ncaos=     3");
    const auto cso = qx::rlmo(file("cso_al"), 2, 0, 3, 1, "", {});
    EXPECT_EQ(cso.values, (std::vector<double>{1.0, 0.25}));
    for (std::size_t k = 0; k < c.size(); ++k)
        EXPECT_NEAR(cso.coef[k], c[k], 1e-14);

    const auto counts = qx::gnlmos({file("cso_al"), file("none"), file("natural")});
    EXPECT_EQ(counts.count, (std::vector<i64>{2, 0, 2}));
    EXPECT_EQ(counts.largest, 2);
}

// Without a keyword the first line is the group line whatever it holds: a record standing there is not read
// as an orbital, and the line after it, without "eigenvalue", is passed over.
TEST_F(orbital_files, first_line_is_the_group_line_without_a_keyword) {
    std::ofstream(file("lmos"))
        << "     1  a      eigenvalue=0.5   ncaos=    1\n0.10000000000000D+01\n"
        << "     2  a      eigenvalue=0.25   ncaos=    1\n0.20000000000000D+01\n$end\n";
    const auto r = qx::rlmo(file("lmos"), 2, 0, 1, 1, "", {});
    ASSERT_EQ(r.norb, 1);
    EXPECT_EQ(r.values, (std::vector<double>{0.25}));
    EXPECT_EQ(r.coef, (std::vector<double>{2.0, 0.0}));
}

// Counts are integers: a real or a number beyond 64 bits is an unreadable count, not a truncated one. A value
// with a three-digit exponent, as d20.14 writes it without its letter, is read as a value, and a value or
// coefficient that is not finite is refused with its line. A missing file is reported by the unit pool
// before the run stops.
TEST_F(orbital_files, reader_counts_values_and_missing_files) {
    const auto record =
        [&](const std::string& count) {
            std::ofstream(file("lmos"))
                << "$lmo     localised orbitals (CAO basis,unsorted)     format(4d20.14)\n"
                << "     1  a      eigenvalue=0.10000000000000-120   ncaos=" << count << "\n"
                << "0.10000000000000D+01\n$end\n";
        };
    record("    1");
    const auto r = qx::rlmo(file("lmos"), 1, 0, 1, 1, "", {});
    ASSERT_EQ(r.norb, 1);
    EXPECT_DOUBLE_EQ(r.values[0], 1.0e-121);
    EXPECT_EQ(r.coef, (std::vector<double>{1.0}));
    for (const std::string bad : {"1.5", "99999999999999999999999", "x"}) {
        record(bad);
        EXPECT_EQ(fatal_message([&] { qx::rlmo(file("lmos"), 1, 0, 1, 1, "", {}); }),
                  "rlmo: unreadable function count \"" + bad + "\" in " + file("lmos"))
            << bad;
    }
    // values and coefficients are finite: one that is not stops the run with its group, file and line
    const std::string group = "$lmo     localised orbitals (CAO basis,unsorted)     format(4d20.14)\n";
    for (const auto& [value, coefficient, message] :
         {std::tuple<std::string, std::string, std::string>{
              "nan", "0.10000000000000D+01",
              "line \"1  a      eigenvalue=nan   ncaos=    1\": eigenvalue \"nan\" is not a finite number"},
          {"0.5", "0.10000000000000+999", "line \"0.10000000000000+999\": coefficient \"0.10000000000000+999\" is not a "
                                          "finite number"}}) {
        std::ofstream(file("lmos")) << group << "     1  a      eigenvalue=" << value << "   ncaos=    1\n"
                                    << coefficient << "\n$end\n";
        EXPECT_EQ(fatal_message([&] { qx::rlmo(file("lmos"), 1, 0, 1, 1, "", {}); }),
                  "$lmo in " + file("lmos") + ", " + message);
    }
    const auto [what, printed] = qxtest::fatal_output([&] { qx::rlmo(file("absent"), 1, 0, 1, 1, "", {}); });
    EXPECT_EQ(what, "I/O-error");
    EXPECT_NE(printed.find("did not find file:\"" + file("absent") + "\""), std::string::npos) << printed;
}

// ---- natural orbitals ----

TEST(natural_orbitals, single_determinant_gives_two_and_zero_over_the_occupied_space) {
    const i64 n = 7, nocc = 3;
    const matrix s = overlap(n, 11), c = orthonormal(s, n, 12);
    const matrix d = density(c, n, nocc, 2.0);
    std::ostringstream out;
    const auto r = qx::nomake(s, d, n, true, out);
    for (i64 k = 0; k < n; ++k)
        EXPECT_NEAR(r.occ[sz(k)], k < nocc ? 2.0 : 0.0, 1e-12) << k;
    EXPECT_NEAR(r.trace, 2.0 * nocc, 1e-12);
    // Cno^T S Cno = 1, and the occupied NOs build the same density
    const matrix m = product(r.cno, product(s, r.cno, n, n, n), n, n, n, true);
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i)
            EXPECT_NEAR(m[sz(j * n + i)], i == j ? 1.0 : 0.0, 1e-12);
    const matrix dno = density(r.cno, n, nocc, 2.0);
    for (std::size_t k = 0; k < d.size(); ++k)
        EXPECT_NEAR(dno[k], d[k], 1e-11);
    const std::string text = out.str();
    EXPECT_NE(text.find("\n CONSTRUCTING NATURAL ORBITALS ...\n\n    irrep  a   \n"), std::string::npos);
    EXPECT_NE(text.find("      tr[ S**1/2 D S**1/2 ] :    6.000000000000\n"), std::string::npos);
    EXPECT_NE(text.find("        occupation of NO's  :    2.000000000000\n"), std::string::npos);
    EXPECT_NE(text.find("    Sum(occupation of NO's) :    6.000000000000\n"), std::string::npos);
}

TEST(natural_orbitals, electron_counts_are_not_truncated_on_the_way) {
    EXPECT_EQ(qx::electron_count({1.5, 1.5}), 3);
    EXPECT_EQ(qx::electron_count({0.6, 0.7, 0.7}), 2);
    EXPECT_EQ(qx::electron_count({}), 0);
}

// An unrestricted determinant: the <S^2> from the natural occupations of the total density and the one
// from the corresponding-orbital overlaps are two independent routes to the same number.
TEST(spin_contamination, natural_and_corresponding_orbital_routes_agree) {
    const i64 n = 8, na = 4, nb = 2;
    const matrix s = overlap(n, 21), ca = orthonormal(s, n, 22), cb = orthonormal(s, n, 23);
    matrix d = density(ca, n, na, 1.0);
    const matrix db = density(cb, n, nb, 1.0);
    for (std::size_t k = 0; k < d.size(); ++k)
        d[k] += db[k];
    std::ostringstream out;
    const auto no = qx::nomake(s, d, n, false, out);
    EXPECT_TRUE(out.str().empty());
    std::vector<double> oa(sz(n), 0.0), ob(sz(n), 0.0);
    std::fill_n(oa.begin(), na, 1.0);
    std::fill_n(ob.begin(), nb, 1.0);
    const auto cso = qx::crsporbsym("a", qx::cso_type::matching, 0.999, ca, cb, s, oa, ob, n, out);
    const double s2 = qx::cso_s_squared(cso);
    EXPECT_GT(s2, 2.0 + 1e-3); // contaminated above S(S+1) = 2
    EXPECT_NEAR(qx::natural_s_squared(na, nb, no.sum_sq), s2, 1e-11);

    // beta orbitals inside the alpha space: no contamination, S(S+1) with S = 1
    const auto clean = qx::crsporbsym("a", qx::cso_type::svd, 0.999, ca, ca, s, oa, ob, n, out);
    EXPECT_NEAR(qx::cso_s_squared(clean), 2.0, 1e-12);
}

// ---- corresponding spin orbitals ----

TEST(corresponding_orbitals, equal_spin_sets_pair_with_overlap_one) {
    const i64 n = 6;
    const matrix s = overlap(n, 31), c = orthonormal(s, n, 32);
    const std::vector<double> occ{1, 1, 1, 0, 0, 0};
    for (auto type : {qx::cso_type::matching, qx::cso_type::svd}) {
        std::ostringstream out;
        const auto r = qx::crsporbsym("a   ", type, 0.999, c, c, s, occ, occ, n, out);
        for (i64 j = 0; j < n; ++j)
            EXPECT_NEAR(r.overlap[sz(j)], 1.0, 1e-12);
        EXPECT_LT(r.norm, 1e-12);
        const std::string text = out.str();
        EXPECT_NE(text.find("               Corresponding occupied orbitals for irrep a:\n"),
                  std::string::npos);
        // no pair below the threshold: the threshold line, its empty line, then the two empty lines that
        // close a list (also an empty one) before the norm
        EXPECT_NE(text.find("   CSOs with overlap < 0.999E+00\n\n\n\n   Frobenius norm"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("singly occupied"), std::string::npos);
        EXPECT_EQ(text.find("transform occupied beta spin MOs") != std::string::npos,
                  type == qx::cso_type::matching);
    }
    EXPECT_EQ(qx::cso_type_of("  svd"), qx::cso_type::svd);
    EXPECT_EQ(qx::cso_type_of("  SVD"), qx::cso_type::matching);
}

// The occupied CSOs of a spin span the space its occupations mark, also with a hole below an occupied MO,
// and the final overlap is diagonal within the occupied and the virtual blocks in the SVD type.
TEST(corresponding_orbitals, occupations_decide_the_spaces) {
    const i64 n = 6;
    const matrix s = overlap(n, 41), ca = orthonormal(s, n, 42), cb = orthonormal(s, n, 43);
    const std::vector<double> oa{0, 1, 1, 1, 0, 0}, ob{1, 0, 1, 0, 0, 0};
    std::ostringstream out;
    const auto r = qx::crsporbsym("a", qx::cso_type::svd, 0.999, ca, cb, s, oa, ob, n, out);
    ASSERT_EQ(r.nocca, 3);
    ASSERT_EQ(r.noccb, 2);
    // the projector onto the occupied CSOs equals the one onto the marked MOs
    auto projector = [&](const matrix& c, const std::vector<i64>& cols) {
        matrix d(sz(n * n), 0.0);
        for (i64 p : cols)
            for (i64 j = 0; j < n; ++j)
                for (i64 i = 0; i < n; ++i)
                    d[sz(j * n + i)] += c[sz(p * n + i)] * c[sz(p * n + j)];
        return d;
    };
    const matrix pa = projector(ca, {1, 2, 3}), pca = projector(r.ca, {0, 1, 2});
    const matrix pb = projector(cb, {0, 2}), pcb = projector(r.cb, {0, 1});
    for (std::size_t k = 0; k < pa.size(); ++k) {
        EXPECT_NEAR(pca[k], pa[k], 1e-12);
        EXPECT_NEAR(pcb[k], pb[k], 1e-12);
    }
    const matrix f = product(r.ca, product(s, r.cb, n, n, n), n, n, n, true);
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < n; ++i) {
            const bool occ_block = i < 2 && j < 2, vir_block = i >= 3 && j >= 3;
            if ((occ_block || vir_block) && i != j) {
                EXPECT_NEAR(f[sz(j * n + i)], 0.0, 1e-12) << i << ',' << j;
            }
        }
    EXPECT_GE(r.overlap[0], r.overlap[1]);
    EXPECT_LE(r.overlap[3], r.overlap[5]);
    EXPECT_NE(out.str().find("Corresponding singly occupied orbitals for irrep a:"), std::string::npos);
}

TEST(corresponding_orbitals, empty_spaces_are_skipped) {
    const i64 n = 3;
    const matrix s = overlap(n, 51), ca = orthonormal(s, n, 52), cb = orthonormal(s, n, 53);
    std::ostringstream out;
    for (auto type : {qx::cso_type::matching, qx::cso_type::svd}) {
        // no beta electrons; all alpha orbitals occupied
        const auto r = qx::crsporbsym("a", type, 0.999, ca, cb, s, {1, 1, 1}, {0, 0, 0}, n, out);
        EXPECT_EQ(r.nocca, 3);
        EXPECT_EQ(r.noccb, 0);
        EXPECT_NEAR(qx::cso_s_squared(r), 3.75, 1e-12); // quartet, nothing to subtract
        for (i64 j = 0; j < n; ++j)
            EXPECT_NEAR(std::abs(r.overlap[sz(j)]), 1.0, 1e-12); // each alpha SOMO meets its beta partner
    }
}

// The matching type with more alpha electrons: the occupied alpha and the virtual beta orbitals turn, the
// occupied beta and the virtual alpha orbitals come back as they went in; six occupied pairs are listed five
// to a row. A failing decomposition stops the run inside "crsporbsym" on the module stack.
TEST(corresponding_orbitals, matching_keeps_one_spin_per_block) {
    const i64 n = 10, na = 7, nb = 6;
    const matrix s = overlap(n, 61), ca = orthonormal(s, n, 62), cb = orthonormal(s, n, 63);
    std::vector<double> oa(sz(n), 0.0), ob(sz(n), 0.0);
    std::fill_n(oa.begin(), na, 1.0);
    std::fill_n(ob.begin(), nb, 1.0);
    std::ostringstream out;
    const i64 depth = qx::modtrace_depth();
    const auto r = qx::crsporbsym("a", qx::cso_type::matching, 0.999, ca, cb, s, oa, ob, n, out);
    EXPECT_EQ(qx::modtrace_depth(), depth);
    for (i64 k = 0; k < nb * n; ++k)
        EXPECT_EQ(r.cb[sz(k)], cb[sz(k)]) << k;
    for (i64 k = na * n; k < n * n; ++k)
        EXPECT_EQ(r.ca[sz(k)], ca[sz(k)]) << k;
    const std::string text = out.str();
    EXPECT_NE(text.find("   transform occupied alpha spin MOs\n"), std::string::npos);
    EXPECT_NE(text.find("   transform virtual beta spin MOs\n"), std::string::npos);
    const std::string head = "   Eigenvalues of S^(a,b):\n\n";
    const auto at = text.find(head);
    ASSERT_NE(at, std::string::npos);
    std::istringstream lines(text.substr(at + head.size()));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line) && !line.empty();)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), 2u) << text;
    EXPECT_EQ(rows[0].size(), 80u);
    EXPECT_EQ(rows[1].size(), 16u);
    EXPECT_EQ(rows[1].substr(0, 5), "    6");
    EXPECT_NE(text.find("Corresponding singly occupied orbitals for irrep a:"), std::string::npos);

    matrix broken = s;
    broken[0] = std::nan("");
    const auto [what, printed] = qxtest::fatal_output(
        [&] { qx::crsporbsym("a", qx::cso_type::svd, 0.999, ca, cb, broken, oa, ob, n, out); });
    EXPECT_EQ(what, "Error in dgesdd");
    EXPECT_NE(printed.find("crsporbsym"), std::string::npos) << printed;
    qx::modtrace("exit", "crsporbsym"); // the stop leaves the entry on the stack
}

// ---- the driver's steps on a stored calculation (HF/6-31G* water, psi4 orbitals, Cartesian d) ----

matrix occupied_projector(const matrix& c, i64 rows, i64 cols) {
    return density(c, rows, cols, 1.0);
}

TEST_F(orbital_files, localization_writes_lmos_spanning_the_occupied_space) {
    const fs::path src = fs::path(QX_TEST_DATA) / "lmolib" / "h2o_631gs";
    qx_test::copy_fixture_files(src, dir);
    const qx::calculation c = qx::load_calculation(dir.string());
    std::ostringstream out;
    qx::orbital_localization(c, {}, out);
    const i64 ncart = c.ncart(), nbf = c.nbf(), nocc = 5;
    const auto counts = qx::gnlmos({file("lmos")});
    ASSERT_EQ(counts.count.front(), nocc) << out.str();
    const auto l = lines_of(dir / "lmos");
    EXPECT_EQ(l[0], "$lmo     localised orbitals (AO basis,unsorted)     format(4d20.14)");
    const matrix t = qx::cartesian_to_ao(c);
    const auto r = qx::rlmo(file("lmos"), nocc, nbf, ncart, 1, "", t);
    // the LMOs build the same one-particle projector as the occupied MOs (over the Cartesian functions)
    const matrix mo = qx::orbitals_in_ao(c, c.alpha, true);
    std::vector<i64> occupied;
    for (i64 k = 0; k < c.nsao_total; ++k)
        if (c.occ.alpha[sz(k)] > 0.5) occupied.push_back(k);
    ASSERT_EQ(static_cast<i64>(occupied.size()), nocc);
    matrix pm(sz(ncart * ncart), 0.0);
    for (i64 k : occupied)
        for (i64 j = 0; j < ncart; ++j)
            for (i64 i = 0; i < ncart; ++i)
                pm[sz(j * ncart + i)] += mo[sz(k * ncart + i)] * mo[sz(k * ncart + j)];
    const matrix pl = occupied_projector(r.coef, ncart, nocc);
    for (std::size_t k = 0; k < pm.size(); ++k)
        EXPECT_NEAR(pl[k], pm[k], 1e-12);
}

// With "timing" the driver's CPU-time lines stand in the order of its stages: integrals, the transformation
// of the dipoles (Foster-Boys only), the localiser, the post-processing, and the total only after the LMO
// composition listing, which it counts.
TEST_F(orbital_files, timing_lines_follow_the_stages_and_the_total_closes_the_listing) {
    const fs::path src = fs::path(QX_TEST_DATA) / "lmolib" / "h2o_631gs";
    qx_test::copy_fixture_files(src, dir);
    std::string control;
    {
        std::ifstream in(dir / "control");
        control.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t end = control.find("$end");
    ASSERT_NE(end, std::string::npos);
    for (const char* method : {"boys", "pm"}) {
        {
            std::ofstream o(dir / "control");
            o << control.substr(0, end) << "$localize " << method << " timing\n$end\n";
        }
        const qx::calculation c = qx::load_calculation(dir.string());
        std::ostringstream out;
        qx::orbital_localization(c, {}, out);
        const std::string t = out.str();
        const auto at = [&](const std::string& text) { return t.find(text); };
        const std::size_t ints = at("\n\n  elapsed time for calculation of integrals    ");
        const std::size_t trans = at("  elapsed time for transformation of integrals ");
        const std::size_t local = at("  elapsed time for localization procedure      ");
        const std::size_t post = at("  elapsed time for post-processing procedures  ");
        const std::size_t listing = t.rfind(" LOCALISED MO NO.");
        const std::size_t total = at("  total elapsed time for localization          ");
        ASSERT_NE(ints, std::string::npos) << t;
        ASSERT_NE(local, std::string::npos) << t;
        ASSERT_NE(post, std::string::npos) << t;
        ASSERT_NE(listing, std::string::npos) << t;
        ASSERT_NE(total, std::string::npos) << t;
        if (std::string(method) == "boys") {
            ASSERT_NE(trans, std::string::npos) << t;
            EXPECT_LT(ints, trans);
            EXPECT_LT(trans, local);
        } else {
            EXPECT_EQ(trans, std::string::npos) << t;
        }
        EXPECT_LT(ints, local);
        EXPECT_LT(local, post);
        EXPECT_LT(post, listing);
        EXPECT_LT(listing, total) << t;
        EXPECT_EQ(t.substr(total + 56, 5), " sec\n") << t.substr(total);
    }
}

// UHF OH/6-31G* from psi4 1.3.2 (tests/data/lmolib/psi4_cso.py): <S^2> and the occupied singular values
// from psi4's orbitals, the two routes of this code to <S^2>, and the CSO files the plot step reads.
TEST_F(orbital_files, unrestricted_radical_against_psi4) {
    const fs::path src = fs::path(QX_TEST_DATA) / "lmolib" / "oh_631gs";
    qx_test::copy_fixture_files(src, dir);
    std::ifstream ref(src.string() + ".cso");
    double s2 = 0.0;
    std::vector<double> sv;
    for (std::string line; std::getline(ref, line);) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "s2_numpy") in >> s2;
        for (double x; word == "singular" && in >> x;)
            sv.push_back(x);
    }
    ASSERT_EQ(sv.size(), 4u);
    const qx::calculation c = qx::load_calculation(dir.string());
    const i64 n = c.nbf();
    const matrix s = qx::one_electron(c, "overlap", qx::integral_basis::ao);
    std::ostringstream out;
    const auto r = qx::crsporbsym("a", qx::cso_type::matching, 0.999, qx::orbitals_in_ao(c, c.alpha),
                                  qx::orbitals_in_ao(c, c.beta), s, c.occ.alpha, c.occ.beta, n, out);
    EXPECT_EQ(r.nocca, 5);
    EXPECT_EQ(r.noccb, 4);
    EXPECT_NEAR(qx::cso_s_squared(r), s2, 1e-8);
    for (std::size_t k = 0; k < sv.size(); ++k)
        EXPECT_NEAR(r.singular[k], sv[k], 1e-9);
    matrix d = qx::density_in_ao(c, c.alpha, c.occ.alpha);
    const matrix db = qx::density_in_ao(c, c.beta, c.occ.beta);
    for (std::size_t k = 0; k < d.size(); ++k)
        d[k] += db[k];
    EXPECT_NEAR(qx::natural_s_squared(5, 4, qx::nomake(s, d, n, false, out).sum_sq), s2, 1e-8);

    // the driver's step with the plot files: both files read back with the pair overlaps as values
    qx::corresponding_orbitals(c, qx::goptio(c.control).correspond_options, true, out);
    const auto counts = qx::gnlmos({file("cso_al"), file("cso_be")});
    EXPECT_EQ(counts.count, (std::vector<i64>{n, n}));
    const matrix t = qx::cartesian_to_ao(c);
    const auto al = qx::rlmo(file("cso_al"), n, n, c.ncart(), 1, "", t);
    const auto be = qx::rlmo(file("cso_be"), n, n, c.ncart(), 1, "", t);
    EXPECT_EQ(al.values, be.values);
    const matrix sc = qx::one_electron(c, "overlap", qx::integral_basis::cartesian);
    const i64 nc = c.ncart();
    for (i64 j = 0; j < n; ++j) {
        double o = 0.0;
        for (i64 p = 0; p < nc; ++p)
            for (i64 q = 0; q < nc; ++q)
                o += al.coef[sz(j * nc + p)] * sc[sz(q * nc + p)] * be.coef[sz(j * nc + q)];
        EXPECT_NEAR(o, al.values[sz(j)], 1e-12);
    }
    std::ifstream ctl(dir / "control");
    const std::string text((std::istreambuf_iterator<char>(ctl)), {});
    EXPECT_NE(text.find("$corresponding_alpha_mos file=cso_al"), std::string::npos) << text;
    EXPECT_NE(text.find("$corresponding_beta_mos file=cso_be"), std::string::npos);
}

// The CSO type comes from the request line as the analysis driver reads it: indented or not, "svd"
// anywhere in the option text (lower case only) selects the SVD type, and a request after "$end" is none.
TEST_F(orbital_files, cso_type_from_the_request_line) {
    const fs::path src = fs::path(QX_TEST_DATA) / "lmolib" / "oh_631gs";
    const struct {
        const char* request;
        const char* type;
    } cases[] = {
        {"$correspond svd\n", "# CSO type: SVD"},    {"   $correspond   svd\n", "# CSO type: SVD"},
        {"$correspond nosvdx\n", "# CSO type: SVD"}, {"$correspond SVD\n", "# CSO type: matching"},
        {"$correspond\n", "# CSO type: matching"},   {"$end\n$correspond svd\n", "# CSO type: matching"},
    };
    for (const auto& k : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        copy_with_groups(src, k.request);
        const qx::calculation c = qx::load_calculation(dir.string());
        std::ostringstream out;
        qx::corresponding_orbitals(c, qx::goptio(c.control).correspond_options, true, out);
        const auto l = lines_of(dir / "cso_al");
        ASSERT_GE(l.size(), 3u) << k.request;
        EXPECT_EQ(l[2], qx::pad_to(k.type, 80)) << k.request;
    }
}

// Without $pointval the analysis driver runs the corresponding orbitals for their protocol only: no CSO
// file is written and the control file gains no reference to one (the moments add their own groups). One
// irrep prints its own norm line and no total.
TEST_F(orbital_files, corresponding_orbitals_without_plots_write_nothing) {
    copy_with_groups(fs::path(QX_TEST_DATA) / "lmolib" / "oh_631gs", "$correspond svd\n");
    const qx::calculation c = qx::load_calculation(dir.string());
    std::ostringstream out;
    qx::fanal(c, qx::fanal_input{}, out);
    const std::string s = out.str();
    const std::string norm = "   Frobenius norm for deviation of S(alpha,beta) from 1:";
    const auto at = s.find(norm);
    ASSERT_NE(at, std::string::npos) << s;
    EXPECT_EQ(s.find(norm, at + 1), std::string::npos) << s;
    EXPECT_EQ(s.find("in total"), std::string::npos) << s;
    EXPECT_FALSE(fs::exists(dir / "cso_al"));
    EXPECT_FALSE(fs::exists(dir / "cso_be"));
    std::ifstream after(dir / "control");
    const std::string ctl((std::istreambuf_iterator<char>(after)), {});
    EXPECT_EQ(ctl.find("$corresponding"), std::string::npos) << ctl;
    EXPECT_EQ(ctl.find("cso_"), std::string::npos) << ctl;
}

} // namespace
