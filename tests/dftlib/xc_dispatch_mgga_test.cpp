// The meta-GGA dispatchers: per point against libxc 5.2 (C API, test only), closed shell and spin-polarised,
// both orders and both routes, and the edge cases of the meta-GGA scheme.
#include "dftlib/xc_dispatch.hpp"

#include <gtest/gtest.h>

#include <xc.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "support/fatal_capture.hpp"
#include "utilib/quit.hpp"
#include "xc_dispatch_support.hpp"

using namespace qx;
using namespace qx::xcdtest;

namespace {

using i64 = std::int64_t;

// Results of one pass through both orders: eout, exc0, exsum0 and ecsum0 come from the order-0
// dispatcher, the other fields from the order-1 one. spin and tkinspin stay 0 for a closed shell,
// whose dispatchers take no such arguments.
struct mgga_outcome {
    std::vector<double> eout, vout;
    double exc0 = 0, exc1 = 0, exsum = 0, ecsum = 0, exsum0 = 0, ecsum0 = 0, elec = 0, spin = 0, rv = 0,
           tkin = 0, tkinspin = 0;
};

// The kinds hybc and hybx matter for nfun 20, where 0 is refused, so a test of the custom hybrid
// has to set both; with the other numbers the -1 is simply passed along.
struct msettings {
    i64 nfun = 0, idens = 0, hybc = -1, hybx = -1;
    double hybnlc = 1.0, hybnlx = 1.0, hybhfx = 0.0;
};

mgga_outcome run(const dftpar& par, bool u, const msettings& s, const std::vector<spin_point>& pts,
                 double exsum_in = 0.0, double ecsum_in = 0.0) {
    // Order 0 is called before order 1 on the same record, so an nfun that both orders refuse
    // stops in mgga_r0 or mgga_u0 and order 1 is not reached.
    const i64 n = i64(pts.size());
    std::vector<double> w(pts.size());
    // Unequal weights 0.5, 0.75, 1.0, 1.25 expose a weight that is dropped or taken from the wrong
    // point. expect_matches and the sums test rebuild them from the same formula, so all of them
    // must change together.
    for (std::size_t i = 0; i < pts.size(); ++i) {
        w[i] = 0.5 + 0.25 * double(i);
    }
    const auto d = records_mgga(pts, u, s.idens);
    mgga_outcome o;
    // Both orders start from the same incoming sums but own separate copies; with a shared one,
    // order 1 would continue from what order 0 had added.
    o.exsum = o.exsum0 = exsum_in;
    o.ecsum = o.ecsum0 = ecsum_in;
    o.eout.assign(pts.size(), 0.0);
    // Five values per point and block: density term, three gradient terms, tau term. Four
    // open-shell points give 4 * 5 * 2 = 40 values.
    o.vout.assign(pts.size() * 5 * (u ? 2 : 1), 0.0);
    double tk0 = 0, tks0 = 0, el0 = 0, sp0 = 0;
    if (!u) {
        mgga_r0(par, s.nfun, d.data(), w.data(), o.eout.data(), o.exc0, tk0, el0, n, 1, o.exsum0, o.ecsum0,
                s.idens, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx);
        // The argument order differs from order 0: idens moves up behind nfun and the two sums
        // follow n. Several neighbours share a type, so a swapped pair would still compile.
        mgga_r1(par, s.nfun, s.idens, d.data(), w.data(), o.vout.data(), o.exc1, o.rv, o.tkin, o.elec, n,
                o.exsum, o.ecsum, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx);
    } else {
        mgga_u0(par, s.nfun, d.data(), w.data(), o.eout.data(), o.exc0, tk0, tks0, el0, sp0, n, 1, o.exsum0,
                o.ecsum0, s.idens, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx);
        mgga_u1(par, s.nfun, s.idens, d.data(), w.data(), o.vout.data(), o.exc1, o.rv, o.tkin, o.tkinspin,
                o.elec, o.spin, n, o.exsum, o.ecsum, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx);
    }
    return o;
}

// closed shell: revTPSS's vsigma_aa and vsigma_ab are compared only in the combination 2 v_aa + v_ab that
// the output carries, which is all the closed-shell form defines
void expect_matches(const mgga_outcome& o, const std::vector<spin_point>& pts,
                    const std::vector<std::pair<double, int>>& ref_terms, bool u, double tol,
                    const std::string& what) {
    const std::size_t n = pts.size();
    double etot = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 + 0.25 * double(i);
        // The reference is evaluated in libxc's spin-polarised form for closed shells too, which
        // works because closed points carry equal alpha and beta values.
        const ref_point r = libxc_reference(ref_terms, pts[i]);
        etot += w * r.e;
        EXPECT_NEAR(o.eout[i], w * r.e, tol * std::abs(w * r.e)) << what << " point " << i;
        const auto want = expected_vout_mgga(r, pts[i], u, w);
        // Potential slots are judged against the largest slot of their point, since a small
        // gradient component can be the remainder of a cancellation and need not be accurate
        // relative to itself.
        double scale = 0;
        for (double x : want) {
            scale = std::max(scale, std::abs(x));
        }
        // want lists one point's blocks back to back, while vout holds a whole block for all
        // points before the next. With n = 4, i = 2 and k = 7, blk is 1 and comp is 2, so the
        // value sits at 20 + 10 + 2 = 32.
        for (std::size_t k = 0; k < want.size(); ++k) {
            const std::size_t blk = k / 5, comp = k % 5;
            EXPECT_NEAR(o.vout[blk * n * 5 + i * 5 + comp], want[k], tol * scale)
                << what << " point " << i << " slot " << k;
        }
    }
    // The total energy must come out the same from both orders, although each computes it in its
    // own call.
    EXPECT_NEAR(o.exc1, etot, tol * std::abs(etot)) << what;
    EXPECT_NEAR(o.exc0, etot, tol * std::abs(etot)) << what;
}

