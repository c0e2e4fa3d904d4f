// Trust-region localisation: the functionals' derivatives against central differences, the moments of a
// Gaussian in closed form, and the optima of the solver against the Jacobi localisers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "calculation/calculation.hpp"
#include "intlib/locint.hpp"
#include "lmolib/boys.hpp"
#include "lmolib/om_local.hpp"
#include "lmolib/pipek.hpp"
#include "lmolib/pm_local.hpp"
#include "lmolib/trust_region.hpp"
#include "pdummylib/blas_threads.hpp"
#include "pdummylib/thread_team.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/omp_threads.hpp"
#include "utilib/quit.hpp"

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;
using sz = std::size_t;

std::vector<double> random_antisymmetric(i64 n, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> k(static_cast<sz>(n * n), 0.0);
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < j; ++i) {
            k[sz(j * n + i)] = u(gen);
            k[sz(i * n + j)] = -k[sz(j * n + i)];
        }
    return k;
}

std::vector<double> random_matrix(i64 r, i64 c, std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> m(static_cast<sz>(r * c));
    for (double& v : m)
        v = u(gen);
    return m;
}

std::vector<double> random_symmetric(i64 n, std::mt19937& gen) {
    std::vector<double> m = random_matrix(n, n, gen);
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < j; ++i)
            m[sz(i * n + j)] = m[sz(j * n + i)];
    return m;
}

// f(a K1 + b K2): the functional at its orbitals rotated by exp(a K1 + b K2).
double value_at(qx::trm_functional& f, i64 n, const std::vector<double>& k1, double a,
                const std::vector<double>& k2, double b) {
    std::vector<double> k(static_cast<sz>(n * n)), r(static_cast<sz>(n * n)), lorb;
    for (sz i = 0; i < k.size(); ++i)
        k[i] = a * k1[i] + b * k2[i];
    qx::expmat(r.data(), k.data(), 1e-14, n);
    return f.trial(r, lorb);
}

double fdot_upper(i64 n, const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i < j; ++i)
            s += a[sz(j * n + i)] * b[sz(j * n + i)];
    return s;
}

// Gradient, pair curvatures and Hessian products of f at its current orbitals against central differences
// along random rotations.
void check_derivatives(qx::trm_functional& f, i64 n, std::mt19937& gen) {
    std::vector<double> lorb, g, h, hk;
    const double f0 = f.eval(lorb);
    f.deriv(g, h);
    const std::vector<double> k1 = random_antisymmetric(n, gen), k2 = random_antisymmetric(n, gen);
    const double e = 1e-5;
    const double d1 = (value_at(f, n, k1, e, k1, 0.0) - value_at(f, n, k1, -e, k1, 0.0)) / (2 * e);
    const double g1 = fdot_upper(n, g, k1);
    EXPECT_NEAR(g1, d1, 1e-6 * std::max(1.0, std::abs(d1)));
    const double m = 1e-4;
    const double d2 = (value_at(f, n, k1, m, k2, m) - value_at(f, n, k1, m, k2, -m) -
                       value_at(f, n, k1, -m, k2, m) + value_at(f, n, k1, -m, k2, -m)) /
                      (4 * m * m);
    f.lintra(k1, hk);
    const double h12 = fdot_upper(n, k2, hk);
    EXPECT_NEAR(h12, d2, 1e-6 * std::max(1.0, std::abs(d2)));
    // symmetric form, antisymmetric product
    std::vector<double> hk2;
    f.lintra(k2, hk2);
    EXPECT_NEAR(fdot_upper(n, k1, hk2), h12, 1e-10 * std::max(1.0, std::abs(h12)));
    for (i64 j = 0; j < n; ++j)
        for (i64 i = 0; i <= j; ++i)
            EXPECT_EQ(hk[sz(j * n + i)], -hk[sz(i * n + j)]);
    // pair curvatures: the second derivative along the rotation of one pair
    for (const auto& [k, l] : {std::pair<i64, i64>{0, 1}, {1, n - 1}, {0, n - 1}}) {
        std::vector<double> kp(static_cast<sz>(n * n), 0.0);
        kp[sz(l * n + k)] = 1.0;
        kp[sz(k * n + l)] = -1.0;
        const double hp = 1e-3;
        const auto at = [&](double t) { return value_at(f, n, kp, t, kp, 0.0); };
        const double c2 = (-at(2 * hp) + 16 * at(hp) - 30 * f0 + 16 * at(-hp) - at(-2 * hp)) / (12 * hp * hp);
        EXPECT_NEAR(h[sz(l * n + k)], c2, 1e-6 * std::max(1.0, std::abs(c2)));
        EXPECT_EQ(h[sz(l * n + k)], h[sz(k * n + l)]);
    }
}

struct pm_case {
    i64 iopt, p;
};
class pm_derivatives : public ::testing::TestWithParam<pm_case> {};

TEST_P(pm_derivatives, agree_with_central_differences) {
    const auto [iopt, p] = GetParam();
    std::mt19937 gen(11 + unsigned(iopt * 7 + p));
    // four atoms with 3, 1, 4, 2 functions, five orbitals
    const i64 nbf = 10, nmo = 5, natoms = 4;
    std::vector<double> c = random_matrix(nbf, nmo, gen), s;
    for (double& v : c)
        v *= 0.5;
    if (iopt == 1) {
        // a positive definite overlap: 1 + small symmetric part
        s = random_symmetric(nbf, gen);
        for (double& v : s)
            v *= 0.05;
        for (i64 i = 0; i < nbf; ++i)
            s[sz(i * nbf + i)] = 1.0;
    }
    qx::pm_functional f(nbf, nmo, natoms, c, iopt == 1 ? &s : nullptr, {1, 4, 5, 9}, {3, 1, 4, 2}, nullptr);
    f.set_pass(iopt, p);
    f.set_screening(0.0);
    check_derivatives(f, nmo, gen);
}

INSTANTIATE_TEST_SUITE_P(variants, pm_derivatives,
                         ::testing::Values(pm_case{0, 1}, pm_case{0, 2}, pm_case{0, 3}, pm_case{1, 1},
                                           pm_case{1, 2}, pm_case{1, 3}));

