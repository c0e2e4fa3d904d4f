// Loading a calculation directory and its one-electron matrices by name: water in def2-SVP from the
// installed library, spherical (default) and Cartesian ($pople CAO), in C2v, against psi4's matrices
// (tests/data/oneint/water_def2svp_sph.py and water_def2svp.py, psi4 1.3.2: spectra of S, (T, S) and
// (T + V, S) and the nuclear repulsion).
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support.hpp"
#include "support/runtime.hpp"

namespace {

using namespace calc_test;

const char* water_coord = "$coord\n"
                          "    0.00000000000000      0.00000000000000     -0.12403886030000      o\n"
                          "    0.00000000000000     -1.43143090135600      0.98429336271900      h\n"
                          "    0.00000000000000      1.43143090135600      0.98429336271900      h\n"
                          "$end\n";

std::string water_control(const std::string& extra) {
    return "$title\nwater\n$symmetry c2v\n$coord file=coord\n$atoms\no  1    basis=o def2-SVP\n"
           "h  2,3  basis=h def2-SVP\n$closed shells\n a1  1-3  ( 2 )\n b1  1  ( 2 )\n b2  1  ( 2 )\n" +
           extra + "$end\n";
}

std::map<std::string, std::vector<double>> psi4_water(bool spherical) {
    return read_values(fs::path(QX_TEST_DATA) / "oneint" /
                       (spherical ? "water_def2svp_sph_psi4.txt" : "water_def2svp_psi4.txt"));
}

// The spectra of the irreps together, ascending.
struct spectra {
    std::vector<double> s, t, h;
};
spectra sao_spectra(const qx::calculation& c, const std::vector<double>& S, const std::vector<double>& T,
                    const std::vector<double>& H) {
    spectra r;
    std::size_t off = 0;
    for (std::int64_t n : c.nsao) {
        const auto s = square(S.data() + off, n), t = square(T.data() + off, n),
                   h = square(H.data() + off, n);
        for (double x : eigenvalues(s, n))
            r.s.push_back(x);
        for (double x : generalised_eigenvalues(t, s, n))
            r.t.push_back(x);
        for (double x : generalised_eigenvalues(h, s, n))
            r.h.push_back(x);
        off += std::size_t(n * (n + 1) / 2);
    }
    std::sort(r.s.begin(), r.s.end());
    std::sort(r.t.begin(), r.t.end());
    std::sort(r.h.begin(), r.h.end());
    return r;
}

void expect_near_all(const std::vector<double>& got, const std::vector<double>& ref, double tol,
                     const std::string& what) {
    ASSERT_EQ(got.size(), ref.size()) << what;
    for (std::size_t i = 0; i < ref.size(); ++i)
        EXPECT_NEAR(got[i], ref[i], tol * std::max(1.0, std::fabs(ref[i]))) << what << " " << i;
}

TEST(LoadCalculation, WaterSphericalInC2vAgreesWithPsi4InBothBases) {
    const scratch_calc dir;
    dir.write("control", water_control(""));
    dir.write("coord", water_coord);
    const qx::calculation c = qx::load_calculation(dir.path().string());
    // the library's sets were fetched into the directory's basis file
    EXPECT_NE(qx_test::read_file(dir.path() / "basis").find("o def2-SVP"), std::string::npos);
    ASSERT_EQ(c.mol.natoms, 3);
    EXPECT_TRUE(c.spherical);
    EXPECT_EQ(c.nbf(), 24);
    EXPECT_EQ(c.ncart(), 25);
    EXPECT_EQ(c.group.nsym, 4);
    EXPECT_EQ(c.nsao_total, 24);
    EXPECT_EQ(c.ecp.necp, 0);
    EXPECT_FALSE(c.occ.uhf);
    EXPECT_DOUBLE_EQ(c.occ.electrons(), 10.0);
    EXPECT_TRUE(c.alpha.empty()); // no MO group in this control file

    const auto ref = psi4_water(true);
    EXPECT_NEAR(c.nuclear_repulsion, ref.at("nuclear_repulsion")[0], 1e-12);

    // SAO basis through the point-group layer
    const auto S = qx::one_electron(c, "overlap"), T = qx::one_electron(c, "kinetic"),
               V = qx::one_electron(c, "potential"), H = qx::one_electron(c, "core");
    ASSERT_EQ(std::int64_t(S.size()), c.nsao_packed);
    for (std::size_t k = 0; k < H.size(); ++k)
        EXPECT_NEAR(H[k], T[k] + V[k], 1e-12 * std::max(1.0, std::fabs(H[k]))) << k;
    const auto sp = sao_spectra(c, S, T, H);
    expect_near_all(sp.s, ref.at("S"), 1e-10, "S (SAO)");
    expect_near_all(sp.t, ref.at("T"), 1e-10, "T (SAO)");
    expect_near_all(sp.h, ref.at("H"), 1e-10, "T+V (SAO)");

    // AO basis, without symmetry
    const std::int64_t n = c.nbf();
    const auto Sa = qx::one_electron(c, "overlap", qx::integral_basis::ao),
               Ha = qx::one_electron(c, "core", qx::integral_basis::ao);
    ASSERT_EQ(std::int64_t(Sa.size()), n * n);
    expect_near_all(eigenvalues(Sa, n), ref.at("S"), 1e-10, "S (AO)");
    expect_near_all(generalised_eigenvalues(Ha, Sa, n), ref.at("H"), 1e-10, "T+V (AO)");

    // the SAO-AO map takes the AO matrix to the SAO blocks: U_g^T S U_g
    const auto U = qx::sao_ao_map(c);
    ASSERT_EQ(std::int64_t(U.size()), n * c.sao.nsaotot);
    std::int64_t col = 0;
    std::size_t off = 0;
    for (std::int64_t nb : c.nsao) {
        for (std::int64_t i = 0; i < nb; ++i)
            for (std::int64_t j = 0; j <= i; ++j) {
                double x = 0.0;
                for (std::int64_t p = 0; p < n; ++p)
                    for (std::int64_t q = 0; q < n; ++q)
                        x += U[std::size_t((col + i) * n + p)] * Sa[std::size_t(q * n + p)] *
                             U[std::size_t((col + j) * n + q)];
                EXPECT_NEAR(x, S[off + std::size_t(i * (i + 1) / 2 + j)], 1e-12) << col + i << " " << j;
            }
        col += nb;
        off += std::size_t(nb * (nb + 1) / 2);
    }
}

TEST(LoadCalculation, WaterCartesianFromPopleCao) {
    const scratch_calc dir;
    dir.write("control", water_control("$pople CAO\n"));
    dir.write("coord", water_coord);
    const qx::calculation c = qx::load_calculation(dir.path().string());
    EXPECT_FALSE(c.spherical);
    ASSERT_EQ(c.nbf(), 25);
    EXPECT_EQ(c.nsao_total, 25);
    const auto ref = psi4_water(false);
    // psi4 normalises Cartesian d functions differently: (T, S) and (T + V, S) do not see that
    const auto S = qx::one_electron(c, "overlap"), T = qx::one_electron(c, "kinetic"),
               H = qx::one_electron(c, "core");
    const auto sp = sao_spectra(c, S, T, H);
    expect_near_all(sp.t, ref.at("T"), 1e-10, "T (SAO)");
    expect_near_all(sp.h, ref.at("H"), 1e-10, "T+V (SAO)");
    const auto Sa = qx::one_electron(c, "overlap", qx::integral_basis::ao),
               Ta = qx::one_electron(c, "kinetic", qx::integral_basis::ao);
    expect_near_all(generalised_eigenvalues(Ta, Sa, 25), ref.at("T"), 1e-10, "T (AO)");
}

// A shell given twice on one atom (a basis that is linearly dependent, but legal): every symmetry operation must
// still permute the shells, so the SAOs come out complete and the SAO overlap is the AO overlap projected.
// (The image search used to send both copies onto the first, and the SAO construction never ended.)
TEST(LoadCalculation, AShellGivenTwiceOnOneAtomKeepsTheSymmetryExact) {
    const scratch_calc dir(examples_dir() / "h2o");
    std::ifstream in(dir.path() / "basis");
    std::string basis((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string shell = "   1  s\n 0.25530772234       1.0000000000\n";
    const auto at = basis.find(shell);
    ASSERT_NE(at, std::string::npos);
    basis.insert(at, shell);
    dir.write("basis", basis);
    qx::load_options opt;
    opt.read_orbitals = false;
    const qx::calculation c = qx::load_calculation(dir.path().string(), opt);
    ASSERT_EQ(c.nbf(), 25);
    EXPECT_EQ(c.nsao_total, 25);
    EXPECT_EQ(c.nsao[0], 12); // a1 gains the extra oxygen s
    const auto S = qx::one_electron(c, "overlap");
    const auto Sa = qx::one_electron(c, "overlap", qx::integral_basis::ao);
    const auto X = qx::sao_ao_map(c);
    const std::int64_t nbf = c.nbf();
    std::size_t off = 0;
    std::int64_t col = 0;
    for (std::size_t g = 0; g < c.nsao.size(); ++g) {
        const std::int64_t n = c.nsao[g];
        for (std::int64_t p = 0; p < n; ++p)
            for (std::int64_t q = 0; q <= p; ++q) {
                double x = 0.0;
                for (std::int64_t i = 0; i < nbf; ++i)
                    for (std::int64_t j = 0; j < nbf; ++j)
                        x += X[std::size_t((col + p) * nbf + i)] * Sa[std::size_t(j * nbf + i)] *
                             X[std::size_t((col + q) * nbf + j)];
                EXPECT_NEAR(S[off + std::size_t(p * (p + 1) / 2 + q)], x, 1e-10) << c.irreps[g] << p << q;
            }
        off += std::size_t(n * (n + 1) / 2);
        col += n * c.group.irdim[g];
    }
}

// Ammonia given to 8 decimals keeps C3v only to 5e-9 bohr: the loaded structure is the symmetric one next to
// it, every operation carrying each nucleus exactly (to rounding) onto its image, no nucleus moved by more
// than the threshold; and the nuclear repulsion is that structure's.
TEST(LoadCalculation, AStructureSymmetricToTheThresholdIsMadeExactlySymmetric) {
    const scratch_calc dir;
    dir.write("control",
              "$title\nammonia\n$symmetry c3v\n$coord file=coord\n$atoms\nn  1    basis=n def2-SVP\n"
              "h  2-4  basis=h def2-SVP\n$closed shells\n a1  1-3  ( 2 )\n e  1  ( 2 )\n$end\n");
    const double given[4][3] = {
        {0, 0, 0}, {1.772, 0, -0.7}, {-0.886, 1.53459702, -0.7}, {-0.886, -1.53459702, -0.7}};
    std::ostringstream coord;
    coord.precision(17);
    coord << "$coord\n";
    for (const auto& r : given)
        coord << " " << r[0] << " " << r[1] << " " << r[2] << (&r == given ? " n\n" : " h\n");
    coord << "$end\n";
    dir.write("coord", coord.str());
    qx::load_options opt;
    opt.read_orbitals = false;
    const qx::calculation c = qx::load_calculation(dir.path().string(), opt);
    ASSERT_EQ(c.group.ntrans, 6);
    double repulsion = 0.0;
    for (std::int64_t a = 1; a <= 4; ++a) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(c.mol.x(i + 1, a), given[a - 1][i], 1e-8);
        for (std::int64_t k = 1; k <= c.group.ntrans; ++k) {
            const double* r = c.group.symop.data() + 9 * (k - 1);
            const std::int64_t b = c.symnuc.image(a, k);
            for (int i = 0; i < 3; ++i) {
                double y = 0.0;
                for (int j = 0; j < 3; ++j)
                    y += r[i + 3 * j] * c.mol.x(j + 1, a);
                EXPECT_NEAR(y, c.mol.x(i + 1, b), 1e-15) << a << " " << k;
            }
        }
        for (std::int64_t b = 1; b < a; ++b) {
            double d2 = 0.0;
            for (int i = 1; i <= 3; ++i)
                d2 += std::pow(c.mol.x(i, a) - c.mol.x(i, b), 2);
            repulsion += c.mol.charge[std::size_t(a - 1)] * c.mol.charge[std::size_t(b - 1)] / std::sqrt(d2);
        }
    }
    EXPECT_NEAR(c.nuclear_repulsion, repulsion, 1e-12);
}

TEST(LoadCalculation, NamesAndBasesTheLoaderRefuses) {
    const scratch_calc dir;
    dir.write("control", water_control(""));
    dir.write("coord", water_coord);
    const qx::calculation c = qx::load_calculation(dir.path().string());
    std::string msg;
    qx_test::stdout_of_stop([&] { qx::one_electron(c, "overlap "); }, &msg);
    EXPECT_NE(msg.find("unknown operator"), std::string::npos) << msg;
    qx_test::stdout_of_stop([&] { qx::one_electron(c, "diplen"); }, &msg);
    EXPECT_NE(msg.find("over the basis functions only"), std::string::npos) << msg;
    qx_test::stdout_of_stop([&] { qx::load_calculation((dir.path() / "nowhere").string()); }, &msg);
    EXPECT_NE(msg.find("cannot enter"), std::string::npos) << msg;
    const scratch_calc empty;
    qx_test::stdout_of_stop([&] { qx::load_calculation(empty.path().string()); }, &msg);
    EXPECT_NE(msg.find("no control file"), std::string::npos) << msg;
}

} // namespace

namespace {

// Closed forms: <s_A| r |s_A> = A for a normalised s function at A; for s functions at A and B on the y axis
// (B_y > A_y), <s_A| d/dy |s_B> > 0 and <s_B| d/dy |s_A> = -<s_A| d/dy |s_B>.
TEST(LoadCalculation, OperatorLoopMatricesOverTheBasisFunctions) {
    const calc_test::scratch_calc dir;
    dir.write("control", water_control(""));
    dir.write("coord", water_coord);
    const qx::calculation c = qx::load_calculation(dir.path().string());
    const std::int64_t n = c.nbf();
    std::int64_t s2 = -1, s3 = -1; // first s function of each hydrogen
    for (std::int64_t s = c.view.nshell(); s >= 1; --s)
        if (c.view[s].l == 0) {
            const std::int64_t f = c.view.shell2bf[std::size_t(s - 1)] - 1;
            if (c.view.shell2atom[std::size_t(s - 1)] == 2) s2 = f;
            if (c.view.shell2atom[std::size_t(s - 1)] == 3) s3 = f;
        }
    ASSERT_GE(s2, 0);
    ASSERT_GE(s3, 0);
    const auto r = qx::one_electron(c, "diplen", qx::integral_basis::ao);
    ASSERT_EQ(std::int64_t(r.size()), 3 * n * n);
    const auto at = [&](const std::vector<double>& m, std::int64_t k, std::int64_t i, std::int64_t j) {
        return m[std::size_t(k * n * n + j * n + i)];
    };
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(at(r, k, s2, s2), c.mol.x(k + 1, 2), 1e-12) << k;
        EXPECT_NEAR(at(r, k, s3, s3), c.mol.x(k + 1, 3), 1e-12) << k;
        EXPECT_DOUBLE_EQ(at(r, k, s2, s3), at(r, k, s3, s2)) << k;
    }
    const auto d = qx::one_electron(c, "dipvel", qx::integral_basis::ao);
    ASSERT_LT(c.mol.x(2, 2), c.mol.x(2, 3)); // hydrogen 2 below hydrogen 3 on the y axis
    EXPECT_GT(at(d, 1, s2, s3), 1e-3);
    EXPECT_DOUBLE_EQ(at(d, 1, s3, s2), -at(d, 1, s2, s3));
    EXPECT_DOUBLE_EQ(at(d, 1, s2, s2), 0.0);
}

} // namespace
