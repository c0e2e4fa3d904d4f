// The point-potential engine over one primitive pair: closed forms and the Rys route against the Hermite
// route of the contracted kernels, layouts, the same-shell triangle, Gaussian charges, the fitted F_0 and
// F_1 and the refused shell order.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "intlib/boys.hpp"
#include "intlib/oneint_kernels.hpp"
#include "intlib/vspdf.hpp"
#include "support/fatal_capture.hpp"

namespace {

// One primitive pair in two forms: the shells a and b go to the contracted kernel through
// reference(), and pr goes to vspdf. Both must describe the same exponents and centres, or the two
// results cannot be compared.
struct prim_pair {
    qx::shell a, b;
    qx::vspdf_pair pr;
};

prim_pair make_pair(int la, int lb, bool same_place = false) {
    prim_pair x;
    x.a.l = la;
    x.b.l = lb;
    x.a.O = {0.1, -0.3, 0.2};
    x.b.O = same_place ? x.a.O : std::array<double, 3>{-0.4, 0.5, 0.6};
    x.a.alpha = {0.9};
    x.b.alpha = {0.6};
    x.a.contr = {1.0};
    x.b.contr = {1.0};
    // With coefficients of 1 the contracted kernel sees the bare primitives. Here mu = 0.54/1.5 =
    // 0.36, and the separated centres give r2 = 0.25 + 0.64 + 0.16 = 1.05.
    const double p = 1.5, mu = 0.9 * 0.6 / p;
    double r2 = 0.0;
    for (int d = 0; d < 3; ++d) {
        const auto u = static_cast<std::size_t>(d);
        x.pr.P[u] = (0.9 * x.a.O[u] + 0.6 * x.b.O[u]) / p;
        r2 += (x.a.O[u] - x.b.O[u]) * (x.a.O[u] - x.b.O[u]);
    }
    x.pr.la = la;
    x.pr.lb = lb;
    x.pr.p = p;
    x.pr.A = x.a.O;
    x.pr.B = x.b.O;
    // Q joins the Gaussian product factor with 1/p but leaves out 2 pi: exp(-0.378)/1.5, about
    // 0.457, for separated centres and 1/1.5 for a shared one. The screening tests set their
    // thresholds against this value.
    x.pr.Q = std::exp(-mu * r2) / p;
    x.pr.same_centre = same_place;
    return x;
}

// Four numbers per site (x, y, z, charge), so these are three sites; the point count passed to
// vspdf must match.
const std::vector<double> points = {0.7, 0.2, -0.5, 1.3, -1.1, 0.4, 0.9, -0.6, 0.3, 2.5, 1.7, 0.8};

// An empty eta gives exponent 0, a point charge; otherwise eta needs an entry for each site.
// Element (i, j) of the result is at i * nb + j.
std::vector<double> reference(const prim_pair& x, const std::vector<double>& eta = {}) {
    std::vector<qx::charge_site> s;
    for (std::size_t k = 0; k < points.size() / 4; ++k)
        s.push_back({points[4 * k], points[4 * k + 1], points[4 * k + 2], points[4 * k + 3],
                     eta.empty() ? 0.0 : eta[k]});
    std::vector<double> out(static_cast<std::size_t>(qx::ncart(x.a.l) * qx::ncart(x.b.l)), 0.0);
    qx::potential_block(x.a, x.b, s, out.data());
    return out;
}

// Lists and buffers of the general route, second shell fastest.
struct general {
    std::vector<std::int64_t> ix, iy, iz;
    std::vector<double> bx, by, bz;
    qx::vspdf_general g;
    general(int la, int lb) {
        const auto ta = qx::cartesian_triples(la), tb = qx::cartesian_triples(lb);
        // A power pair (a, b) sits at a * ldb + b + 1, counted from 1. For la = 2, lb = 1: ldb =
        // 2, jblk = 6, and the pair (2, 1) lands on 6, the last slot. The integrand has degree la
        // + lb in the squared Rys variable, and n roots are exact up to degree 2n - 1, hence 3/2 +
        // 1 = 2 roots.
        g.ldb = lb + 1;
        g.jblk = (la + 1) * g.ldb;
        g.nroots = (la + lb) / 2 + 1;
        for (const auto& a : ta)
            for (const auto& b : tb) {
                ix.push_back(a[0] * g.ldb + b[0] + 1);
                iy.push_back(a[1] * g.ldb + b[1] + 1);
                iz.push_back(a[2] * g.ldb + b[2] + 1);
            }
        g.npair = static_cast<std::int64_t>(ix.size());
        bx.assign(static_cast<std::size_t>(g.nroots * g.jblk), 0.0);
        by = bz = bx;
        // The pointers are taken after the last push_back and assign, since growth would move the
        // storage. g only borrows them, so this object must outlive the vspdf call.
        g.ixl = ix.data();
        g.iyl = iy.data();
        g.izl = iz.data();
        g.ix = bx.data();
        g.iy = by.data();
        g.iz = bz.data();
    }
};

TEST(Vspdf, EveryRouteAgreesWithTheHermiteKernel) {
    for (int la = 0; la <= 5; ++la)
        for (int lb = 0; lb <= 4; ++lb) {
            // Leaves out (0,1) to (0,4), (1,2) and (1,3), shell orders that vspdf refuses for
            // point charges; (1,4), with la + lb = 5, stays in.
            if (la < lb && !(la >= 2 || la + lb > 4)) continue;
            for (int layout : {1, 0}) {
                auto x = make_pair(la, lb);
                x.pr.layout = layout;
                general gen(la, lb);
                const auto ref = reference(x);
                // Starting from 0.5 and subtracting it later shows that vspdf adds to the block
                // and does not overwrite it.
                std::vector<double> out(ref.size(), 0.5), aux(84);
                qx::vspdf(x.pr, points.data(), 3, nullptr, out.data(), aux.data(), gen.g);
                const std::size_t na = static_cast<std::size_t>(qx::ncart(la)),
                                  nb = static_cast<std::size_t>(qx::ncart(lb));
                // first shell fastest only for the unequal-type closed-form kernels
                const bool first_fastest = layout != 1 && lb > 0 && la != lb && la <= 3 && la > lb;
                // The tolerance scales with the largest element of the block, so elements that are
                // zero or small through cancellation are not held to a relative error of their
                // own.
                double mx = 0.0;
                for (double v : ref)
                    mx = std::max(mx, std::fabs(v));
                // For d with p, element (4, 2) is at 4 * 3 + 2 = 14 with the second shell fastest
                // and at 2 * 6 + 4 = 16 with the first.
                for (std::size_t i = 0; i < na; ++i)
                    for (std::size_t j = 0; j < nb; ++j)
                        EXPECT_NEAR(out[first_fastest ? j * na + i : i * nb + j] - 0.5, ref[i * nb + j],
                                    1e-12 * mx)
                            << la << " " << lb << " " << layout;
            }
        }
}

TEST(Vspdf, SameShellTriangleAndSameCentre) {
    for (int l : {1, 2, 3}) {
        auto x = make_pair(l, l, true);
        x.pr.same_shell = true;
        const auto ref = reference(x);
        const std::size_t n = static_cast<std::size_t>(qx::ncart(l));
        // Same-shell output is the packed lower triangle, row by row: a d shell gives 21 values
        // where the reference has the full 36.
        std::vector<double> out(n * (n + 1) / 2, 0.0), aux(84);
        qx::vspdf(x.pr, points.data(), 3, nullptr, out.data(), aux.data(), {});
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j <= i; ++j)
                EXPECT_NEAR(out[k++], ref[i * n + j], 1e-12) << l;
    }
    // d with p on one atom, same-centre flag
    auto x = make_pair(2, 1, true);
    const auto ref = reference(x);
    std::vector<double> out(18, 0.0), aux(84);
    qx::vspdf(x.pr, points.data(), 3, nullptr, out.data(), aux.data(), {});
    // Comparing index by index relies on the pair's default layout having the second shell
    // fastest; with layout 0 a d-p block comes out transposed.
    for (std::size_t i = 0; i < 18; ++i)
        EXPECT_NEAR(out[i], ref[i], 1e-12);
}

