// The meta-GGA kernels of orders 0 and 1 (SCAN, TPSS, revTPSS, mPW, B95): published reference values,
// libxc 5.2 over a table of points, central differences of the energy-only kernels, and the calling
// convention (accumulation, the revTPSS assignment, the f that SCAN correlation does not read).
#include "dftlib/xc_kernels.hpp"
#include "dftlib/xc_mgga.hpp"
#include "mgga_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace qx;
using namespace qx::mggatest;

namespace {

const point pA = {0.3, 0.2, 0.05, 0.03, 0.04, 0.4, 0.3};
const point pclosed = {0.25, 0.25, 0.03, 0.03, 0.03, 0.35, 0.35};

// PW6B95 parameters of mPW exchange and B95 correlation
constexpr double mb = 0.00538, mc = 1.7382, md = 3.8901, pcss = 0.03668, pcopp = 0.00262;

// ---- functionals of a spin point from the kernels: order 1 (7 derivatives, energy) and order 0 ------------

using d8 = std::array<double, 8>;

struct functional {
    std::string name;
    std::function<d8(const point&)> first;
    std::function<double(const point&)> energy;
};

// an exchange kernel of one channel called for alpha and for beta
template <class F1, class F0> functional per_channel(const std::string& name, F1 f1, F0 f0) {
    return {name,
            [f1](const point& p) {
                d8 o{};
                f1(p[0], p[2], p[5], o[0], o[2], o[5], o[7]);
                f1(p[1], p[4], p[6], o[1], o[4], o[6], o[7]);
                return o;
            },
            [f0](const point& p) {
                double e = 0;
                f0(p[0], p[2], p[5], e);
                f0(p[1], p[4], p[6], e);
                return e;
            }};
}

std::vector<functional> functionals() {
    std::vector<functional> fs;
    fs.push_back(per_channel(
        "xscan",
        [](double r, double g, double t, double& dr, double& dg, double& dt, double& e) {
            xscan_r1(1.0, r, g, t, dr, dg, dt, e);
        },
        [](double r, double g, double t, double& e) { xscan_r0(1.0, r, g, t, e); }));
    fs.push_back(per_channel(
        "xtpss",
        [](double r, double g, double t, double& dr, double& dg, double& dt, double& e) {
            xtpss_r1(1.0, r, g, t, dr, dg, dt, e);
        },
        [](double r, double g, double t, double& e) { xtpss_r0(1.0, r, g, t, e); }));
    // revTPSS in its three variants (the bare names are variant 2, revTPSS itself)
    for (int v = 1; v <= 3; ++v) {
        const std::string suffix = v == 2 ? "" : std::to_string(v);
        fs.push_back(per_channel(
            "revtpssx" + suffix,
            [v](double r, double g, double t, double& dr, double& dg, double& dt, double& e) {
                // the routine returns the closed-shell value of 2 rho_s: a channel's share is half of it
                double ex = 0;
                revtpssx(v, 1.0, r, g, t, ex, dr, dg, dt);
                e += 0.5 * ex;
            },
            [v](double r, double g, double t, double& e) {
                double ex = 0, a = 0, b = 0, c = 0;
                revtpssx(v, 1.0, r, g, t, ex, a, b, c);
                e += 0.5 * ex;
            }));
        fs.push_back({"revtpssc" + suffix,
                      [v](const point& p) {
                          d8 o{};
                          revtpssc(v, 1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6], o[7], o[0], o[1], o[2],
                                   o[3], o[4], o[5], o[6]);
                          return o;
                      },
                      [v](const point& p) {
                          d8 o{};
                          revtpssc(v, 1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6], o[7], o[0], o[1], o[2],
                                   o[3], o[4], o[5], o[6]);
                          return o[7];
                      }});
    }
    fs.push_back(per_channel(
        "mpwx",
        [](double r, double g, double, double& dr, double& dg, double&, double& e) {
            mpwx_r1(0.72, r, g, e, dr, dg, mb, mc, md);
        },
        [](double r, double g, double, double& e) { mpwx_r0(0.72, r, g, e, mb, mc, md); }));
    fs.push_back({"fpbe",
                  [](const point& p) {
                      d8 o{};
                      fpbe_r1(1.0, p[0], p[2], o[0], o[2], o[7]);
                      fpbe_r1(1.0, p[1], p[4], o[1], o[4], o[7]);
                      return o;
                  },
                  [](const point& p) {
                      double e = 0;
                      fpbe_r0(1.0, p[0], p[2], e);
                      fpbe_r0(1.0, p[1], p[4], e);
                      return e;
                  }});
    fs.push_back({"cscan",
                  [](const point& p) {
                      d8 o{};
                      cscan_u1(1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6], o[0], o[1], o[2], o[3], o[4],
                               o[5], o[6], o[7]);
                      return o;
                  },
                  [](const point& p) {
                      double e = 0;
                      cscan_u0(1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6], e);
                      return e;
                  }});
    fs.push_back({"ctpss",
                  [](const point& p) {
                      d8 o{};
                      ctpss_u1(1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6], o[0], o[1], o[2], o[3], o[4],
                               o[5], o[6], o[7]);
                      return o;
                  },
                  [](const point& p) {
                      double e = 0;
                      ctpss_u0(1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6], e);
                      return e;
                  }});
    fs.push_back({"b95",
                  [](const point& p) {
                      d8 o{};
                      b95_u1(1.0, 1.0, p[0], p[1], p[2], p[4], p[5], p[6], o[0], o[1], o[2], o[4], o[5], o[6],
                             o[7], pcss, pcopp);
                      return o;
                  },
                  [](const point& p) {
                      double e = 0;
                      b95_u0(1.0, 1.0, p[0], p[2], p[1], p[4], p[5], p[6], e, pcss, pcopp);
                      return e;
                  }});
    return fs;
}

