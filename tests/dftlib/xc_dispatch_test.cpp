// The LDA and GGA dispatchers: per point against libxc 5.2 (its C API, test only), closed shell and
// spin-polarised, both orders and both routes (own kernels and libxc), and the bookkeeping and edge cases
// of the dispatch scheme.
#include "dftlib/xc_dispatch.hpp"

#include <gtest/gtest.h>

#include <xc.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dftlib/xcfun_binding.hpp"
#include "support/fatal_capture.hpp"
#include "utilib/quit.hpp"
#include "xc_dispatch_support.hpp"

using namespace qx;
using namespace qx::xcdtest;

namespace {

using i64 = std::int64_t;

// ---- calling the dispatchers on a set of points

struct outcome {
    std::vector<double> eout; // per point, order 0
    std::vector<double> vout; // per point, order 1
    // exc0 comes from order 0, everything else here from order 1. spin stays 0 for closed shells,
    // and exc0 stays 0 when dispatch skips order 0.
    double exc0 = 0, exc1 = 0, exsum = 0, ecsum = 0, elec = 0, spin = 0, rv = 0;
};

// hfscal 0.2 and bscal 1.0 are the values under which the reference weights of nfun 13 hold, so
// changing these defaults breaks that row. hybc and hybx have to be set by any test that uses nfun
// 20.
struct settings {
    i64 nfun = 0, idens = 0, hybc = -1, hybx = -1, igwmode = 0;
    double hybnlc = 1.0, hybnlx = 1.0, hybhfx = 0.0, hfscal = 0.2, bscal = 1.0;
};

// Runs the order-0 and order-1 dispatchers of a family on the points with weights w_i = 0.5 + 0.25 i.
outcome dispatch(const dftpar& par, bool gga, bool u, const settings& s, const std::vector<spin_point>& pts) {
    const i64 n = i64(pts.size());
    std::vector<double> w(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The weights differ from point to point, so a weight applied to the wrong point shows up.
        // expect_matches repeats this formula, and some tests rely on the first weight being 0.5.
        w[i] = 0.5 + 0.25 * double(i);
    }
    // The record is scaled according to the same idens that is passed to the dispatchers, which
    // undo the scaling. Changing idens must therefore leave the results unchanged.
    const auto d = u ? records_u(pts, gga, s.idens) : records_r(pts, gga, s.idens);
    outcome o;
    o.eout.assign(pts.size(), 0.0);
    // One value per point and block for LDA, four for GGA, and two blocks when spin-polarised:
    // four open-shell GGA points need 4 * 4 * 2 = 32 values. The zeros matter where a run is
    // expected to add nothing.
    o.vout.assign(pts.size() * (gga ? 4 : 1) * (u ? 2 : 1), 0.0);
    // Order 0 gets its own sums, so that the exsum, ecsum, elec and spin in the outcome are those
    // of order 1 alone.
    double exsum0 = 0, ecsum0 = 0, elec0 = 0, spin0 = 0;
    // In each branch order 0 runs before order 1. A number that both refuse therefore stops in
    // order 0, and a number that order 0 accepts gets as far as the order-1 check.
    if (!gga && !u) {
        lda_r0(par, s.nfun, d.data(), w.data(), o.eout.data(), o.exc0, elec0, n, 1, exsum0, ecsum0, s.idens,
               s.hybc, s.hybx, s.hybhfx);
        lda_r1(par, s.nfun, s.idens, d.data(), w.data(), o.vout.data(), o.exc1, o.rv, o.elec, n, o.exsum,
               o.ecsum, s.hybc, s.hybx, s.hybhfx);
    } else if (!gga) {
        lda_u0(par, s.nfun, d.data(), w.data(), o.eout.data(), o.exc0, elec0, spin0, n, 1, exsum0, ecsum0,
               s.idens, s.hybc, s.hybx, s.hybhfx);
        lda_u1(par, s.nfun, s.idens, d.data(), w.data(), o.vout.data(), o.exc1, o.rv, o.elec, o.spin, n,
               o.exsum, o.ecsum, s.hybc, s.hybx, s.hybhfx);
    } else if (!u) {
        // The energy-only GGA forms refuse 66, so just order 1 runs for it; eout and exc0 then
        // keep their zeros and must not be compared.
        if (s.nfun != 66) {
            // The final 0 is the place of igwmode. Order 0 stops when given the XalphaGW mode, so
            // s.igwmode goes to the order-1 call alone.
            gga_r0(par, s.nfun, d.data(), w.data(), o.eout.data(), o.exc0, elec0, n, 1, exsum0, ecsum0,
                   s.idens, s.hfscal, s.bscal, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx, 0);
        }
        gga_r1(par, s.nfun, s.idens, s.hfscal, s.bscal, d.data(), w.data(), o.vout.data(), o.exc1, o.rv,
               o.elec, n, o.exsum, o.ecsum, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx, s.igwmode);
    } else {
        if (s.nfun != 66) {
            // Both structs are filled by position, inputs first and outputs second. The nullptr
            // stands where gga_u1 gets the address of rv, which the order-0 call is not asked for.
            gga_u0({&par, s.nfun, s.idens, n, d.data(), w.data(), s.hfscal, s.bscal, s.hybc, s.hybx, s.hybnlc,
                    s.hybnlx, s.hybhfx, 0, 1},
                   {o.eout.data(), &o.exc0, nullptr, &elec0, &spin0, &exsum0, &ecsum0});
        }
        gga_u1({&par, s.nfun, s.idens, n, d.data(), w.data(), s.hfscal, s.bscal, s.hybc, s.hybx, s.hybnlc,
                s.hybnlx, s.hybhfx, s.igwmode},
               {o.vout.data(), &o.exc1, &o.rv, &o.elec, &o.spin, &o.exsum, &o.ecsum});
    }
    return o;
}

// What the dispatchers must return for reference derivatives of each point.
void expect_matches(const outcome& o, const std::vector<ref_point>& ref, const std::vector<spin_point>& pts,
                    bool gga, bool u, double tol, bool order0, const std::string& what, bool loose = false) {
    const std::size_t n = pts.size();
    double etot = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 + 0.25 * double(i);
        const ref_point& r = ref[i];
        const spin_point& p = pts[i];
        etot += w * r.e;
        // order0 is false when the reference describes order 1 alone, as in the XalphaGW mode,
        // where order 0 still ran the plain functional.
        if (order0) {
            EXPECT_NEAR(o.eout[i], w * r.e, tol * std::abs(w * r.e)) << what << " point " << i;
        }
        const auto want = expected_vout(r, p, gga, u, w);
        // One slot per block for LDA and four for GGA, derived from want so that the same indexing
        // serves both families.
        const std::size_t stride = want.size() / (u ? 2 : 1);
        // B97: the scale of the kernel tests, the energy over the smaller spin density
        double scale = loose ? std::abs(w * r.e) / std::min(p.ra, p.rb) : 0.0;
        for (double x : want) {
            scale = std::max(scale, std::abs(x));
        }
        // want keeps a point's blocks together, whereas vout stores the whole total block before
        // the spin block. For GGA with n = 4, i = 1 and k = 6, blk is 1 and comp is 2, so the
        // value is at 16 + 4 + 2 = 22.
        for (std::size_t k = 0; k < want.size(); ++k) {
            const std::size_t blk = k / stride, comp = k % stride;
            const double got = o.vout[blk * n * stride + i * stride + comp];
            EXPECT_NEAR(got, want[k], tol * scale) << what << " point " << i << " slot " << k;
        }
    }
    // The order-1 energy is checked in every case, since that call returns the total together with
    // the potential.
    EXPECT_NEAR(o.exc1, etot, tol * std::abs(etot)) << what;
    if (order0) {
        EXPECT_NEAR(o.exc0, etot, tol * std::abs(etot)) << what;
    }
}

