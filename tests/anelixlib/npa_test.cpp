// Natural population analysis: NAO occupancies and natural charges against published values, the
// invariants every analysis must keep, the natural minimal basis and its labels, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "algebralib/dense_solvers.hpp"
#include "anelixlib/analysis_density.hpp"
#include "anelixlib/fanal.hpp"
#include "anelixlib/npa.hpp"
#include "anelixlib/population.hpp"
#include "calculation/calculation.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "pop_support.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace anelix_test;
const std::string data = std::string(QX_TEST_DATA);

struct densities {
    std::vector<double> a, b, S;
};

densities load_densities(const qx::calculation& c) {
    const qx::mo_set& beta = c.occ.uhf ? c.beta : c.alpha;
    return {qx::density_in_ao(c, c.alpha, c.occ.alpha), qx::density_in_ao(c, beta, c.occ.beta),
            qx::one_electron(c, "overlap", qx::integral_basis::ao)};
}

std::vector<double> sum(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> z(x);
    for (std::size_t k = 0; k < z.size(); ++k)
        z[k] += y[k];
    return z;
}

qx::npa_result total_npa(const qx::calculation& c) {
    const auto d = load_densities(c);
    return qx::natural_population_analysis(c, sum(d.a, d.b), d.S, {});
}

// The summed occupancy of the NAOs of one atom and l whose label begins with text.
double occupancy(const qx::npa_result& r, std::int64_t atom, const std::string& label) {
    double q = 0;
    for (const auto& row : r.table)
        if (row.atom == atom && row.label.compare(0, label.size(), label) == 0) q += row.occ;
    return q;
}

// HF/STO-3G formaldehyde (C-O 1.21672286 A, C-H 1.10137241 A, angle HCO 122.73666566 deg), orbitals from
// psi4 1.3.2 (tests/data/npa/make_psi4.py). The published natural-population output of this molecule
// (the standard NBO program's example, NBO 3.0 manual, formaldehyde RHF/STO-3G): NAO occupancies
// C 2s 1.08461, 2p 0.90165/0.99304/0.85379; O 1s 1.99999, 2s 1.79982, 2p 1.09835/1.91857/1.37055;
// H 0.98982; natural charges C +0.16692, O -0.18728, H +0.01018.
TEST(npa, formaldehyde_sto3g_published_occupancies_and_charges) {
    const auto c = qx::load_calculation(data + "/npa/h2co_sto3g");
    const auto r = total_npa(c);
    constexpr double tol = 2e-5;
    EXPECT_NEAR(r.charge[0], 0.16692, tol);
    EXPECT_NEAR(r.charge[1], -0.18728, tol);
    EXPECT_NEAR(r.charge[2], 0.01018, tol);
    EXPECT_NEAR(r.charge[3], 0.01018, tol);
    EXPECT_NEAR(occupancy(r, 1, "Val(2s)"), 1.08461, tol);
    EXPECT_NEAR(occupancy(r, 2, "Cor(1s)"), 1.99999, tol);
    EXPECT_NEAR(occupancy(r, 2, "Val(2s)"), 1.79982, tol);
    EXPECT_NEAR(occupancy(r, 3, "Val(1s)"), 0.98982, tol);
    // The three 2p occupancies, as a set (the published table lists them in its own axis frame).
    for (auto [atom, ref] : {std::pair{1, std::array{0.85379, 0.90165, 0.99304}},
                             std::pair{2, std::array{1.09835, 1.37055, 1.91857}}}) {
        std::vector<double> p;
        for (const auto& row : r.table)
            if (row.atom == atom && row.l == 1) p.push_back(row.occ);
        ASSERT_EQ(p.size(), 3u);
        std::sort(p.begin(), p.end());
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[std::size_t(k)], ref[std::size_t(k)], tol) << atom;
    }
}

// Only the selected atoms have their NAO columns put in falling occupancy; the others keep the order of the
// block passes (ascending within the minimal set), and their populations stay what they were.
TEST(npa, only_selected_atoms_have_their_naos_reordered) {
    const auto c = qx::load_calculation(data + "/npa/h2co_sto3g");
    const auto d = load_densities(c);
    const auto D = sum(d.a, d.b);
    const auto all = qx::natural_population_analysis(c, D, d.S, {});
    qx::npa_settings s;
    s.selection = {1, 0, 0, 0};
    const auto one = qx::natural_population_analysis(c, D, d.S, s);
    const auto diag = [](const qx::npa_result& r, std::size_t i) {
        return r.nao_density[i * (i + 1) / 2 - 1];
    };
    // carbon's s block (NAOs 1, 2) in both runs, oxygen's (NAOs 6, 7: after carbon's 2 s and 3 p)
    EXPECT_GT(diag(all, 1), diag(all, 2));
    EXPECT_NEAR(diag(one, 1), diag(all, 1), 1e-12);
    EXPECT_GT(diag(all, 6), diag(all, 7));
    EXPECT_LT(diag(one, 6), diag(one, 7));
    EXPECT_NEAR(diag(one, 6), diag(all, 7), 1e-12);
    ASSERT_EQ(one.occupancy.size(), all.occupancy.size());
    for (std::size_t k = 0; k < all.occupancy.size(); ++k)
        EXPECT_NEAR(one.occupancy[k], all.occupancy[k], 1e-12) << k;
    for (std::size_t a = 0; a < 4; ++a)
        EXPECT_NEAR(one.charge[a], all.charge[a], 1e-12) << a;
    EXPECT_EQ(one.configuration[1], all.configuration[1]);
}