const functional& find(const std::vector<functional>& fs, const std::string& name) {
    return *std::find_if(fs.begin(), fs.end(), [&](const functional& f) { return f.name == name; });
}

// points of the tables: an open shell, a closed shell, a strongly polarised one, one with alpha > 1 for
// SCAN, one with a negative g_ab, and the TPSS correlation cases B and C
const std::vector<point> table_points = {
    pA,
    pclosed,
    {0.4, 0.004, 0.12, 0.002, 0.0005, 0.5, 0.03},
    {0.3, 0.2, 0.05, 0.03, 0.04, 1.2, 0.9},
    {0.6, 0.3, 0.4, -0.05, 0.2, 0.9, 0.5},
    {0.3, 0.001, 1.0, 0.0, 1e-08, 0.5, 0.0001},
    {0.3, 0.001, 3.0, 0.0, 1e-08, 2.0, 0.0001},
};

// ---- reference values
// --------------------------------------------------------------------------------------

// Published values: libxc 5.2 (functional numbers in the comments) at the points below, as the kernels'
// reference computations fix them.
TEST(MggaKernels, ReferenceValues) {
    const auto xt = outs<4>(xtpss_r1, 0.0, 1.0, 0.3, 0.05, 0.4); // libxc 202, rho_a = rho_b
    EXPECT_TRUE(close(xt[0], -0.83894737273506, 1e-12));
    EXPECT_TRUE(close(xt[1], -0.01401040396592, 1e-11));
    EXPECT_TRUE(close(xt[2], 0.00455673922639, 1e-11));
    EXPECT_TRUE(close(xt[3], -0.187885829648785, 1e-12));
    EXPECT_TRUE(close(outs<1>(xtpss_r0, 0.0, 1.0, 0.3, 0.05, 0.4)[0], -0.187885829648785, 1e-12));

    // TPSS correlation, libxc 231: case A with derivatives, cases B, B' and C, closed shell
    const auto ca = outs<8>(ctpss_u1, 0.0, 1.0, pA[0], pA[1], pA[2], pA[3], pA[4], pA[5], pA[6]);
    const double refa[8] = {-0.0693644179669219,    -0.08668368878265208, 0.009788102360092416,
                            0.01964305569130046,    0.009773390782353526, -4.431537107392991e-05,
                            -4.431537107392991e-05, -0.030813854675088667};
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(close(ca[static_cast<std::size_t>(i)], refa[i], 1e-12)) << "case A output " << i + 1;
    }
    EXPECT_TRUE(close(outs<1>(ctpss_u0, 0.0, 1.0, 0.3, 0.001, 1.0, 0.0, 1e-08, 0.5, 0.0001)[0],
                      -0.001072482730825519, 1e-9));
    EXPECT_TRUE(close(outs<1>(ctpss_u0, 0.0, 1.0, 0.001, 0.3, 1e-08, 0.0, 1.0, 0.0001, 0.5)[0],
                      -0.001072482730825519, 1e-9));
    EXPECT_TRUE(close(outs<1>(ctpss_u0, 0.0, 1.0, 0.3, 0.001, 3.0, 0.0, 1e-08, 2.0, 0.0001)[0],
                      -0.000564963349197122, 1e-12));
    const auto cr = outs<5>(ctpss_r1, 0.0, 1.0, 0.25, 0.03, 0.35);
    const double refr[5] = {-0.07662619846998912, 0.010011848309317957, 0.02008297715358111,
                            -3.21641511266305e-05, -0.03154283903338832};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(close(cr[static_cast<std::size_t>(i)], refr[i], 1e-12))
            << "closed-shell output " << i + 1;
    }
    EXPECT_TRUE(close(outs<1>(ctpss_r0, 0.0, 1.0, 0.25, 0.03, 0.35)[0], -0.03154283903338832, 1e-12));
    // the spin-polarised form at the symmetric point gives the closed-shell outputs
    const auto cu = outs<8>(ctpss_u1, 0.0, 1.0, 0.25, 0.25, 0.03, 0.03, 0.03, 0.35, 0.35);
    EXPECT_TRUE(close(cu[0], refr[0], 1e-12));
    EXPECT_TRUE(close(cu[2], refr[1], 1e-12));
    EXPECT_TRUE(close(cu[3], refr[2], 1e-12));
    EXPECT_TRUE(close(cu[5], refr[3], 1e-12));
    EXPECT_TRUE(close(cu[7], refr[4], 1e-12));

    // PBE correlation of a fully polarised density
    EXPECT_TRUE(close(outs<1>(fpbe_r0, 0.0, 1.0, 0.3, 0.05)[0], -0.008979530008471112, 1e-13));
    const auto fp = outs<3>(fpbe_r1, 0.0, 1.0, 0.3, 0.05);
    EXPECT_TRUE(close(fp[0], -0.039417173281822114, 1e-12));
    EXPECT_TRUE(close(fp[1], 0.014165377387085842, 1e-12));
    EXPECT_TRUE(close(fp[2], -0.008979530008471117, 1e-13));

    // SCAN, libxc 263 and 267; the exchange carries the single-precision pi of the published code
    double ex = 0;
    xscan_r0(1.0, 0.3, 0.05, 0.4, ex);
    xscan_r0(1.0, 0.3, 0.05, 0.4, ex);
    EXPECT_TRUE(close(ex, -0.3968606660248, 1e-12));
    EXPECT_TRUE(close(ex, -0.3968606669715, 5e-9)); // libxc's own value, full-precision pi
    const auto cs = outs<8>(cscan_u1, 0.0, 1.0, pA[0], pA[1], pA[2], pA[3], pA[4], pA[5], pA[6]);
    EXPECT_TRUE(close(cs[7], -0.02715972440271036, 1e-10));
    EXPECT_TRUE(close(cs[0], 0.01797888570397316, 1e-10));
    EXPECT_TRUE(close(cs[1], -0.01685407222699004, 1e-10));
    EXPECT_TRUE(close(cs[5], -0.03267543035719445, 1e-10));
    EXPECT_TRUE(close(outs<1>(cscan_r0, 0.0, 1.0, 0.25, 0.03, 0.35)[0], -0.02850832933282854, 1e-10));

    // PW6B95 (libxc 451) and B95 with its published parameters (libxc 240), checked against libxc 5.2.3
    double pw6 = 0;
    mpwx_r0(0.72, pA[0], pA[2], pw6, mb, mc, md);
    mpwx_r0(0.72, pA[1], pA[4], pw6, mb, mc, md);
    b95_u0(1.0, 1.0, pA[0], pA[2], pA[1], pA[4], pA[5], pA[6], pw6, pcss, pcopp);
    EXPECT_TRUE(close(pw6, -0.2412092443699742, 1e-12));
    double b95 = 0;
    b95_u0(1.0, 1.0, pA[0], pA[2], pA[1], pA[4], pA[5], pA[6], b95, 0.038, 0.0031);
    EXPECT_TRUE(close(b95, -0.02612424164059751, 1e-12));
}

