// One-electron kernels against libint2 (Debian's libint2-dev), which uses its own Obara-Saika recursions.
// Each code's block is brought to unit-normalised functions through its own self-overlaps, which takes
// out every difference of normalisation convention; components are matched by exponent triple.
#include "support/libint_order.hpp"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include <libint2.hpp>

#include "intlib/oneint_kernels.hpp"
#include "intlib/point_potential.hpp"
#include "utilib/quit.hpp"

namespace {

// Ties libint2's global set-up and tear-down to the lifetime of one object.
struct libint_session {
    libint_session() { libint2::initialize(); }
    ~libint_session() { libint2::finalize(); }
};
// The static object is built on the first call and lives until the program ends, so a test has to
// call this before it constructs its first engine. Tests that use only our own kernels do not need
// it.
const libint_session& session() {
    static libint_session s;
    return s;
}

using qx_test::libint_order;

// Normalisation of a primitive x^l Gaussian.
double prim_norm(double a, int l) {
    // Double factorial (2l - 1)!!: for l = 3 it is 5 * 3 = 15, and for l = 0 and 1 the loop does
    // not run and leaves 1.
    double df = 1.0;
    for (int k = 2 * l - 1; k > 1; k -= 2)
        df *= k;
    // This norm is exact for x^l only; mixed components such as xy have another one, which is why
    // the blocks are later scaled component by component through their self-overlaps.
    return std::pow(2 * a / M_PI, 0.75) * std::pow(4 * a, 0.5 * l) / std::sqrt(df);
}

// Exponents are drawn evenly on a logarithmic scale, so diffuse and steep primitives are equally
// likely. The shells depend on the order of the draws from the shared generator: one more draw
// here changes every later shell of a test.
qx::shell random_shell(std::mt19937& g, int l) {
    std::uniform_real_distribution<double> lg(std::log(0.05), std::log(50.0)), pos(-1.5, 1.5), cf(0.2, 1.0);
    std::uniform_int_distribution<int> np(1, 3);
    qx::shell s;
    s.l = l;
    s.O = {pos(g), pos(g), pos(g)};
    const int n = np(g);
    for (int i = 0; i < n; ++i) {
        s.alpha.push_back(std::exp(lg(g)));
        s.contr.push_back(cf(g) * prim_norm(s.alpha.back(), l));
    }
    return s;
}

libint2::Shell to_libint(const qx::shell& s) {
    // libint2 puts the primitive normalisation into the coefficients itself
    libint2::svector<double> al(s.alpha.begin(), s.alpha.end()), co;
    // The factor divided out here is the one libint2 multiplies in, so both codes end up with the
    // same contraction of unnormalised primitives.
    for (std::size_t i = 0; i < s.contr.size(); ++i)
        co.push_back(s.contr[i] / prim_norm(s.alpha[i], s.l));
    // The flag false asks for Cartesian functions, which the component matching needs. libint2 may
    // still rescale the whole shell to unit norm; such a constant drops out through the
    // self-overlaps.
    return libint2::Shell{al, {{s.l, false, co}}, {{s.O[0], s.O[1], s.O[2]}}};
}

// Self-overlap diagonal of a shell in our code.
std::vector<double> our_diag(const qx::shell& s) {
    // The result holds 1 / sqrt(S_ii) for each component, in our order. The diagonal of the n by n
    // block lies at i * n + i and is positive, being the overlap of a function with itself.
    const int n = qx::ncart(s.l);
    std::vector<double> b(static_cast<std::size_t>(n * n)), d(static_cast<std::size_t>(n));
    qx::overlap_block(s, s, b.data());
    for (int i = 0; i < n; ++i)
        d[static_cast<std::size_t>(i)] = 1.0 / std::sqrt(b[static_cast<std::size_t>(i * n + i)]);
    return d;
}

// libint2 block (component comp of an operator) permuted to our order and unit-normalised.
std::vector<double> libint_block(libint2::Engine& e, const libint2::Shell& a, const libint2::Shell& b, int la,
                                 int lb, std::size_t comp, libint2::Engine& ov) {
    const auto oa = libint_order(la), ob = libint_order(lb);
    const auto qa = qx::cartesian_triples(la), qb = qx::cartesian_triples(lb);
    const std::size_t na = oa.size(), nb = ob.size();
    e.compute(a, b);
    // The block has to be copied before the self-overlaps are computed: for the overlap test e and
    // ov are the same engine, and its next compute overwrites the result buffer.
    std::vector<double> raw(e.results()[comp], e.results()[comp] + na * nb);
    auto diag = [&](const libint2::Shell& s, std::size_t n) {
        ov.compute(s, s);
        std::vector<double> d(n);
        for (std::size_t i = 0; i < n; ++i)
            d[i] = 1.0 / std::sqrt(ov.results()[0][i * n + i]);
        return d;
    };
    // These factors are still in libint2's component order, so they are indexed by ia and jb below
    // and not by i and j.
    const auto da = diag(a, na), db = diag(b, nb);
    std::vector<double> out(na * nb);
    for (std::size_t i = 0; i < na; ++i) {
        // Finds where our component i sits in libint2's order. For a d shell our second component
        // is yy, which libint2's standard order xx, xy, xz, yy, yz, zz has at position 3.
        const auto ia = static_cast<std::size_t>(std::find(oa.begin(), oa.end(), qa[i]) - oa.begin());
        for (std::size_t j = 0; j < nb; ++j) {
            const auto jb = static_cast<std::size_t>(std::find(ob.begin(), ob.end(), qb[j]) - ob.begin());
            out[i * nb + j] = raw[ia * nb + jb] * da[ia] * db[jb];
        }
    }
    return out;
}

void expect_block(const std::vector<double>& ours, const std::vector<double>& ref, const char* what, int la,
                  int lb, double tol = 1e-12) {
    // The error is measured against the largest element of the reference block and not element by
    // element, because small elements come from cancellation and have no relative accuracy of
    // their own.
    double mx = 0.0;
    for (double v : ref)
        mx = std::max(mx, std::fabs(v));
    double err = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i)
        err = std::max(err, std::fabs(ours[i] - ref[i]));
    // The floor of 1e-300 keeps the bound above zero when the whole reference block vanishes.
    EXPECT_LE(err, tol * std::max(mx, 1e-300)) << what << " la=" << la << " lb=" << lb << " max=" << mx;
}

