// S, T, V (point and Gaussian nuclei) and pVp over decontracted bases against libint2 (Debian's
// libint2-dev), and the closed forms of same-centre s functions. libint2's blocks are taken over shells of
// unit coefficient and divided by the coefficients libint2 gives them, which leaves the plain monomial
// integrals; pVp is formed from its nuclear-attraction integrals over the raised and lowered shells.
#include "support/libint_order.hpp"
#include <gtest/gtest.h>

#include <libint2.hpp>

#include <algorithm>
#include <map>
#include <sstream>

#include "calculation/calculation.hpp"
#include "intlib/oneint_kernels.hpp"
#include "relhamlib/stvpvp.hpp"
#include "rh_support.hpp"
#include "support/fatal_capture.hpp"
#include "symlib/sphtrn.hpp"

namespace {

using rhtest::i64;
using triple = std::array<int, 3>;

struct libint_session {
    libint_session() { libint2::initialize(); }
    ~libint_session() { libint2::finalize(); }
};
void session() {
    static libint_session s;
}

using qx_test::libint_order;

// Plain monomial integrals <x^u e^(-a r_A^2)| op |x^v e^(-b r_B^2)> of all monomials of degrees la, lb.
struct monomial_integrals {
    std::map<std::pair<triple, triple>, double> value;
    double at(const triple& u, const triple& v) const { return value.at({u, v}); }
};

libint2::Shell unit_shell(int l, double a, const std::array<double, 3>& O) {
    return libint2::Shell{{a}, {{l, false, {1.0}}}, {{O[0], O[1], O[2]}}};
}

void add_monomials(libint2::Engine& e, int la, double a, const std::array<double, 3>& A, int lb, double b,
                   const std::array<double, 3>& B, monomial_integrals& out) {
    if (la < 0 || lb < 0) return;
    const auto sa = unit_shell(la, a, A), sb = unit_shell(lb, b, B);
    e.compute(sa, sb);
    const double scale = sa.contr[0].coeff[0] * sb.contr[0].coeff[0];
    const auto oa = libint_order(la), ob = libint_order(lb);
    for (std::size_t i = 0; i < oa.size(); ++i)
        for (std::size_t j = 0; j < ob.size(); ++j)
            out.value[{oa[i], ob[j]}] += e.results()[0][i * ob.size() + j] / scale;
}

// The reference blocks over our Cartesian functions (N x^u e^(-a r^2)) of one shell pair.
struct reference {
    std::vector<double> S, T, V, W, K[3];
};

// Spherical block of a Cartesian one (our table), rows of a outer.
std::vector<double> spherical(const std::vector<double>& cart, int la, int lb) {
    std::vector<i64> off;
    const auto tab = qx::sphtrn_full(std::max(la, lb) + 1, off);
    const auto coef = [&](int l, i64 m, i64 u) {
        if (l < 2) return m == u ? 1.0 : 0.0;
        return tab[std::size_t(off[std::size_t(l)] + m * qx::ncart(l) + u)];
    };
    const i64 ca = qx::ncart(la), cb = qx::ncart(lb), sa = qx::nsph(la), sb = qx::nsph(lb);
    std::vector<double> out(std::size_t(sa * sb), 0.0);
    for (i64 m = 0; m < sa; ++m)
        for (i64 n = 0; n < sb; ++n)
            for (i64 u = 0; u < ca; ++u)
                for (i64 v = 0; v < cb; ++v)
                    out[std::size_t(m * sb + n)] +=
                        coef(la, m, u) * coef(lb, n, v) * cart[std::size_t(u * cb + v)];
    return out;
}

// The engines of one structure. A Gaussian nucleus Z (zeta/pi)^(3/2) exp(-zeta |r - C|^2) is taken as a
// charge distribution: its attraction is -Z times the Coulomb integral (charge | a b) of the three-centre
// two-electron engine. (libint2 2.7.2's erf_nuclear operator agrees with the closed form of same-centre s
// functions only for equal exponents, so it cannot serve here.)
struct engines {
    libint2::Engine ov, kin, nuc, coul;
    std::vector<libint2::Shell> charges;
    std::vector<double> weights; // -Z (zeta/pi)^(3/2) over libint2's coefficient of the charge's shell
    engines(const qx::structure& mol, const std::vector<double>& zeta, int lmax)
        : ov(libint2::Operator::overlap, 1, lmax), kin(libint2::Operator::kinetic, 1, lmax),
          nuc(libint2::Operator::nuclear, 1, lmax), coul(libint2::Operator::coulomb, 1, lmax) {
        coul.set(libint2::BraKet::xs_xx);
        std::vector<std::pair<double, std::array<double, 3>>> q;
        for (i64 c = 0; c < mol.natoms; ++c) {
            const auto u = std::size_t(c);
            const std::array<double, 3> r{mol.xyz[3 * u], mol.xyz[3 * u + 1], mol.xyz[3 * u + 2]};
            q.push_back({mol.charge[u], r});
            if (!zeta.empty()) {
                charges.push_back(unit_shell(0, zeta[u], r));
                weights.push_back(-mol.charge[u] * std::pow(zeta[u] / 3.141592653589793, 1.5) /
                                  charges.back().contr[0].coeff[0]);
            }
        }
        nuc.set_params(q);
        for (auto* e : {&ov, &kin, &nuc, &coul})
            e->set_precision(0.0);
    }
};

// As add_monomials for the Gaussian nuclei.
void add_gaussian_monomials(engines& en, int la, double a, const std::array<double, 3>& A, int lb, double b,
                            const std::array<double, 3>& B, monomial_integrals& out) {
    if (la < 0 || lb < 0) return;
    const auto sa = unit_shell(la, a, A), sb = unit_shell(lb, b, B);
    const double scale = sa.contr[0].coeff[0] * sb.contr[0].coeff[0];
    const auto oa = libint_order(la), ob = libint_order(lb);
    for (std::size_t k = 0; k < en.charges.size(); ++k) {
        en.coul.compute(en.charges[k], sa, sb);
        for (std::size_t i = 0; i < oa.size(); ++i)
            for (std::size_t j = 0; j < ob.size(); ++j)
                out.value[{oa[i], ob[j]}] += en.weights[k] * en.coul.results()[0][i * ob.size() + j] / scale;
    }
}

reference pair_reference(engines& en, bool gaussian, const qx::shell& A, const qx::shell& B) {
    const int la = A.l, lb = B.l;
    const double a = A.alpha[0], b = B.alpha[0], N = A.contr[0] * B.contr[0];
    monomial_integrals s, t, v;
    add_monomials(en.ov, la, a, A.O, lb, b, B.O, s);
    add_monomials(en.kin, la, a, A.O, lb, b, B.O, t);
    // potential over the degrees the derivatives reach
    for (int da : {-1, 0, 1})
        for (int db : {-1, 0, 1}) {
            if (gaussian) {
                add_gaussian_monomials(en, la + da, a, A.O, lb + db, b, B.O, v);
            } else {
                add_monomials(en.nuc, la + da, a, A.O, lb + db, b, B.O, v);
            }
        }
    const auto ta = qx::cartesian_triples(la), tb = qx::cartesian_triples(lb);
    const std::size_t na = ta.size(), nb = tb.size();
    reference r{std::vector<double>(na * nb), {}, {}, {}, {}};
    r.T = r.V = r.W = r.K[0] = r.K[1] = r.K[2] = r.S;
    for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb; ++j) {
            const triple &u = ta[i], &w = tb[j];
            r.S[i * nb + j] = N * s.at(u, w);
            r.T[i * nb + j] = N * t.at(u, w);
            // libint2's nuclear operator is the attraction -Z/r itself
            r.V[i * nb + j] = N * v.at(u, w);
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                triple um = u, up = u, wm = w, wp = w;
                --um[std::size_t(k)];
                ++up[std::size_t(k)];
                --wm[std::size_t(k)];
                ++wp[std::size_t(k)];
                const double ak = u[std::size_t(k)], bk = w[std::size_t(k)];
                if (ak > 0 && bk > 0) sum += ak * bk * v.at(um, wm);
                if (ak > 0) sum -= 2 * b * ak * v.at(um, wp);
                if (bk > 0) sum -= 2 * a * bk * v.at(up, wm);
                sum += 4 * a * b * v.at(up, wp);
            }
            r.W[i * nb + j] = N * sum;
            // <d_p a|V|d_q b> from the same monomials, the derivative of each side in its own direction
            const auto D = [&](int pd, int qd) {
                triple um = u, up = u, wm = w, wp = w;
                --um[std::size_t(pd)];
                ++up[std::size_t(pd)];
                --wm[std::size_t(qd)];
                ++wp[std::size_t(qd)];
                const double ap = u[std::size_t(pd)], bq = w[std::size_t(qd)];
                double x = 4 * a * b * v.at(up, wp);
                if (ap > 0 && bq > 0) x += ap * bq * v.at(um, wm);
                if (ap > 0) x -= 2 * b * ap * v.at(um, wp);
                if (bq > 0) x -= 2 * a * bq * v.at(up, wm);
                return N * x;
            };
            r.K[0][i * nb + j] = D(1, 2) - D(2, 1);
            r.K[1][i * nb + j] = D(2, 0) - D(0, 2);
            r.K[2][i * nb + j] = D(0, 1) - D(1, 0);
        }
    r.S = spherical(r.S, la, lb);
    r.T = spherical(r.T, la, lb);
    r.V = spherical(r.V, la, lb);
    r.W = spherical(r.W, la, lb);
    for (auto& k : r.K)
        k = spherical(k, la, lb);
    return r;
}