// A g shell with an s shell on one atom and a charge on that atom (T = 0 on the Rys route): the block
// equals the Hermite kernel's, and every g component with an odd power in x, y or z gives zero.
TEST(Vspdf, GShellWithACentredChargeOnTheRysRoute) {
    auto x = make_pair(4, 0, true);
    general gen(4, 0);
    const std::vector<double> at = {x.a.O[0], x.a.O[1], x.a.O[2], 1.7};
    std::vector<double> out(15, 0.0), aux(84);
    qx::vspdf(x.pr, at.data(), 1, nullptr, out.data(), aux.data(), gen.g);
    std::vector<double> ref(15, 0.0);
    const std::vector<qx::charge_site> s = {{at[0], at[1], at[2], at[3], 0.0}};
    qx::potential_block(x.a, x.b, s, ref.data());
    const auto t = qx::cartesian_triples(4);
    for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_NEAR(out[i], ref[i], 1e-13) << i;
        if (t[i][0] % 2 || t[i][1] % 2 || t[i][2] % 2) {
            EXPECT_NEAR(out[i], 0.0, 1e-15) << i;
        } else {
            // The all-even components, such as x^4 and x^2 y^2, must be clearly nonzero, so a
            // block left at zero cannot pass.
            EXPECT_GT(std::fabs(out[i]), 1e-3) << i;
        }
    }
}