// gga picks the dispatcher family, and it has to fit nfun: the LDA forms take the negative
// numbers, the GGA forms the positive ones. tol is relative, applied to the energies and to the
// largest potential slot of a point.
struct own_row {
    i64 nfun;
    bool gga;
    std::vector<std::pair<double, int>> ref; // weight, libxc identifier
    double tol;
};

const std::vector<own_row>& own_rows() {
    static const std::vector<own_row> rows = {
        {-1, false, {{1.0, 1}}, 1e-10},
        {-2, false, {{1.0, 1}, {1.0, 7}}, 1e-10},
        {-3, false, {{1.0, 7}}, 1e-10},
        {-4, false, {{1.0, 1}, {1.0, 13}}, 1e-10},
        {-5, false, {{1.0, 1}, {1.0, 8}}, 1e-10},
        {2, true, {{1.0, 106}, {1.0, 131}}, 1e-10},
        {3, true, {{1.0, 106}, {1.0, 7}}, 1e-10},
        {6, true, {{1.0, 101}, {1.0, 130}}, 1e-10},
        {7, true, {{1.0, 106}, {1.0, 7}, {1.0, 132}, {-1.0, 9}}, 1e-10},
        {9, true, {{1.0, 475}}, 1e-10},
        {10, true, {{0.75, 101}, {1.0, 130}}, 1e-10},
        {11, true, {{1.0, 402}}, 1e-10},
        {16, true, {{1.0, 102}, {1.0, 130}}, 1e-10},
        {1, true, {{1.0, 106}}, 1e-10},
        {4, true, {{1.0, 131}}, 1e-10},
        {8, true, {{0.5, 106}, {1.0, 131}}, 1e-10},
        {13, true, {{1.0, 475}}, 1e-10}, // hfscal 0.2, bscal 1: the B3-LYP weights
        {14, true, {{0.47, 106}, {0.73, 131}}, 1e-10},
        {19, true, {{0.2107, 106}, {-0.014, 1}, {0.6789, 131}}, 1e-10},
        // the exchange parts alone of pbe, b-p, b3-lyp and pbe0
        {106, true, {{1.0, 101}}, 1e-10},
        {107, true, {{1.0, 106}}, 1e-10},
        {109, true, {{0.72, 106}, {0.08, 1}}, 1e-10},
        {110, true, {{0.75, 101}}, 1e-10},
        // the B97 kernel itself departs from libxc by 2.7e-7 at rho = 0.004 (PW92 parameters)
        {15, true, {{1.0, 170}}, 5e-7},
    };
    return rows;
}