void expect_invariants(const qx::calculation& c, const std::vector<double>& D, const std::vector<double>& S,
                       const qx::npa_result& r, double electrons, double nuclear_share = 1.0,
                       double orthonormal = 1e-10) {
    const std::int64_t n = c.nbf();
    double q = 0;
    for (double x : r.charge)
        q += x;
    double z = 0;
    for (std::int64_t a = 0; a < c.mol.natoms; ++a)
        z += c.mol.charge[std::size_t(a)];
    EXPECT_NEAR(q, nuclear_share * z - electrons, 1e-10);
    EXPECT_NEAR(r.trace, electrons, 1e-10);
    for (double x : r.occupancy) {
        EXPECT_GE(x, -1e-10);
        EXPECT_LE(x, 2.0 + 1e-10);
    }
    // NAOs over the AO functions as they stand: orthonormal under S, and C^T S D S C is the NAO density.
    std::vector<double> SC(std::size_t(n * n), 0.0);
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t j = 0; j < n; ++j)
            for (std::int64_t i = 0; i < n; ++i)
                SC[std::size_t(i + n * k)] += S[std::size_t(i + n * j)] * r.coef[std::size_t(j + n * k)];
    double worst = 0;
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t l = 0; l < n; ++l) {
            double o = 0, p = 0;
            for (std::int64_t i = 0; i < n; ++i) {
                o += r.coef[std::size_t(i + n * k)] * SC[std::size_t(i + n * l)];
                for (std::int64_t j = 0; j < n; ++j)
                    p += SC[std::size_t(i + n * k)] * D[std::size_t(i + n * j)] * SC[std::size_t(j + n * l)];
            }
            worst = std::max(worst, std::abs(o - (k == l ? 1.0 : 0.0)));
            const std::int64_t hi = std::max(k, l) + 1, lo = std::min(k, l) + 1;
            EXPECT_NEAR(p, r.nao_density[std::size_t(hi * (hi - 1) / 2 + lo - 1)], 1e-10);
        }
    EXPECT_LT(worst, orthonormal);
}

// A function that is not normalised (here the first AO scaled by 2: S' = G S G, D' = G^-1 D G^-1) gives
// the same populations, since the analysis renormalises; the unit-matrix check of the print level takes the
// overlap as given and reports the elements of that function's NAO rows and columns.
TEST(npa, unit_matrix_check_takes_the_overlap_as_given) {
    const auto c = qx::load_calculation(data + "/npa/h2co_sto3g");
    const auto d = load_densities(c);
    auto D = sum(d.a, d.b);
    auto S = d.S;
    const std::int64_t n = c.nbf();
    for (std::int64_t k = 0; k < n; ++k) {
        for (std::size_t e : {std::size_t(n * k), std::size_t(k)}) {
            S[e] *= 2.0;
            D[e] /= 2.0;
        }
    }
    qx::npa_settings s;
    s.idbgl = 4;
    const auto scaled = qx::natural_population_analysis(c, D, S, s);
    const auto plain = qx::natural_population_analysis(c, sum(d.a, d.b), d.S, {});
    for (std::size_t a = 0; a < 4; ++a)
        EXPECT_NEAR(scaled.charge[a], plain.charge[a], 1e-10) << a;
    EXPECT_NE(scaled.debug.find("\nOSO not an unit matrix !!!\n\n"), std::string::npos) << scaled.debug;
    EXPECT_EQ(scaled.debug.find("OSO is an unit matrix"), std::string::npos);
    EXPECT_NE(scaled.debug.find(" not equal one  !\n"), std::string::npos);
    EXPECT_NE(scaled.debug.find(" not equal zero  !\n"), std::string::npos);
}

TEST(npa, invariants_and_rotation_and_point_group) {
    const auto c = qx::load_calculation(data + "/npa/h2co_sto3g");
    const auto d = load_densities(c);
    const auto D = sum(d.a, d.b);
    qx::npa_settings s;
    s.idbgl = 4;
    const auto r = qx::natural_population_analysis(c, D, d.S, s);
    expect_invariants(c, D, d.S, r, 16.0);
    // The print level adds the electron count of the NAO density and the orthonormality check.
    EXPECT_EQ(r.debug.substr(0, 13), " trace(D S)= ");
    EXPECT_NEAR(std::stod(r.debug.substr(13)), 16.0, 1e-10);
    EXPECT_NE(r.debug.find("\n\nOSO is an unit matrix !\n\n"), std::string::npos) << r.debug;
    // The same molecule turned about an arbitrary axis and run without symmetry.
    const auto cr = qx::load_calculation(data + "/npa/h2co_sto3g_rot");
    const auto dr = load_densities(cr);
    const auto Dr = sum(dr.a, dr.b);
    const auto rr = qx::natural_population_analysis(cr, Dr, dr.S, {});
    expect_invariants(cr, Dr, dr.S, rr, 16.0);
    for (std::size_t a = 0; a < 4; ++a) {
        EXPECT_NEAR(rr.charge[a], r.charge[a], 1e-8) << a;
        for (std::int64_t l = 0; l < 2; ++l)
            EXPECT_NEAR(rr.per_l[a + 4 * std::size_t(l)], r.per_l[a + 4 * std::size_t(l)], 1e-8);
    }
}

// Functions of other lengths (S_ii = g_i^2, the density over them D_ij / (g_i g_j)) describe the same
// electrons: the analysis works over the functions brought back to unit length, so occupancies and
// charges are those of the normalised basis, and the NAO coefficients are over the long functions.
// Formaldehyde def2-SVP, so that the Rydberg set and d functions take part. (The small couplings between
// nearly degenerate NAOs hang on round-off and are not compared.)
TEST(npa, functions_of_any_length_give_the_analysis_of_the_normalised_basis) {
    const auto c = qx::load_calculation(data + "/calculation/h2co");
    const auto d = load_densities(c);
    const auto D = sum(d.a, d.b);
    const std::int64_t n = c.nbf();
    std::vector<double> g(static_cast<std::size_t>(n)), Sg(d.S), Dg(D);
    for (std::int64_t i = 0; i < n; ++i)
        g[std::size_t(i)] = 0.5 + 0.37 * double(i % 7);
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = 0; i < n; ++i) {
            const double f = g[std::size_t(i)] * g[std::size_t(j)];
            Sg[std::size_t(i + n * j)] *= f;
            Dg[std::size_t(i + n * j)] /= f;
        }
    const auto r = qx::natural_population_analysis(c, D, d.S, {});
    const auto rg = qx::natural_population_analysis(c, Dg, Sg, {});
    ASSERT_EQ(rg.occupancy.size(), r.occupancy.size());
    for (std::size_t k = 0; k < r.occupancy.size(); ++k)
        EXPECT_NEAR(rg.occupancy[k], r.occupancy[k], 1e-9) << k;
    for (std::size_t a = 0; a < 4; ++a)
        EXPECT_NEAR(rg.charge[a], r.charge[a], 1e-9) << a;
    // the coefficients are over the long functions: orthonormal under their overlap, and they carry their
    // density into the NAO density
    expect_invariants(c, Dg, Sg, rg, 16.0);
}