// Every shell-pair block of the four matrices against the reference, to 1e-12 of the block maximum; blocks
// below 1e-3 of the matrix maximum (far-apart tight pairs, down to 1e-18) are held to 1e-15 of that
// maximum, the rounding level of their cancelling terms.
// so_tol: the relative tolerance of the spin-orbit components, differences of two derivative products that
// cancel to a few digits in blocks between the tightest s primitives of oxygen and other centres.
void compare(const qx::calculation& c, bool gaussian, double so_tol = 1e-12) {
    session();
    const auto d = qx::decontract(c.view);
    std::ostringstream log;
    const auto zeta = gaussian ? qx::rel_nuclear_exponents(c.mol, false, log) : std::vector<double>{};
    const auto I = qx::stvpvp(d, c.mol, 50.0, gaussian, false, log);
    const auto so = qx::stvpvp_so(d, c.mol, 50.0, gaussian, false, 0, log);
    const std::size_t L = I.S.size();
    ASSERT_EQ(so.size(), 3 * L);
    std::vector<double> K[3];
    for (std::size_t k = 0; k < 3; ++k)
        K[k].assign(so.begin() + i64(k * L), so.begin() + i64((k + 1) * L));
    engines en(c.mol, zeta, d.view.max_l + 1);
    constexpr int nm = 7;
    const std::vector<double>* ours[nm] = {&I.S, &I.T, &I.V, &I.W, &K[0], &K[1], &K[2]};
    const char* names[nm] = {"S", "T", "V", "pVp", "pyVpz - pzVpy", "pzVpx - pxVpz", "pxVpy - pyVpx"};
    double gmax[nm] = {};
    for (int k = 0; k < nm; ++k)
        for (double x : *ours[k])
            gmax[k] = std::max(gmax[k], std::fabs(x));
    for (i64 e = 1; e <= d.view.nshell(); ++e)
        for (i64 f = 1; f <= e; ++f) {
            const auto r = pair_reference(en, gaussian, d.view[e], d.view[f]);
            const std::vector<double>* ref[nm] = {&r.S, &r.T, &r.V, &r.W, &r.K[0], &r.K[1], &r.K[2]};
            const i64 sa = qx::nsph(d.view[e].l), sb = qx::nsph(d.view[f].l);
            const i64 ra = d.first_sph[std::size_t(e - 1)], rb = d.first_sph[std::size_t(f - 1)];
            for (int k = 0; k < nm; ++k) {
                double bmax = 0.0, err = 0.0;
                for (double x : *ref[k])
                    bmax = std::max(bmax, std::fabs(x));
                for (i64 m = 0; m < sa; ++m)
                    for (i64 n = 0; n < (e == f ? m + 1 : sb); ++n) {
                        const i64 row = ra + m + 1, col = rb + n + 1;
                        const double x = (*ours[k])[std::size_t(row * (row - 1) / 2 + col - 1)];
                        err = std::max(err, std::fabs(x - (*ref[k])[std::size_t(m * sb + n)]));
                    }
                EXPECT_LE(err, (k >= 4 ? so_tol : 1e-12) * std::max(bmax, 1e-3 * gmax[k]))
                    << names[k] << " shells " << e << ", " << f << (gaussian ? " (Gaussian nuclei)" : "");
            }
        }
    // the spin-orbit matrices are antisymmetric: their diagonals vanish
    for (i64 i = 1; i <= d.n_s; ++i)
        for (const auto& k : K)
            EXPECT_LE(std::fabs(k[std::size_t(i * (i + 1) / 2 - 1)]), 1e-13 * gmax[4]);
}