TEST(XcDispatch, OwnKernelsAgainstLibxcPerPoint) {
    const dftpar par;
    for (const auto& row : own_rows()) {
        for (bool u : {false, true}) {
            // Closed-shell records are built from the alpha values alone, so the closed forms need
            // points whose two spins are equal.
            const auto& pts = u ? open_points() : closed_points();
            std::vector<ref_point> ref;
            for (const auto& p : pts) {
                ref.push_back(libxc_reference(row.ref, p));
            }
            settings s;
            s.nfun = row.nfun;
            const outcome o = dispatch(par, row.gga, u, s, pts);
            // The last argument loosens the potential scale for nfun 15 alone, whose derivatives
            // are measured against the energy over the smaller spin density.
            expect_matches(o, ref, pts, row.gga, u, row.tol, true,
                           "nfun " + std::to_string(row.nfun) + (u ? " U" : " R"), row.nfun == 15);
        }
    }
}

// nfun + 100 is the exchange part alone of functional nfun: its energy is the functional's exchange sum,
// and it adds nothing to the correlation sum.
TEST(XcDispatch, ExchangePartOfAFunctionalIsItsNumberPlus100) {
    const dftpar par;
    for (i64 nfun : {6, 7, 9, 10}) {
        for (bool u : {false, true}) {
            const auto& pts = u ? open_points() : closed_points();
            settings whole, part;
            whole.nfun = nfun;
            part.nfun = nfun + 100;
            const outcome w = dispatch(par, true, u, whole, pts), x = dispatch(par, true, u, part, pts);
            SCOPED_TRACE("nfun " + std::to_string(nfun) + (u ? " U" : " R"));
            // Guards the test itself: if the whole functional had no correlation, the comparison
            // below would not show that the +100 form leaves it out.
            EXPECT_NE(w.ecsum, 0.0);
            EXPECT_NEAR(x.exsum, w.exsum, 1e-13 * std::abs(w.exsum));
            EXPECT_EQ(x.ecsum, 0.0);
            // Exact, because exc is set from the sum. The order-0 energy on the next line comes
            // from a separate call and is allowed rounding.
            EXPECT_EQ(x.exc1, x.exsum);
            EXPECT_NEAR(x.exc0, x.exsum, 1e-13 * std::abs(w.exsum));
        }
    }
}

// The same functionals by libxc identifier on the libxc route give libxc's own numbers.
TEST(XcDispatch, LibxcRouteGivesLibxcNumbers) {
    struct row {
        // gga selects the dispatcher family and must agree with the identifiers: the LDA record
        // carries no gradient to feed a GGA functional.
        bool gga;
        std::vector<int> ids;
    };
    const std::vector<row> rows = {{false, {1}},       {false, {1, 7}}, {true, {106, 131}},
                                   {true, {101, 130}}, {true, {475}},   {true, {170}}};
    for (const auto& r : rows) {
        dftpar par;
        // Flag, count and handles belong together: the first nlibxc entries of libxcfun must be
        // filled. The handles stay in par and are used again for the second spin case.
        par.uselibxc = true;
        par.nlibxc = i64(r.ids.size());
        std::vector<std::pair<double, int>> terms;
        for (std::size_t k = 0; k < r.ids.size(); ++k) {
            par.libxcfun[k] = make_libxc(r.ids[k]);
            terms.push_back({1.0, r.ids[k]});
        }
        for (bool u : {false, true}) {
            const auto& pts = u ? open_points() : closed_points();
            std::vector<ref_point> ref;
            for (const auto& p : pts) {
                ref.push_back(libxc_reference(terms, p, r.gga && !u));
            }
            settings s;
            // 600 is not in the table of own kernels, so a match has to come from the functionals
            // in par.
            s.nfun = 600;
            const outcome o = dispatch(par, r.gga, u, s, pts);
            // The tolerance is far tighter than for the own kernels because both sides call the
            // same libxc functionals; what remains is the rounding of the scaling and summing.
            expect_matches(o, ref, pts, r.gga, u, 1e-13, true, "libxc " + std::to_string(r.ids[0]),
                           r.ids[0] == 170);
            // exsum and ecsum are the own kernels' business
            EXPECT_EQ(o.exsum, 0.0);
            EXPECT_EQ(o.ecsum, 0.0);
        }
    }
}

} // namespace