std::vector<double> scaled(std::vector<double> v, const std::vector<double>& da,
                           const std::vector<double>& db, std::size_t offset = 0) {
    // v is a copy, so the caller's block stays unscaled. With offset = c * nab only component c of
    // a multi-component block is scaled, and only that slice is returned.
    const std::size_t na = da.size(), nb = db.size();
    for (std::size_t i = 0; i < na; ++i)
        for (std::size_t j = 0; j < nb; ++j)
            v[offset + i * nb + j] *= da[i] * db[j];
    return std::vector<double>(v.begin() + static_cast<long>(offset),
                               v.begin() + static_cast<long>(offset + na * nb));
}

TEST(KernelsAgainstLibint, OverlapKineticNuclearDipoleQuadrupole) {
    session();
    std::mt19937 g(20261218);
    const int lmax = 5;
    libint2::Engine ov(libint2::Operator::overlap, 3, lmax);
    libint2::Engine kin(libint2::Operator::kinetic, 3, lmax);
    libint2::Engine nuc(libint2::Operator::nuclear, 3, lmax);
    libint2::Engine mp2(libint2::Operator::emultipole2, 3, lmax);
    // Precision 0 turns off libint2's screening of small primitive contributions, which would
    // otherwise show up as differences in blocks of far or steep shells.
    for (auto* e : {&ov, &kin, &nuc, &mp2})
        e->set_precision(0.0);
    const std::array<double, 3> origin = {0.3, -0.4, 0.25};
    mp2.set_params(origin);
    std::vector<std::pair<double, std::array<double, 3>>> nuclei = {{8.0, {{0.0, 0.0, 0.2}}},
                                                                    {1.0, {{1.4, -0.3, 0.9}}}};
    nuc.set_params(nuclei);
    // libint2's nuclear operator contains the electron's negative charge, while potential_block
    // takes the charge as given, so z = 8 is passed as -8. The last field, 0.0, makes it a point
    // charge.
    std::vector<qx::charge_site> sites;
    for (const auto& [z, r] : nuclei)
        sites.push_back({r[0], r[1], r[2], -z, 0.0});

    // Both orders of each pair are run, (la, lb) and (lb, la), so a kernel that treats its first
    // and second shell differently is tested either way round.
    for (int la = 0; la <= lmax; ++la) {
        for (int lb = 0; lb <= lmax; ++lb) {
            for (int rep = 0; rep < 2; ++rep) {
                const auto a = random_shell(g, la), b = random_shell(g, lb);
                const auto sa = to_libint(a), sb = to_libint(b);
                const auto da = our_diag(a), db = our_diag(b);
                const std::size_t nab = da.size() * db.size();
                // v must start from zero because potential_block adds to its output.
                std::vector<double> s(nab), t(nab), v(nab, 0.0), d(3 * nab), q(6 * nab);
                qx::overlap_kinetic_block(a, b, s.data(), t.data());
                qx::potential_block(a, b, sites, v.data());
                qx::multipole_block(a, b, origin, 1, d.data());
                qx::multipole_block(a, b, origin, 2, q.data());
                expect_block(scaled(s, da, db), libint_block(ov, sa, sb, la, lb, 0, ov), "overlap", la, lb);
                expect_block(scaled(t, da, db), libint_block(kin, sa, sb, la, lb, 0, ov), "kinetic", la, lb);
                // libint2's own nuclear-attraction error grows to 1e-12 .. 1e-11 of the block from la + lb =
                // 6 on; the independent Rys route pins ours down tighter
                expect_block(scaled(v, da, db), libint_block(nuc, sa, sb, la, lb, 0, ov), "nuclear", la, lb,
                             la + lb <= 5 ? 1e-12 : 1e-10);
                std::vector<double> vr(nab, 0.0);
                qx::rys_potential_block(a, b, sites.data(), static_cast<std::int64_t>(sites.size()),
                                        vr.data());
                // Both blocks come from our kernels in the same convention, so they are compared
                // without scaling.
                expect_block(v, vr, "nuclear (Rys route)", la, lb, 1e-13);
                for (std::size_t c = 0; c < 3; ++c) {
                    // Component 0 of emultipole2 is the plain overlap, so the dipoles are 1 to 3
                    // and the second moments start at 4.
                    auto ref = libint_block(mp2, sa, sb, la, lb, 1 + c, ov);
                    expect_block(scaled(d, da, db, c * nab), ref, "dipole", la, lb);
                }
                for (std::size_t c = 0; c < 6; ++c) {
                    // libint2 lists the second moments as xx, xy, xz, yy, yz, zz, and equal c on
                    // both sides means multipole_block must use that order too. It is not the
                    // order of the components within a d shell.
                    auto ref = libint_block(mp2, sa, sb, la, lb, 4 + c, ov);
                    expect_block(scaled(q, da, db, c * nab), ref, "quadrupole", la, lb);
                }
            }
        }
    }
}

} // namespace