TEST(Vspdf, GaussianChargesOnTheFiniteRoute) {
    const std::vector<double> eta = {3.0, 40.0, 0.7};
    for (auto [la, lb] : {std::pair{0, 0}, std::pair{2, 1}, std::pair{3, 3}, std::pair{2, 0}, std::pair{1, 3},
                          std::pair{5, 4}, std::pair{0, 5}}) {
        auto x = make_pair(la, lb);
        // With this flag set (1,3) is computed too, although the same pair is refused for point
        // charges.
        x.pr.finite = true;
        general gen(la, lb);
        const auto ref = reference(x, eta);
        std::vector<double> out(ref.size(), 0.0), aux(84);
        qx::vspdf(x.pr, points.data(), 3, eta.data(), out.data(), aux.data(), gen.g);
        for (std::size_t i = 0; i < ref.size(); ++i)
            EXPECT_NEAR(out[i], ref[i], 1e-12) << la << " " << lb;
    }
}

TEST(Vspdf, ScreeningPointAtTheCentreAndRefusedOrder) {
    auto x = make_pair(0, 0);
    std::vector<double> pt = {x.pr.P[0], x.pr.P[1], x.pr.P[2], 1.0};
    double out = 0.0, aux[84];
    qx::vspdf(x.pr, pt.data(), 1, nullptr, &out, aux, {});
    // At P the Boys argument is 0 and F_0 = 1, so a unit charge gives 2 pi Q, about 2.87. Doubles
    // there are 4.4e-16 apart, so this tolerance accepts no rounding difference.
    EXPECT_NEAR(out, 2 * M_PI * x.pr.Q, 4e-16);
    x.pr.thr = 10.0; // |q 2 pi Q| below the threshold: nothing added
    // out still holds the first result, so a point that was not skipped would double it.
    qx::vspdf(x.pr, pt.data(), 1, nullptr, &out, aux, {});
    EXPECT_NEAR(out, 2 * M_PI * x.pr.Q, 4e-16);
    for (auto [la, lb] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{1, 3}}) {
        auto y = make_pair(la, lb);
        std::vector<double> o(60);
        EXPECT_NE(qxtest::fatal_text([&] { qx::vspdf(y.pr, points.data(), 3, nullptr, o.data(), aux, {}); }),
                  "");
    }
}

// No points leave the block alone but still clear the auxiliary buffer; the Rys route screens with
// 2/sqrt(pi) |q Q| where the closed forms use 2 pi |q Q|, so a threshold between the two keeps a point on
// one route and drops it on the other.
TEST(Vspdf, EmptyListAndScreeningPerRoute) {
    auto x = make_pair(1, 1);
    std::vector<double> out(9, 0.25), aux(84, 7.0);
    qx::vspdf(x.pr, points.data(), 0, nullptr, out.data(), aux.data(), {});
    EXPECT_EQ(out, std::vector<double>(9, 0.25));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(aux[static_cast<std::size_t>(k)], 0.0) << k;

    const std::vector<double> one = {0.7, 0.2, -0.5, 1.0};
    for (auto [la, lb, kept] : {std::tuple{1, 1, true}, std::tuple{4, 0, false}, std::tuple{5, 2, false}}) {
        auto y = make_pair(la, lb);
        // 3 Q lies between 2/sqrt(pi) Q = 1.13 Q and 2 pi Q = 6.28 Q: the p-p closed form keeps
        // the unit charge, while (4,0) and (5,2) on the Rys route drop it.
        y.pr.thr = 3.0 * y.pr.Q;
        general gen(la, lb);
        std::vector<double> o(static_cast<std::size_t>(qx::ncart(la) * qx::ncart(lb)), 0.0);
        qx::vspdf(y.pr, one.data(), 1, nullptr, o.data(), aux.data(), gen.g);
        double mx = 0.0;
        for (double v : o)
            mx = std::max(mx, std::fabs(v));
        EXPECT_EQ(mx > 0.0, kept) << la << " " << lb;
    }
}

TEST(Vspdf, FittedBoysValuesAndTheirSwitches) {
    for (double t = 0.0; t <= 33.0; t += 0.0137) {
        double f0 = 0.0, f1 = 0.0;
        qx::vcl_f01(t, f0, f1);
        EXPECT_NEAR(f0, qx::gammaf(t, 0), 5e-14 * qx::gammaf(t, 0)) << t;
        EXPECT_NEAR(f1, qx::gammaf(t, 1), 1e-12 * qx::gammaf(t, 1)) << t;
        // Above 32 vcl_f0 is checked in the next loop, with the wider bound 1e-13.
        if (t <= 32.0) {
            EXPECT_NEAR(qx::vcl_f0(t), qx::gammaf(t, 0), 5e-14 * qx::gammaf(t, 0)) << t;
        }
    }
    // Arguments just past 32, 33 and 39, where a formula joined badly to its neighbour would show
    // up.
    for (double t : {32.0001, 33.0001, 39.0001}) {
        double f0 = 0.0, f1 = 0.0;
        qx::vcl_f01(t, f0, f1);
        EXPECT_NEAR(qx::vcl_f0(t), qx::gammaf(t, 0), 1e-13 * qx::gammaf(t, 0));
        EXPECT_NEAR(f1, qx::gammaf(t, 1), 1e-13 * qx::gammaf(t, 1));
    }
    EXPECT_DOUBLE_EQ(qx::vcl_f0(0.0), 1.0);
}

} // namespace