namespace {

// (printed output, stop message) of f
template <class F> std::pair<std::string, std::string> stop_of(F&& f) {
    // fatal_output returns message and text in the opposite order; the swap lets callers write the
    // printed output first.
    auto [what, out] = qxtest::fatal_output(std::forward<F>(f));
    return {out, what};
}

TEST(XcDispatch, EmptyBatchTouchesNothing) {
    const dftpar par;
    // The 7s here and the 3s below are markers: a call that cleared its outputs or sums before
    // looking at the number of points would be noticed, which zeros would hide.
    double d[8] = {1, 1, 1, 1, 1, 1, 1, 1}, w[2] = {1, 1}, out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    double exc = 3, rv = 3, elec = 3, spin = 3, exsum = 3, ecsum = 3;
    // Both functional numbers are valid ones, so no call can stop early on its number, and the
    // count of zero is the one unusual input.
    const i64 zero = 0, nfun = 6, idens = 0, hyb = 1, none = 0, ldafun = -2;
    const double r0 = 0.0, r1 = 1.0;
    lda_r0(par, ldafun, d, w, out, exc, elec, zero, hyb, exsum, ecsum, idens, hyb, hyb, r0);
    lda_r1(par, ldafun, idens, d, w, out, exc, rv, elec, zero, exsum, ecsum, hyb, hyb, r0);
    lda_u0(par, ldafun, d, w, out, exc, elec, spin, zero, hyb, exsum, ecsum, idens, hyb, hyb, r0);
    lda_u1(par, ldafun, idens, d, w, out, exc, rv, elec, spin, zero, exsum, ecsum, hyb, hyb, r0);
    gga_r0(par, nfun, d, w, out, exc, elec, zero, hyb, exsum, ecsum, idens, r0, r1, hyb, hyb, r1, r1, r0,
           none);
    gga_r1(par, nfun, idens, r0, r1, d, w, out, exc, rv, elec, zero, exsum, ecsum, hyb, hyb, r1, r1, r0,
           none);
    gga_u0({&par, nfun, idens, zero, d, w, r0, r1, hyb, hyb, r1, r1, r0, none, hyb},
           {out, &exc, nullptr, &elec, &spin, &exsum, &ecsum});
    gga_u1({&par, nfun, idens, zero, d, w, r0, r1, hyb, hyb, r1, r1, r0, none},
           {out, &exc, &rv, &elec, &spin, &exsum, &ecsum});
    for (double x : out) {
        EXPECT_EQ(x, 7.0);
    }
    // The accumulated sums must keep their incoming values too, so a caller can pass an empty
    // batch in the middle of a longer summation.
    for (double x : {exc, rv, elec, spin, exsum, ecsum}) {
        EXPECT_EQ(x, 3.0);
    }
}

// Density 0 and slightly negative: the kernels see the floor and stay finite, the electron and rho v sums
// take the unfloored values; the Slater potential at the floor is -(6 rho / pi)^(1/3) of 1e-100.
TEST(XcDispatch, ZeroAndNegativeDensitiesUseTheFloorOnly) {
    const dftpar par;
    // In the closed-shell LDA record each value is one point's density, here taken unscaled
    // because idens is 0.
    const double d[3] = {0.0, -1e-12, 0.2}, w[3] = {1.0, 2.0, 1.0};
    double vout[3], exc = 0, rhov = 0, elec = 0, exsum = 0, ecsum = 0;
    const i64 nfun = -1, idens = 0, n = 3, hyb = 1;
    const double hfx = 0.0;
    lda_r1(par, nfun, idens, d, w, vout, exc, rhov, elec, n, exsum, ecsum, hyb, hyb, hfx);
    for (double v : vout) {
        EXPECT_TRUE(std::isfinite(v));
    }
    EXPECT_TRUE(std::isfinite(exc));
    // The negative density counts with its sign: 0 - 2e-12 + 0.2. Flooring it before the sum would
    // lose the -2e-12.
    EXPECT_DOUBLE_EQ(elec, 2.0 * -1e-12 + 0.2);
    // The expected potential is about -5.76e-34, tiny but not zero, so it tells a floored density
    // from a skipped point.
    const double vx_floor = -std::cbrt(6.0 * 1e-100 / 3.141592653589793);
    // An output slot holds half the weight times the potential, hence the factor 2 / w to get the
    // potential back.
    EXPECT_NEAR(2.0 * vout[0] / w[0], vx_floor, 1e-3 * std::abs(vx_floor));
    // rhov: 0 from the first point, -1e-12 w v from the second
    const double v2 = 2.0 * vout[1] / w[1], v3 = 2.0 * vout[2] / w[2];
    // rhov adds w * rho * v, with v from the floored density but rho as it was given, so the first
    // point contributes exactly nothing.
    EXPECT_NEAR(rhov, -1e-12 * w[1] * v2 + 0.2 * w[2] * v3, 1e-14);
}

// A record holding four times the normal quantities with idens = 1 gives the same results.
TEST(XcDispatch, QuarterScaleOfIdensOne) {
    const dftpar par;
    for (bool gga : {false, true}) {
        for (bool u : {false, true}) {
            settings s;
            // 9 and -4 each combine exchange with correlation, so the scaling passes through both
            // kinds of kernel in either family.
            s.nfun = gga ? 9 : -4;
            const auto& pts = u ? open_points() : closed_points();
            const outcome a = dispatch(par, gga, u, s, pts);
            // s is created anew in each pass, so this change does not carry over into the next
            // case.
            s.idens = 1;
            const outcome b = dispatch(par, gga, u, s, pts);
            EXPECT_NEAR(a.exc1, b.exc1, 1e-14 * std::abs(a.exc1));
            EXPECT_NEAR(a.elec, b.elec, 1e-14 * std::abs(a.elec));
            for (std::size_t k = 0; k < a.vout.size(); ++k) {
                // The small constant gives an absolute allowance of 1e-25, which keeps the bound
                // above zero for a slot that is itself zero.
                EXPECT_NEAR(a.vout[k], b.vout[k], 1e-13 * (std::abs(a.vout[k]) + 1e-12));
            }
        }
    }
}

// Bookkeeping: exchange-only sets exc to exsum, correlation-only to ecsum, whatever the other held.
TEST(XcDispatch, EnergyBookkeepingOfTheOwnKernels) {
    const dftpar par;
    const double d[2] = {0.1, 0.3}, w[2] = {1.0, 0.5};
    const i64 idens = 0, n = 2, hyb = 1;
    const double hfx = 0.0;
    struct row {
        i64 nfun;
        bool x, c;
    };
    for (const row r : {row{-1, true, false}, row{-3, false, true}, row{-2, true, true}}) {
        // The sums start anew for each row, at values that differ from each other and from zero,
        // so one mistaken for the other can be recognised.
        double vout[2], exc = 0, rhov = 0, elec = 0, exsum = 5.0, ecsum = 7.0;
        lda_r1(par, r.nfun, idens, d, w, vout, exc, rhov, elec, n, exsum, ecsum, hyb, hyb, hfx);
        // A sum may leave its starting value just when the functional has that part.
        EXPECT_EQ(exsum != 5.0, r.x) << r.nfun;
        EXPECT_EQ(ecsum != 7.0, r.c) << r.nfun;
        // For -3 the exchange sum still holds its 5.0, and exc must equal the correlation sum
        // without it. For -2 the starting 5.0 and 7.0 are both part of exc. The comparison is
        // exact because exc is formed from these very sums.
        const double want = r.x && r.c ? exsum + ecsum : (r.x ? exsum : ecsum);
        EXPECT_EQ(exc, want) << r.nfun;
    }
}

// Custom hybrid with hfx 0.25 and Slater plus VWN: 0.75 of libxc's Slater exchange, all four LDA forms.
TEST(XcDispatch, CustomLdaHybridScalesSlater) {
    const dftpar par;
    // One settings object serves the whole test: nfun 20 and hybhfx 0.25 stay in force for the
    // later blocks, which change just the kinds and the gradient weights.
    settings s;
    s.nfun = 20;
    s.hybx = 1;
    s.hybc = 1;
    s.hybhfx = 0.25;
    for (bool u : {false, true}) {
        const auto& pts = u ? open_points() : closed_points();
        std::vector<ref_point> ref;
        for (const auto& p : pts) {
            ref.push_back(libxc_reference({{0.75, 1}, {1.0, 7}}, p));
        }
        expect_matches(dispatch(par, false, u, s, pts), ref, pts, false, u, 1e-10, true, "custom");
    }
    // and through the GGA dispatchers with B88 0.5 and VWN plus LYP 0.6
    s.hybx = 2;
    // B88 at 0.5 and exact exchange at 0.25 leave 1 - 0.25 - 0.5 = 0.25 for Slater, and LYP at 0.6
    // leaves 0.4 for VWN. These are the weights in the reference below.
    s.hybnlx = 0.5;
    s.hybc = 2;
    s.hybnlc = 0.6;
    for (bool u : {false, true}) {
        const auto& pts = u ? open_points() : closed_points();
        std::vector<ref_point> ref;
        for (const auto& p : pts) {
            ref.push_back(libxc_reference({{0.5, 106}, {0.25, 1}, {0.4, 7}, {0.6, 131}}, p));
        }
        expect_matches(dispatch(par, true, u, s, pts), ref, pts, true, u, 1e-10, true, "custom gga");
    }
    // PBE exchange 0.5 with Slater 0.25; VWN with P86's gradient part 0.6 (libxc's P86 less its PZ81
    // local part), and PW92 0.4 with PBE correlation 0.6
    s.hybx = 3;
    // Kind 3 leaves VWN at full weight and scales just the gradient part by 0.6, whereas kind 4
    // splits the correlation into 0.4 and 0.6. hybnlx and hybnlc still hold 0.5 and 0.6 from the
    // block above.
    const struct {
        i64 hybc;
        std::vector<std::pair<double, int>> c;
    } kinds[] = {{3, {{1.0, 7}, {0.6, 132}, {-0.6, 9}}}, {4, {{0.4, 13}, {0.6, 130}}}};
    for (const auto& k : kinds) {
        s.hybc = k.hybc;
        std::vector<std::pair<double, int>> ids = {{0.5, 101}, {0.25, 1}};
        // The exchange terms are the same for both kinds, so just the correlation terms are
        // appended.
        ids.insert(ids.end(), k.c.begin(), k.c.end());
        for (bool u : {false, true}) {
            const auto& pts = u ? open_points() : closed_points();
            std::vector<ref_point> ref;
            for (const auto& p : pts) {
                ref.push_back(libxc_reference(ids, p));
            }
            expect_matches(dispatch(par, true, u, s, pts), ref, pts, true, u, 1e-10, true,
                           "custom gga, correlation kind " + std::to_string(k.hybc));
        }
    }
}

// XalphaGW: exchange only (9), nothing at all (4), correlation kept (29), rejected (14), and the
// energy-only dispatchers refuse the mode.
TEST(XcDispatch, XalphaGwMode) {
    const dftpar par;
    const auto& pts = closed_points();
    settings s;
    // dispatch hands this mode to order 1 alone, so exc0 and eout in this test belong to the plain
    // functional.
    s.igwmode = xalphagw_mode;
    s.nfun = 9;
    {
        const outcome o = dispatch(par, true, false, s, pts);
        std::vector<ref_point> ref;
        for (const auto& p : pts) {
            // The weights are those of row 109 in the own-kernel table: what the mode leaves of
            // functional 9 is its exchange part.
            ref.push_back(libxc_reference({{0.72, 106}, {0.08, 1}}, p));
        }
        // order0 is false because order 0 ran without the mode and so still includes the
        // correlation.
        expect_matches(o, ref, pts, true, false, 1e-10, false, "gw 9");
        EXPECT_EQ(o.ecsum, 0.0);
        EXPECT_EQ(o.exc1, o.exsum);
    }
    s.nfun = 4;
    {
        // 4 is correlation alone, which the mode drops. Nothing is left to add, so energy and
        // potential are compared with exact zeros.
        const outcome o = dispatch(par, true, true, s, open_points());
        EXPECT_EQ(o.exc1, 0.0);
        for (double v : o.vout) {
            EXPECT_EQ(v, 0.0);
        }
    }
    s.nfun = 29;
    {
        // Unlike 9, this number keeps its correlation under the mode, and exc must then be the sum
        // of both parts.
        const outcome o = dispatch(par, true, false, s, pts);
        EXPECT_NE(o.ecsum, 0.0);
        EXPECT_EQ(o.exc1, o.exsum + o.ecsum);
    }
    // Order 0 accepts 14 and 15 without the mode, as the own-kernel table shows, so dispatch gets
    // past it and the stop comes from order 1, whose text names the mode.
    for (const auto& [nfun, u, text] :
         {std::tuple{14, false, " Invalid value of nfun ( 14 ) in <gga_r1/XalphaGW>!\n"},
          std::tuple{15, true, " Invalid value of nfun ( 15 ) in <gga_u1/XalphaGW>!\n"}}) {
        s.nfun = nfun;
        // The initialised capture makes a copy of u, because C++17 does not let a lambda capture a
        // structured binding directly.
        const auto [out, what] = stop_of([&, u = u] { dispatch(par, true, u, s, pts); });
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), text);
        EXPECT_EQ(what, " abnormal termination");
    }
    const double d[4] = {0.1, 0, 0, 0}, w[1] = {1};
    double e[1], exc = 0, elec = 0, exsum = 0, ecsum = 0;
    const i64 nfun = 9, n = 1, one = 1, idens = 0, gw = xalphagw_mode;
    const double r0 = 0, r1 = 1;
    // Called directly, since dispatch passes 0 as the mode to order 0 and could not bring about
    // this stop.
    const auto [out, what] = stop_of([&] {
        gga_r0(par, nfun, d, w, e, exc, elec, n, one, exsum, ecsum, idens, r0, r1, one, one, r1, r1, r0, gw);
    });
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Programming error: XalphaGW\n");
    EXPECT_EQ(what, " abnormal termination");
}