qx::calculation load(const std::string& dir) {
    qx::load_options o;
    o.read_orbitals = false;
    return qx::load_calculation(dir, o);
}

TEST(DecontractedIntegrals, WaterDef2SvpAgainstLibint2) {
    auto c = load(std::string(QX_SOURCE_DIR) + "/examples/h2o");
    compare(c, false, 1e-11);
    compare(c, true, 1e-11);
    // nuclei as wide as the basis functions (radii of about 0.02 bohr)
    for (auto& m : c.mol.mass)
        m = 1e9;
    compare(c, true, 1e-11);
}

TEST(DecontractedIntegrals, HydrogenBromideCcPvdzDkAgainstLibint2) {
    const auto c = load(std::string(QX_TEST_DATA) + "/relham/hbr");
    EXPECT_EQ(c.nbf(), 32);
    compare(c, false);
    compare(c, true);
}

// Two s primitives on the nucleus: V = -2 pi Z Na Nb/p, pVp = -8 pi Z ab Na Nb/p^2, T = 3 (ab/p) S.
TEST(DecontractedIntegrals, SameCentreSFunctionsFollowTheirClosedForms) {
    const double Z = 7.0, a = 3.5, b = 0.4, p = a + b;
    const rhtest::ion ion(Z, 14.0, {a, b});
    std::ostringstream log;
    const auto I = qx::stvpvp(ion.basis, ion.mol, 50.0, false, false, log);
    const double Na = qx::primitive_norm(0, a), Nb = qx::primitive_norm(0, b);
    const double pi = 3.141592653589793;
    EXPECT_NEAR(I.V[1], -2 * pi * Z * Na * Nb / p, 1e-13 * std::fabs(I.V[1]));
    EXPECT_NEAR(I.W[1], -8 * pi * Z * a * b * Na * Nb / (p * p), 1e-13 * std::fabs(I.W[1]));
    EXPECT_NEAR(I.T[1], 3 * (a * b / p) * I.S[1], 1e-13 * I.T[1]);
    EXPECT_NEAR(I.S[0], 1.0, 1e-14);
    EXPECT_NEAR(I.S[2], 1.0, 1e-14);
    // a Gaussian nucleus of exponent zeta scales the attraction by sqrt(zeta/(zeta + p))
    const auto G = qx::stvpvp(ion.basis, ion.mol, 50.0, true, false, log);
    const double zeta = qx::rel_nuclear_exponents(ion.mol, false, log)[0];
    EXPECT_NEAR(G.V[1], -2 * pi * Z * Na * Nb / p * std::sqrt(zeta / (zeta + p)), 1e-13 * std::fabs(I.V[1]));
    // a nucleus of charge below 1e-6 (a ghost atom) attracts nothing on either nucleus model; at 1e-6 it
    // is a nucleus
    for (const bool finite : {false, true}) {
        SCOPED_TRACE(finite);
        const rhtest::ion ghost(0.99e-6, 14.0, {a, b}), weak(1e-6, 14.0, {a, b});
        const auto g = qx::stvpvp(ghost.basis, ghost.mol, 50.0, finite, false, log);
        EXPECT_EQ(g.S, I.S);
        EXPECT_EQ(g.T, I.T);
        EXPECT_EQ(g.V, std::vector<double>(g.V.size(), 0.0));
        EXPECT_EQ(g.W, std::vector<double>(g.W.size(), 0.0));
        const auto w = qx::stvpvp(weak.basis, weak.mol, 50.0, finite, false, log);
        EXPECT_LT(w.V[1], 0.0);
    }
}