TEST(XcDispatchMgga, OwnKernelsAgainstLibxcPerPoint) {
    // ref holds pairs of weight and libxc identifier whose sum must reproduce nfun.
    struct row {
        i64 nfun;
        std::vector<std::pair<double, int>> ref;
        double tol;
    };
    // Rows 105 and 108 are the two terms of row 5 taken alone, and row 12 is row 5 with its
    // exchange weight lowered to 0.9. An error in row 5 can thus be traced to one of its parts.
    const std::vector<row> rows = {
        {5, {{1.0, 202}, {1.0, 231}}, 1e-10},
        {12, {{0.9, 202}, {1.0, 231}}, 1e-10},
        {105, {{1.0, 202}}, 1e-10},
        {108, {{1.0, 231}}, 1e-10},
        // SCAN exchange carries the single-precision pi of the published code: 5e-8 from libxc's
        {17, {{1.0, 451}}, 1e-10},
        {35, {{1.0, 263}, {1.0, 267}}, 1e-7},
        {56, {{1.0, 212}, {1.0, 241}}, 1e-5},
    };
    // Neither uselibxc nor usexcfun is set, so nfun selects the kernel.
    const dftpar par;
    for (const auto& r : rows) {
        for (bool u : {false, true}) {
            msettings s;
            s.nfun = r.nfun;
            const auto& pts = u ? open_points() : closed_points();
            const mgga_outcome o = run(par, u, s, pts);
            expect_matches(o, pts, r.ref, u, r.tol, "nfun " + std::to_string(r.nfun) + (u ? " U" : " R"));
        }
    }
}

TEST(XcDispatchMgga, LibxcRouteGivesLibxcNumbers) {
    for (const std::vector<int>& ids :
         {std::vector<int>{202, 231}, std::vector<int>{263, 267}, std::vector<int>{451}}) {
        dftpar par;
        // The libxc route needs the flag, the count and one handle in each of the first nlibxc
        // slots. The handles are built spin-polarised and serve both passes of the loop below.
        par.uselibxc = true;
        par.nlibxc = i64(ids.size());
        std::vector<std::pair<double, int>> terms;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            par.libxcfun[k] = make_libxc(ids[k]);
            terms.push_back({1.0, ids[k]});
        }
        for (bool u : {false, true}) {
            msettings s;
            // No row of the own-kernel test uses 600; the numbers must come from the handles in
            // par.
            s.nfun = 600;
            const auto& pts = u ? open_points() : closed_points();
            const mgga_outcome o = run(par, u, s, pts);
            expect_matches(o, pts, terms, u, 1e-12, "libxc " + std::to_string(ids[0]));
            // Exact zeros: on this route the energy goes to exc alone, and the two sums keep the 0
            // they came in with.
            EXPECT_EQ(o.exsum, 0.0);
            EXPECT_EQ(o.ecsum, 0.0);
        }
    }
}