// Numbers without a case, and the custom kinds that are not implemented.
TEST(XcDispatch, InvalidNumbersStop) {
    const dftpar par;
    struct row {
        bool gga, u;
        // The order is part of the row because each call goes straight to one dispatcher; through
        // dispatch, order 0 would stop first and the order-1 texts would not be seen.
        int order;
        i64 nfun, hybx, hybc;
        const char* line; // first line printed, empty when none
        const char* what;
    };
    // The rows also fix which family knows which number: -2 belongs to LDA and stops in GGA, and
    // 66 stops in both order-0 GGA forms. In LDA, custom kind 2 is already refused. In the last
    // row both kinds are bad and the exchange message is the one expected, so exchange is checked
    // before correlation.
    const row rows[] = {
        {false, false, 1, 6, 1, 1, " Invalid value of nfun ( 6 ) in <lda_r1>!\n", " abnormal termination"},
        {false, false, 0, 6, 1, 1, " Invalid value of nfun ( 6 ) in <lda_r0>!\n", " abnormal termination"},
        {false, true, 1, 9, 1, 1, " Invalid value of nfun ( 9 ) in <lda_u1>!\n", " abnormal termination"},
        {false, true, 0, 0, 1, 1, " Invalid value of nfun ( 0 ) in <lda_u0>!\n", " abnormal termination"},
        {true, false, 1, -2, 1, 1, " Invalid value of nfun ( -2 ) in <gga_r1>!\n", " abnormal termination"},
        {true, false, 0, 66, 1, 1, " Invalid value of nfun ( 66 ) in <gga_r0>!\n", " abnormal termination"},
        {true, true, 0, 66, 1, 1, " Invalid value of nfun ( 66 ) in <gga_u0>!\n", " abnormal termination"},
        {true, true, 1, 5, 1, 1, " Invalid value of nfun ( 5 ) in <gga_u1>!\n", " abnormal termination"},
        {false, false, 1, 20, 2, 1, "", "Exchange functional not implemented!"},
        {false, true, 0, 20, 1, 2, "", "Correlation functional not implemented!"},
        {true, false, 1, 20, 4, 1, "", "Exchange functional not implemented!"},
        {true, true, 0, 20, 1, 5, "", "Correlation functional not implemented!"},
        {true, false, 0, 20, 0, 9, "", "Exchange functional not implemented!"},
    };
    // One record serves all eight forms. GGA reads a total block and a spin block of four values,
    // while spin-polarised LDA takes the first two values as total and spin density.
    const double d[8] = {0.1, 0.01, 0, 0, 0.05, 0.0, 0, 0}, w[1] = {1};
    for (const auto& r : rows) {
        double out[8], exc = 0, rv = 0, elec = 0, spin = 0, exsum = 0, ecsum = 0;
        const i64 n = 1, one = 1, idens = 0, zero = 0;
        const double r0 = 0, r1 = 1;
        const auto [text, what] = stop_of([&] {
            // The calls pass hybc before hybx, the reverse of the order in the rows. Both are of
            // the same type, so a mix-up would compile and surface as the wrong one of the two
            // messages.
            if (!r.gga && !r.u && r.order == 1) {
                lda_r1(par, r.nfun, idens, d, w, out, exc, rv, elec, n, exsum, ecsum, r.hybc, r.hybx, r0);
            } else if (!r.gga && !r.u) {
                lda_r0(par, r.nfun, d, w, out, exc, elec, n, one, exsum, ecsum, idens, r.hybc, r.hybx, r0);
            } else if (!r.gga && r.order == 1) {
                lda_u1(par, r.nfun, idens, d, w, out, exc, rv, elec, spin, n, exsum, ecsum, r.hybc, r.hybx,
                       r0);
            } else if (!r.gga) {
                lda_u0(par, r.nfun, d, w, out, exc, elec, spin, n, one, exsum, ecsum, idens, r.hybc, r.hybx,
                       r0);
            } else if (!r.u && r.order == 1) {
                gga_r1(par, r.nfun, idens, r0, r1, d, w, out, exc, rv, elec, n, exsum, ecsum, r.hybc, r.hybx,
                       r1, r1, r0, zero);
            } else if (!r.u) {
                gga_r0(par, r.nfun, d, w, out, exc, elec, n, one, exsum, ecsum, idens, r0, r1, r.hybc, r.hybx,
                       r1, r1, r0, zero);
            } else if (r.order == 1) {
                gga_u1({&par, r.nfun, idens, n, d, w, r0, r1, r.hybc, r.hybx, r1, r1, r0, zero},
                       {out, &exc, &rv, &elec, &spin, &exsum, &ecsum});
            } else {
                gga_u0({&par, r.nfun, idens, n, d, w, r0, r1, r.hybc, r.hybx, r1, r1, r0, zero, one},
                       {out, &exc, nullptr, &elec, &spin, &exsum, &ecsum});
            }
        });
        EXPECT_EQ(what, r.what) << r.line;
        // The custom kinds have no expected line, so just the stop message is compared for them.
        if (*r.line != '\0') {
            EXPECT_EQ(text.substr(0, text.find('\n') + 1), r.line);
        }
    }
}

