// Spin-orbit ECP integrals: against a brute-force quadrature of <χ|U_l P_l (r×∇)_k P_l|χ> (radial
// Gauss-Legendre, angular product grid, projections onto std::sph_legendre harmonics and the
// angular-momentum matrix from finite differences of rotated harmonics), antisymmetry with an exact
// zero diagonal, AO mode against the SAO mode without symmetry, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <unistd.h>
#include <sstream>

#include "ecp_reference.hpp"
#include "ecplib/kwx_ecp_int.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace {

using namespace ecptest;

// A made-up spin-orbit block (p, d, f projectors) on atom 1 of two.
struct so_case {
    std::array<double, 3> at[2] = {{0.2, -0.1, 0.3}, {1.1, 1.6, -1.3}};
    std::vector<term> terms = {{1, 2, 1.2, 1.8}, {1, 2, 0.4, 0.6}, {2, 2, -0.8, 1.1}, {3, 2, 0.3, 0.9}};
    std::vector<std::int64_t> ncore = {28, 0};
    qx::type_ecp::ecpparam so;
    so_case() {
        qx::type_ecp::allocate_ecpparam(so, 2, 5, 400);
        so.necp = 1;
        qx::ecp_atom_lsomax(so, 1) = 3;
        std::int64_t k = 0;
        for (int l = 1; l <= 3; ++l) {
            qx::ecp_first(so, l, 1) = k + 1;
            for (const term& t : terms)
                if (t.l == l) {
                    so.npow[k] = t.n;
                    so.coef[k] = t.c;
                    so.alpha[k] = t.z;
                    ++k;
                }
            qx::ecp_last(so, l, 1) = k;
        }
    }
    std::vector<double> coord() const {
        return {at[0][0], at[0][1], at[0][2], at[1][0], at[1][1], at[1][2]};
    }
};

std::vector<std::pair<int, shell_def>> so_shells() {
    return {{1, normalised(0, {3.1, 0.6}, {0.6, 0.5})}, {1, normalised(1, {1.9, 0.5}, {0.7, 0.4})},
            {1, normalised(2, {1.2}, {1.0})},           {1, normalised(3, {0.9}, {1.0})},
            {2, normalised(0, {2.0, 0.4}, {0.5, 0.6})}, {2, normalised(1, {0.9}, {1.0})},
            {2, normalised(2, {0.8}, {1.0})}};
}

// d/dt of the harmonic at the direction rotated by t about axis k: (r×∇)_k applied to it.
double rotated_derivative(int k, int l, int m, double x, double y, double z) {
    auto at = [&](double t) {
        const double c = std::cos(t), s = std::sin(t);
        if (k == 0) return real_ylm(l, m, x, y * c - z * s, y * s + z * c);
        if (k == 1) return real_ylm(l, m, x * c + z * s, y, -x * s + z * c);
        return real_ylm(l, m, x * c - y * s, x * s + y * c, z);
    };
    const double h = 1e-3;
    return (8.0 * (at(h) - at(-h)) - (at(2 * h) - at(-2 * h))) / (12.0 * h);
}