// The occupancy shift tw may be any positive number. All weights grow alike with it, and the weighted
// orthogonalisation does not change when they are scaled alike: a shift near the largest number gives the
// analysis of a shift of 1e100, where the occupancies are lost beside the shift (tw 1.7e308 ended late in a
// failure that named no setting).
TEST(npa, occupancy_shift_up_to_the_largest_number) {
    const auto c = qx::load_calculation(data + "/calculation/h2co");
    const auto d = load_densities(c);
    const auto D = sum(d.a, d.b);
    qx::npa_settings s;
    s.tw = 1e100;
    const auto r = qx::natural_population_analysis(c, D, d.S, s);
    for (const double tw : {4611686018427387904.0, 1e200, 1.7976931348623157e308}) {
        s.tw = tw;
        const auto big = qx::natural_population_analysis(c, D, d.S, s);
        expect_invariants(c, D, d.S, big, 16.0);
        ASSERT_EQ(big.occupancy.size(), r.occupancy.size()) << tw;
        for (std::size_t k = 0; k < r.occupancy.size(); ++k)
            EXPECT_NEAR(big.occupancy[k], r.occupancy[k], 1e-10) << tw << " " << k;
        for (std::size_t a = 0; a < 4; ++a)
            EXPECT_NEAR(big.charge[a], r.charge[a], 1e-10) << tw << " " << a;
    }
}

TEST(npa, point_group_run_equals_the_run_without_symmetry_with_rydberg_and_d_functions) {
    // Formaldehyde def2-SVP (psi4 1.3.2, tests/data/calculation/h2co.psi4 in C2v and
    // tests/data/anelixlib/h2co_c1.psi4 in C1, same geometry).
    const auto c = qx::load_calculation(data + "/calculation/h2co");
    const auto d = load_densities(c);
    const auto D = sum(d.a, d.b);
    const auto r = qx::natural_population_analysis(c, D, d.S, {});
    expect_invariants(c, D, d.S, r, 16.0);
    EXPECT_GT(r.nrb_total, 0.01);
    const auto c1 = qx::load_calculation(data + "/anelixlib/h2co_c1");
    const auto r1 = total_npa(c1);
    ASSERT_EQ(r1.table.size(), r.table.size());
    for (std::size_t a = 0; a < 4; ++a)
        EXPECT_NEAR(r1.charge[a], r.charge[a], 1e-8) << a;
    for (std::size_t k = 0; k < r.table.size(); ++k) {
        EXPECT_EQ(r1.table[k].label, r.table[k].label) << k;
        EXPECT_NEAR(r1.table[k].occ, r.table[k].occ, 1e-8) << k;
    }
    for (std::size_t k = 0; k < r.per_l.size(); ++k)
        EXPECT_NEAR(r1.per_l[k], r.per_l[k], 1e-8) << k;
}

TEST(npa, spin_densities_of_an_open_shell_run) {
    // UHF methyl radical, def2-SVP (psi4 1.3.2, tests/data/calculation/ch3.psi4 through psi4_to_calc).
    const auto c = qx::load_calculation(data + "/npa/ch3");
    const auto d = load_densities(c);
    qx::npa_settings s;
    s.spin_resolved = true;
    s.label = "alpha";
    const auto ra = qx::natural_population_analysis(c, d.a, d.S, s);
    s.label = "beta ";
    const auto rb = qx::natural_population_analysis(c, d.b, d.S, s);
    expect_invariants(c, d.a, d.S, ra, 5.0, 0.5);
    double qa = 0, qb = 0;
    for (std::size_t a = 0; a < 4; ++a) {
        qa += ra.charge[a];
        qb += rb.charge[a];
    }
    EXPECT_NEAR(qa, 4.5 - 5.0, 1e-10);
    EXPECT_NEAR(qb, 4.5 - 4.0, 1e-10);
    std::vector<double> spin(d.a);
    for (std::size_t k = 0; k < spin.size(); ++k)
        spin[k] -= d.b[k];
    s = {};
    s.label = "spin ";
    const auto rs = qx::natural_population_analysis(c, spin, d.S, s);
    EXPECT_NEAR(rs.trace, 1.0, 1e-10);
    std::ostringstream out;
    qx::print_npa(out, c, rs, s);
    EXPECT_EQ(out.str().find("Summary"), std::string::npos);
    EXPECT_NE(out.str().find("atomic populations from spin  density:"), std::string::npos);
    EXPECT_NE(out.str().find("atom          sum       n(s)"), std::string::npos);
}

// HI, def2-SVP with the 28-electron ECP on iodine (psi4 1.3.2, tests/data/calculation/hi.psi4). The ECP
// holds 1s to 3d: the natural minimal basis of iodine is 4s 4p 4d core and 5s 5p valence, 9 core NAOs
// for the 18 core electrons left, 8 valence electrons. psi4 1.3.2 on the same orbitals (oeprop): Mulliken
// charge of iodine -0.06641, dipole +0.2631 e a0 towards the hydrogen, so iodine is the negative end.
TEST(npa, ecp_core_leaves_the_minimal_basis_and_the_core_count) {
    const auto c = qx::load_calculation(data + "/calculation/hi");
    const auto d = load_densities(c);
    const auto D = sum(d.a, d.b);
    const auto r = qx::natural_population_analysis(c, D, d.S, {});
    EXPECT_EQ(r.ecp_core[0], 28);
    expect_invariants(c, D, d.S, r, 26.0, 1.0, 1e-9); // iodine's s contractions overlap up to 0.92
    EXPECT_NEAR(r.charge[0] + r.charge[1], 0.0, 1e-10);
    EXPECT_LT(r.charge[0], -0.05);
    EXPECT_EQ(r.ncore_nao, 9);
    // The core NAOs hold their 18 electrons, the valence NAOs the other 8 but a few hundredths.
    EXPECT_NEAR(r.core_total, 18.0, 0.01);
    EXPECT_NEAR(r.valence_total, 8.0, 0.1);
    std::vector<std::string> iodine_nmb;
    for (std::size_t k = 0; k < r.table.size(); ++k)
        if (r.table[k].atom == 1 && r.table[k].label.compare(0, 3, "Ryd") != 0)
            iodine_nmb.push_back(r.table[k].label.substr(0, r.table[k].label.find(' ')));
    EXPECT_EQ(iodine_nmb, (std::vector<std::string>{"Cor(4s)", "Val(5s)", "Cor(4px)", "Cor(4py)", "Cor(4pz)",
                                                    "Val(5px)", "Val(5py)", "Val(5pz)", "Cor(4dz2)",
                                                    "Cor(4dxz)", "Cor(4dyz)", "Cor(4dxy)", "Cor(4dx2-y2)"}));
    std::ostringstream out;
    qx::print_npa(out, c, r, {});
    const std::string t = out.str();
    EXPECT_NE(t.find("% of   18)\nValence               "), std::string::npos) << t;
    EXPECT_NE(t.find("% of    8)\nNatural Minimal Basis"), std::string::npos) << t;
    EXPECT_NE(t.find("   1 i  [ecp-28] [core] 5s("), std::string::npos) << t;
    // Each spin density carries half of the electrons and half of the ECP core: alpha and beta charges
    // of a closed shell are half the total charges (up to the occupancy shift of the weighted
    // orthogonalisation, which does not scale with the density).
    qx::npa_settings s;
    s.spin_resolved = true;
    s.label = "alpha";
    const auto ra = qx::natural_population_analysis(c, d.a, d.S, s);
    for (std::size_t a = 0; a < 2; ++a)
        EXPECT_NEAR(ra.charge[a], 0.5 * r.charge[a], 5e-7) << a;
}