// rho_b = 0 on the spin-polarised dispatchers: LDA exchange at the floor 1e-100, GGA (PBE) with the clamped
// polarisation for the correlation; everything finite.
TEST(XcDispatch, EmptyBetaChannelFloors) {
    const dftpar par;
    const spin_point p{0.3, 0.0, {0.1, 0.2, -0.1}, {0, 0, 0}};
    {
        settings s;
        s.nfun = -1;
        const outcome o = dispatch(par, false, true, s, {p});
        // va is about -0.831 and vb about -5.8e-34, so at this tolerance both slots come to 0.125
        // * -0.831 = -0.104. The factor is the 0.25 of the output convention times the weight 0.5
        // of the first point.
        const double va = -std::cbrt(6.0 * 0.3 / 3.141592653589793),
                     vb = -std::cbrt(6.0 * 1e-100 / 3.141592653589793);
        EXPECT_NEAR(o.vout[0], 0.25 * 0.5 * (va + vb), 1e-12);
        EXPECT_NEAR(o.vout[1], 0.25 * 0.5 * (va - vb), 1e-12);
    }
    for (i64 nfun : {2, 6, 7, 9, 16, 29, 66, 15}) {
        settings s;
        s.nfun = nfun;
        // For 66 this runs order 1 alone, which is why the checks look at exc1 and vout and leave
        // the order-0 results aside.
        const outcome o = dispatch(par, true, true, s, {p});
        EXPECT_TRUE(std::isfinite(o.exc1)) << nfun;
        for (double v : o.vout) {
            EXPECT_TRUE(std::isfinite(v)) << nfun;
        }
        // the alpha channel alone: the exchange and correlation of a fully polarised gas
        if (nfun == 6) {
            // The reference takes rho_b = 1e-16 in place of 0 to stay clear of a vanishing
            // density. The 0.5 is the weight dispatch gives the first point, and the tolerance
            // leaves room for the different beta densities.
            const ref_point r = libxc_reference({{1.0, 101}, {1.0, 130}}, {0.3, 1e-16, p.ga, {0, 0, 0}});
            EXPECT_NEAR(o.exc1, 0.5 * r.e, 1e-6 * std::abs(r.e));
        }
    }
}

} // namespace