TEST(MggaKernels, RevTpssReferenceValues) {
    // variant 2, exchange of one channel's variables
    const auto x2 = outs<4>(revtpssx, 0.0, 2, 1.0, 0.3, 0.05, 0.4);
    const double refx[4] = {-0.37574454473294955, -0.8390794678602743, -0.013281352350108114,
                            0.004497486274195543};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(close(x2[static_cast<std::size_t>(i)], refx[i], 1e-12)) << "exchange output " << i + 1;
    }
    // variant 1 is TPSS exchange: twice the channel's share, and the same derivatives
    const auto x1 = outs<4>(revtpssx, 0.0, 1, 1.0, 0.3, 0.05, 0.4);
    const auto xt = outs<4>(xtpss_r1, 0.0, 1.0, 0.3, 0.05, 0.4);
    EXPECT_TRUE(close(x1[0], -0.3757716592975582, 1e-12));
    EXPECT_TRUE(close(x1[0], 2.0 * xt[3], 1e-12));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(close(x1[static_cast<std::size_t>(i + 1)], xt[static_cast<std::size_t>(i)], 1e-12));
    }
    // correlation: open shell, closed shell (the xi guard in force), z held at 1. The density derivatives
    // agree with the stated values to 5e-12 only; our derivatives are exact for the stated energy (they
    // agree with its central differences below), so the band is 1e-11 there and 1e-12 elsewhere.
    struct cas {
        point p;
        double ref[8]; // e, then the seven derivatives
        double tol;
    };
    const cas cases[] = {
        {pA,
         {-0.030893746013413947, -0.06913783062342216, -0.08647297315835617, 0.009290059486102696,
          0.018638546647252764, 0.009277214733257991, -3.696293074649474e-05, -3.696293074649474e-05},
         1e-12},
        {pclosed,
         {-0.0316079234484926, -0.07644050306364539, -0.07644050306364539, 0.00948628584627295,
          0.019073400889090254, 0.00948628584627295, -2.72687188933179e-05, -2.72687188933179e-05},
         1e-12},
        {{0.3, 0.2, 0.05, 0.03, 0.04, 0.004, 0.003},
         {-0.022797261399498402, -0.04935806, -0.05212815, -0.00160608, 0.01103018, -0.00473712, 0.0, 0.0},
         1e-8},
    };
    for (const auto& c : cases) {
        const auto o = outs<8>(revtpssc, 0.0, 2, 1.0, c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], c.p[6]);
        EXPECT_TRUE(close(o[0], c.ref[0], 1e-12));
        for (int i = 1; i < 8; ++i) {
            const double tol = (i <= 2 && c.tol < 1e-11) ? 1e-11 : c.tol;
            // the z-capped values are stated to eight decimals
            const double floor = c.tol > 1e-11 ? 1.0 : 1e-3;
            EXPECT_TRUE(close(o[static_cast<std::size_t>(i)], c.ref[i], tol, floor)) << "output " << i + 1;
        }
    }
    // z held at 1: the tau derivatives are exact zeros and any smaller tau gives the same energy
    const auto zc = outs<8>(revtpssc, 0.0, 2, 1.0, 0.3, 0.2, 0.05, 0.03, 0.04, 0.002, 0.001);
    EXPECT_EQ(zc[6], 0.0);
    EXPECT_EQ(zc[7], 0.0);
    EXPECT_TRUE(close(zc[0], -0.022797261399498402, 1e-12));
    // vanishing gradients: e = n eps_unif, every partial finite
    const auto g0 = outs<8>(revtpssc, 0.0, 2, 1.0, 0.3, 0.2, 0.0, 0.0, 0.0, 0.4, 0.3);
    for (double v : g0) {
        EXPECT_TRUE(std::isfinite(v));
    }
}