// A pair whose potential prefactor 2 pi K/p falls below exp(-x) is left out whole, its overlap and kinetic
// energy too, though their own prefactor K/p^(3/2) is above the cut (possible for p < 1/(4 pi^2)): one s
// primitive of exponent 0.01 has 2 pi K/p = 0.1596 and K/p^(3/2) = 0.1796.
TEST(DecontractedIntegrals, APairBelowThePotentialCutIsLeftOutWhole) {
    const rhtest::ion ion(1.0, 1.0, {0.01});
    std::ostringstream log;
    struct cut_case {
        double eps;
        bool kept;
    };
    for (const cut_case& k : {cut_case{0.15, true}, cut_case{0.17, false}}) {
        SCOPED_TRACE(k.eps);
        const auto I = qx::stvpvp(ion.basis, ion.mol, -std::log(k.eps), false, false, log);
        EXPECT_NEAR(I.S[0], k.kept ? 1.0 : 0.0, 1e-14);
        EXPECT_EQ(I.T[0] > 0.0, k.kept);
        EXPECT_EQ(I.V[0] < 0.0, k.kept);
        EXPECT_EQ(I.W[0] < 0.0, k.kept);
    }
}

qx::structure atoms(const std::vector<double>& masses, const std::vector<std::string>& labels) {
    qx::structure m;
    m.natoms = m.mxatoms = i64(masses.size());
    m.mass = masses;
    m.symbol = labels;
    m.charge.assign(masses.size(), 1.0);
    m.xyz.assign(3 * masses.size(), 0.0);
    return m;
}