// Orbitals without weight on some atoms have no significant charge there, but mixing them with an orbital
// that has weight there still moves that orbital's charge: the curvatures and products must keep that part.
// Orbital 0 lives on the first two atoms only, orbital 4 on the last two (a pair that shares no atom),
// orbital 2 misses the third atom.
TEST(pm_derivatives, orbitals_absent_from_atoms) {
    for (const i64 p : {1, 2}) {
        std::mt19937 gen(31 + unsigned(p));
        const i64 nbf = 10, nmo = 5, natoms = 4;
        std::vector<double> c = random_matrix(nbf, nmo, gen);
        for (double& v : c)
            v *= 0.5;
        const auto clear = [&](i64 orbital, i64 first, i64 count) {
            for (i64 mu = first; mu < first + count; ++mu)
                c[sz(orbital * nbf + mu)] = 0.0;
        };
        clear(0, 4, 6);
        clear(4, 0, 4);
        clear(2, 4, 4);
        qx::pm_functional f(nbf, nmo, natoms, c, nullptr, {1, 4, 5, 9}, {3, 1, 4, 2}, nullptr);
        f.set_pass(0, p);
        f.set_screening(0.0);
        SCOPED_TRACE(p);
        check_derivatives(f, nmo, gen);
    }
}

// Charges below the screening threshold count as absent: the derivatives equal those of the orbitals with
// the atom's coefficients of such a charge set to zero.
TEST(pm_derivatives, screened_charges_count_as_absent) {
    std::mt19937 gen(43);
    const i64 nbf = 10, nmo = 5, natoms = 4, n = nmo;
    std::vector<double> c = random_matrix(nbf, nmo, gen), cut(c);
    // orbital 1 on the third atom, orbital 3 on the first: charges near 1e-14, under 1e-6 squared
    for (const auto& [orbital, first, count] : {std::tuple<i64, i64, i64>{1, 4, 4}, {3, 0, 3}})
        for (i64 mu = first; mu < first + count; ++mu) {
            c[sz(orbital * nbf + mu)] *= 1e-7;
            cut[sz(orbital * nbf + mu)] = 0.0;
        }
    qx::pm_functional screened(nbf, nmo, natoms, c, nullptr, {1, 4, 5, 9}, {3, 1, 4, 2}, nullptr);
    qx::pm_functional reference(nbf, nmo, natoms, cut, nullptr, {1, 4, 5, 9}, {3, 1, 4, 2}, nullptr);
    const std::vector<double> k = random_antisymmetric(n, gen);
    for (const i64 p : {1, 2}) {
        std::vector<double> lorb, g1, h1, g2, h2, hk1, hk2;
        screened.set_pass(0, p);
        screened.set_screening(1e-6);
        screened.eval(lorb);
        screened.deriv(g1, h1);
        screened.lintra(k, hk1);
        reference.set_pass(0, p);
        reference.set_screening(0.0);
        reference.eval(lorb);
        reference.deriv(g2, h2);
        reference.lintra(k, hk2);
        for (sz e = 0; e < g1.size(); ++e) {
            EXPECT_NEAR(g1[e], g2[e], 1e-12) << "p " << p << " element " << e;
            EXPECT_NEAR(h1[e], h2[e], 1e-12) << "p " << p << " element " << e;
            EXPECT_NEAR(hk1[e], hk2[e], 1e-12) << "p " << p << " element " << e;
        }
    }
}

// Every evaluation writes its fill line with the threshold as the solver handed it in (the charges are
// screened below its square) and the share of the charges kept; a threshold above every charge keeps none
// and leaves no gradient, no pair curvature and no Hessian product.
TEST(pm_derivatives, fill_line_and_a_threshold_above_every_charge) {
    std::mt19937 gen(57);
    const i64 nbf = 10, nmo = 5, natoms = 4, n = nmo;
    std::vector<double> c = random_matrix(nbf, nmo, gen);
    for (double& v : c)
        v *= 0.3;
    std::ostringstream log;
    qx::pm_functional f(nbf, nmo, natoms, c, nullptr, {1, 4, 5, 9}, {3, 1, 4, 2}, &log);
    f.set_pass(0, 1);
    std::vector<double> lorb, g, h, hk;
    f.set_screening(1.0e-10);
    f.eval(lorb);
    EXPECT_NE(log.str().find("\nthrs,fillratio: 1.000E-10   100.000%\n"), std::string::npos) << log.str();
    log.str("");
    f.set_screening(10.0);
    const double l = f.eval(lorb);
    EXPECT_LT(l, 0.0) << "the value counts every charge, screened or not";
    EXPECT_NE(log.str().find("\nthrs,fillratio: 1.000E+01     0.000%\n"), std::string::npos) << log.str();
    f.deriv(g, h);
    f.lintra(random_antisymmetric(n, gen), hk);
    for (sz e = 0; e < sz(n * n); ++e) {
        EXPECT_EQ(g[e], 0.0) << e;
        EXPECT_EQ(h[e], 0.0) << e;
        EXPECT_EQ(hk[e], 0.0) << e;
    }
}

struct om_case {
    i64 iopt, nops, p;
};
class om_derivatives : public ::testing::TestWithParam<om_case> {};

TEST_P(om_derivatives, agree_with_central_differences) {
    const auto [iopt, nops, p] = GetParam();
    std::mt19937 gen(5 + unsigned(iopt * 100 + nops * 3 + p));
    const i64 n = 6;
    std::vector<std::vector<double>> ops;
    for (i64 q = 0; q < nops; ++q) {
        ops.push_back(random_symmetric(n, gen));
        for (double& v : ops.back())
            v *= 0.3;
        // keep the moments positive for the powers
        if ((iopt == 1 && q == 3) || (iopt == 2 && q == 12))
            for (i64 i = 0; i < n; ++i)
                ops.back()[sz(i * n + i)] += 3.0;
    }
    qx::om_functional f(n, ops);
    f.set_pass(iopt, p);
    check_derivatives(f, n, gen);
}

INSTANTIATE_TEST_SUITE_P(variants, om_derivatives,
                         ::testing::Values(om_case{1, 3, 1}, om_case{1, 4, 1}, om_case{1, 4, 2},
                                           om_case{1, 4, 3}, om_case{2, 12, 1}, om_case{2, 13, 1},
                                           om_case{2, 13, 2}));

// With the exponent 1 the summed second moments (r^2, or r^4 for the fourth moments) are the trace of a
// matrix and do not change under rotations: the Hessian products are the same with that matrix as without
// it, and a zero trial rotation gives a zero product.
TEST(om_hessian_products, exponent_one_does_not_see_the_traced_matrix) {
    for (const auto& [iopt, nops] : {std::pair<i64, i64>{1, 3}, {2, 12}}) {
        std::mt19937 gen(41 + unsigned(iopt));
        const i64 n = 5;
        std::vector<std::vector<double>> ops;
        for (i64 q = 0; q < nops; ++q) {
            ops.push_back(random_symmetric(n, gen));
            for (double& v : ops.back())
                v *= 0.3;
        }
        std::vector<std::vector<double>> with = ops;
        with.insert(with.begin() + (iopt == 1 ? 3 : 12), random_symmetric(n, gen));
        qx::om_functional a(n, ops), b(n, with);
        a.set_pass(iopt, 1);
        b.set_pass(iopt, 1);
        std::vector<double> lorb, g, h, ha, hb;
        a.eval(lorb);
        b.eval(lorb);
        a.deriv(g, h);
        b.deriv(g, h);
        const std::vector<double> k = random_antisymmetric(n, gen);
        a.lintra(k, ha);
        b.lintra(k, hb);
        ASSERT_EQ(ha.size(), hb.size());
        for (sz e = 0; e < ha.size(); ++e)
            EXPECT_NEAR(ha[e], hb[e], 1e-12) << iopt << " " << e;
        b.lintra(std::vector<double>(sz(n * n), 0.0), hb);
        for (double v : hb)
            EXPECT_EQ(v, 0.0);
    }
}