// The revised PBE correlation of the whole point and of one fully polarised channel: their partials are
// those of their own energy (through n and zeta for the densities), the gamma_ab slope is twice the common
// gamma slope, the z slope is assigned 0, and the channel routine is the whole-point one at zeta = 1.
TEST(MggaKernels, RevisedPbeCorrelationOfPointAndChannel) {
    const double ra = 0.3, rb = 0.2, gam = 0.12, h = 1e-6;
    auto eps = [](int v, double a, double b, double g) {
        auto o = outs<7>(cgga_u1, 5.0, v, a + b, (a - b) / (a + b), g, 0.5);
        return o[0];
    };
    for (int v = 1; v <= 3; ++v) {
        const auto o = outs<7>(cgga_u1, 5.0, v, ra + rb, (ra - rb) / (ra + rb), gam, 0.5);
        EXPECT_TRUE(close(o[1], (eps(v, ra + h, rb, gam) - eps(v, ra - h, rb, gam)) / (2 * h), 1e-7)) << v;
        EXPECT_TRUE(close(o[2], (eps(v, ra, rb + h, gam) - eps(v, ra, rb - h, gam)) / (2 * h), 1e-7)) << v;
        EXPECT_TRUE(close(o[3], (eps(v, ra, rb, gam + h) - eps(v, ra, rb, gam - h)) / (2 * h), 1e-7)) << v;
        EXPECT_EQ(o[4], o[3]);
        EXPECT_EQ(o[5], 2.0 * o[3]);
        EXPECT_EQ(o[6], 0.0);
        const auto s = outs<4>(cggaspin_u1, 5.0, v, ra, gam, 0.5);
        const auto whole = outs<7>(cgga_u1, 5.0, v, ra, 1.0, gam, 0.5);
        EXPECT_TRUE(close(s[0], whole[0], 1e-13)) << v;
        auto es = [v](double r, double g) { return outs<4>(cggaspin_u1, 0.0, v, r, g, 0.5)[0]; };
        EXPECT_TRUE(close(s[1], (es(ra + h, gam) - es(ra - h, gam)) / (2 * h), 1e-7)) << v;
        EXPECT_TRUE(close(s[2], (es(ra, gam + h) - es(ra, gam - h)) / (2 * h), 1e-7)) << v;
        EXPECT_EQ(s[3], 0.0);
    }
}

// ---- libxc over the table
// ------------------------------------------------------------------------------------

TEST(MggaKernels, AgainstLibxc) {
    const auto fs = functionals();
    struct ref {
        std::string name;
        int id;
        double tol_e, tol_d; // relative bands of the energy and of the derivatives
        std::size_t npoints;
    };
    // SCAN exchange differs by its single-precision pi; revTPSS by its published-precision constants, which
    // weigh most at the low densities of the last two points (left out there). At a closed shell revTPSS
    // correlation takes no slope of C through xi (the xi guard), libxc does: only the sum 2 g_aa + g_ab of
    // the gradient derivatives is compared there.
    const ref refs[] = {
        {"xscan", XC_MGGA_X_SCAN, 5e-8, 2e-6, 7},       {"cscan", XC_MGGA_C_SCAN, 1e-9, 1e-8, 7},
        {"xtpss", XC_MGGA_X_TPSS, 1e-11, 1e-10, 7},     {"ctpss", XC_MGGA_C_TPSS, 1e-9, 1e-8, 7},
        {"revtpssx", XC_MGGA_X_REVTPSS, 1e-7, 1e-6, 7}, {"revtpssc", XC_MGGA_C_REVTPSS, 1e-5, 1e-4, 5},
    };
    for (const auto& r : refs) {
        const functional& f = find(fs, r.name);
        for (std::size_t ip = 0; ip < r.npoints; ++ip) {
            const point& p = table_points[ip];
            d8 o = f.first(p);
            xc_derivs x = libxc_mgga(r.id, p);
            const bool closed = p[0] == p[1] && p[2] == p[3] && p[3] == p[4];
            if (r.name == "revtpssc" && closed) {
                o[2] = 2 * o[2] + o[3];
                x.d1[2] = 2 * x.d1[2] + x.d1[3];
                o[3] = x.d1[3] = 0;
                o[4] = x.d1[4] = 0;
            }
            EXPECT_TRUE(close(o[7], x.e, r.tol_e)) << r.name << " point " << ip << " energy";
            for (int i = 0; i < 7; ++i) {
                // a derivative is known to the band of the energy's scale over its variable
                const auto k = static_cast<std::size_t>(i);
                const double scale = std::abs(x.e) / std::max(std::abs(p[k]), 1e-3) * 1e-3;
                EXPECT_TRUE(close(o[k], x.d1[k], r.tol_d, scale))
                    << r.name << " point " << ip << " derivative " << i + 1;
            }
        }
    }
}

TEST(MggaKernels, Pw6b95AndB95AgainstLibxc) {
    const auto fs = functionals();
    const functional &mpw = find(fs, "mpwx"), &b95 = find(fs, "b95");
    for (std::size_t ip = 0; ip < 5; ++ip) {
        const point& p = table_points[ip];
        const d8 a = mpw.first(p), b = b95.first(p);
        const xc_derivs x = libxc_mgga(XC_HYB_MGGA_XC_PW6B95, p);
        EXPECT_TRUE(close(a[7] + b[7], x.e, 1e-12)) << "point " << ip;
        for (int i = 0; i < 7; ++i) {
            const auto k = static_cast<std::size_t>(i);
            EXPECT_TRUE(close(a[k] + b[k], x.d1[k], 1e-10, 1e-8))
                << "point " << ip << " derivative " << i + 1;
        }
        // B95 alone with its published parameters, weights 1
        d8 c{};
        b95_u1(1.0, 1.0, p[0], p[1], p[2], p[4], p[5], p[6], c[0], c[1], c[2], c[4], c[5], c[6], c[7], 0.038,
               0.0031);
        const xc_derivs y = libxc_mgga(XC_MGGA_C_BC95, p);
        EXPECT_TRUE(close(c[7], y.e, 1e-12)) << "point " << ip;
        for (int i = 0; i < 7; ++i) {
            const auto k = static_cast<std::size_t>(i);
            EXPECT_TRUE(close(c[k], y.d1[k], 1e-10, 1e-8)) << "point " << ip << " B95 derivative " << i + 1;
        }
    }
}