TEST(npa, ecp_core_table_takes_whole_principal_shells) {
    struct row {
        std::int64_t ncore;
        std::array<std::int64_t, 4> spdf;
    };
    for (const auto& [nc, t] :
         {row{0, {0, 0, 0, 0}}, row{2, {1, 0, 0, 0}}, row{10, {2, 3, 0, 0}}, row{28, {3, 6, 5, 0}},
          row{46, {4, 9, 10, 0}}, row{60, {4, 9, 10, 7}}, row{78, {5, 12, 15, 7}}, row{29, {3, 6, 5, 0}}}) {
        const auto e = qx::nbo_provecp(nc);
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(e[std::size_t(l)], t[std::size_t(l)]) << nc << " l=" << l;
    }
}

// A one-atom basis with the given numbers of s, p, d, f shells.
qx::npa_basis one_atom(std::array<std::int64_t, 4> shells) {
    qx::npa_basis b;
    b.natoms = 1;
    b.nbfstep.assign(qx::npa_nl, 0);
    for (int l = 0; l < 4; ++l)
        b.nbfstep[std::size_t(l)] = shells[std::size_t(l)] * (2 * l + 1);
    for (auto x : b.nbfstep)
        b.maxblk = std::max(b.maxblk, x);
    return b;
}

// The block arrays sized for the largest block serve every smaller one: a packed matrix of order m fills
// exactly the first m(m+1)/2 positions, whichever argument names the row.
TEST(npa, packed_index_is_symmetric_and_free_of_the_matrix_order) {
    EXPECT_EQ(qx::nbo_getidx(1, 1), 1);
    EXPECT_EQ(qx::nbo_getidx(2, 1), 2);
    EXPECT_EQ(qx::nbo_getidx(1, 2), 2);
    EXPECT_EQ(qx::nbo_getidx(3, 3), 6);
    for (std::int64_t m = 1; m <= 6; ++m) {
        std::vector<int> hit(std::size_t(m * (m + 1) / 2), 0);
        for (std::int64_t i = 1; i <= m; ++i)
            for (std::int64_t j = 1; j <= m; ++j) {
                const std::int64_t k = qx::nbo_getidx(i, j);
                ASSERT_GE(k, 1);
                ASSERT_LE(k, m * (m + 1) / 2);
                EXPECT_EQ(k, qx::nbo_getidx(j, i));
                if (j <= i) ++hit[std::size_t(k - 1)];
            }
        for (int h : hit) EXPECT_EQ(h, 1) << "order " << m;
    }
}

TEST(npa, minimal_basis_counts_and_labels) {
    struct row {
        const char* symbol;
        std::int64_t ncore;
        std::array<std::int64_t, 4> nmb;
        std::vector<std::string> s, p, d, f;
    };
    const std::vector<row> rows = {
        {"h", 0, {1, 0, 0, 0}, {"Val(1s)", "Ryd"}, {"Ryd"}, {}, {}},
        {"c",
         0,
         {2, 3, 0, 0},
         {"Cor(1s)", "Val(2s)", "Ryd"},
         {"Val(2px)", "Val(2py)", "Val(2pz)", "Ryd"},
         {},
         {}},
        {"li", 0, {2, 0, 0, 0}, {"Cor(1s)", "Val(2s)"}, {"Ryd"}, {}, {}},
        {"Fe",
         0,
         {4, 6, 5, 0},
         {"Cor(1s)", "Cor(2s)", "Cor(3s)", "Val(4s)"},
         {"Cor(2px)", "", "", "Cor(3px)"},
         {"Val(3dz2)", "Val(3dxz)", "Val(3dyz)", "Val(3dxy)", "Val(3dx2-y2)"},
         {}},
        {"ga", 0, {4, 9, 5, 0}, {}, {"", "", "", "", "", "", "Val(4px)"}, {"Cor(3dz2)"}, {}},
        {"ag",
         28,
         {2, 3, 5, 0},
         {"Cor(4s)", "Val(5s)", "Ryd"},
         {"Cor(4px)", "Cor(4py)", "Cor(4pz)", "Ryd"},
         {"Val(4dz2)", "", "", "", "Val(4dx2-y2)", "Ryd"},
         {}},
        {"i", 28, {2, 6, 5, 0}, {"Cor(4s)", "Val(5s)"}, {"Cor(4px)", "", "", "Val(5px)"}, {"Cor(4dz2)"}, {}},
        {"au",
         60,
         {2, 3, 5, 0},
         {"Cor(5s)", "Val(6s)", "Ryd"},
         {"Cor(5px)", "", "", "Ryd"},
         {"Val(5dz2)"},
         {"Ryd"}},
    };
    for (const auto& t : rows) {
        const auto b = one_atom({5, 5, 3, 2});
        const auto m = qx::nbo_getorbitals({t.symbol}, {t.ncore}, b);
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(m.nmb[std::size_t(l)], t.nmb[std::size_t(l)]) << t.symbol << " l=" << l;
        const std::vector<std::string>* lists[] = {&t.s, &t.p, &t.d, &t.f};
        for (int l = 0; l < 4; ++l)
            for (std::size_t k = 0; k < lists[l]->size(); ++k) {
                const std::string& want = (*lists[l])[k];
                if (want.empty()) continue;
                std::string got = m.labels[std::size_t(l) + qx::npa_nl * k];
                got.erase(got.find_last_not_of(' ') + 1);
                EXPECT_EQ(got, want) << t.symbol << " l=" << l << " position " << k + 1;
            }
    }
}