// One normalised s Gaussian exp(-alpha r^2) centred at R0: the expectation values of the operators in
// closed form (sigma^2 = 1/(4 alpha) per Cartesian direction of the density); the moments about the centroid
// are 3 sigma^2 = 3/(4 alpha) and 15 sigma^4 = 15/(16 alpha^2) whatever R0.
TEST(orbital_moments, of_one_gaussian) {
    const double alpha = 0.7, s2 = 1.0 / (4.0 * alpha);
    const double r0[3] = {0.3, -1.2, 0.8};
    const double rr = r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2];
    const auto xx = [&](int a, int b) { return r0[a] * r0[b] + (a == b ? s2 : 0.0); };
    double x[13];
    for (int a = 0; a < 3; ++a)
        x[a] = r0[a];
    x[3] = rr + 3.0 * s2; // r^2
    double grad[169], hess[169];
    EXPECT_NEAR(qx::orbital_moment(1, 1, 4, x, grad, hess), 3.0 / (4.0 * alpha), 1e-10);
    const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (int m = 0; m < 6; ++m) {
        const int a = pairs[m][0], b = pairs[m][1];
        x[3 + m] = 4.0 * xx(a, b) + (a == b ? 2.0 * (rr + 3.0 * s2) : 0.0);
    }
    for (int a = 0; a < 3; ++a)
        x[9 + a] = -4.0 * r0[a] * (rr + 5.0 * s2);     // -4 <r^2 x_a>
    x[12] = rr * rr + 10.0 * rr * s2 + 15.0 * s2 * s2; // <r^4>
    EXPECT_NEAR(qx::orbital_moment(2, 2, 13, x, grad, hess), 15.0 / (16.0 * alpha * alpha), 1e-10);
}

TEST(orbital_moments, refuse_what_they_cannot_evaluate) {
    double x[13] = {}, g[169], h[169];
    EXPECT_THROW(qx::orbital_moment(2, 2, 12, x, g, h), qx::fatal);
    EXPECT_THROW(qx::orbital_moment(3, 1, 4, x, g, h), qx::fatal);
    EXPECT_THROW(qx::om_functional(2, {{1, 0, 0, 1}}).set_pass(1, 1), qx::fatal);
}

// A model of orthonormal atomic functions: natoms atoms with nper functions each, orbitals that are random
// mixtures of one function per atom and its neighbour's (bond-like), orthonormalised.
struct model {
    i64 nbf, nmo, natoms;
    std::vector<double> c;
    std::vector<i64> iatbf;
};
model bond_model(i64 natoms, i64 nper, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    model m{natoms * nper, natoms - 1, natoms, {}, {}};
    m.c.assign(sz(m.nbf * m.nmo), 0.0);
    for (i64 i = 0; i < m.nmo; ++i)
        for (i64 mu = 0; mu < m.nbf; ++mu)
            m.c[sz(i * m.nbf + mu)] = (mu / nper == i || mu / nper == i + 1 ? 1.0 : 0.1) * u(gen);
    // Löwdin orthonormalisation of the columns
    std::vector<double> s(static_cast<sz>(m.nmo * m.nmo)), w(static_cast<sz>(m.nmo)),
        work(static_cast<sz>(10 * m.nmo)), t(m.c);
    qx::dgemm('T', 'N', m.nmo, m.nmo, m.nbf, 1.0, m.c.data(), m.nbf, m.c.data(), m.nbf, 0.0, s.data(), m.nmo);
    i64 info = 0;
    qx::dsyev('V', 'U', m.nmo, s.data(), m.nmo, w.data(), work.data(), i64(work.size()), info);
    std::vector<double> x(static_cast<sz>(m.nmo * m.nmo), 0.0);
    for (i64 k = 0; k < m.nmo; ++k)
        for (i64 j = 0; j < m.nmo; ++j)
            for (i64 i = 0; i < m.nmo; ++i)
                x[sz(j * m.nmo + i)] += s[sz(k * m.nmo + i)] * s[sz(k * m.nmo + j)] / std::sqrt(w[sz(k)]);
    qx::dgemm('N', 'N', m.nbf, m.nmo, m.nmo, 1.0, t.data(), m.nbf, x.data(), m.nmo, 0.0, m.c.data(), m.nbf);
    for (i64 mu = 0; mu < m.nbf; ++mu)
        m.iatbf.push_back(mu / nper + 1);
    return m;
}

// sum over orbitals and atoms of Q^(2p) in an orthonormal basis
double population_power(const model& m, const std::vector<double>& c, i64 p) {
    double s = 0.0;
    const i64 nper = m.nbf / m.natoms;
    for (i64 i = 0; i < m.nmo; ++i)
        for (i64 a = 0; a < m.natoms; ++a) {
            double q = 0.0;
            for (i64 mu = a * nper; mu < (a + 1) * nper; ++mu)
                q += c[sz(i * m.nbf + mu)] * c[sz(i * m.nbf + mu)];
            s += std::pow(q, double(2 * p));
        }
    return s;
}