TEST(FiniteNucleus, RadiusLinesAndExponents) {
    std::ostringstream out;
    const auto z =
        qx::rel_nuclear_exponents(atoms({1.0, 207.2, 0.0}, {"h       ", "pb      ", "x       "}), true, out);
    EXPECT_EQ(out.str(), " RMS radius: h        0.140600E-02 pm,    0.265695E-04 a.u.\n"
                         " RMS radius: pb       0.551693E-02 pm,    0.104255E-03 a.u.\n"
                         " RMS radius: x        0.578360E-03 pm,    0.109294E-04 a.u.\n");
    EXPECT_NEAR(z[0] / 2.1248e9, 1.0, 1e-4);
    EXPECT_NEAR(z[1] / 1.38006e8, 1.0, 1e-5);
    // a mass of 0 counts as 1e-6: r = 0.57836 fm
    const double r = 0.57836e-5 / 0.52917721092;
    EXPECT_NEAR(z[2], 1.5 / (r * r), 1e-6 * z[2]);
    // one line per element label, an exponent for every atom
    std::ostringstream ten;
    const auto zt = qx::rel_nuclear_exponents(
        atoms(std::vector<double>(10, 12.0), std::vector<std::string>(10, "c       ")), true, ten);
    const std::string lines = ten.str();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    EXPECT_EQ(zt.size(), 10u);
    EXPECT_EQ(zt[9], zt[0]);
}