TEST(npa, override_and_refusals) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qx_npa_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "control");
        // a count past the 120 characters of a group line is not seen
        f << "$title\n$nbonmb\nc  s:2\n\nFe s:1\nn " << std::string(116, ' ')
          << "p:1\no s:2 p:1 d: 3\n$end\n";
    }
    const auto e = qx::read_nbonmb((dir / "control").string());
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[2].symbol, "n ");
    EXPECT_EQ(e[2].shells[1], 0);
    // a count is the two characters after the colon with blanks ignored: "2 " is 2, " 3" is 3
    EXPECT_EQ(e[3].symbol, "o ");
    EXPECT_EQ(e[3].shells[0], 2);
    EXPECT_EQ(e[3].shells[1], 1);
    EXPECT_EQ(e[3].shells[2], 3);
    const auto b = one_atom({3, 2, 0, 0});
    const auto m = qx::nbo_getorbitals({"c"}, {0}, b, e);
    EXPECT_EQ(m.nmb[0], 2);
    EXPECT_EQ(m.nmb[1], 0);
    EXPECT_EQ(m.nnrb, 3 + 6 - 2);
    EXPECT_EQ(m.messages, "NMB set for atom c is changed by user !\nnew NMB set for atom c\n"
                          "  2  0  0  0  0  0  0  0  0  0  0\n");
    {
        std::ofstream f(dir / "control");
        f << "$nbonmb\nc  s:2\n";
    }
    EXPECT_THROW(qx::read_nbonmb((dir / "control").string()), qx::fatal);
    fs::remove_all(dir);
    // A basis too small for the minimal basis gets no label past its end and a negative Rydberg count,
    // which the check refuses: the line naming the atom on the stream, or both in the stop message.
    for (const auto& [basis, nbonmb] :
         {std::pair{one_atom({1, 1, 0, 0}), std::vector<qx::nbonmb_entry>{}},
          std::pair{one_atom({3, 0, 0, 0}), std::vector<qx::nbonmb_entry>{{"c ", {4}}}}}) {
        const auto mb = qx::nbo_getorbitals({"c"}, {0}, basis, nbonmb);
        EXPECT_LT(mb.nrb[0], 0);
        for (std::size_t k = std::size_t(basis.nbfstep[0]); k < mb.labels.size() / qx::npa_nl; ++k)
            EXPECT_EQ(mb.labels[qx::npa_nl * k], std::string(12, ' ')) << k;
        std::ostringstream out;
        try {
            qx::nbo_check_nrb(basis, mb, &out);
            ADD_FAILURE() << "no stop";
        } catch (const qx::fatal& f) {
            EXPECT_EQ(std::string(f.what()), "Error in nbo_mknao");
        }
        EXPECT_EQ(out.str(), "<mknao> too few basis function for atom         1\n");
        try {
            qx::nbo_check_nrb(basis, mb, nullptr);
            ADD_FAILURE() << "no stop";
        } catch (const qx::fatal& f) {
            EXPECT_EQ(std::string(f.what()),
                      "<mknao> too few basis function for atom         1: Error in nbo_mknao");
        }
    }
}

// Only the first $nbonmb group counts, and its symbols must match the lower-case symbols exactly: "Fe"
// and a second group's "fe" leave an iron atom alone, an element no atom carries prints nothing, and a
// matching line changes the counts but not the labels.
TEST(npa, override_takes_the_first_group_and_exact_lower_case_symbols) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qx_npa_first_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto entries = [&](const std::string& text) {
        std::ofstream(dir / "control") << text;
        return qx::read_nbonmb((dir / "control").string());
    };
    const auto b = one_atom({5, 5, 3, 2});
    const auto untouched = qx::nbo_getorbitals({"fe"}, {0}, b);
    for (const char* text : {"$nbonmb\nFe s:1\no  s:2\n$nbonmb\nfe s:1\n$end\n", "$title\n$nbonmb\n$end\n"}) {
        const auto m = qx::nbo_getorbitals({"fe"}, {0}, b, entries(text));
        EXPECT_EQ(m.nmb, untouched.nmb) << text;
        EXPECT_EQ(m.messages, "") << text;
    }
    const auto m = qx::nbo_getorbitals({"fe"}, {0}, b, entries("$nbonmb\nfe s:1 d:1\n$end\n"));
    fs::remove_all(dir);
    EXPECT_EQ(m.nmb[0], 1);
    EXPECT_EQ(m.nmb[1], 0);
    EXPECT_EQ(m.nmb[2], 5);
    EXPECT_EQ(m.nnmb, 6);
    EXPECT_EQ(m.labels, untouched.labels);
    EXPECT_EQ(m.messages, "NMB set for atom fe is changed by user !\nnew NMB set for atom fe\n"
                          "  1  0  1  0  0  0  0  0  0  0  0\n");
}

// One hydrogen atom with two s shells of the same exponent and a p shell: a basis that is linearly
// dependent. With the override putting both s functions into the minimal basis its overlap is singular,
// which must stop the analysis instead of producing NaN charges.
TEST(npa, linearly_dependent_minimal_basis_is_refused) {
    qx::calculation c;
    c.mol.natoms = 1;
    c.mol.symbol = {"h       "};
    c.mol.xyz = {0, 0, 0};
    c.mol.charge = {1};
    auto sh = [](int l) {
        qx::shell s;
        s.l = l;
        s.pure = true;
        s.alpha = {1.0};
        s.contr = {1.0};
        return s;
    };
    c.view = qx::make_basis_view({sh(0), sh(0), sh(1)}, {1, 1, 1}, 1);
    const std::int64_t n = c.nbf();
    ASSERT_EQ(n, 5);
    std::vector<double> S(25, 0.0), D(25, 0.0);
    for (int i = 0; i < 5; ++i)
        S[std::size_t(6 * i)] = 1.0;
    S[1] = S[5] = 1.0;
    D[0] = D[1] = D[5] = D[6] = 0.25;
    qx::npa_settings s;
    // Without the override the Rydberg s function lies in the span of the minimal one: the Schmidt step
    // leaves only its rounding noise, which the later inverse square roots would turn into populations of
    // about 1e12 electrons. That stops too.
    try {
        qx::natural_population_analysis(c, D, S, s);
        ADD_FAILURE() << "no stop";
    } catch (const qx::fatal& e) {
        EXPECT_NE(std::string(e.what()).find("a Rydberg function of atom 1 lies in the span of the natural "
                                             "minimal basis"),
                  std::string::npos)
            << e.what();
    }
    // with the second s function a little different the analysis goes through
    {
        std::vector<double> S2(S), D2(D);
        S2[1] = S2[5] = 0.9;
        D2[1] = D2[5] = 0.0;
        D2[6] = 0.0;
        D2[0] = 1.0; // one electron in the first s function
        const qx::npa_result r = qx::natural_population_analysis(c, D2, S2, s);
        EXPECT_NEAR(r.total[0], 1.0, 1e-10);
        EXPECT_NEAR(r.charge[0], 0.0, 1e-10);
    }
    s.nbonmb = {{"h ", {2}}};
    try {
        qx::natural_population_analysis(c, D, S, s);
        ADD_FAILURE() << "no stop";
    } catch (const qx::fatal& e) {
        EXPECT_NE(std::string(e.what()).find("natural minimal basis is singular"), std::string::npos)
            << e.what();
    }
}