TEST(trmlocal, reaches_the_jacobi_optimum_of_the_population_functional) {
    for (const i64 exp : {1, 2}) {
        const model m = bond_model(8, 3, 3);
        std::vector<double> cj = m.c, uj;
        qx::pipek_input in;
        in.nbf = m.nbf;
        in.last = m.nmo;
        in.natom = m.natoms;
        in.p = int(2 * exp);
        in.thr = 1e-10;
        for (i64 a = 0; a < m.natoms; ++a)
            in.blocks.push_back({a * 3 + 1, 3, a + 1});
        std::ostringstream out;
        ASSERT_TRUE(qx::pipekmezey(in, cj, uj, &out).converged);
        std::vector<double> ct = m.c, u;
        qx::trmopt opt;
        opt.method = 2;
        opt.exp = exp;
        opt.thrloc = 1e-8;
        const qx::trm_result r = qx::trmlocal(ct, u, true, m.nbf, m.nmo, {}, opt, m.iatbf, out);
        EXPECT_TRUE(r.conv) << out.str();
        const double fj = population_power(m, cj, exp), ft = population_power(m, ct, exp);
        EXPECT_NEAR(ft, fj, 1e-7 * fj) << "exp " << exp;
        // U orthogonal and C U the localised orbitals
        std::vector<double> utu(static_cast<sz>(m.nmo * m.nmo)), cu(static_cast<sz>(m.nbf * m.nmo));
        qx::dgemm('T', 'N', m.nmo, m.nmo, m.nmo, 1.0, u.data(), m.nmo, u.data(), m.nmo, 0.0, utu.data(),
                  m.nmo);
        for (i64 j = 0; j < m.nmo; ++j)
            for (i64 i = 0; i < m.nmo; ++i)
                EXPECT_NEAR(utu[sz(j * m.nmo + i)], i == j ? 1.0 : 0.0, 1e-12);
        qx::dgemm('N', 'N', m.nbf, m.nmo, m.nmo, 1.0, m.c.data(), m.nbf, u.data(), m.nmo, 0.0, cu.data(),
                  m.nbf);
        for (sz k = 0; k < cu.size(); ++k)
            EXPECT_NEAR(cu[k], ct[k], 1e-10);
    }
}

// Water HF/6-31G* (6d): Pipek-Mezey with Mulliken charges and Foster-Boys through the moment functional,
// against psi4 1.3.2's localised orbitals on the same SCF orbitals (tests/data/lmolib/psi4_localize.py).
TEST(trmlocal, water_against_psi4_localisers) {
    const qx::calculation c =
        qx::load_calculation((fs::path(QX_TEST_DATA) / "lmolib" / "h2o_631gs").string());
    const i64 nbf = c.ncart(), nocc = 5;
    const std::vector<double> all = qx::orbitals_in_ao(c, c.alpha, true);
    const qx::locint_matrices ints = qx::locint(c.view, {.novl = 1, .ndip = 3, .nsec = 0});
    const auto square = [&](const double* packed) {
        std::vector<double> m(static_cast<sz>(nbf * nbf));
        for (i64 i = 0; i < nbf; ++i)
            for (i64 j = 0; j <= i; ++j)
                m[sz(j * nbf + i)] = m[sz(i * nbf + j)] = packed[i * (i + 1) / 2 + j];
        return m;
    };
    const i64 nn = nbf * (nbf + 1) / 2;
    // the population functional wants the functions of an atom together: order them by atom
    std::vector<i64> atom_of, order, iatbf;
    for (i64 k = 0; k < c.view.nshell(); ++k)
        for (i64 f = 0; f < c.view[k + 1].cartesian_size(); ++f)
            atom_of.push_back(c.view.shell2atom[sz(k)]);
    for (i64 a = 1; a <= c.view.natoms; ++a)
        for (i64 mu = 0; mu < nbf; ++mu)
            if (atom_of[sz(mu)] == a) order.push_back(mu), iatbf.push_back(a);
    const auto rows = [&](const std::vector<double>& m, i64 ncol) {
        std::vector<double> r(sz(nbf * ncol));
        for (i64 j = 0; j < ncol; ++j)
            for (i64 i = 0; i < nbf; ++i)
                r[sz(j * nbf + i)] = m[sz(j * nbf + order[sz(i)])];
        return r;
    };
    const auto both = [&](const std::vector<double>& m) {
        std::vector<double> r(sz(nbf * nbf));
        for (i64 j = 0; j < nbf; ++j)
            for (i64 i = 0; i < nbf; ++i)
                r[sz(j * nbf + i)] = m[sz(order[sz(j)] * nbf + order[sz(i)])];
        return r;
    };
    std::vector<double> occupied;
    for (i64 j = 0; j < c.nsao_total; ++j)
        if (c.occ.alpha[sz(j)] + c.occ.beta[sz(j)] > 0.001)
            occupied.insert(occupied.end(), all.begin() + j * nbf, all.begin() + (j + 1) * nbf);
    ASSERT_EQ(i64(occupied.size()), nbf * nocc);
    const std::vector<double> occ = rows(occupied, nocc);
    std::ostringstream out;
    {
        std::vector<double> v(occ), u;
        qx::trmopt opt;
        opt.method = 1;
        opt.exp = 1;
        opt.thrloc = 1e-9;
        std::ostringstream log;
        const qx::trm_result r =
            qx::trmlocal(v, u, true, nbf, nocc, {both(square(ints.ovl.data()))}, opt, iatbf, log);
        EXPECT_TRUE(r.conv);
        EXPECT_NEAR(-r.value, 4.248146790984, 1e-9 * 4.248146790984);
        // every step of the population functional reports its time, an evaluation before its fill line
        const std::string t = log.str();
        std::size_t fills = 0;
        for (std::size_t at = t.find("thrs,fillratio:"); at != std::string::npos;
             at = t.find("thrs,fillratio:", at + 1), ++fills)
            EXPECT_EQ(t.rfind("     time in pm_eval       cpu: ", at), t.rfind("\n", at - 2) + 1) << t;
        EXPECT_GT(fills, 0u);
        // a pass starts with the threshold 1e-10
        EXPECT_EQ(t.find("thrs,fillratio:"), t.find("thrs,fillratio: 1.000E-10")) << t;
        EXPECT_NE(t.find("     time in pm_deriv      cpu: "), std::string::npos);
        EXPECT_NE(t.find("     time in pm_lintra     cpu: "), std::string::npos);
    }
    {
        std::vector<double> v(occ), u;
        std::vector<std::vector<double>> ops;
        for (i64 a = 0; a < 3; ++a)
            ops.push_back(both(square(ints.dip.data() + a * nn)));
        qx::trmopt opt;
        opt.method = 0;
        opt.exp = 1;
        opt.thrloc = 1e-9;
        const qx::trm_result r = qx::trmlocal(v, u, true, nbf, nocc, ops, opt, iatbf, out);
        EXPECT_TRUE(r.conv);
        EXPECT_NEAR(-r.value, 2.616199213358, 1e-6 * 2.616199213358) << out.str();
        // after each accepted line search the fill of every operator over the new orbitals, in operator order
        const std::string t = out.str();
        std::size_t at = t.find(" imat,fillratio:");
        ASSERT_NE(at, std::string::npos) << t;
        for (int k = 1; k <= 3; ++k, at = t.find(" imat,fillratio:", at + 1)) {
            ASSERT_NE(at, std::string::npos) << t;
            std::istringstream line(t.substr(at));
            std::string word;
            i64 imat = 0;
            double fill = -1.0;
            line >> word >> imat >> fill;
            EXPECT_EQ(imat, k);
            EXPECT_TRUE(fill > 0.0 && fill <= 1.0) << fill;
        }
    }
}

