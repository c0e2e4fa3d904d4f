// The LDA and GGA dispatchers: per point against libxc 5.2 (its C API, test only), closed shell and
// spin-polarised, both orders and both routes (own kernels and libxc), and the bookkeeping and edge cases
// of the dispatch scheme.
#include "dftlib/xc_dispatch.hpp"

#include <gtest/gtest.h>

#include <xc.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "utilib/quit.hpp"
#include "xc_dispatch_support.hpp"

using namespace qx;
using namespace qx::xcdtest;

namespace {

using i64 = std::int64_t;

// ---- calling the dispatchers on a set of points

struct outcome {
    std::vector<double> eout;                   // per point, order 0
    std::vector<double> vout;                   // per point, order 1
    double exc0 = 0, exc1 = 0, exsum = 0, ecsum = 0, elec = 0, spin = 0, rv = 0;
};

struct settings {
    i64 nfun = 0, idens = 0, hybc = -1, hybx = -1, igwmode = 0;
    double hybnlc = 1.0, hybnlx = 1.0, hybhfx = 0.0, hfscal = 0.2, bscal = 1.0;
};

// Runs the order-0 and order-1 dispatchers of a family on the points with weights w_i = 0.5 + 0.25 i.
outcome dispatch(const dftpar& par, bool gga, bool u, const settings& s, const std::vector<spin_point>& pts) {
    const i64 n = i64(pts.size());
    std::vector<double> w(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i) {
        w[i] = 0.5 + 0.25 * double(i);
    }
    const auto d = u ? records_u(pts, gga, s.idens) : records_r(pts, gga, s.idens);
    outcome o;
    o.eout.assign(pts.size(), 0.0);
    o.vout.assign(pts.size() * (gga ? 4 : 1) * (u ? 2 : 1), 0.0);
    double exsum0 = 0, ecsum0 = 0, elec0 = 0, spin0 = 0;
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
        if (s.nfun != 66) {
            gga_r0(par, s.nfun, d.data(), w.data(), o.eout.data(), o.exc0, elec0, n, 1, exsum0, ecsum0, s.idens,
                   s.hfscal, s.bscal, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx, 0);
        }
        gga_r1(par, s.nfun, s.idens, s.hfscal, s.bscal, d.data(), w.data(), o.vout.data(), o.exc1, o.rv, o.elec,
               n, o.exsum, o.ecsum, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx, s.igwmode);
    } else {
        if (s.nfun != 66) {
            gga_u0(par, s.nfun, d.data(), w.data(), o.eout.data(), o.exc0, elec0, spin0, n, 1, exsum0, ecsum0,
                   s.idens, s.hfscal, s.bscal, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx, 0);
        }
        gga_u1(par, s.nfun, s.idens, s.hfscal, s.bscal, d.data(), w.data(), o.vout.data(), o.exc1, o.rv, o.elec,
               o.spin, n, o.exsum, o.ecsum, s.hybc, s.hybx, s.hybnlc, s.hybnlx, s.hybhfx, s.igwmode);
    }
    return o;
}

// What the dispatchers must return for reference derivatives of each point.
void expect_matches(const outcome& o, const std::vector<ref_point>& ref, const std::vector<spin_point>& pts,
                    bool gga, bool u, double tol, bool order0, const std::string& what,
                    bool loose = false) {
    const std::size_t n = pts.size();
    double etot = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 + 0.25 * double(i);
        const ref_point& r = ref[i];
        const spin_point& p = pts[i];
        etot += w * r.e;
        if (order0) {
            EXPECT_NEAR(o.eout[i], w * r.e, tol * std::abs(w * r.e)) << what << " point " << i;
        }
        const auto want = expected_vout(r, p, gga, u, w);
        const std::size_t stride = want.size() / (u ? 2 : 1);
        // B97: the scale of the kernel tests, the energy over the smaller spin density
        double scale = loose ? std::abs(w * r.e) / std::min(p.ra, p.rb) : 0.0;
        for (double x : want) {
            scale = std::max(scale, std::abs(x));
        }
        for (std::size_t k = 0; k < want.size(); ++k) {
            const std::size_t blk = k / stride, comp = k % stride;
            const double got = o.vout[blk * n * stride + i * stride + comp];
            EXPECT_NEAR(got, want[k], tol * scale) << what << " point " << i << " slot " << k;
        }
    }
    EXPECT_NEAR(o.exc1, etot, tol * std::abs(etot)) << what;
    if (order0) {
        EXPECT_NEAR(o.exc0, etot, tol * std::abs(etot)) << what;
    }
}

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
        // the B97 kernel itself departs from libxc by 2.7e-7 at rho = 0.004 (PW92 parameters)
        {15, true, {{1.0, 170}}, 5e-7},
    };
    return rows;
}

TEST(XcDispatch, OwnKernelsAgainstLibxcPerPoint) {
    const dftpar par;
    for (const auto& row : own_rows()) {
        for (bool u : {false, true}) {
            const auto& pts = u ? open_points() : closed_points();
            std::vector<ref_point> ref;
            for (const auto& p : pts) {
                ref.push_back(libxc_reference(row.ref, p));
            }
            settings s;
            s.nfun = row.nfun;
            const outcome o = dispatch(par, row.gga, u, s, pts);
            expect_matches(o, ref, pts, row.gga, u, row.tol, true,
                           "nfun " + std::to_string(row.nfun) + (u ? " U" : " R"), row.nfun == 15);
        }
    }
}

// The same functionals by libxc identifier on the libxc route give libxc's own numbers.
TEST(XcDispatch, LibxcRouteGivesLibxcNumbers) {
    struct row {
        bool gga;
        std::vector<int> ids;
    };
    const std::vector<row> rows = {{false, {1}}, {false, {1, 7}}, {true, {106, 131}}, {true, {101, 130}},
                                   {true, {475}}, {true, {170}}};
    for (const auto& r : rows) {
        dftpar par;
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
            s.nfun = 600;
            const outcome o = dispatch(par, r.gga, u, s, pts);
            expect_matches(o, ref, pts, r.gga, u, 1e-13, true, "libxc " + std::to_string(r.ids[0]),
                           r.ids[0] == 170);
            // exsum and ecsum are the own kernels' business
            EXPECT_EQ(o.exsum, 0.0);
            EXPECT_EQ(o.ecsum, 0.0);
        }
    }
}

} // namespace