namespace {

// No storage is shared between calls: two threads evaluating different batches at once get what each
// gets alone (libxc route and own kernels).
TEST(XcDispatch, TwoBatchesAtOnce) {
    dftpar lib;
    lib.uselibxc = true;
    lib.nlibxc = 2;
    lib.libxcfun[0] = make_libxc(106);
    lib.libxcfun[1] = make_libxc(131);
    dftpar own;
    settings s;
    // 2 is the own-kernel counterpart of the identifiers 106 and 131, so both parameter sets
    // evaluate the same functional by different routes.
    s.nfun = 2;
    for (const dftpar* par : {&lib, &own}) {
        // The reference results are computed before any thread starts. This also builds the static
        // point lists, so the threads just read them.
        const outcome a0 = dispatch(*par, true, true, s, open_points());
        const outcome b0 = dispatch(*par, true, false, s, closed_points());
        // Each thread writes its own element, selected by u, so the flags need no lock.
        bool same[2] = {true, true};
        const auto work = [&](bool u) {
            // Many repetitions make it likely that the two batches really overlap; a single
            // evaluation could finish before the other thread starts.
            for (int k = 0; k < 300; ++k) {
                const outcome o = dispatch(*par, true, u, s, u ? open_points() : closed_points());
                // Compared bit for bit, since the same inputs on the same route must give
                // identical results. Once false, the flag stays false, so one bad repetition is
                // enough.
                same[u] = same[u] && o.vout == (u ? a0.vout : b0.vout) && o.exc1 == (u ? a0.exc1 : b0.exc1);
            }
        };
        std::thread ta(work, true), tb(work, false);
        // Both joins have to come before the flags are read and before the handles in lib go out
        // of scope.
        ta.join();
        tb.join();
        EXPECT_TRUE(same[0] && same[1]);
    }
}

} // namespace