// The solver shares its products and loops among the threads; a chain of 100 bonds is large enough for
// every one of them to run on several. The rotations must not depend on the thread count.
TEST(trmlocal, same_orbitals_on_one_and_on_several_threads) {
    const model m = bond_model(101, 2, 7);
    std::vector<double> ident(static_cast<sz>(m.nbf * m.nbf), 0.0);
    for (i64 mu = 0; mu < m.nbf; ++mu)
        ident[sz(mu * m.nbf + mu)] = 1.0;
    // position operator of the functions along the chain, for the moment functional
    std::vector<std::vector<double>> pos(3, std::vector<double>(static_cast<sz>(m.nbf * m.nbf), 0.0));
    for (i64 mu = 0; mu < m.nbf; ++mu) {
        pos[0][sz(mu * m.nbf + mu)] = 2.0 * double(m.iatbf[sz(mu)]);
        pos[1][sz(mu * m.nbf + mu)] = double(mu % 2);
    }
    const struct {
        i64 method;
        const std::vector<std::vector<double>>* ops;
    } cases[] = {{2, nullptr}, {1, nullptr}, {0, &pos}};
    const i64 saved = qx::run_threads();
    for (const auto& cs : cases) {
        const std::vector<std::vector<double>> ops =
            cs.ops ? *cs.ops : std::vector<std::vector<double>>{ident};
        std::vector<double> c[2], u[2];
        double value[2] = {0.0, 0.0};
        for (int run = 0; run < 2; ++run) {
            const i64 threads = run == 0 ? 1 : 4;
            qx::set_run_threads(threads);
            const qx::blas_thread_scope blas(threads);
            qx::trmopt opt;
            opt.method = cs.method;
            opt.exp = 1;
            opt.thrloc = 1e-8;
            opt.maxmac = 3;              // the first steps already pass through every product and loop
            opt.free_cores_only = false; // the full team even on a busy machine
            c[run] = m.c;
            std::ostringstream out;
            const qx::trm_result r = qx::trmlocal(c[run], u[run], true, m.nbf, m.nmo, ops, opt, m.iatbf, out);
            value[run] = r.value;
        }
        qx::set_run_threads(saved);
        EXPECT_NEAR(value[1], value[0], 1e-12 * std::abs(value[0])) << "method " << cs.method;
        ASSERT_EQ(u[1].size(), u[0].size());
        double diff = 0.0;
        for (sz k = 0; k < u[0].size(); ++k)
            diff = std::max(diff, std::abs(u[1][k] - u[0][k]));
        EXPECT_LE(diff, 1e-8) << "method " << cs.method;
    }
}

// A functional of one rotation angle, for the line search: the orbitals are a 2 x 2 rotation T, their value
// (phi - target)^2 with phi the angle of T, so that multiples of a small step lower it until they pass the
// target.
class angle_functional : public qx::trm_functional {
  public:
    explicit angle_functional(double target) : target_(target) {}
    void set_pass(i64, i64) override {}
    double eval(std::vector<double>& lorb) override { return value(t_, lorb); }
    double trial(const std::vector<double>& r, std::vector<double>& lorb) override {
        trial_.assign(4, 0.0);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                for (int k = 0; k < 2; ++k)
                    trial_[sz(j * 2 + i)] += t_[sz(k * 2 + i)] * r[sz(j * 2 + k)];
        return value(trial_, lorb);
    }
    void accept() override { t_ = trial_; }
    void search_accepted(std::ostream& out) override { out << "accepted\n"; }
    void deriv(std::vector<double>&, std::vector<double>&) override {}
    void lintra(const std::vector<double>&, std::vector<double>&) override {}
    double angle() const { return std::atan2(t_[1], t_[0]); }

  private:
    double value(const std::vector<double>& t, std::vector<double>& lorb) const {
        const double phi = std::atan2(t[1], t[0]);
        lorb = {phi, -phi};
        return (phi - target_) * (phi - target_);
    }
    double target_;
    std::vector<double> t_{1.0, 0.0, 0.0, 1.0}, trial_;
};

// Each sequence of step factors accepts trials while the value falls and stops at the first that does not:
// the orbitals, U, the per-orbital values and the value end at the last accepted multiple of K, and the
// step is that multiple of |K|.
TEST(trmloc_linesrch, multiples_of_the_step_until_the_value_rises) {
    struct row {
        i64 ioptlinesrch;
        double theta, target;
        bool accepted;
        double factor;
        i64 trials; // "lsrch" lines, the failing trial included
    };
    for (const row& c : {row{1, 0.001, 1.0, true, 128, 8}, row{2, 0.01, 0.075, true, 7, 5},
                         row{3, 0.01, 0.046, true, 5, 6}, row{1, 0.01, -1.0, false, 0, 1}}) {
        const double th = c.theta;
        const std::vector<double> k{0.0, th, -th, 0.0};
        for (bool do_trafo : {true, false}) {
            angle_functional f(c.target);
            std::vector<double> u{1.0, 0.0, 0.0, 1.0}, lorb{7.0, 7.0};
            double l = c.target * c.target, step = -1.0;
            std::ostringstream out;
            const bool acc =
                qx::trmloc_linesrch(c.ioptlinesrch, f, u, do_trafo, l, lorb, k, step, 2.0, 2, 2, out);
            const std::string where = "ioptlinesrch " + std::to_string(c.ioptlinesrch) + " theta " +
                                      std::to_string(th) + (do_trafo ? " with U" : " without U");
            EXPECT_EQ(acc, c.accepted) << where;
            const double phi = c.factor * th;
            EXPECT_NEAR(f.angle(), phi, 1e-13) << where;
            EXPECT_NEAR(step, c.factor * th * std::sqrt(2.0), 1e-13) << where;
            if (c.accepted) {
                EXPECT_NEAR(l, (phi - c.target) * (phi - c.target), 1e-13) << where;
                EXPECT_NEAR(lorb[0], phi, 1e-13) << where;
            } else {
                EXPECT_EQ(l, c.target * c.target) << where;
                EXPECT_EQ(lorb, (std::vector<double>{7.0, 7.0})) << where;
            }
            const std::vector<double> rot{std::cos(phi), std::sin(phi), -std::sin(phi), std::cos(phi)};
            if (do_trafo)
                for (sz e = 0; e < 4; ++e)
                    EXPECT_NEAR(u[e], rot[e], 1e-13) << where;
            else
                EXPECT_EQ(u, (std::vector<double>{1.0, 0.0, 0.0, 1.0})) << where;
            // iprint 2: one line per trial, in the layout of the search protocol
            std::istringstream lines(out.str());
            i64 n = 0;
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("     lsrch", 0) == 0) ++n;
            EXPECT_EQ(n, c.trials) << where;
            EXPECT_EQ(out.str().find("accepted\n") != std::string::npos, c.accepted) << where;
            if (c.ioptlinesrch == 2 && do_trafo) {
                // the fourth trial: factor 7, step 7|K|, value and change scaled by fnorm
                const double v4 = (0.07 - c.target) * (0.07 - c.target),
                             v3 = (0.04 - c.target) * (0.04 - c.target);
                EXPECT_NE(out.str().find(qx::fstr("(5x,a,i3,a,i3,a,es12.4,a,es12.4,a,es12.4)", "lsrch", 4,
                                                  " Factor:", 7, " Step:", 7 * th * std::sqrt(2.0),
                                                  " Value:", 2.0 * v4, " Change:", 2.0 * (v4 - v3))),
                          std::string::npos)
                    << out.str();
            }
        }
    }
    // iprint 1 writes no search lines
    angle_functional f(1.0);
    std::vector<double> u{1.0, 0.0, 0.0, 1.0}, lorb(2);
    double l = 1.0, step = 0.0;
    std::ostringstream out;
    qx::trmloc_linesrch(1, f, u, true, l, lorb, {0.0, 0.01, -0.01, 0.0}, step, 1.0, 2, 1, out);
    EXPECT_EQ(out.str().find("lsrch"), std::string::npos);
}