namespace {

// erf(sqrt(eta) r)/r = 2/sqrt(pi) * integral over s in [0, sqrt(eta)] of exp(-s^2 r^2): each node of that
// integral is a three-centre overlap, summed here by brute force in one dimension after another.
double three_centre_overlap(const qx::shell& a, const qx::shell& b, const std::array<int, 3>& ea,
                            const std::array<int, 3>& eb, const double c[3], double s2) {
    double total = 0.0;
    // The integrand of a primitive pair is a product of functions of x, y and z, so each
    // three-dimensional integral is the product of three line integrals.
    for (std::size_t i = 0; i < a.alpha.size(); ++i)
        for (std::size_t j = 0; j < b.alpha.size(); ++j) {
            double v = a.contr[i] * b.contr[j];
            for (int d = 0; d < 3; ++d) {
                // trapezoid rule on a wide grid is spectrally accurate for a smooth Gaussian integrand
                const double lo = -12.0, hi = 12.0;
                const int n = 4000;
                // The step is 24 / 4000 = 0.006, small against the width of the steepest exponents
                // random_shell can draw.
                const double h = (hi - lo) / n;
                double sum = 0.0;
                for (int k = 0; k <= n; ++k) {
                    const double x = lo + k * h;
                    const double xa = x - a.O[static_cast<std::size_t>(d)],
                                 xb = x - b.O[static_cast<std::size_t>(d)], xc = x - c[d];
                    // std::pow with exponent 0 gives 1 even where the base is 0, so s components
                    // need no special case on a grid point that hits the centre.
                    sum += std::pow(xa, ea[static_cast<std::size_t>(d)]) *
                           std::pow(xb, eb[static_cast<std::size_t>(d)]) *
                           std::exp(-a.alpha[i] * xa * xa - b.alpha[j] * xb * xb - s2 * xc * xc);
                }
                v *= sum * h;
            }
            total += v;
        }
    return total;
}

TEST(PotentialSites, GaussianChargesAgainstBruteForce) {
    std::mt19937 g(77);
    const double eta = 2.7, c[3] = {0.2, -0.1, 0.3};
    {
        // unit Gaussian charge (eta/pi)^(3/2) exp(-eta r^2) seen by a normalised s density of exponent p at
        // the same centre: 2/sqrt(pi) sqrt(p eta / (p + eta))
        qx::shell s0;
        s0.alpha = {0.8};
        s0.contr = {prim_norm(0.8, 0)};
        s0.O = {c[0], c[1], c[2]};
        const qx::charge_site unit{c[0], c[1], c[2], 1.0, eta};
        double v = 0.0;
        qx::potential_block(s0, s0, std::span<const qx::charge_site>(&unit, 1), &v);
        // The product of the two s functions of exponent 0.8 on one centre is a density of
        // exponent 1.6. With eta = 2.7 the expected value is 1.1284 * sqrt(4.32 / 4.3), about
        // 1.131.
        const double p = 1.6;
        EXPECT_NEAR(v, 2.0 / std::sqrt(M_PI) * std::sqrt(p * eta / (p + eta)), 1e-14);
    }
    const qx::charge_site site{c[0], c[1], c[2], -6.0, eta};
    for (auto [la, lb] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 2}}) {
        auto a = random_shell(g, la), b = random_shell(g, lb);
        // One primitive per shell keeps the brute force affordable: each reference element costs
        // 24 nodes times three line sums of 4001 points. Exponents and coefficients have to be cut
        // to the same length.
        a.alpha.resize(1);
        a.contr.resize(1);
        b.alpha.resize(1);
        b.contr.resize(1);
        const auto ta = qx::cartesian_triples(la), tb = qx::cartesian_triples(lb);
        std::vector<double> v(ta.size() * tb.size(), 0.0), ref(v.size(), 0.0);
        qx::potential_block(a, b, std::span<const qx::charge_site>(&site, 1), v.data());
        // Gauss-Legendre over s in [0, sqrt(eta)], 24 nodes
        const int ns = 24;
        for (int k = 0; k < ns; ++k) {
            // Starting guess for root k of the Legendre polynomial of degree 24, which the Newton
            // steps below refine.
            long double z = std::cos(M_PI * (k + 0.75) / (ns + 0.5)), dp = 0;
            for (int it = 0; it < 60; ++it) {
                long double p0 = 1, p1 = z;
                // Three-term recurrence: after the loop p1 is P_24(z) and p0 is P_23(z), the two
                // values the derivative formula needs.
                for (int m = 2; m <= ns; ++m) {
                    const long double p2 = ((2 * m - 1) * z * p1 - (m - 1) * p0) / m;
                    p0 = p1;
                    p1 = p2;
                }
                dp = ns * (z * p1 - p0) / (z * z - 1);
                z -= p1 / dp;
            }
            // Maps the node from [-1, 1] to [0, sqrt(eta)]; z = 0 lands at half of sqrt(2.7),
            // about 0.82. The same factor 0.5 * sq enters the weight as the Jacobian.
            const double sq = std::sqrt(eta), sn = 0.5 * sq * (1.0 + static_cast<double>(z));
            const double w = 0.5 * sq * static_cast<double>(2 / ((1 - z * z) * dp * dp));
            // Each node adds the charge -6 times 2/sqrt(pi) times its weight times the overlap
            // with exp(-s^2 r^2) at the charge.
            for (std::size_t i = 0; i < ta.size(); ++i)
                for (std::size_t j = 0; j < tb.size(); ++j)
                    ref[i * tb.size() + j] += -6.0 * 2.0 / std::sqrt(M_PI) * w *
                                              three_centre_overlap(a, b, ta[i], tb[j], c, sn * sn);
        }
        expect_block(v, ref, "gaussian charge", la, lb, 1e-10);
    }
}