TEST(DecontractedIntegrals, NeglectLineAndFiniteNucleusAnnouncement) {
    const rhtest::ion ion(1.0, 1.0, {1.0});
    std::ostringstream out;
    qx::stvpvp(ion.basis, ion.mol, 40.0, true, true, out);
    EXPECT_EQ(out.str(), "\n Using finite size model (Gaussian charge distribution) for the nuclei. \n"
                         " RMS radius: x        0.140600E-02 pm,    0.265695E-04 a.u.\n"
                         "\n 1e-integrals will be neglected if expon. factor < 0.424835E-17\n\n");
}

} // namespace

namespace {

// A general contraction (two s shells over one primitive set) and a p shell on a second atom: every
// contracted shell brings its own copies of its primitives, in record order, each normalised on its own.
TEST(DecontractedBasis, GeneralContractionNumberingAndNorms) {
    std::vector<qx::shell> shells;
    const auto add = [&](int l, std::vector<double> a, std::vector<double> c, std::array<double, 3> O) {
        qx::shell s;
        s.l = l;
        s.O = O;
        s.alpha = std::move(a);
        s.contr = std::move(c);
        s.pure = true;
        shells.push_back(s);
    };
    add(0, {40.0, 6.0, 1.2}, {0.2, 0.5, 0.4}, {0, 0, 0});
    add(0, {40.0, 6.0, 1.2}, {-0.1, 0.3, 0.9}, {0, 0, 0});
    add(1, {2.5, 0.4}, {0.6, 0.5}, {0, 0, 1.5});
    add(6, {0.8}, {1.0}, {0, 0, 1.5}); // an i shell is the largest accepted
    const auto d = qx::decontract(qx::make_basis_view(shells, {1, 1, 2, 2}, 2));
    ASSERT_EQ(d.view.nshell(), 9);
    EXPECT_EQ(d.contracted, (std::vector<i64>{1, 1, 1, 2, 2, 2, 3, 3, 4}));
    EXPECT_EQ(d.primitive, (std::vector<i64>{0, 1, 2, 0, 1, 2, 0, 1, 0}));
    EXPECT_EQ(d.first_sph, (std::vector<i64>{0, 1, 2, 3, 4, 5, 6, 9, 12, 25}));
    EXPECT_EQ(d.first_cart, (std::vector<i64>{0, 1, 2, 3, 4, 5, 6, 9, 12, 40}));
    EXPECT_EQ(d.n_s, 25);
    EXPECT_EQ(d.n_c, 40);
    std::vector<i64> key(6, 1);
    key.insert(key.end(), 19, 2);
    EXPECT_EQ(d.atom_key(), key);
    const double pi = std::acos(-1.0);
    for (i64 e = 1; e <= d.view.nshell(); ++e) {
        const auto& sh = d.view[e];
        ASSERT_EQ(sh.nprim(), 1u);
        const double a = sh.alpha[0];
        EXPECT_EQ(a, shells[std::size_t(d.contracted[std::size_t(e - 1)] - 1)]
                         .alpha[std::size_t(d.primitive[std::size_t(e - 1)])]);
        EXPECT_NEAR(sh.contr[0] / (std::pow(2 * a / pi, 0.75) * std::pow(4 * a, 0.5 * sh.l)), 1.0, 1e-14)
            << e;
    }
    shells.back().l = 7;
    EXPECT_EQ(qxtest::fatal_text([&] {
                  (void)qx::decontract(qx::make_basis_view(shells, {1, 1, 2, 2}, 2));
              }),
              "out of range for ntra!");
}

TEST(SpinOrbitIntegrals, ScreeningChargesOfBothParameterSets) {
    const auto orig = qx::snso_table(0, 6), mod = qx::snso_table(1, 6);
    const double erf1 = 0.8427007929497149; // erf(1)
    struct case_ {
        int set, l;
        double alpha, Z, Q;
    };
    const std::vector<case_> cases = {
        {0, 0, 1.0, 35.0, 0.0},
        {1, 0, 1.0, 35.0, 0.0}, // s: unscaled
        {0, 1, 34500.0, 35.0, 2.0},
        {1, 1, 34500.0, 35.0, 2.34 * erf1},
        {1, 1, 10.0, 35.0, 2.34},
        {0, 2, 1.0, 35.0, 10.0},
        {1, 2, 1.0, 35.0, 11.0},
        {0, 3, 1.0, 35.0, 28.0},
        {1, 3, 1.0, 35.0, 28.84},
        {0, 4, 1.0, 92.0, 60.0},
        {1, 4, 1.0, 92.0, 60.0},
        {0, 5, 1.0, 118.0, 110.0},
        {1, 5, 1.0, 118.0, 110.0},
        // the modified set lowers the type until Q < Z; the original set keeps Q above Z
        {1, 2, 1.0, 8.0, 2.34},
        {0, 2, 1.0, 8.0, 10.0},
        {1, 3, 1.0, 20.0, 11.0},
        {1, 1, 1.0, 1.0, 0.0},
        {1, 4, 1.0, 0.0, 0.0}, // down to s, also without charge
    };
    for (const auto& c : cases)
        EXPECT_NEAR(qx::snso_charge(c.set == 0 ? orig : mod, c.set, c.l, c.alpha, c.Z), c.Q, 1e-14)
            << c.set << " l=" << c.l << " Z=" << c.Z;
    EXPECT_EQ(qx::snso_table(0, 2).size(), 4u);
    EXPECT_EQ(qxtest::fatal_text([] { qx::snso_table(2, 3); }), "No such SNSO approximation implemented");
}

// Two p shells on an atom and one s shell on a ghost centre beside it.
struct p_pair {
    qx::structure mol;
    qx::decontracted_basis d;
    explicit p_pair(double Z) {
        mol.natoms = mol.mxatoms = 2;
        mol.xyz = {0.0, 0.0, 0.0, 0.3, -0.2, 1.1};
        mol.charge = {Z, 0.0};
        mol.mass = {2 * Z, 1.0};
        mol.symbol = {"x       ", "g       "};
        std::vector<qx::shell> shells;
        const auto add = [&](int l, double a, std::array<double, 3> O) {
            qx::shell s;
            s.l = l;
            s.O = O;
            s.alpha = {a};
            s.contr = {qx::primitive_norm(l, a)};
            s.pure = true;
            shells.push_back(s);
        };
        add(1, 3.0, {0, 0, 0});
        add(1, 0.7, {0, 0, 0});
        add(1, 0.9, {0.3, -0.2, 1.1});
        add(0, 0.5, {0.3, -0.2, 1.1});
        d = qx::decontract(qx::make_basis_view(shells, {1, 1, 2, 2}, 2));
    }
};

TEST(SpinOrbitIntegrals, SnsoScalesEveryPrimitivePairByOneFactor) {
    const p_pair m(5.0);
    std::ostringstream out;
    const auto plain = qx::stvpvp_so(m.d, m.mol, 50.0, false, false, 7, out);
    const auto orig = qx::stvpvp_so(m.d, m.mol, 50.0, false, true, 0, out);
    EXPECT_EQ(out.str(), "");
    const auto mod = qx::stvpvp_so(m.d, m.mol, 50.0, false, true, 1, out);
    const std::size_t L = plain.size() / 3;
    const auto at = [&](i64 r, i64 c, int k) {
        return std::size_t(k) * L + std::size_t(r * (r - 1) / 2 + c - 1);
    };
    // rows 4..6 (second p on the atom) against columns 1..3 (first p): f = Q/Z, Q = 2 or 2.34
    for (int k = 0; k < 3; ++k)
        for (i64 r = 4; r <= 6; ++r)
            for (i64 c = 1; c <= 3; ++c) {
                EXPECT_NEAR(orig[at(r, c, k)], (1 - 2.0 / 5.0) * plain[at(r, c, k)], 1e-14);
                EXPECT_NEAR(mod[at(r, c, k)], (1 - 2.34 / 5.0) * plain[at(r, c, k)], 1e-14);
                // the p shell on the ghost centre is left unscaled
                EXPECT_EQ(orig[at(r + 3, c, k)], plain[at(r + 3, c, k)]);
            }
    double big = 0.0;
    for (double x : plain)
        big = std::max(big, std::fabs(x));
    EXPECT_GT(big, 1e-3);
    // Z = 1: the original set's factor 1 - 2 is kept, with one warning
    const p_pair h(1.0);
    std::ostringstream warn;
    const auto rev = qx::stvpvp_so(h.d, h.mol, 50.0, false, true, 0, warn);
    const auto hplain = qx::stvpvp_so(h.d, h.mol, 50.0, false, false, 0, warn);
    EXPECT_NEAR(rev[at(5, 2, 0)], -hplain[at(5, 2, 0)], 1e-14);
    EXPECT_EQ(warn.str(),
              " WARNING: SNSO factor 1 - f below zero for shells whose screening charge exceeds the nuclear "
              "charge: their spin-orbit coupling is reversed\n");
}

TEST(SpinOrbitIntegrals, AnSOnlyBasisGivesZero) {
    const rhtest::ion ion(9.0, 19.0, {30.0, 4.0, 0.6});
    std::ostringstream out;
    for (bool fin : {false, true}) {
        const auto so = qx::stvpvp_so(ion.basis, ion.mol, 50.0, fin, false, 0, out);
        ASSERT_EQ(so.size(), 18u);
        for (double x : so)
            EXPECT_EQ(x, 0.0);
    }
}

} // namespace