// Sums of density and kinetic energy density, idens, nfun 105 and the zero point.
TEST(XcDispatchMgga, SumsScalesAndBookkeeping) {
    const dftpar par;
    msettings s;
    s.nfun = 105;
    for (bool u : {false, true}) {
        const auto& pts = u ? open_points() : closed_points();
        // The sums enter as 1.0 and 3.0. An exchange-only functional must leave the 3.0 exactly as
        // it is, and exc is set to the exchange sum including the 1.0 already in it.
        const mgga_outcome o = run(par, u, s, pts, 1.0, 3.0);
        EXPECT_EQ(o.ecsum, 3.0);
        EXPECT_EQ(o.exc1, o.exsum);
        // For a closed shell the expected sums count one spin: elec is 0.5 * 0.002 + 0.75 * 0.07 +
        // 1.0 * 0.4 + 1.25 * 3.0 = 4.2035, not twice that.
        double el = 0, sp = 0, tk = 0, ts = 0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double w = 0.5 + 0.25 * double(i);
            el += w * (u ? pts[i].ra + pts[i].rb : pts[i].ra);
            sp += w * (pts[i].ra - pts[i].rb);
            tk += w * (u ? pts[i].ta + pts[i].tb : pts[i].ta);
            ts += w * (pts[i].ta - pts[i].tb);
        }
        EXPECT_NEAR(o.elec, el, 1e-14);
        EXPECT_NEAR(o.tkin, tk, 1e-14);
        if (u) {
            EXPECT_NEAR(o.spin, sp, 1e-14);
            EXPECT_NEAR(o.tkinspin, ts, 1e-14);
        }
        // With idens 1 the record holds four times the values and the dispatcher scales them back,
        // so the results agree up to rounding.
        s.idens = 1;
        const mgga_outcome q = run(par, u, s, pts, 1.0, 3.0);
        // s outlives the loop pass; without this reset the spin-polarised pass would take its
        // first run with idens 1 as well.
        s.idens = 0;
        EXPECT_NEAR(q.exc1, o.exc1, 1e-14 * std::abs(o.exc1));
        for (std::size_t k = 0; k < o.vout.size(); ++k) {
            EXPECT_NEAR(q.vout[k], o.vout[k], 1e-13 * (std::abs(o.vout[k]) + 1e-12));
        }
    }
    // a point with no density and no tau: finite, nothing in elec and tkin
    s.nfun = 5;
    const spin_point zero{0.0, 0.0, {0, 0, 0}, {0, 0, 0}, 0.0, 0.0};
    for (bool u : {false, true}) {
        const mgga_outcome o = run(par, u, s, {zero});
        EXPECT_TRUE(std::isfinite(o.exc1));
        for (double v : o.vout) {
            EXPECT_TRUE(std::isfinite(v));
        }
        // Exactly 0: whatever floor the kernels apply to the density or tau must not leak into
        // these sums.
        EXPECT_EQ(o.elec, 0.0);
        EXPECT_EQ(o.tkin, 0.0);
    }
}

// rho_b = 0 with a large rho_a: exchange at the floor, the TPSS correlation at rho_b = 1e-15 rho_a.
TEST(XcDispatchMgga, MinoritySpinGuard) {
    const dftpar par;
    const spin_point p{0.8, 0.0, {0.2, -0.1, 0.3}, {0, 0, 0}, 0.9, 0.0};
    msettings s;
    // 108 is the TPSS correlation alone, so ecsum compares the guard without any exchange in it.
    s.nfun = 108;
    const mgga_outcome o = run(par, true, s, {p});
    // the same correlation with rho_b given as 1e-15 rho_a (and tau_b at its floor)
    const spin_point g{0.8, 0.8e-15, {0.2, -0.1, 0.3}, {0, 0, 0}, 0.9, 1e-16};
    const mgga_outcome r = run(par, true, s, {g});
    EXPECT_NEAR(o.ecsum, r.ecsum, 1e-12 * std::abs(r.ecsum));
    // For the complete functionals just finiteness is required of the empty beta channel, in the
    // energy and in each potential slot.
    for (i64 nfun : {5, 12, 17, 35, 56}) {
        s.nfun = nfun;
        const mgga_outcome q = run(par, true, s, {p});
        EXPECT_TRUE(std::isfinite(q.exc1)) << nfun;
        for (double v : q.vout) {
            EXPECT_TRUE(std::isfinite(v)) << nfun;
        }
    }
}