// Field and angular-momentum kernels are derivatives: check them by central differences of the
// potential (moving the charge) and of the dipole block (moving the second shell).
TEST(KernelDerivatives, FieldIsTheChargePositionDerivativeOfThePotential) {
    std::mt19937 g(3);
    for (int la = 0; la <= 5; ++la)
        for (int lb : {0, 2, 5}) {
            const auto a = random_shell(g, la), b = random_shell(g, lb);
            const std::size_t nab = static_cast<std::size_t>(qx::ncart(la) * qx::ncart(lb));
            const std::array<double, 3> c = {0.4, -0.7, 1.1};
            std::vector<double> f(3 * nab);
            qx::field_block(a, b, c, f.data());
            const double h = 1e-4;
            for (int d = 0; d < 3; ++d) {
                // A charge of +1 fixes the sign convention: field_block has to equal plus the
                // derivative of this potential with respect to the position of the charge.
                qx::charge_site sp{c[0], c[1], c[2], 1.0, 0.0}, sm = sp;
                (&sp.x)[d] += h;
                (&sm.x)[d] -= h;
                std::vector<double> vp(nab, 0.0), vm(nab, 0.0), fd(nab);
                qx::potential_block(a, b, std::span<const qx::charge_site>(&sp, 1), vp.data());
                qx::potential_block(a, b, std::span<const qx::charge_site>(&sm, 1), vm.data());
                for (std::size_t i = 0; i < nab; ++i)
                    fd[i] = (vp[i] - vm[i]) / (2 * h);
                expect_block(std::vector<double>(f.begin() + static_cast<long>(d * nab),
                                                 f.begin() + static_cast<long>((d + 1) * nab)),
                             fd, "field", la, lb, 1e-7);
            }
        }
}