// One p shell of two primitives on one point nucleus: for unit-normalised x^l-factor primitives
// <d_i a| V |d_j b> - <d_j a| V |d_i b> between two p functions reduces, with V = -Z/r spherical, to
// -N_a N_b Int V e^(-p r^2) (1 - 2 alpha x_a^2 - 2 beta x_b^2) = +-2 pi Z N_a N_b / (3 p) (p = alpha + beta),
// and every pair not of the form (x, y), (y, z), (z, x) of its own component vanishes by parity.
TEST(SpinOrbitIntegrals, OneCentrePShellFollowsTheClosedForm) {
    const double Z = 10.0, a1 = 0.9, a2 = 3.7;
    const rhtest::sp_atom ne(Z, {}, {a1, a2});
    std::ostringstream out;
    const auto so = qx::stvpvp_so(ne.basis, ne.mol, 50.0, false, false, 0, out);
    const std::size_t L = 21; // six functions: x, y, z of a1, then of a2
    ASSERT_EQ(so.size(), 3 * L);
    const double pi = 3.141592653589793;
    const double N1 = qx::primitive_norm(1, a1), N2 = qx::primitive_norm(1, a2);
    const double same = 2.0 * pi * Z * N1 * N1 / (3.0 * 2.0 * a1),
                 same2 = 2.0 * pi * Z * N2 * N2 / (3.0 * 2.0 * a2),
                 cross = 2.0 * pi * Z * N1 * N2 / (3.0 * (a1 + a2));
    struct element {
        int component, row, col;
        double value;
    };
    // rows y/x, z/y, z/x of one component each within each primitive; rows of the second primitive against
    // the first
    const element expected[] = {
        {2, 2, 1, same},  {0, 3, 2, same},   {1, 3, 1, -same},  {2, 5, 4, same2},
        {0, 6, 5, same2}, {1, 6, 4, -same2}, {2, 5, 1, cross},  {2, 4, 2, -cross},
        {0, 6, 2, cross}, {0, 5, 3, -cross}, {1, 6, 1, -cross}, {1, 4, 3, cross},
    };
    std::vector<double> want(3 * L, 0.0);
    for (const auto& e : expected)
        want[std::size_t(e.component) * L + std::size_t(e.row * (e.row - 1) / 2 + e.col - 1)] = e.value;
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(so[k], want[k], 1e-10 * same)
            << "component " << k / L + 1 << ", packed element " << k % L + 1;
}