// The custom hybrid of the meta-GGA family: Slater plus VWN, B88 plus LYP, PBE plus PBE correlation and
// TPSS plus TPSS correlation against libxc, and the stops.
TEST(XcDispatchMgga, CustomHybrid) {
    const dftpar par;
    // The references follow from a = hybhfx, b = hybnlx, c = hybnlc. Slater gets 1 - a = 0.8 alone
    // and 1 - a - b = 0.3 beside a gradient-corrected exchange weighted b. Local correlation gets
    // 1 - c = 0.4, except with kind 3, where VWN keeps weight 1 and c scales the difference of 132
    // and 9.
    struct row {
        i64 hybx, hybc;
        std::vector<std::pair<double, int>> ref;
    };
    // a = 0.2, b = 0.5, c = 0.6
    const std::vector<row> rows = {
        {1, 1, {{0.8, 1}, {1.0, 7}}},
        {2, 2, {{0.5, 106}, {0.3, 1}, {0.4, 7}, {0.6, 131}}},
        {3, 4, {{0.5, 101}, {0.3, 1}, {0.4, 13}, {0.6, 130}}},
        {4, 5, {{0.5, 202}, {0.3, 1}, {0.4, 13}, {0.6, 231}}},
        {1, 3, {{0.8, 1}, {1.0, 7}, {0.6, 132}, {-0.6, 9}}},
    };
    for (const auto& r : rows) {
        for (bool u : {false, true}) {
            msettings s;
            s.nfun = 20;
            s.hybx = r.hybx;
            s.hybc = r.hybc;
            s.hybhfx = 0.2;
            s.hybnlx = 0.5;
            s.hybnlc = 0.6;
            const auto& pts = u ? open_points() : closed_points();
            const mgga_outcome o = run(par, u, s, pts);
            expect_matches(o, pts, r.ref, u, 1e-10,
                           "custom " + std::to_string(r.hybx) + " " + std::to_string(r.hybc) +
                               (u ? " U" : " R"));
        }
    }
}

// (printed output, stop message) of f
template <class F> std::pair<std::string, std::string> stop_of(F&& f) {
    // fatal_output gives the stop message first and the printed text second; the pair is turned
    // round here, so callers bind the output first.
    auto [what, out] = qxtest::fatal_output(std::forward<F>(f));
    return {out, what};
}