// X_k over all AO pairs (row-major nbf x nbf) by quadrature.
std::vector<double> brute_so(const so_case& c, const std::vector<std::pair<int, shell_def>>& shells, int k,
                             std::int64_t nbf) {
    const quad_grid g = make_grid(9.0, 9, 20, 36, 72);
    std::vector<double> x(nbf * nbf, 0.0);
    for (int l = 1; l <= 3; ++l) {
        const int nm = 2 * l + 1;
        std::vector<double> mk(nm * nm, 0.0);
        for (size_t o = 0; o < g.wo.size(); ++o)
            for (int a = 0; a < nm; ++a)
                for (int b = 0; b < nm; ++b)
                    mk[a * nm + b] += g.wo[o] * real_ylm(l, a - l, g.ux[o], g.uy[o], g.uz[o]) *
                                      rotated_derivative(k, l, b - l, g.ux[o], g.uy[o], g.uz[o]);
        ecp_block blk;
        blk.terms = c.terms;
        std::vector<std::vector<double>> proj;
        for (const auto& [atom, s] : shells) proj.push_back(projections(g, s, c.at[atom - 1], c.at[0], l));
        for (size_t ir = 0; ir < g.r.size(); ++ir) {
            const double u = block_potential_r2(blk, l, g.r[ir]) * g.wr[ir];
            std::int64_t m0 = 0;
            for (size_t si = 0; si < shells.size(); ++si) {
                const int ni = (shells[si].second.l + 1) * (shells[si].second.l + 2) / 2;
                std::int64_t n0 = 0;
                for (size_t sj = 0; sj < shells.size(); ++sj) {
                    const int nj = (shells[sj].second.l + 1) * (shells[sj].second.l + 2) / 2;
                    for (int i = 0; i < ni; ++i)
                        for (int j = 0; j < nj; ++j) {
                            double s = 0.0;
                            for (int a = 0; a < nm; ++a)
                                for (int b = 0; b < nm; ++b)
                                    s += proj[si][(ir * ni + i) * nm + a] * mk[a * nm + b] * proj[sj][(ir * nj + j) * nm + b];
                            x[(m0 + i) * nbf + n0 + j] += u * s;
                        }
                    n0 += nj;
                }
                m0 += ni;
            }
        }
    }
    return x;
}

struct so_run {
    std::vector<double> x, y, z;
};

so_run run_ao(const so_case& c, const qx::basis_view& bas) {
    const std::int64_t nbf = bas.ncart;
    so_run r{std::vector<double>(nbf * (nbf + 1) / 2, 0.0), std::vector<double>(nbf * (nbf + 1) / 2, 0.0),
             std::vector<double>(nbf * (nbf + 1) / 2, 0.0)};
    const auto coord = c.coord();
    qx::kwx_ecp_so(r.x, r.y, r.z, nullptr, coord.data(), bas, c.ncore, c.so, 2, 1, 1, bas.nshell(), 1e-8,
                   true);
    return r;
}

TEST(SpinOrbit, AgreesWithQuadratureAndIsAntisymmetric) {
    qx::kwx_ecptab();
    const so_case c;
    const auto shells = so_shells();
    const qx::basis_view bas = make_basis(shells, c.coord().data(), 2);
    const std::int64_t nbf = bas.ncart;
    const so_run r = run_ao(c, bas);
    const std::vector<double>* comp[3] = {&r.x, &r.y, &r.z};
    for (int k = 0; k < 3; ++k) {
        const auto ref = brute_so(c, shells, k, nbf);
        double big = 0.0;
        for (std::int64_t m = 1; m <= nbf; ++m) {
            EXPECT_EQ((*comp[k])[m * (m - 1) / 2 + m - 1], 0.0) << "diagonal " << k << " " << m;
            for (std::int64_t n = 1; n < m; ++n) {
                const double v = (*comp[k])[m * (m - 1) / 2 + n - 1];
                big = std::max(big, std::fabs(v));
                EXPECT_NEAR(v, ref[(m - 1) * nbf + n - 1], 1e-8 * std::max(1.0, std::fabs(v)))
                    << "component " << k << " AO " << m << " " << n;
                // The quadrature is antisymmetric by construction; the integrals must be so too.
                EXPECT_NEAR(ref[(n - 1) * nbf + m - 1], -ref[(m - 1) * nbf + n - 1], 1e-8);
            }
        }
        EXPECT_GT(big, 1e-3) << "component " << k << " is not exercised";
    }

    // The same matrices with the shells in reverse order: element (n, m) of one is -(m, n) of the other.
    std::vector<std::pair<int, shell_def>> rev(shells.rbegin(), shells.rend());
    const qx::basis_view rbas = make_basis(rev, c.coord().data(), 2);
    const so_run rr = run_ao(c, rbas);
    std::vector<std::int64_t> newao(nbf + 1);
    for (std::int64_t s = 1; s <= bas.nshell(); ++s)
        for (std::int64_t q = 0; q < bas[s].cartesian_size(); ++q)
            newao[bas.shell2cart[s - 1] + q] = rbas.shell2cart[bas.nshell() - s] + q;
    const std::vector<double>* rcomp[3] = {&rr.x, &rr.y, &rr.z};
    for (int k = 0; k < 3; ++k)
        for (std::int64_t m = 1; m <= nbf; ++m)
            for (std::int64_t n = 1; n < m; ++n) {
                const std::int64_t a = newao[m], b = newao[n];
                const double v = (*comp[k])[m * (m - 1) / 2 + n - 1];
                const double w = a > b ? (*rcomp[k])[a * (a - 1) / 2 + b - 1] : -(*rcomp[k])[b * (b - 1) / 2 + a - 1];
                EXPECT_NEAR(v, w, 1e-12 * std::max(1.0, std::fabs(v))) << k << " " << m << " " << n;
            }
}