// A sequence code outside 1 to 3 is noticed at the third trial, after two accepted ones: the code is written
// and the run stops; so does a functional family the search does not know.
TEST(trmloc_linesrch, unknown_sequence_and_family_stop_the_run) {
    angle_functional f(1.0);
    std::vector<double> u{1.0, 0.0, 0.0, 1.0}, lorb(2);
    double l = 1.0, step = 0.0;
    std::ostringstream out;
    std::string what;
    try {
        qx::trmloc_linesrch(5, f, u, true, l, lorb, {0.0, 0.01, -0.01, 0.0}, step, 1.0, 2, 2, out);
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    EXPECT_EQ(what, "unknown value for ioptlinesrch");
    // a functional family other than populations (1) or moments (2)
    what.clear();
    try {
        qx::trm_passes(f, 3, u, true, 2, qx::trmopt{}, out);
    } catch (const qx::fatal& e) {
        what = e.what();
    }
    EXPECT_EQ(what, "illegal case in trmloc_linesrch");
    EXPECT_NEAR(f.angle(), 0.02, 1e-14);
    EXPECT_NE(out.str().find(qx::lstr(i64(5))), std::string::npos) << out.str();
}

// The protocol of the passes: banners whatever iprint is, with iprint 1 the table header, one row per macro
// iteration and the closing lines; exponent 1 runs one pass without banners and closes with 74 dashes.
TEST(trmlocal, pass_banners_table_and_closing_lines) {
    const model m = bond_model(6, 3, 5);
    const std::string header =
        "\n Itmac Itmic FuncMean   Change  |Grad|  SigMean SigMax   Lvlshft TrstRad  Step\n " +
        std::string(78, '-') + "\n";
    const std::string pre = "   Start pre-optimization with exp = 1 ... thrloc =  1.0E-03\n",
                      fin = "   Start final optimization with exp = 2 ... thrloc =  1.0E-07  0\n";
    for (const i64 iprint : {0, 1}) {
        std::vector<double> c = m.c, u;
        qx::trmopt opt;
        opt.method = 2;
        opt.exp = 2;
        opt.thrloc = 1e-7;
        opt.iprint = iprint;
        std::ostringstream out;
        ASSERT_TRUE(qx::trmlocal(c, u, true, m.nbf, m.nmo, {}, opt, m.iatbf, out).conv) << out.str();
        const std::string s = out.str();
        const auto p = s.find(pre), f = s.find(fin);
        ASSERT_NE(p, std::string::npos) << s;
        ASSERT_NE(f, std::string::npos) << s;
        EXPECT_LT(p, f);
        if (iprint == 0) {
            EXPECT_EQ(s.find("Itmac"), std::string::npos);
            EXPECT_EQ(s.find("---"), std::string::npos);
            continue;
        }
        EXPECT_EQ(s.rfind(header, 0), 0u) << s;
        EXPECT_NE(s.find("\n   0    0", p), std::string::npos) << s; // Itmac and Itmic of the first row
        const std::string close = "   " + std::string(76, '-') + " \n   converged\n\n";
        ASSERT_GE(s.size(), close.size());
        EXPECT_EQ(s.substr(s.size() - close.size()), close) << s;
    }
    std::vector<double> c = m.c, u;
    qx::trmopt opt;
    opt.method = 2;
    opt.exp = 1;
    opt.thrloc = 1e-8;
    opt.iprint = 1;
    std::ostringstream out;
    ASSERT_TRUE(qx::trmlocal(c, u, true, m.nbf, m.nmo, {}, opt, m.iatbf, out).conv) << out.str();
    EXPECT_EQ(out.str().find("Start"), std::string::npos);
    const std::string close = "   " + std::string(74, '-') + " \n   converged\n\n";
    EXPECT_EQ(out.str().substr(out.str().size() - close.size()), close) << out.str();
}

// The caller's timer record: the driver's own time goes to "trmlocal", the line searches to "trmlns" and
// the micro-iterations to "trmdav"; only with the record's print switch does every line search and
// micro-iteration run print its time, under "trmlsrch" and "trmdavid". Fewer than two orbitals leave the
// record untouched.
TEST(trmlocal, timers_in_the_callers_record) {
    const model m = bond_model(6, 3, 5);
    const auto count = [](const std::string& s, const std::string& what) {
        i64 n = 0;
        for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
            ++n;
        return n;
    };
    for (const bool print : {false, true}) {
        std::vector<double> c = m.c, u;
        qx::trmopt opt;
        opt.method = 2;
        opt.exp = 2;
        opt.thrloc = 1e-7;
        qx::time_profile::profile record;
        record.print = print;
        std::ostringstream out;
        ASSERT_TRUE(qx::trmlocal(c, u, true, m.nbf, m.nmo, {}, opt, m.iatbf, out, &record).conv) << out.str();
        std::vector<std::string> names;
        for (const auto& t : record.timers)
            names.push_back(t.name.substr(0, t.name.find(' ')));
        EXPECT_EQ(names, (std::vector<std::string>{"trmdav", "trmlns", "trmlocal"}));
        const std::string s = out.str();
        const i64 searches = count(s, "     time in trmlsrch      cpu:"),
                  solves = count(s, "     time in trmdavid      cpu:");
        if (!print) {
            EXPECT_EQ(searches + solves, 0) << s;
        } else {
            EXPECT_GE(searches, 2) << s; // at least one in each pass
            EXPECT_GE(solves, 2) << s;
        }
        for (const auto& t : record.timers) {
            EXPECT_GE(t.cpu, 0.0) << t.name;
            EXPECT_GE(t.wall, 0.0) << t.name;
        }
    }
    std::vector<double> one = {1.0, 0.0}, u;
    qx::trmopt opt;
    opt.method = 2;
    opt.exp = 1;
    qx::time_profile::profile record;
    record.print = true;
    std::ostringstream out;
    qx::trmlocal(one, u, true, 2, 1, {}, opt, {1, 2}, out, &record);
    EXPECT_TRUE(record.timers.empty());
    EXPECT_EQ(out.str(), "");
}

// An iteration limit of 0 allows one macro iteration, in the first pass; the final pass shows its banner and
// ends at its start, and the run ends unconverged.
TEST(trmlocal, an_iteration_limit_of_zero_runs_one_macro_iteration) {
    const model m = bond_model(6, 3, 5);
    std::vector<double> c = m.c, u;
    qx::trmopt opt;
    opt.method = 2;
    opt.exp = 2;
    opt.thrloc = 1e-7;
    opt.maxmac = 0;
    opt.iprint = 1;
    std::ostringstream out;
    const qx::trm_result r = qx::trmlocal(c, u, true, m.nbf, m.nmo, {}, opt, m.iatbf, out);
    EXPECT_FALSE(r.conv);
    EXPECT_EQ(r.nmac, 1);
    const std::string s = out.str();
    const auto fin = s.find("   Start final optimization with exp = 2");
    ASSERT_NE(fin, std::string::npos) << s;
    EXPECT_NE(s.find("\n   0    0"), std::string::npos) << s;
    EXPECT_EQ(s.find("\n   1 "), std::string::npos) << s;
    const std::string close = "   " + std::string(76, '-') + " \n   not converged...\n\n";
    ASSERT_GE(s.size(), close.size());
    EXPECT_EQ(s.substr(s.size() - close.size()), close) << s;
    // no table row after the final banner
    for (const char* row : {"\n   0    ", "\n   1    "})
        EXPECT_EQ(s.find(row, fin), std::string::npos) << s;
}

// A functional whose value no trial lowers, with a fixed gradient and a positive pair curvature, so that
// every Davidson step is the plain Newton step and every line search fails.
class stuck_functional : public qx::trm_functional {
  public:
    explicit stuck_functional(double g) : g_(g) {}
    void set_pass(i64, i64) override {}
    double eval(std::vector<double>& lorb) override {
        lorb = {1.0, 1.0};
        return 1.0;
    }
    double trial(const std::vector<double>&, std::vector<double>& lorb) override {
        lorb = {1.0, 1.0};
        return 1.0;
    }
    void accept() override { FAIL() << "no trial lowers the value"; }
    void deriv(std::vector<double>& g, std::vector<double>& h) override {
        g = {0.0, -g_, g_, 0.0};
        h = {0.0, 1.0, 1.0, 0.0};
    }
    void lintra(const std::vector<double>& k, std::vector<double>& hk) override {
        hk = {0.0, k[1], k[2], 0.0};
    }

  private:
    double g_;
};

// A rejected plain Newton step ends the pass as converged once the screening has followed the gradient
// below the threshold; a gradient well above it keeps shrinking the trust radius until the floor.
TEST(trmlocal, a_rejected_unshifted_step_near_the_threshold_converges) {
    qx::trmopt opt;
    opt.method = 2; // populations in an orthonormal basis: fnorm sqrt(3)/nmo for exponent 1
    opt.exp = 1;
    opt.thrloc = 1e-3;
    opt.iprint = 1;
    const double fn = std::sqrt(3.0) / 2.0;
    for (const double ratio : {1.2, 100.0}) {
        // gnorm = fnorm |G| = ratio thrloc
        stuck_functional f(ratio * opt.thrloc / (fn * std::sqrt(2.0)));
        std::vector<double> u{1.0, 0.0, 0.0, 1.0};
        std::ostringstream out;
        const qx::trm_result r = qx::trm_passes(f, 1, u, true, 2, opt, out);
        const std::string s = out.str();
        const bool near = ratio < std::sqrt(2.0);
        EXPECT_EQ(r.conv, near) << s;
        EXPECT_EQ(s.find("Too many rejections") == std::string::npos, near) << s;
        EXPECT_NE(s.find("    step rejected. reduce trust radius...\n"), std::string::npos);
        if (near) {
            EXPECT_EQ(r.nmac, 1) << s;
        }
        EXPECT_EQ(u, (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
    }
}

// A fixed quadratic model for the micro-iterations: gradient G and a Hessian that scales each pair of K by
// its own curvature h(k,l). No trial lowers the value, so every macro iteration solves afresh at the same G.
class model_functional : public qx::trm_functional {
  public:
    model_functional(std::vector<double> g, std::vector<double> h, i64 nmo)
        : g_(std::move(g)), h_(std::move(h)), nmo_(nmo) {}
    void set_pass(i64, i64) override {}
    double eval(std::vector<double>& lorb) override {
        lorb.assign(sz(nmo_), 1.0);
        return 1.0;
    }
    double trial(const std::vector<double>&, std::vector<double>& lorb) override { return eval(lorb); }
    void accept() override { FAIL() << "no trial lowers the value"; }
    void deriv(std::vector<double>& g, std::vector<double>& h) override {
        g = g_;
        h = h_;
    }
    void lintra(const std::vector<double>& k, std::vector<double>& hk) override {
        hk.resize(k.size());
        for (sz e = 0; e < k.size(); ++e)
            hk[e] = h_[e] * k[e];
    }

  private:
    std::vector<double> g_, h_;
    i64 nmo_;
};

// The model of nmo orbitals with distinct curvatures and gradients on every pair; the pair of orbitals 1
// and 2 takes hpair and gpair. The passes run from the unit rotation; their protocol is returned.
std::string model_passes(i64 n, double hpair, double gpair, i64 iprint, i64 maxmac, i64 maxmic) {
    std::vector<double> g(sz(n * n), 0.0), h(sz(n * n), 0.0), u(sz(n * n), 0.0);
    for (i64 l = 0; l < n; ++l) {
        u[sz(l * n + l)] = 1.0;
        for (i64 k = 0; k < l; ++k) {
            const double gv = k == 0 && l == 1 ? gpair : 0.1 * double(1 + k + 2 * l);
            const double hv = k == 0 && l == 1 ? hpair : 1.0 + 0.37 * double(k + 3 * l);
            g[sz(l * n + k)] = gv;
            g[sz(k * n + l)] = -gv;
            h[sz(l * n + k)] = h[sz(k * n + l)] = hv;
        }
    }
    model_functional f(g, h, n);
    qx::trmopt opt;
    opt.method = 2;
    opt.exp = 1;
    opt.thrloc = 1e-8;
    opt.maxmac = maxmac;
    opt.maxmic = maxmic;
    opt.iprint = iprint;
    std::ostringstream out;
    qx::trm_passes(f, 1, u, true, n, opt, out);
    return out.str();
}

// The start dimension of the micro-iterations follows the most negative pair curvature and the orbital
// count: below -2 (strictly) and six or more orbitals add the unit rotation of that pair as a third start
// matrix, dropped with "discard third vector..." when it does not couple to the first two (the gradient has
// no part on that pair); five orbitals start from the gradient alone. With print level 2 every micro
// iteration prints its "itmic" line, the first one with the start dimension.
TEST(trmloc_davidson, start_dimension_and_the_third_start_matrix) {
    struct row {
        i64 nmo;
        double hpair, gpair; // curvature and gradient of the pair of orbitals 1 and 2
        i64 first_ndim;
        bool discarded;
    };
    for (const row& c : {row{6, -3.0, 0.3, 4, false}, row{6, -3.0, 0.0, 3, true}, row{5, -3.0, 0.3, 2, false},
                         row{6, -2.0, 0.3, 3, false}, row{6, 0.5, 0.3, 3, false}}) {
        const std::string where = "nmo " + std::to_string(c.nmo) + " curvature " + std::to_string(c.hpair) +
                                  " gradient " + std::to_string(c.gpair);
        for (const i64 iprint : {1, 2}) {
            const std::string s = model_passes(c.nmo, c.hpair, c.gpair, iprint, 3, 30);
            EXPECT_EQ(s.find("discard third vector...") != std::string::npos, c.discarded) << where << "\n"
                                                                                           << s;
            const std::size_t at = s.find("\n     itmic");
            if (iprint == 1) {
                EXPECT_EQ(at, std::string::npos) << where;
                continue;
            }
            ASSERT_NE(at, std::string::npos) << where << "\n" << s;
            const std::string line = s.substr(at + 1, s.find('\n', at + 1) - at - 1);
            EXPECT_EQ(line.size(), 5u + 5 + 3 + 4 + 10 + 11 + 4 + 8 + 13) << line;
            EXPECT_EQ(std::stoll(line.substr(10, 3)), c.first_ndim) << where << "\n" << line;
            EXPECT_EQ(line.substr(13, 14), "    Levelshft:") << line;
            EXPECT_EQ(line.substr(38, 12), "    ResNorm:") << line;
        }
    }
}

// The subspace stops growing at maxmic trial matrices: a solve that is not yet converged there returns its
// last step with the warning and the last ratio; room enough to span the rotations converges without it.
TEST(trmloc_davidson, running_out_of_trial_matrices_warns) {
    const std::string warning = "Warning: micro iterations not converged. Residual norm reduction is:";
    for (const i64 maxmic : {4, 30}) {
        const std::string s = model_passes(6, 0.5, 0.3, 2, 1, maxmic);
        EXPECT_EQ(s.find(warning) != std::string::npos, maxmic == 4) << "maxmic " << maxmic << "\n" << s;
        // maxmic 4 with the start dimension 3: one micro iteration, printed before the warning
        if (maxmic == 4) {
            const std::size_t w = s.find(warning);
            const std::size_t last = s.rfind("     itmic", w);
            ASSERT_NE(last, std::string::npos) << s;
            EXPECT_EQ(std::stoll(s.substr(last + 10, 3)), 3) << s;
        }
    }
}

// An atom that owns no basis function (a point charge among the atoms of the intrinsic bond orbitals)
// takes no part: numbering the atoms with such a gap gives the orbitals of the compact numbering.
TEST(trmlocal, an_atom_without_functions_takes_no_part) {
    const model m = bond_model(6, 3, 5);
    qx::trmopt opt;
    opt.method = 2;
    opt.exp = 2;
    opt.thrloc = 1e-9;
    std::vector<i64> gap = m.iatbf;
    for (i64& a : gap)
        if (a >= 2) ++a; // atom 2 has no functions, atom 7 the last block
    std::vector<double> c1 = m.c, c2 = m.c, u1, u2;
    std::ostringstream out;
    const qx::trm_result r1 = qx::trmlocal(c1, u1, true, m.nbf, m.nmo, {}, opt, m.iatbf, out);
    const qx::trm_result r2 = qx::trmlocal(c2, u2, true, m.nbf, m.nmo, {}, opt, gap, out);
    ASSERT_TRUE(r1.conv && r2.conv) << out.str();
    EXPECT_NEAR(r2.value, r1.value, 1e-12 * std::abs(r1.value));
    for (sz k = 0; k < c1.size(); ++k)
        EXPECT_NEAR(c2[k], c1[k], 1e-10) << k;
    for (sz k = 0; k < u1.size(); ++k)
        EXPECT_NEAR(u2[k], u1[k], 1e-10) << k;
}

TEST(trmlocal, refusals) {
    std::vector<double> c(4, 0.0), u;
    std::ostringstream out;
    qx::trmopt opt;
    // the stop and its message
    const auto stop = [&](bool do_trafo, const std::vector<i64>& iatbf) {
        try {
            qx::trmlocal(c, u, do_trafo, 2, 2, {}, opt, iatbf, out);
        } catch (const qx::fatal& e) {
            return std::string(e.what());
        }
        return std::string("no stop");
    };
    opt.exp = 1;
    opt.method = 5;
    EXPECT_EQ(stop(true, {1, 2}), "unknown localization method in trmlocal");
    opt.method = -1;
    EXPECT_EQ(stop(true, {1, 2}), "unknown localization method in trmlocal");
    opt.method = 2;
    opt.exp = 0;
    EXPECT_EQ(stop(true, {1, 2}), "exp > 0 required");
    opt.exp = 1;
    EXPECT_EQ(stop(true, {2, 1}), "unfinished case: PM localization with unsored basis functions");
    opt.method = 0;
    EXPECT_EQ(stop(false, {1, 2}), "Orbital Moment localizations require do_trafo=.true.");
    opt.method = 3;
    EXPECT_THROW(qx::trmlocal(c, u, true, 2, 2, {{1, 0, 0, 1}}, opt, {1, 2}, out), qx::fatal);
    // one orbital: nothing happens
    std::vector<double> one{1.0, 0.0};
    opt.method = 2;
    EXPECT_FALSE(qx::trmlocal(one, u, true, 2, 1, {}, opt, {1, 2}, out).conv);
    EXPECT_EQ(one, (std::vector<double>{1.0, 0.0}));
}

} // namespace