TEST(XcDispatchMgga, InvalidNumbersAndKindsStop) {
    const dftpar par;
    struct row {
        bool u;
        i64 nfun, hybx, hybc;
        const char* line;
        const char* what;
    };
    // Exchange kinds 0 and 5 and correlation kinds 0 and 6 lie just outside the ranges 1 to 4 and
    // 1 to 5 that the custom hybrid test runs. The printed lines name the order-0 forms because
    // run calls those first.
    const row rows[] = {
        {false, 6, 1, 1, " Invalid value of nfun ( 6 ) in <mgga_r0>!\n", " abnormal termination"},
        {true, 2, 1, 1, " Invalid value of nfun ( 2 ) in <mgga_u0>!\n", " abnormal termination"},
        {false, 20, 0, 1, "", "Exchange functional not implemented!"},
        {true, 20, 5, 1, "", "Exchange functional not implemented!"},
        {false, 20, 1, 0, "", "Correlation functional not implemented!"},
        {true, 20, 1, 6, "", "Correlation functional not implemented!"},
    };
    for (const auto& r : rows) {
        msettings s;
        s.nfun = r.nfun;
        s.hybx = r.hybx;
        s.hybc = r.hybc;
        const auto [out, what] = stop_of([&] { run(par, r.u, s, closed_points()); });
        EXPECT_EQ(what, r.what) << r.nfun;
        // An empty line means that the printed output is not checked for that row.
        if (*r.line != '\0') {
            EXPECT_EQ(out.substr(0, out.find('\n') + 1), r.line);
        }
    }
    // the order-1 forms name themselves
    const double d[5] = {0.1, 0, 0, 0, 0.1}, w[1] = {1};
    double v[10], exc = 0, rv = 0, tk = 0, ts = 0, el = 0, sp = 0, xs = 0, cs = 0;
    // The order-1 forms are called directly, since through run a bad number would already stop at
    // order 0.
    const i64 nfun = 7, one = 1, zero = 0;
    const double r1 = 1.0, r0 = 0.0;
    auto [o1, w1] = stop_of(
        [&] { mgga_r1(par, nfun, zero, d, w, v, exc, rv, tk, el, one, xs, cs, one, one, r1, r1, r0); });
    EXPECT_EQ(o1.substr(0, o1.find('\n') + 1), " Invalid value of nfun ( 7 ) in <mgga_r1>!\n");
    auto [o2, w2] = stop_of([&] {
        mgga_u1(par, nfun, zero, d, w, v, exc, rv, tk, ts, el, sp, one, xs, cs, one, one, r1, r1, r0);
    });
    EXPECT_EQ(o2.substr(0, o2.find('\n') + 1), " Invalid value of nfun ( 7 ) in <mgga_u1>!\n");
}

} // namespace

namespace {

// XCFun: seven columns per point, eight rows back; closed shell alpha takes the mean of the two channels.
TEST(XcDispatchMgga, XcfunRouteBatchLayout) {
    dftpar par;
    par.usexcfun = true;
    for (bool u : {false, true}) {
        // The constructor installs this backend and resets the global XCFun state, and the
        // destructor removes it again. It must therefore exist before run and outlive it, and each
        // pass gets a fresh one.
        layout_xcfun b(8, 7);
        const auto& pts = u ? open_points() : closed_points();
        msettings s;
        s.nfun = 500;
        const mgga_outcome o = run(par, u, s, pts);
        EXPECT_EQ(b.seen_npts, i64(pts.size()));
        // The backend's constructor set the order to 2, so a 1 here shows that the order-1
        // dispatcher set it itself.
        EXPECT_EQ(qx::xcfun::state().xcorder, 1);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const spin_point& p = pts[i];
            // Physical spin quantities are expected, with the record's scaling undone; a closed
            // shell must fill the beta columns as well.
            const double want_in[7] = {p.ra, p.rb, dot(p.ga, p.ga), dot(p.ga, p.gb), dot(p.gb, p.gb),
                                       p.ta, p.tb};
            for (std::size_t k = 0; k < 7; ++k) {
                EXPECT_NEAR(b.seen[7 * i + k], want_in[k], 1e-13 * std::abs(want_in[k])) << i << " " << k;
            }
            // Row r of point i comes back as -(r + 1) * f, so each value tells its row: -f is the
            // energy, -2f and -3f the density derivatives, -7f and -8f the tau derivatives. The
            // closed-shell means are thus -2.5f and -7.5f, while the gradient term takes 2 * (-4f)
            // - 5f = -13f.
            const double f = (double(i) + 1.0) * 0.01, w = 0.5 + 0.25 * double(i);
            ref_point r;
            r.e = -f;
            r.vrho[0] = u ? -2 * f : -2.5 * f;
            r.vrho[1] = -3 * f;
            r.vsigma[0] = -4 * f;
            r.vsigma[1] = -5 * f;
            r.vsigma[2] = -6 * f;
            r.vtau[0] = u ? -7 * f : -7.5 * f;
            r.vtau[1] = -8 * f;
            const auto want = expected_vout_mgga(r, p, u, w);
            for (std::size_t k = 0; k < want.size(); ++k) {
                EXPECT_NEAR(o.vout[(k / 5) * pts.size() * 5 + i * 5 + k % 5], want[k], 1e-15)
                    << i << " " << k;
            }
            EXPECT_NEAR(o.eout[i], -w * f, 1e-15);
        }
        EXPECT_EQ(o.exsum, 0.0);
    }
}

} // namespace