TEST(KernelDerivatives, AngularMomentumFromShiftedDipoles) {
    std::mt19937 g(4);
    for (int la = 0; la <= 5; ++la)
        for (int lb : {0, 1, 3, 5}) {
            const auto a = random_shell(g, la), b = random_shell(g, lb);
            const std::size_t nab = static_cast<std::size_t>(qx::ncart(la) * qx::ncart(lb));
            const std::array<double, 3> c = {0.1, 0.2, -0.3};
            std::vector<double> l(3 * nab);
            qx::angmom_block(a, b, c, l.data());
            // <a| (r-C)_j d/dk |b> = -d/dB_k <a| (r-C)_j |b>
            const double h = 1e-4;
            std::vector<double> dd[3][3]; // [k][j]
            for (int k = 0; k < 3; ++k) {
                // Only the centre of the second shell moves; the first shell and the origin c
                // stay, so the difference contains no derivative of the operator.
                auto bp = b, bm = b;
                bp.O[static_cast<std::size_t>(k)] += h;
                bm.O[static_cast<std::size_t>(k)] -= h;
                std::vector<double> mp(3 * nab), mm(3 * nab);
                qx::multipole_block(a, bp, c, 1, mp.data());
                qx::multipole_block(a, bm, c, 1, mm.data());
                for (int j = 0; j < 3; ++j) {
                    dd[k][j].resize(nab);
                    for (std::size_t i = 0; i < nab; ++i)
                        dd[k][j][i] = -(mp[j * nab + i] - mm[j * nab + i]) / (2 * h);
                }
            }
            for (int comp = 0; comp < 3; ++comp) {
                // The cyclic choice gives the other two components as well: comp = 2 has j = 0 and
                // k = 1, which is x d/dy - y d/dx. The blocks are real, without a factor -i.
                const int j = (comp + 1) % 3, k = (comp + 2) % 3; // L_x = y d/dz - z d/dy
                std::vector<double> ref(nab);
                for (std::size_t i = 0; i < nab; ++i)
                    ref[i] = dd[k][j][i] - dd[j][k][i];
                expect_block(std::vector<double>(l.begin() + static_cast<long>(comp * nab),
                                                 l.begin() + static_cast<long>((comp + 1) * nab)),
                             ref, "angmom", la, lb, 1e-7);
            }
        }
}