TEST(npa, printed_tables) {
    const auto c = qx::load_calculation(data + "/npa/h2co_sto3g");
    const auto r = total_npa(c);
    std::ostringstream out;
    qx::print_npa(out, c, r, {});
    const std::string t = out.str();
    EXPECT_NE(t.find(" Nr Atom            Natural Electron Configuration\n" + std::string(50, '-') +
                     "\n"
                     "   1 c    [core]        2s( 1.08) 2p( 2.75)" +
                     std::string(57, ' ') + "\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("   3 h" + std::string(18, ' ') + "1s( 0.99)   "), std::string::npos) << t;
    EXPECT_NE(t.find("NATURAL POPULATIONS:  Natural atomic orbital occupancies\n\n"
                     "NAO   Atom  #       Type(AO)   Occupancy\n"),
              std::string::npos);
    EXPECT_NE(t.find("\n    7 o     2 s    Val(2s)        1.79982\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Atom No          Charge       Core        Valence     Rydberg     Total\n"),
              std::string::npos);
    EXPECT_NE(t.find("  2  o           -0.18"), std::string::npos) << t;
    EXPECT_NE(t.find("Natural Minimal Basis     16.00000( 100.0000% of   16)"), std::string::npos) << t;
    EXPECT_NE(t.find("atomic populations from total density:\n"), std::string::npos);
}

// The analysis driver's output on a copy of a fixture with the given lines added before "$end".
std::string driver_output(const char* fixture, const std::string& lines) {
    const scratch_dir d(data_dir() / "npa" / fixture);
    std::string ctl = d.read("control");
    ctl.replace(ctl.rfind("$end"), 4, lines + "$end");
    d.write("control", ctl);
    const qx::calculation c = qx::load_calculation(d.path().string());
    std::ostringstream out;
    qx::fanal(c, qx::fanal_input{}, out);
    return out.str();
}

// The banner of the analysis over the basis of the given kind ("AO" or "CAO").
std::string npa_banner(const std::string& kind) {
    const std::string rule = " " + std::string(78, '=') + "\n";
    return "\n\n" + rule + std::string(18, ' ') + "NATURAL POPULATION ANALYSIS (" + kind + "-BASIS) \n" +
           rule;
}

// "$pop nbo" through the analysis driver: the natural charges of the published example, the $nbonmb
// override and the moments of the natural charges.
TEST(npa, pop_nbo_through_the_driver) {
    const std::string t = driver_output("h2co_sto3g", "$pop nbo\n$nbonmb\nh  s:1\n");
    EXPECT_NE(t.find("NMB set for atom h        is changed by user !\n"), std::string::npos) << t;
    EXPECT_NE(t.find("  1  c            0.16692"), std::string::npos) << t;
    EXPECT_NE(t.find("  2  o           -0.18728"), std::string::npos) << t;
    EXPECT_LT(t.find("Summary of Natural Population Analysis:"),
              t.find("population analysis", t.find("n(g)")));
    // at the default print level none of the construction's debug lines
    for (const char* debug : {"smat ohne renorm", "P=SDS", "trace(D S)=", "OSO ", "Density matrix in NAO"})
        EXPECT_EQ(t.find(debug), std::string::npos) << debug;
    // The banner, then the override messages and the basis summary (shells per atom; carbon and oxygen
    // of STO-3G have no Rydberg shells, the hydrogens none either), then the analysis; one density, so
    // no density banner.
    const auto b = t.find(npa_banner("AO"));
    ASSERT_NE(b, std::string::npos) << t;
    const std::string summary = "Basis set: (total     12 functions)\n"
                                "c       (shells)  s:  2 p:  1 d:  0 f:  0 g:  0\n"
                                "o       (shells)  s:  2 p:  1 d:  0 f:  0 g:  0\n"
                                "h       (shells)  s:  1 p:  0 d:  0 f:  0 g:  0\n"
                                "h       (shells)  s:  1 p:  0 d:  0 f:  0 g:  0\n"
                                "NMB set: (total     12 functions)\n"
                                "c       (shells)  s:  2 p:  1 d:  0 f:  0 g:  0\n"
                                "o       (shells)  s:  2 p:  1 d:  0 f:  0 g:  0\n"
                                "h       (shells)  s:  1 p:  0 d:  0 f:  0 g:  0\n"
                                "h       (shells)  s:  1 p:  0 d:  0 f:  0 g:  0\n"
                                "NRB set: (total      0 functions)\n";
    const auto m = t.find("new NMB set for atom h", b);
    const auto p = t.find(summary, b);
    ASSERT_NE(p, std::string::npos) << t;
    EXPECT_LT(m, p);
    EXPECT_LT(p, t.find(" Nr Atom            Natural Electron Configuration"));
    EXPECT_EQ(t.find("***"), std::string::npos);
}

// A $nbonmb override that asks for more s functions than the hydrogens have: the basis summary shows the
// negative Rydberg counts, then the first such atom is named and the run stops before any analysis.
TEST(npa, too_small_a_basis_stops_after_the_summary) {
    const scratch_dir d(data_dir() / "npa" / "h2co_sto3g");
    std::string ctl = d.read("control");
    ctl.replace(ctl.rfind("$end"), 4, "$pop nbo\n$nbonmb\nh  s:2\n$end");
    d.write("control", ctl);
    const qx::calculation c = qx::load_calculation(d.path().string());
    std::ostringstream out;
    try {
        qx::fanal(c, qx::fanal_input{}, out);
        ADD_FAILURE() << "no stop";
    } catch (const qx::fatal& f) {
        EXPECT_EQ(std::string(f.what()), "Error in nbo_mknao");
    }
    const std::string t = out.str();
    const auto nrb = t.find("NRB set: (total     -2 functions)\n"
                            "c       (shells)  s:  0 p:  0 d:  0 f:  0 g:  0\n"
                            "o       (shells)  s:  0 p:  0 d:  0 f:  0 g:  0\n"
                            "h       (shells)  s: -1 p:  0 d:  0 f:  0 g:  0\n"
                            "h       (shells)  s: -1 p:  0 d:  0 f:  0 g:  0\n\n");
    ASSERT_NE(nrb, std::string::npos) << t;
    EXPECT_TRUE(t.ends_with("<mknao> too few basis function for atom         3\n")) << t;
    EXPECT_EQ(t.find("Natural Electron Configuration"), std::string::npos) << t;
}

// An unrestricted run: the total and the spin density under their banners, with "ab" also the alpha and
// the beta density; the basis summary only before the first, and only the selected atoms in it.
TEST(npa, densities_of_an_unrestricted_run_under_their_banners) {
    const std::string t = driver_output("ch3", "$pop nbo ab atoms 1,2\n");
    const char* banners[] = {"*** Total density ***", "*** Spin density (Dalpha-Dbeta) ***",
                             "*** Alpha spin orbitals ***", "*** Beta spin orbitals ***"};
    const char* labels[] = {"total", "spin ", "alpha", "beta "};
    std::size_t at = t.find("NATURAL POPULATION ANALYSIS (AO-BASIS)");
    ASSERT_NE(at, std::string::npos) << t;
    const auto summary = t.find("Basis set: (total     ", at);
    EXPECT_NE(t.find("\nc       (shells)  s:  3 p:  2 d:  1 f:  0 g:  0\nh       (shells)  s:  2 p:  1 d:  0 "
                     "f:  0 g:  0\n"
                     "NMB set: (total ",
                     summary),
              std::string::npos)
        << t;
    for (int k = 0; k < 4; ++k) {
        const std::string stars(std::strlen(banners[k]), '*');
        const auto b = t.find(stars + "\n" + banners[k] + "\n" + stars + "\n", at);
        ASSERT_NE(b, std::string::npos) << banners[k] << "\n" << t;
        EXPECT_LT(summary, b);
        at = t.find(std::string("atomic populations from ") + labels[k] + " density:", b);
        ASSERT_NE(at, std::string::npos) << labels[k];
    }
    EXPECT_EQ(t.find("Basis set: (total", summary + 1), std::string::npos);
}

// A basis over Cartesian d functions has no pure angular-momentum blocks: the analysis prints its banner
// and one line, and the run goes on.
TEST(npa, cartesian_basis_gets_the_banner_and_one_line) {
    const auto c = qx::load_calculation(data + "/calculation/nh3");
    ASSERT_FALSE(c.view.pure);
    const qx::density_sets dens = qx::analysis_densities(c);
    qx::pop_options o;
    o.nbo = true;
    std::ostringstream out;
    EXPECT_NO_THROW(qx::natural_population_step(c, o, dens, {}, 0, out));
    const std::string t = out.str();
    EXPECT_EQ(t.substr(0, npa_banner("CAO").size()), npa_banner("CAO")) << t;
    EXPECT_NE(t.find("\nNBO population analyse with CAO not implemented!\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("Summary"), std::string::npos);
}

// The print levels: 1 times the steps and adds the electron count and the NAO density, 4 the matrices
// of every step in the order they are made, before the results.
TEST(npa, print_level_dumps) {
    const std::string t = driver_output("h2co_sto3g", "$pop nbo idbgl=4\n");
    std::size_t at = 0;
    for (const char* title : {"smat ohne renorm\n",
                              "dema mit renorm\n",
                              "smat mit renorm\n",
                              "P=SDS\n",
                              " iat,lquant,nbfstep(iat,lquant)= 1 0 2\n",
                              "PNAOiat\n",
                              "seivec step2band2c\n",
                              " iomatz= 0\n",
                              "PreNAO\n",
                              "omatsmat overlp of PreNAOs\n",
                              "omat after orthonrb\n",
                              "omatsmat after schmidt NRB\n",
                              "PpreNAO before restoration\n",
                              "omatsmat after restoration\n",
                              "omat after restoration\n",
                              "omatnew after restoration\n",
                              "omat in formation\n",
                              "omatges after formation\n",
                              "omatges after reorder\n",
                              "Density matrix after A16\n",
                              "omatges at the end\n",
                              "omat at the end\n",
                              "NATURAL POPULATIONS",
                              " trace(D S)= ",
                              "OSO is an unit matrix !",
                              "Density matrix in NAO\n"}) {
        const auto p = t.find(title, at);
        ASSERT_NE(p, std::string::npos) << title << "\n" << t.substr(at, 2000);
        at = p;
    }
    // A packed dump: the title, then row i of the lower triangle with i entries; STO-3G functions are
    // normalised, so the overlap's diagonal is 1.
    const auto s0 = t.find("smat ohne renorm\n") + 17;
    std::istringstream rows(t.substr(s0, t.find("dema mit renorm") - s0));
    std::string line;
    for (int i = 1; i <= 12; ++i) {
        ASSERT_TRUE(std::getline(rows, line));
        EXPECT_EQ(line.size(), std::size_t(9 * i)) << line;
        EXPECT_EQ(line.substr(line.size() - 9), "  1.00000") << line;
    }
    EXPECT_FALSE(std::getline(rows, line));
}

// Atom selection and short output: unselected atoms print nothing but still count in the NAO numbering
// and in the totals of all atoms; the "* Total *" line sums the selected atoms only.
TEST(npa, selection_and_short_output) {
    const auto c = qx::load_calculation(data + "/npa/h2co_sto3g");
    const auto r = total_npa(c);
    qx::npa_settings s;
    s.selection = {0, 1, 0, 0};
    std::ostringstream out;
    qx::print_npa(out, c, r, s);
    std::string t = out.str();
    EXPECT_NE(t.find("The following atoms are selected\niat=   2\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("    1 c "), std::string::npos) << t;
    EXPECT_NE(t.find("\n    6 o     2 s    Cor(1s)"), std::string::npos) << t;
    EXPECT_EQ(t.find("   1 c    [core]"), std::string::npos) << t;
    EXPECT_NE(t.find(" * Total *       -0.18728"), std::string::npos) << t;
    EXPECT_NE(t.find("Natural Minimal Basis     16.00000"), std::string::npos) << t;
    s.selection.clear();
    s.short_output = true;
    out.str("");
    qx::print_npa(out, c, r, s);
    t = out.str();
    EXPECT_NE(t.find("Only Natural Electron Configuration and summary should be printed !\n\n"),
              std::string::npos);
    EXPECT_EQ(t.find("NATURAL POPULATIONS"), std::string::npos);
    EXPECT_EQ(t.find("Cor(1s)"), std::string::npos);
    EXPECT_NE(t.find("   1 c    [core]"), std::string::npos);
    EXPECT_NE(t.find("Summary of Natural Population Analysis:"), std::string::npos);
}

} // namespace

// The analysis shares the columns of its products among the run's threads in ranges set by the product's
// size alone: benzene def2-SVP (114 functions) gives the same bits on 1 and 4.
TEST(npa, four_threads_give_the_one_thread_analysis) {
    const auto c = qx::load_calculation(data + "/ibo/c6h6_svp");
    const auto d = load_densities(c);
    const auto D = sum(d.a, d.b);
    const std::int64_t saved = qx::run_threads();
    const qx::blas_thread_scope one_blas_thread(1);
    qx::npa_result r[2];
    for (int run = 0; run < 2; ++run) {
        qx::set_run_threads(run == 0 ? 1 : 4);
        r[run] = qx::natural_population_analysis(c, D, d.S, {});
    }
    qx::set_run_threads(saved);
    expect_invariants(c, D, d.S, r[0], 42.0);
    EXPECT_EQ(r[1].coef, r[0].coef);
    EXPECT_EQ(r[1].occupancy, r[0].occupancy);
    EXPECT_EQ(r[1].charge, r[0].charge);
}

namespace {

// A point-charge centre has no functions and no NAOs, but it is an atom of the tables: it has its
// configuration line (with "[core]", as every element but hydrogen), its empty line in the NAO table, its
// row of the summary. H2's two atoms hold one electron each by symmetry.
TEST(NpaPrint, APointChargeCentreKeepsItsPlaceInTheTables) {
    const qx::calculation h2 = qx::load_calculation((pop_data() / "h2_sto3g").string());
    const auto d = load_densities(h2);
    const scratch_dir dir(pop_data() / "h2_sto3g");
    dir.write("coord", "$coord\n 0 0 -0.7 h\n 0 0 0.7 h\n 0 0 5.0 q\n$end\n");
    dir.write("control",
              "$title\n$symmetry c1\n$coord file=coord\n$atoms\nh 1,2 basis=h STO-3G\nq 3 basis=none\n"
              "$basis file=basis\n$end\n");
    qx::load_options opt;
    opt.read_orbitals = false;
    opt.read_occupations = false;
    const qx::calculation c = qx::load_calculation(dir.path().string(), opt);
    ASSERT_EQ(c.mol.natoms, 3);
    const auto r = qx::natural_population_analysis(c, sum(d.a, d.b), d.S, {});
    std::ostringstream o;
    qx::print_npa(o, c, r, {});
    const std::string out = o.str();
    EXPECT_NE(out.find("\n   3 q    [core] " + std::string(83, ' ') + "\n"), std::string::npos) << out;
    EXPECT_NE(
        out.find(
            "\n    2 h     2 s    Val(1s)        1.00000\n\n\nSummary of Natural Population Analysis:\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("\n  3  q            0.00000     0.00000     0.00000     0.00000     0.00000\n"),
              std::string::npos);
}

} // namespace

namespace {

// A density D = S^-1 fills every function of the basis once: P = S D S = S, so every NAO holds exactly one
// electron whatever the construction does with the blocks, and the configurations list every radial
// function but the core ones, each holding 2l+1. Neon (s4 p3 d2 f1) has nine such subshells: the eighth
// starts at column 94 and keeps the 7 characters up to column 100, the ninth is dropped. Hydrogen's
// second s function continues the principal numbers (2s), and its line has no "[core]".
TEST(NpaPrint, ConfigurationsOfAFilledBasisAreCutAtColumn100) {
    const scratch_dir dir;
    std::string basis = "$basis\n*\nne even\n*\n";
    for (const char* shell : {"s 0.3", "s 1.5", "s 7.5", "s 37.5", "p 0.3", "p 1.5", "p 7.5", "d 0.5", "d 2.5",
                              "f 1.0"})
        basis += std::string("   1  ") + shell[0] + "\n  " + (shell + 2) + "  1.0\n";
    basis += "*\nh even\n*\n   1  s\n  0.2  1.0\n   1  s\n  1.2  1.0\n   1  p\n  0.8  1.0\n*\n$end\n";
    dir.write("basis", basis);
    dir.write("control", "$title\n$symmetry c1\n$coord\n 0.0 0.0 0.0 ne\n 0.0 0.0 3.0 h\n$atoms\n"
                         "ne 1 basis=ne even\nh 2 basis=h even\n$basis file=basis\n$end\n");
    qx::load_options opt;
    opt.read_orbitals = false;
    opt.read_occupations = false;
    const qx::calculation c = qx::load_calculation(dir.path().string(), opt);
    const auto n = std::int64_t(c.nbf());
    ASSERT_EQ(n, 4 + 9 + 10 + 7 + 2 + 3);
    const auto S = qx::one_electron(c, "overlap", qx::integral_basis::ao);
    std::vector<double> D(S);
    std::vector<std::int64_t> l(static_cast<std::size_t>(n)), m(static_cast<std::size_t>(n));
    double det = 0;
    qx::osinv1(D.data(), n, det, 0.0, l.data(), m.data());
    ASSERT_NE(det, 0.0);
    const auto r = qx::natural_population_analysis(c, D, S, {});
    for (double q : r.occupancy)
        EXPECT_NEAR(q, 1.0, 1e-8);
    std::ostringstream o;
    qx::print_npa(o, c, r, {});
    const std::string out = o.str();
    EXPECT_NE(out.find("\n   1 ne   [core]        2s( 1.00) 3s( 1.00) 4s( 1.00) 2p( 3.00) 3p( 3.00) 4p( 3.00)"
                       " 3d( 5.00) 4d( 5.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n   2 h" + std::string(18, ' ') + "1s( 1.00) 2s( 1.00) 2p( 3.00)" +
                       std::string(47, ' ') + "\n"),
              std::string::npos)
        << out;
}

} // namespace