namespace {

// Checks the exchange with an XCFun backend for GGA: five input columns per point, six rows back.
// The fake backend records what it is given and answers with values that encode point and row, so
// a swapped column or row cannot pass unnoticed.
TEST(XcDispatch, XcfunRouteBatchLayout) {
    dftpar par;
    par.usexcfun = true;
    for (bool u : {false, true}) {
        // Creating b installs the backend and sets the functional number to 7 and the order to 2;
        // its destructor uninstalls it. It must be alive during dispatch, and a new one per pass
        // keeps the first pass's records out of the second.
        layout_xcfun b(6, 5);
        const auto& pts = u ? open_points() : closed_points();
        settings s;
        s.nfun = 500; // no case of the own kernels: the XCFun route never looks at it
        const outcome o = dispatch(par, true, u, s, pts);
        // 7 is the number the backend's constructor put into the shared state, so the route must
        // have taken it from there and not from nfun.
        EXPECT_EQ(b.seen_id, 7);
        EXPECT_EQ(b.seen_npts, i64(pts.size()));
        // Order 1 ran last and must have changed the 2 from the constructor to 1.
        EXPECT_EQ(qx::xcfun::state().xcorder, 1);
        double etot = 0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const spin_point& p = pts[i];
            // The columns are unscaled spin densities and gradient products in the order aa, ab,
            // bb. For a closed shell the dispatcher has to fill the beta columns from the one
            // density it has.
            const double want_in[5] = {p.ra, p.rb, dot(p.ga, p.ga), dot(p.ga, p.gb), dot(p.gb, p.gb)};
            for (std::size_t k = 0; k < 5; ++k) {
                EXPECT_NEAR(b.seen[5 * i + k], want_in[k], 1e-13 * std::abs(want_in[k])) << i << " " << k;
            }
            // the rows back as derivatives: closed shell the alpha derivative is the mean of rows 2 and 3
            const double f = (double(i) + 1.0) * 0.01;
            // The backend answers row r of point i with -(r + 1) * f. For the second point f is
            // 0.02, so the energy is -0.02, the two density derivatives -0.04 and -0.06, and their
            // closed-shell mean -0.05.
            ref_point r;
            r.e = -f;
            r.vrho[0] = u ? -2 * f : -2.5 * f;
            r.vrho[1] = -3 * f;
            r.vsigma[0] = -4 * f;
            r.vsigma[1] = -5 * f;
            r.vsigma[2] = -6 * f;
            const double w = 0.5 + 0.25 * double(i);
            etot += w * r.e;
            const auto want = expected_vout(r, p, true, u, w);
            const std::size_t stride = 4;
            // The same block-first indexing as in expect_matches, but with an absolute tolerance,
            // which suits these values because they are small and known exactly.
            for (std::size_t k = 0; k < want.size(); ++k) {
                const std::size_t blk = k / stride, comp = k % stride;
                EXPECT_NEAR(o.vout[blk * pts.size() * stride + i * stride + comp], want[k], 1e-15)
                    << i << " " << k;
            }
            EXPECT_NEAR(o.eout[i], w * r.e, 1e-15);
        }
        EXPECT_NEAR(o.exc1, etot, 1e-15);
        // The sums stay at 0 as on the libxc route; the energy is reported through exc alone.
        EXPECT_EQ(o.exsum, 0.0);
        EXPECT_EQ(o.ecsum, 0.0);
    }
}

} // namespace