TEST(SpinOrbit, SaoModeWithoutSymmetryEqualsAoMode) {
    qx::kwx_ecptab();
    const so_case c;
    const qx::basis_view bas = make_basis(so_shells(), c.coord().data(), 2);
    const so_run ao = run_ao(c, bas);
    const std::int64_t ntri = bas.ncart * (bas.ncart + 1) / 2;
    std::vector<double> x(ntri, 0.0), y(ntri, 0.0), z(ntri, 0.0);
    const qx::ecp_sao_add add[3] = {qx::ecp_c1_sink(x), qx::ecp_c1_sink(y), qx::ecp_c1_sink(z)};
    const auto coord = c.coord();
    qx::kwx_ecp_so(x, y, z, add, coord.data(), bas, c.ncore, c.so, 2, 1, 1, bas.nshell(), 1e-8, false);
    for (std::int64_t k = 0; k < ntri; ++k) {
        EXPECT_DOUBLE_EQ(x[k], ao.x[k]);
        EXPECT_DOUBLE_EQ(y[k], ao.y[k]);
        EXPECT_DOUBLE_EQ(z[k], ao.z[k]);
    }
}

// An atom without core electrons takes no part even when spin-orbit terms are stored for it; an empty
// row-shell range leaves the matrices as they were; the listing of "shells.display" gives each pair's
// three blocks, the lower triangle for a shell with itself.
TEST(SpinOrbit, CorelessAtomsEmptyRangesAndTheBlockListing) {
    qx::kwx_ecptab();
    so_case c;
    const qx::basis_view bas = make_basis(so_shells(), c.coord().data(), 2);
    const auto coord = c.coord();
    const std::int64_t ntri = bas.ncart * (bas.ncart + 1) / 2;
    const std::vector<std::int64_t> none = {0, 0};
    std::vector<double> x(ntri, 0.25), y(ntri, 0.25), z(ntri, 0.25);
    qx::kwx_ecp_so(x, y, z, nullptr, coord.data(), bas, none, c.so, 2, 1, 1, bas.nshell(), 1e-8, true);
    for (std::int64_t k = 0; k < ntri; ++k) {
        EXPECT_EQ(x[k], 0.0) << k; // AO mode assigns every element of the pairs handled
        EXPECT_EQ(y[k], 0.0) << k;
        EXPECT_EQ(z[k], 0.0) << k;
    }
    std::vector<double> kx(ntri, 0.25), ky(ntri, 0.25), kz(ntri, 0.25);
    qx::kwx_ecp_so(kx, ky, kz, nullptr, coord.data(), bas, c.ncore, c.so, 2, 1, 4, 3, 1e-8, true);
    for (std::int64_t k = 0; k < ntri; ++k)
        EXPECT_EQ(kx[k] + ky[k] + kz[k], 0.75) << k;

    // shells 1 (s on the ECP atom) and 6 (p on the other atom): pairs (1,1) and (6,1..6) are listed
    const auto dir =
        std::filesystem::temp_directory_path() / ("qx_ecp_so_display_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::ofstream("shells.display") << "\n";
    const so_run full = run_ao(c, bas);
    std::vector<double> lx(ntri, 0.0), ly(ntri, 0.0), lz(ntri, 0.0);
    testing::internal::CaptureStdout();
    qx::kwx_ecp_so(lx, ly, lz, nullptr, coord.data(), bas, c.ncore, c.so, 2, 1, 6, 6, 1e-8, true);
    qx::fio::flush(6);
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    // shell 6 starts at function 22 (s 1, p 3, d 6, f 10, s 1 before it)
    const std::int64_t f6 = bas.shell2cart[5];
    ASSERT_EQ(f6, 22);
    const auto at = [](std::int64_t m, std::int64_t n) { return m * (m - 1) / 2 + n - 1; };
    const std::size_t p61 = out.find("SHXYZ:   6   1   3   1\n");
    ASSERT_NE(p61, std::string::npos) << out;
    std::string want61;
    for (const auto* m : {&full.x, &full.y, &full.z})
        for (std::int64_t r = 0; r < 3; ++r)
            want61 += qx::fstr("(f20.12)", (*m)[at(f6 + r, 1)]);
    EXPECT_EQ(out.substr(p61 + 23, want61.size()), want61);
    const std::size_t p66 = out.find("SHXYZ:   6   6   3   3\n");
    ASSERT_NE(p66, std::string::npos) << out;
    std::string want66;
    for (const auto* m : {&full.x, &full.y, &full.z})
        for (std::int64_t r = 0; r < 3; ++r) {
            std::vector<double> row;
            for (std::int64_t q = 0; q <= r; ++q)
                row.push_back((*m)[at(f6 + r, f6 + q)]);
            want66 += qx::fstr("(10f20.12)", std::span<const double>(row));
        }
    EXPECT_EQ(out.substr(p66 + 23), want66);
    EXPECT_EQ(out.find("SHXYZ:   1"), std::string::npos);
}

TEST(SpinOrbit, RefusesSaoModeWithSymmetryAndUncoveredProjectors) {
    qx::kwx_ecptab();
    so_case c;
    const qx::basis_view bas = make_basis(so_shells(), c.coord().data(), 2);
    const std::int64_t ntri = bas.ncart * (bas.ncart + 1) / 2;
    std::vector<double> x(ntri, 0.0), y(ntri, 0.0), z(ntri, 0.0);
    const qx::ecp_sao_add add[3] = {qx::ecp_c1_sink(x), qx::ecp_c1_sink(y), qx::ecp_c1_sink(z)};
    const auto coord = c.coord();
    EXPECT_THROW(
        qx::kwx_ecp_so(x, y, z, add, coord.data(), bas, c.ncore, c.so, 2, 2, 1, bas.nshell(), 1e-8, false),
        qx::fatal);
    // row shells beyond the basis are refused, not read
    EXPECT_THROW(qx::kwx_ecp_so(x, y, z, nullptr, coord.data(), bas, c.ncore, c.so, 2, 1, 1, bas.nshell() + 1,
                                1e-8, true),
                 qx::fatal);
    qx::ecp_atom_lsomax(c.so, 1) = 5;
    EXPECT_THROW(
        qx::kwx_ecp_so(x, y, z, nullptr, coord.data(), bas, c.ncore, c.so, 2, 1, 1, bas.nshell(), 1e-8, true),
        qx::fatal);
    // An atom without core electrons is passed over whatever its data say.
    c.ncore = {0, 0};
    std::vector<double> x0(ntri, 0.0), y0(ntri, 0.0), z0(ntri, 0.0);
    qx::kwx_ecp_so(x0, y0, z0, nullptr, coord.data(), bas, c.ncore, c.so, 2, 1, 1, bas.nshell(), 1e-8, true);
    for (std::int64_t k = 0; k < ntri; ++k) EXPECT_EQ(x0[k], 0.0);
}

// The largest shell the integrals take is an i shell (checked against the quadrature, the ECP atom's d
// shell with the other atom's i shell); a k shell stops with the line of the two angular momenta, and
// projectors beyond the spin-orbit list stop, above h with the bare "MXPROJ". The stops come before any
// integral: the output arrays stay as they were.
TEST(SpinOrbit, AnIShellIsTakenAndTheLimitsStopWithTheirMessages) {
    qx::kwx_ecptab();
    const so_case c;
    const std::vector<std::pair<int, shell_def>> shells = {{1, normalised(2, {1.2}, {1.0})},
                                                           {2, normalised(6, {0.9}, {1.0})}};
    const qx::basis_view bas = make_basis(shells, c.coord().data(), 2);
    const std::int64_t nbf = bas.ncart;
    ASSERT_EQ(nbf, 6 + 28);
    const so_run r = run_ao(c, bas);
    const std::vector<double>* comp[3] = {&r.x, &r.y, &r.z};
    for (int k = 0; k < 3; ++k) {
        const auto ref = brute_so(c, shells, k, nbf);
        double big = 0.0;
        for (std::int64_t m = 7; m <= nbf; ++m)
            for (std::int64_t n = 1; n <= 6; ++n) {
                const double v = (*comp[k])[m * (m - 1) / 2 + n - 1];
                big = std::max(big, std::fabs(v));
                EXPECT_NEAR(v, ref[(m - 1) * nbf + n - 1], 1e-8 * std::max(1.0, std::fabs(v)))
                    << "component " << k << " AO " << m << " " << n;
            }
        EXPECT_GT(big, 1e-4) << "component " << k << " is not exercised";
    }

    struct stop_case {
        int l, lsomax;
        const char* message;
        const char* line; // printed before the stop, or ""
    };
    for (const stop_case& sc :
         {stop_case{7, 3, "kwx_ecp_so: MXANG out of range", "act_ang,mxang:"}, stop_case{2, 6, "MXPROJ", ""},
          stop_case{2, 7, "MXPROJ", ""},
          stop_case{2, 5, "MXPROJ: spin-orbit ECP projectors above l = 4 (g) are not supported", ""}}) {
        SCOPED_TRACE(sc.message);
        so_case d;
        qx::ecp_atom_lsomax(d.so, 1) = sc.lsomax;
        const qx::basis_view b = make_basis(
            {{1, normalised(0, {1.0}, {1.0})}, {2, normalised(sc.l, {0.9}, {1.0})}}, d.coord().data(), 2);
        const std::int64_t ntri = b.ncart * (b.ncart + 1) / 2;
        std::vector<double> x(ntri, 7.0), y(ntri, 7.0), z(ntri, 7.0);
        const auto coord = d.coord();
        testing::internal::CaptureStdout();
        std::string message;
        try {
            qx::kwx_ecp_so(x, y, z, nullptr, coord.data(), b, d.ncore, d.so, 2, 1, 1, b.nshell(), 1e-8, true);
        } catch (const qx::fatal& e) {
            message = e.what();
        }
        qx::fio::flush(6);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(message, sc.message);
        if (*sc.line) {
            const std::size_t at = out.find(sc.line);
            ASSERT_NE(at, std::string::npos) << out;
            std::istringstream words(out.substr(at + std::strlen(sc.line)));
            int got = 0, limit = 0;
            words >> got >> limit;
            EXPECT_EQ(got, sc.l) << out;
            EXPECT_EQ(limit, 6) << out;
        }
        EXPECT_EQ(x, std::vector<double>(ntri, 7.0));
    }
}

} // namespace