// ---- differences of the energy-only kernels
// ----------------------------------------------------------

TEST(MggaKernels, FirstOrderAgainstDifferences) {
    for (const functional& f : functionals()) {
        for (std::size_t ip = 0; ip < table_points.size(); ++ip) {
            const point& p = table_points[ip];
            const d8 o = f.first(p);
            EXPECT_TRUE(close(o[7], f.energy(p), 1e-13)) << f.name << " point " << ip;
            for (int i = 0; i < 7; ++i) {
                const auto k = static_cast<std::size_t>(i);
                // four-point central differences: step 1e-3 of the variable keeps both the truncation
                // (h^4) and the energy's rounding (a hundred ulps over h) below 1e-6 of the derivative
                const double h = p[k] != 0.0 ? 1e-3 * std::abs(p[k]) : 1e-6;
                auto at = [&](double s) {
                    point q = p;
                    q[k] += s * h;
                    return f.energy(q);
                };
                const double fd = (at(-2) - 8 * at(-1) + 8 * at(1) - at(2)) / (12 * h);
                const double floor = 2.2e-16 * 100 / 1e-6 * std::abs(o[7]) / h;
                EXPECT_TRUE(close(o[k], fd, 1e-6, floor))
                    << f.name << " point " << ip << " derivative " << i + 1;
            }
        }
    }
}

// ---- calling convention
// ------------------------------------------------------------------------------------