TEST(PotentialSites, FarUnitChargeGivesMinusOneOverR) {
    std::mt19937 g(9);
    for (int rep = 0; rep < 3; ++rep) {
        auto a = random_shell(g, 0), b = random_shell(g, 0);
        // The drawn centres are replaced so that both shells lie on the x axis near the origin, at
        // right angles to the direction of the charge; the offset then changes the distance only
        // in second order.
        a.O = {0, 0, 0};
        b.O = {0.5, 0, 0};
        double s = 0.0, v = 0.0;
        qx::overlap_block(a, b, &s);
        const double R = 5000.0;
        // unit point charge of the electron's sign: -1/|r - C|
        const qx::charge_site site{0.0, R, 0.0, -1.0, 0.0};
        qx::potential_block(a, b, std::span<const qx::charge_site>(&site, 1), &v);
        // Dividing by the overlap removes the normalisation of the shells. The expected value is
        // -2e-4, so the bound of 1e-8 is a relative 5e-5.
        EXPECT_NEAR(v / s, -1.0 / R, 1e-8);
    }
}

TEST(PotentialSites, MultipolesMatchFiniteDifferencesOfCharges) {
    std::mt19937 g(11);
    const std::array<double, 3> c = {0.3, 3.4, -0.8}; // at least 1.9 bohr from every shell centre
    // The exponent triples of degree 0 to 3 in sequence, 1 + 3 + 6 + 10 = 20 of them; the position
    // in this list is the index of the moment in a multipole site.
    const auto tri = [] {
        std::vector<std::array<int, 3>> t;
        for (int l = 0; l <= 3; ++l)
            for (const auto& x : qx::cartesian_triples(l))
                t.push_back(x);
        return t;
    }();
    for (int la = 0; la <= 3; ++la)
        for (int lb = 0; lb <= la; ++lb) {
            const auto a = random_shell(g, la), b = random_shell(g, lb);
            const std::size_t nab = static_cast<std::size_t>(qx::ncart(la) * qx::ncart(lb));
            // Index 0 is the plain charge and is left out; each higher moment is set alone, so an
            // error is reported with its component.
            for (std::size_t comp = 1; comp < 20; ++comp) {
                qx::multipole_site m;
                m.r = c;
                m.rank = 3;
                m.m[comp] = 1.0;
                std::vector<double> v(nab, 0.0), fd(nab, 0.0);
                qx::multipole_potential_block(a, b, std::span<const qx::multipole_site>(&m, 1), v.data());
                // products of one-dimensional central differences of 1/|r - C| (a moment M_abc contributes
                // M/(a! b! c!) times the derivative), Richardson-extrapolated from steps h and h/2
                const auto& e = tri[comp];
                // The entry at index n is the central difference of order n as pairs of offset in
                // steps and weight; n = 2 reads f(h) - 2 f(0) + f(-h).
                static const std::vector<std::vector<std::pair<int, double>>> stencil = {
                    {{0, 1.0}},
                    {{1, 0.5}, {-1, -0.5}},
                    {{1, 1.0}, {0, -2.0}, {-1, 1.0}},
                    {{2, 0.5}, {1, -1.0}, {-1, 1.0}, {-2, -0.5}}};
                const double fact[4] = {1, 1, 2, 6};
                auto differences = [&](double h) {
                    std::vector<double> r(nab, 0.0);
                    for (const auto& [ix, wx] : stencil[static_cast<std::size_t>(e[0])])
                        for (const auto& [iy, wy] : stencil[static_cast<std::size_t>(e[1])])
                            for (const auto& [iz, wz] : stencil[static_cast<std::size_t>(e[2])]) {
                                // For the moment xxy the exponents are 2, 1, 0, so the weight is
                                // divided by h^3 and by 2! * 1! * 0! = 2.
                                const double w = wx * wy * wz / std::pow(h, e[0] + e[1] + e[2]) /
                                                 (fact[e[0]] * fact[e[1]] * fact[e[2]]);
                                const qx::charge_site s{c[0] + ix * h, c[1] + iy * h, c[2] + iz * h, w, 0.0};
                                // All stencil charges add up in r. They are large and nearly
                                // cancel, which limits how small h can usefully be.
                                qx::potential_block(a, b, std::span<const qx::charge_site>(&s, 1), r.data());
                            }
                    return r;
                };
                // The leading error of central differences goes as h^2, so f1 carries four times
                // the error of f2, and (4 f2 - f1) / 3 cancels it.
                const auto f1 = differences(0.02), f2 = differences(0.01);
                for (std::size_t i = 0; i < nab; ++i)
                    fd[i] = (4.0 * f2[i] - f1[i]) / 3.0;
                double mx = 0.0, err = 0.0;
                for (std::size_t i = 0; i < nab; ++i) {
                    mx = std::max(mx, std::fabs(v[i]));
                    err = std::max(err, std::fabs(v[i] - fd[i]));
                }
                // The scale is the largest element of the kernel's own block, so a block wrongly
                // left at zero gets a bound of zero and fails.
                EXPECT_LE(err, 1e-6 * mx) << "component " << comp << " la=" << la << " lb=" << lb;
            }
        }
}

TEST(KernelLimits, ShellsAboveIFunctionsStop) {
    qx::shell a;
    a.l = qx::oneint_max_l + 1;
    a.alpha = {1.0};
    a.contr = {1.0};
    std::vector<double> out(10000);
    EXPECT_THROW(qx::overlap_block(a, a, out.data()), qx::fatal);
    // With no charge sites there is nothing to sum, so the stop has to come from the check of the
    // shell degree itself.
    EXPECT_THROW(qx::potential_block(a, a, {}, out.data()), qx::fatal);
    qx::multipole_site m;
    m.rank = 4;
    // s shells are within the limit, so here only the rank of 4 can cause the stop.
    qx::shell s;
    s.alpha = {1.0};
    s.contr = {1.0};
    EXPECT_THROW(qx::multipole_potential_block(s, s, std::span<const qx::multipole_site>(&m, 1), out.data()),
                 qx::fatal);
}

} // namespace