TEST(MggaKernels, OutputsAccumulate) {
    // each kernel with w = 2 on outputs holding 1 ends at 1 + 2 value; w = 0 leaves them
    auto check = [](const char* name, auto run) {
        const auto one = run(1.0, 0.0), two = run(2.0, 1.0), none = run(0.0, 0.5);
        for (std::size_t i = 0; i < one.size(); ++i) {
            EXPECT_TRUE(close(two[i], 1.0 + 2.0 * one[i], 1e-15, 1.0)) << name << " output " << i + 1;
            EXPECT_EQ(none[i], 0.5) << name << " output " << i + 1;
        }
    };
    const point& p = pA;
    check("xscan_r1", [&](double w, double b) { return outs<4>(xscan_r1, b, w, p[0], p[2], p[5]); });
    check("xscan_r0", [&](double w, double b) { return outs<1>(xscan_r0, b, w, p[0], p[2], p[5]); });
    check("xtpss_r1", [&](double w, double b) { return outs<4>(xtpss_r1, b, w, p[0], p[2], p[5]); });
    check("fpbe_r1", [&](double w, double b) { return outs<3>(fpbe_r1, b, w, p[0], p[2]); });
    check("ctpss_u1", [&](double w, double b) {
        return outs<8>(ctpss_u1, b, w, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    });
    check("ctpss_r1", [&](double w, double b) { return outs<5>(ctpss_r1, b, w, 0.25, 0.03, 0.35); });
    check("ctpss_u0 case B", [&](double w, double b) {
        return outs<1>(ctpss_u0, b, w, 0.3, 0.001, 1.0, 0.0, 1e-08, 0.5, 0.0001);
    });
    check("mpwx_r1", [&](double w, double b) {
        std::array<double, 3> o;
        o.fill(b);
        mpwx_r1(w, p[0], p[2], o[0], o[1], o[2], mb, mc, md);
        return o;
    });
    check("b95_u1", [&](double w, double b) {
        std::array<double, 7> o;
        o.fill(b);
        b95_u1(w, w, p[0], p[1], p[2], p[4], p[5], p[6], o[0], o[1], o[2], o[3], o[4], o[5], o[6], pcss,
               pcopp);
        return o;
    });
    check("b95_u0", [&](double w, double b) {
        std::array<double, 1> o{b};
        b95_u0(w, w, p[0], p[2], p[1], p[4], p[5], p[6], o[0], pcss, pcopp);
        return o;
    });
}

TEST(MggaKernels, ScanCorrelationIgnoresItsFactorAndRevTpssAssigns) {
    const point& p = pA;
    // the SCAN correlation kernels do not read f: its callers always pass 1
    EXPECT_EQ(outs<8>(cscan_u1, 0.0, 0.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]),
              outs<8>(cscan_u1, 0.0, 1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]));
    // they do add to their outputs
    const auto one = outs<8>(cscan_u1, 0.0, 1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    const auto acc = outs<8>(cscan_u1, 1.0, 1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_DOUBLE_EQ(acc[i], 1.0 + one[i]);
    }
    // revTPSS overwrites: outputs holding 1 with w = 2 end at exactly twice the w = 1 values
    const auto x1 = outs<4>(revtpssx, 0.0, 2, 1.0, 0.3, 0.05, 0.4);
    const auto x2 = outs<4>(revtpssx, 1.0, 2, 2.0, 0.3, 0.05, 0.4);
    const auto c1 = outs<8>(revtpssc, 0.0, 2, 1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    const auto c2 = outs<8>(revtpssc, 1.0, 2, 2.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(x2[i], 2.0 * x1[i]);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(c2[i], 2.0 * c1[i]);
    }
}

// ---- properties of the single families
// -----------------------------------------------------------------------

TEST(MggaKernels, ScanProperties) {
    const point& p = pA;
    // closed-shell forms are the spin-polarised ones at equal channels, bit for bit
    const auto u = outs<8>(cscan_u1, 0.0, 1.0, 0.25, 0.25, 0.03, 0.03, 0.03, 0.35, 0.35);
    const auto r = outs<5>(cscan_r1, 0.0, 1.0, 0.25, 0.03, 0.35);
    EXPECT_EQ(r[0], u[0]);
    EXPECT_EQ(r[1], u[2]);
    EXPECT_EQ(r[2], u[3]);
    EXPECT_EQ(r[3], u[5]);
    EXPECT_EQ(r[4], u[7]);
    EXPECT_EQ(outs<1>(cscan_r0, 0.0, 1.0, 0.25, 0.03, 0.35)[0], u[7]);
    // g_ab derivative twice that of g_aa, equal tau derivatives
    const auto o = outs<8>(cscan_u1, 0.0, 1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
    EXPECT_EQ(o[3], 2.0 * o[2]);
    EXPECT_EQ(o[4], o[2]);
    EXPECT_EQ(o[5], o[6]);
    // a fully polarised point is evaluated at the clamped zeta and stays finite
    const auto full = outs<8>(cscan_u1, 0.0, 1.0, 0.3, 0.0, 0.05, 0.0, 0.0, 0.4, 0.0);
    EXPECT_TRUE(std::isfinite(full[7]));
    EXPECT_TRUE(std::isfinite(full[0]));
    // two exchange channels at equal values make one call with f = 2
    double two = 0, one2 = 0;
    xscan_r0(1.0, 0.3, 0.05, 0.4, two);
    xscan_r0(1.0, 0.3, 0.05, 0.4, two);
    xscan_r0(2.0, 0.3, 0.05, 0.4, one2);
    EXPECT_EQ(two, one2);
    // a uniform gas (alpha = 1, s -> 0) gives the uniform-gas exchange
    const double n = 0.6, tu = 2.8712341067206784 * std::pow(n, 5.0 / 3.0);
    double eu = 0;
    xscan_r0(1.0, n / 2, 1e-30, tu / 2, eu);
    EXPECT_TRUE(close(2 * eu, -0.7385587663820224 * std::pow(n, 4.0 / 3.0), 1e-6));
}

TEST(MggaKernels, ScanEnhancementFactor) {
    // with the SCAN parameters the general enhancement factor is that of the exchange kernel
    const double rho = 0.3, g = 0.05, tau = 0.4;
    const double n = 2 * rho, g2 = 4 * g, t = 2 * tau;
    const double s2 = g2 / (38.28312142294238 * std::pow(n, 8.0 / 3.0));
    const double alpha = (t - g2 / (8 * n)) / (2.8712341067206784 * std::pow(n, 5.0 / 3.0));
    const auto f = outs<6>(metaggafx, 0.0, 0.667, 0.8, 1.24, 0.065, s2, alpha);
    double e = 0;
    xscan_r0(1.0, rho, g, tau, e);
    EXPECT_TRUE(close(2 * e, -0.7385587663820224 * std::pow(n, 4.0 / 3.0) * f[0], 1e-13));
    // at alpha = 1 the interpolation vanishes with its slope: F = g_x h1x and the curvature terms of f' go
    const auto f1 = outs<6>(metaggafx, 0.0, 0.667, 0.8, 1.24, 0.065, s2, 1.0);
    EXPECT_EQ(f1[4], 0.0);
    const auto fm = outs<6>(metaggafx, 0.0, 0.667, 0.8, 1.24, 0.065, s2, 1.0 - 1e-9);
    const auto fp = outs<6>(metaggafx, 0.0, 0.667, 0.8, 1.24, 0.065, s2, 1.0 + 1e-9);
    EXPECT_TRUE(close(fm[0], f1[0], 1e-8));
    EXPECT_TRUE(close(fp[0], f1[0], 1e-8));
    // s^2 and alpha partials against differences
    for (int v = 0; v < 2; ++v) {
        const double h = 1e-6;
        const double sa = s2 + (v == 0 ? h : 0), sb = s2 - (v == 0 ? h : 0);
        const double aa = alpha + (v == 1 ? h : 0), ab = alpha - (v == 1 ? h : 0);
        const double fd = (outs<6>(metaggafx, 0.0, 0.667, 0.8, 1.24, 0.065, sa, aa)[0] -
                           outs<6>(metaggafx, 0.0, 0.667, 0.8, 1.24, 0.065, sb, ab)[0]) /
                          (2 * h);
        EXPECT_TRUE(close(f[static_cast<std::size_t>(1 + v)], fd, 1e-7));
    }
}

TEST(MggaKernels, ScanPotentialForms) {
    // the gradient-magnitude forms against the squared-gradient kernels
    const double ra = 0.3, rb = 0.2, gaa = 0.05, gab = 0.03, gbb = 0.04, ta = 0.4, tb = 0.3;
    const double ga = std::sqrt(gaa), gb = std::sqrt(gbb), gn = std::sqrt(gaa + 2 * gab + gbb);
    const auto v = outs<7>(vscanc, 0.0, ra, rb, ga, gb, gn, ta, tb);
    const auto u = outs<8>(cscan_u1, 0.0, 1.0, ra, rb, gaa, gab, gbb, ta, tb);
    EXPECT_TRUE(close(v[0], u[7], 1e-14));
    EXPECT_TRUE(close(v[1], u[0], 1e-14));
    EXPECT_TRUE(close(v[3], u[1], 1e-14));
    // d/d|grad rho_a| at fixed angle: g_aa and g_ab both move
    EXPECT_TRUE(close(v[2], 2 * ga * u[2] + gab / ga * u[3], 1e-13));
    EXPECT_TRUE(close(v[5], u[5], 1e-14));
    const auto m = outs<7>(vmetaggac, 0.0, 0.64, 1.5, 0.7, ra, rb, ga, gb, gn, ta, tb);
    EXPECT_EQ(m, v);
    const auto x = outs<7>(vscanx, 0.0, ra, rb, ga, gb, gn, ta, tb);
    const auto xa = outs<4>(xscan_r1, 0.0, 1.0, ra, gaa, ta), xb = outs<4>(xscan_r1, 0.0, 1.0, rb, gbb, tb);
    EXPECT_TRUE(close(x[0], xa[3] + xb[3], 1e-14));
    EXPECT_TRUE(close(x[1], xa[0], 1e-14));
    EXPECT_TRUE(close(x[2], 2 * ga * xa[1], 1e-13));
    EXPECT_TRUE(close(x[4], 2 * gb * xb[1], 1e-13));
    EXPECT_TRUE(close(x[5], xa[2], 1e-14));
    // the two limits per particle bracket the full energy at alpha = 0 and alpha = 1
    const auto c0 = outs<5>(corgga_0, 0.0, ra, rb, ga, gb, gn);
    const auto c1 = outs<5>(corgga_1, 0.0, ra, rb, ga, gb, gn);
    const double tw = (gaa + 2 * gab + gbb) / (8 * (ra + rb));
    double e0 = 0, e1 = 0;
    cscan_u0(1.0, ra, rb, gaa, gab, gbb, tw / 2, tw / 2, e0); // alpha = 0
    const double n = ra + rb, z = (ra - rb) / n;
    const double ds = (std::pow(1 + z, 5.0 / 3.0) + std::pow(1 - z, 5.0 / 3.0)) / 2;
    const double t1 = tw + 2.871234000188191 * std::pow(n, 5.0 / 3.0) * ds; // alpha = 1
    cscan_u0(1.0, ra, rb, gaa, gab, gbb, t1 / 2, t1 / 2, e1);
    EXPECT_TRUE(close(n * c0[0], e0, 1e-12));
    EXPECT_TRUE(close(n * c1[0], e1, 1e-10));
    // PW92 pieces: gcor2 against its defining formula and the local part of corpbe_revtpss
    double gg = 0, dg = 0;
    gcor2(0.0310907, 0.2137, 7.5957, 3.5876, 1.6382, 0.49294, 1.1, gg, dg);
    const double rs = 1.21;
    auto gfun = [](double r) {
        return -2 * 0.0310907 * (1 + 0.2137 * r) *
               std::log(1 + 1 / (2 * 0.0310907 *
                                 (7.5957 * std::sqrt(r) + 3.5876 * r + 1.6382 * r * std::sqrt(r) +
                                  0.49294 * r * r)));
    };
    EXPECT_TRUE(close(gg, gfun(rs), 1e-14));
    EXPECT_TRUE(close(dg, (gfun(rs + 1e-6) - gfun(rs - 1e-6)) / 2e-6, 1e-7));
    double eps = 0, vu = 0, vd = 0, hh = 0, du = 0, dd = 0, dh = 0;
    corpbe_revtpss(rs, 0.2, eps, vu, vd, 0.98, 1.3, 0.4, hh, du, dd, dh, false);
    double eps2 = 0;
    double a = 0, b = 0, c = 0, e = 0;
    corgga_1(0.6, 0.4, 0.0, 0.0, 0.0, eps2, a, b, c, e); // no gradient: eps_LSDA1
    const double rs1 = 0.6203504908994001 / std::cbrt(1.0);
    double epsb = 0;
    corpbe_revtpss(rs1, 0.2, epsb, vu, vd, 0.98, 1.3, 0.4, hh, du, dd, dh, true);
    EXPECT_TRUE(close(epsb, eps2, 1e-13));
    EXPECT_TRUE(std::isfinite(hh));
    EXPECT_TRUE(hh > 0);
}

// The two SCAN correlation limits and the PBE pieces by central differences: the gradient magnitudes move
// with the angle between the spin gradients held, the PBE term keeps beta at its value at the point.
TEST(MggaKernels, ScanLimitsAndPbeTermDerivativesByDifferences) {
    const double ra = 0.3, rb = 0.2, ga = 0.22, gb = 0.2, gn = 0.5;
    const double cosab = (gn * gn - ga * ga - gb * gb) / (2 * ga * gb);
    const auto gtot = [&](double a, double b) { return std::sqrt(a * a + b * b + 2 * a * b * cosab); };
    const double h = 1e-5;
    for (auto fn : {corgga_0, corgga_1}) {
        const auto at = [&](double a, double b, double x, double y) {
            return outs<5>(fn, 0.0, a, b, x, y, gtot(x, y))[0];
        };
        const auto d = outs<5>(fn, 0.0, ra, rb, ga, gb, gn);
        EXPECT_TRUE(close(d[0], at(ra, rb, ga, gb), 1e-15));
        EXPECT_TRUE(close(d[1], (at(ra + h, rb, ga, gb) - at(ra - h, rb, ga, gb)) / (2 * h), 1e-7));
        EXPECT_TRUE(close(d[2], (at(ra, rb + h, ga, gb) - at(ra, rb - h, ga, gb)) / (2 * h), 1e-7));
        EXPECT_TRUE(close(d[3], (at(ra, rb, ga + h, gb) - at(ra, rb, ga - h, gb)) / (2 * h), 1e-7));
        EXPECT_TRUE(close(d[4], (at(ra, rb, ga, gb + h) - at(ra, rb, ga, gb - h)) / (2 * h), 1e-7));
    }

    const double pi = 3.141592653589793, gam = 0.031090690869654894, big = 0.5;
    const auto rs_of = [&](double n) { return std::cbrt(3 / (4 * pi * n)); };
    const auto phi_of = [](double z) { return (std::cbrt((1 + z) * (1 + z)) + std::cbrt((1 - z) * (1 - z))) / 2; };
    const auto ks_of = [&](double n) { return std::sqrt(4 * std::cbrt(3 * pi * pi * n) / pi); };
    double eps = 0, vu = 0, vd = 0, hh = 0, du = 0, dd = 0, dh = 0;
    const auto local = [&](double a, double b) {
        double e = 0, x = 0, y = 0, hx = 0, ux = 0, dx = 0, gx = 0;
        corpbe_revtpss(rs_of(a + b), (a - b) / (a + b), e, x, y, 1.0, 1.0, 0.0, hx, ux, dx, gx, false);
        return e;
    };
    const double n = ra + rb, z = (ra - rb) / n, rs = rs_of(n), phi = phi_of(z), ks = ks_of(n);
    const double t = big / (2 * phi * ks * n);
    corpbe_revtpss(rs, z, eps, vu, vd, phi, ks, t, hh, du, dd, dh, true);
    EXPECT_TRUE(close(vu, ((ra + h + rb) * local(ra + h, rb) - (ra - h + rb) * local(ra - h, rb)) / (2 * h), 1e-7));
    EXPECT_TRUE(close(vd, ((ra + rb + h) * local(ra, rb + h) - (ra + rb - h) * local(ra, rb - h)) / (2 * h), 1e-7));
    const double delta = 0.06672455060314922 * (1 + 0.1 * rs) / (1 + 0.1778 * rs) / gam;
    // n H at the spin densities a, b and total gradient g, delta held
    const auto nh = [&](double a, double b, double g) {
        const double m = a + b, zz = (a - b) / m, ph = phi_of(zz), tt = g / (2 * ph * ks_of(m) * m);
        const double ph3 = ph * ph * ph, aa = delta / (std::exp(-local(a, b) / (gam * ph3)) - 1), at2 = aa * tt * tt;
        return m * gam * ph3 * std::log(1 + delta * tt * tt * (1 + at2) / (1 + at2 + at2 * at2));
    };
    EXPECT_TRUE(close(hh, nh(ra, rb, big) / n, 1e-14));
    EXPECT_TRUE(close(dh, (nh(ra, rb, big + h) - nh(ra, rb, big - h)) / (2 * h), 1e-7));
    EXPECT_TRUE(close(du, (nh(ra + h, rb, big) - nh(ra - h, rb, big)) / (2 * h), 1e-7));
    EXPECT_TRUE(close(dd, (nh(ra, rb + h, big) - nh(ra, rb - h, big)) / (2 * h), 1e-7));
}

TEST(MggaKernels, MpwAndB95Properties) {
    // no gradient: local spin-density exchange of the channel
    double e = 0;
    mpwx_r0(1.0, 0.3, 0.0, e, mb, mc, md);
    EXPECT_TRUE(close(e, -0.9305257363491001 * std::pow(0.3, 4.0 / 3.0), 1e-15));
    // and finite derivatives: that of the local exchange by the density, -beta / rho^(4/3) (the slope of F
    // in x^2 at 0) by the squared gradient
    std::array<double, 3> v{};
    mpwx_r1(1.0, 0.3, 0.0, v[0], v[1], v[2], mb, mc, md);
    EXPECT_TRUE(close(v[1], 4.0 / 3.0 * -0.9305257363491001 * std::cbrt(0.3), 1e-14));
    EXPECT_TRUE(close(v[2], -0.0018903811666999288 / std::pow(0.3, 4.0 / 3.0), 1e-13));
    // equal channels: equal alpha and beta derivatives, U0 and U1 give the same energy
    std::array<double, 7> d{};
    b95_u1(1.0, 1.0, 0.25, 0.25, 0.03, 0.03, 0.35, 0.35, d[0], d[1], d[2], d[3], d[4], d[5], d[6], pcss,
           pcopp);
    EXPECT_EQ(d[0], d[1]);
    EXPECT_EQ(d[2], d[3]);
    EXPECT_EQ(d[4], d[5]);
    double e0 = 0;
    b95_u0(1.0, 1.0, 0.25, 0.03, 0.25, 0.03, 0.35, 0.35, e0, pcss, pcopp);
    EXPECT_TRUE(close(d[6], e0, 1e-15));
    // no parameters and D = D_unif in both channels: the PW92 correlation of the pair
    const double ra = 0.3, rb = 0.2, ga = 0.05, gb = 0.04;
    auto tau_unif = [](double r, double g) {
        return (9.11559974469118 * std::pow(r, 5.0 / 3.0) + g / (4 * r)) / 2;
    };
    double eb = 0, pw = 0;
    b95_u0(1.0, 1.0, ra, ga, rb, gb, tau_unif(ra, ga), tau_unif(rb, gb), eb, 0.0, 0.0);
    const double n = ra + rb;
    cpwlda_u0(1.0, n, std::pow(3.0 / (12.56637061435916 * n), 1.0 / 6.0), (ra - rb) / n, pw);
    EXPECT_TRUE(close(eb, pw, 1e-14));
    // a one-orbital channel (D = 0) has no same-spin part: only beta's remains
    double ex = 0, ebb = 0;
    b95_u0(0.0, 1.0, ra, ga, rb, gb, ga / (8 * ra), 0.3, ex, pcss, pcopp);
    cpwlda_u0(1.0, rb, std::pow(3.0 / (12.56637061435916 * rb), 1.0 / 6.0), 1.0, ebb);
    const double q = 1 + pcss * gb / std::pow(rb, 8.0 / 3.0);
    EXPECT_TRUE(close(
        ex, ebb * (0.6 - gb / (4 * rb)) / (9.11559974469118 * std::pow(rb, 5.0 / 3.0)) / (q * q), 1e-13));
}

} // namespace
