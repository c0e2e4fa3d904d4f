// TPSS exchange and correlation of orders 2 and 3: libxc 5.2's second derivatives, four-point differences of
// them for the third (libxc has none), the trailing outputs of each order, the closed-shell forms through the
// mirror table, the choice of the correlation term, and the non-finite results at the edges of the domain.
#include "dftlib/xc_kernels.hpp"
#include "dftlib/xc_mgga.hpp"
#include "mgga_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using namespace qx;
using namespace qx::mggatest;

namespace {

const point pA = {0.3, 0.2, 0.05, 0.03, 0.04, 0.4, 0.3};
const point pclosed = {0.25, 0.25, 0.03, 0.03, 0.03, 0.35, 0.35};
const point pB = {0.3, 0.001, 1.0, 0.0, 1e-08, 0.5, 0.0001};
const point pBm = {0.001, 0.3, 1e-08, 0.0, 1.0, 0.0001, 0.5};
const point pC = {0.3, 0.001, 3.0, 0.0, 1e-08, 2.0, 0.0001};

template <std::size_t N, class Fn>
std::array<double, N> u_call(Fn fn, const point& p, double w = 1.0, double b = 0.0) {
    return outs<N>(fn, b, w, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
}
template <std::size_t N, class Fn> std::array<double, N> r_call(Fn fn, double r, double s, double t) {
    return outs<N>(fn, 0.0, 1.0, r, s, t);
}

// derivative of libxc's second derivatives d2[j][k] along variable i: four-point central differences
double libxc_third(int id, const point& p, int i, int j, int k) {
    const auto ui = static_cast<std::size_t>(i);
    const double h = 1e-3 * p[ui];
    double f[4];
    const double off[4] = {-2, -1, 1, 2};
    for (int s = 0; s < 4; ++s) {
        point q = p;
        q[ui] += off[s] * h;
        f[s] = libxc_mgga(id, q, true).d2[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
    }
    return (f[0] - 8 * f[1] + 8 * f[2] - f[3]) / (12 * h);
}

// ---- TPSS exchange
// ------------------------------------------------------------------------------------------

TEST(MggaTpss, ExchangeHigherOrders) {
    // libxc 202 at rho_a = rho_b
    const auto r3 = r_call<20>(xtpss_r3, 0.3, 0.05, 0.4);
    EXPECT_TRUE(close(r3[10], -1.006983005867729, 1e-10));
    EXPECT_TRUE(close(r3[13], -0.05176846852055587, 1e-10));
    EXPECT_TRUE(close(r3[15], -0.02124575498621968, 1e-10));
    EXPECT_TRUE(close(r3[0], 3.125062823856448, 1e-10));
    EXPECT_TRUE(close(r3[6], -0.5125292716867672, 1e-10));
    EXPECT_TRUE(close(r3[9], 0.03296133936846878, 1e-10));
    // each member's trailing outputs are the lower member's
    const auto r2 = r_call<10>(xtpss_r2, 0.3, 0.05, 0.4);
    const auto r1 = r_call<4>(xtpss_r1, 0.3, 0.05, 0.4);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(close(r3[10 + i], r2[i], 1e-14));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(close(r2[6 + i], r1[i], 1e-14));
    }
    // the whole second and third order of both channels against libxc at an open-shell point
    const xc_derivs x = libxc_mgga(XC_MGGA_X_TPSS, pA, true);
    const int vars[2][3] = {{0, 2, 5}, {1, 4, 6}};
    for (int c = 0; c < 2; ++c) {
        const point& p = pA;
        const auto o =
            r_call<20>(xtpss_r3, p[static_cast<std::size_t>(vars[c][0])],
                       p[static_cast<std::size_t>(vars[c][1])], p[static_cast<std::size_t>(vars[c][2])]);
        int k = 10;
        for (int i = 0; i < 3; ++i) {
            for (int j = i; j < 3; ++j, ++k) {
                const double ref =
                    x.d2[static_cast<std::size_t>(vars[c][i])][static_cast<std::size_t>(vars[c][j])];
                EXPECT_TRUE(close(o[static_cast<std::size_t>(k)], ref, 1e-10))
                    << "channel " << c << " pair " << i << j;
            }
        }
        k = 0;
        for (int i = 0; i < 3; ++i) {
            for (int j = i; j < 3; ++j) {
                for (int l = j; l < 3; ++l, ++k) {
                    const double ref = libxc_third(XC_MGGA_X_TPSS, p, vars[c][i], vars[c][j], vars[c][l]);
                    EXPECT_TRUE(close(o[static_cast<std::size_t>(k)], ref, 1e-7))
                        << "channel " << c << " triple " << k;
                }
            }
        }
    }
}

TEST(MggaTpss, FullyPolarisedPbeHigherOrders) {
    // sympy 1.14 derivative of the same closed form at 30 digits
    const auto f3 = outs<10>(fpbe_r3, 0.0, 1.0, 0.3, 0.05);
    EXPECT_TRUE(close(f3[0], -0.08560028448897757, 1e-12));
    const auto f2 = outs<6>(fpbe_r2, 0.0, 1.0, 0.3, 0.05);
    const auto f1 = outs<3>(fpbe_r1, 0.0, 1.0, 0.3, 0.05);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(close(f3[4 + i], f2[i], 1e-14));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(close(f2[3 + i], f1[i], 1e-14));
    }
    // it is the PBE correlation of the point at zeta = 1
    double p = 0;
    cpbe_u0(1.0, 0.3, 0.7876233178997433 * std::pow(0.3, -1.0 / 6.0), 1.0, 0.05, p);
    EXPECT_TRUE(close(f1[2], p, 1e-13));
    // the second and third orders against differences of the next lower order
    for (int v = 0; v < 2; ++v) {
        const double h = 1e-5 * (v == 0 ? 0.3 : 0.05);
        const double ra = 0.3 + (v == 0 ? h : 0), rb = 0.3 - (v == 0 ? h : 0);
        const double ga = 0.05 + (v == 1 ? h : 0), gb = 0.05 - (v == 1 ? h : 0);
        const auto a = outs<6>(fpbe_r2, 0.0, 1.0, ra, ga), b = outs<6>(fpbe_r2, 0.0, 1.0, rb, gb);
        // d/dv of (rr, rg, gg): third derivatives (v rr), (v rg), (v gg)
        const std::size_t t[2][3] = {{0, 1, 2}, {1, 2, 3}};
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_TRUE(close(f3[t[v][k]], (a[k] - b[k]) / (2 * h), 1e-7, 1e-3)) << v << k;
        }
    }
}

// ---- TPSS correlation against libxc
// --------------------------------------------------------------------------

TEST(MggaTpss, CorrelationSecondOrderAgainstLibxc) {
    const auto lay = u_layout(2);
    const auto o = u_call<36>(ctpssa_u2, pA);
    EXPECT_TRUE(close(o[0], 0.0591048074390006, 1e-9));
    EXPECT_TRUE(close(o[1], -0.0874850902655353, 1e-9));
    EXPECT_TRUE(close(o[18], -0.0188535321624906, 1e-9));
    const xc_derivs x = libxc_mgga(XC_MGGA_C_TPSS, pA, true);
    for (int k = 0; k < 28; ++k) {
        const tup& t = lay[static_cast<std::size_t>(k)];
        EXPECT_TRUE(close(o[static_cast<std::size_t>(k)],
                          x.d2[static_cast<std::size_t>(t[0])][static_cast<std::size_t>(t[1])], 1e-9, 1e-4))
            << "output " << k + 1;
    }
    // the entry point takes term A there
    EXPECT_EQ(u_call<36>(ctpss_u2, pA), o);
    // closed shell: each output is the derivative of its own variable list at the symmetric point
    const auto rl = r_layout(2);
    const auto r = r_call<21>(ctpssa_r2, 0.25, 0.03, 0.35);
    EXPECT_TRUE(close(r[0], 0.0821875724764426, 1e-9));
    const xc_derivs y = libxc_mgga(XC_MGGA_C_TPSS, pclosed, true);
    for (int k = 0; k < 16; ++k) {
        const tup& t = rl[static_cast<std::size_t>(k)];
        EXPECT_TRUE(close(r[static_cast<std::size_t>(k)],
                          y.d2[static_cast<std::size_t>(t[0])][static_cast<std::size_t>(t[1])], 1e-9, 1e-4))
            << "closed-shell output " << k + 1;
    }
    EXPECT_EQ(r_call<21>(ctpss_r2, 0.25, 0.03, 0.35), r);
}

TEST(MggaTpss, CorrelationThirdOrderAgainstLibxcDifferences) {
    const auto lay = u_layout(3);
    const auto o = u_call<120>(ctpssa_u3, pA);
    EXPECT_TRUE(close(o[0], -0.324997160938, 1e-7));
    for (int k = 0; k < 84; ++k) {
        const tup& t = lay[static_cast<std::size_t>(k)];
        EXPECT_TRUE(close(o[static_cast<std::size_t>(k)], libxc_third(XC_MGGA_C_TPSS, pA, t[0], t[1], t[2]),
                          1e-7, 1e-3))
            << "output " << k + 1;
    }
    const auto rl = r_layout(3);
    const auto r = r_call<65>(ctpssa_r3, 0.25, 0.03, 0.35);
    EXPECT_TRUE(close(r[0], -0.481214153562, 1e-7));
    // At the symmetric point a step in a gradient product alone would leave the physical domain
    // (|grad zeta|^2 < 0), where libxc clips: the difference is taken along a density or a tau of the triple,
    // and the triples of gradient products alone are left to the spin-polarised check above.
    for (int k = 0; k < 44; ++k) {
        tup t = rl[static_cast<std::size_t>(k)];
        std::stable_partition(t.begin(), t.end(), [](int v) { return v < 2 || v > 4; });
        if (t[0] >= 2 && t[0] <= 4) {
            continue;
        }
        EXPECT_TRUE(close(r[static_cast<std::size_t>(k)],
                          libxc_third(XC_MGGA_C_TPSS, pclosed, t[0], t[1], t[2]), 1e-7, 1e-3))
            << "closed-shell output " << k + 1;
    }
}

// ---- structure of the term routines and entry points
// ---------------------------------------------------------

using ufn1 = void (*)(const double&, const double&, const double&, const double&, const double&,
                      const double&, const double&, const double&, double&, double&, double&, double&,
                      double&, double&, double&, double&);

TEST(MggaTpss, TrailingOutputsAndClosedShellForms) {
    const point pts[] = {pA, pB, pC, pclosed};
    for (const point& p : pts) {
        // spin-polarised: order 3's last 36 are order 2's, whose last 8 are order 1's, whose last is order
        // 0's
        const auto a3 = u_call<120>(ctpssa_u3, p), b3 = u_call<120>(ctpssb_u3, p),
                   c3 = u_call<120>(ctpssc_u3, p);
        const auto a2 = u_call<36>(ctpssa_u2, p), b2 = u_call<36>(ctpssb_u2, p),
                   c2 = u_call<36>(ctpssc_u2, p);
        const auto a1 = u_call<8>(ctpssa_u1, p), b1 = u_call<8>(ctpssb_u1, p), c1 = u_call<8>(ctpssc_u1, p);
        const std::array<double, 120>* o3[3] = {&a3, &b3, &c3};
        const std::array<double, 36>* o2[3] = {&a2, &b2, &c2};
        const std::array<double, 8>* o1[3] = {&a1, &b1, &c1};
        const double e0[3] = {u_call<1>(ctpssa_u0, p)[0], u_call<1>(ctpssb_u0, p)[0],
                              u_call<1>(ctpssc_u0, p)[0]};
        for (int t = 0; t < 3; ++t) {
            for (std::size_t i = 0; i < 36; ++i) {
                EXPECT_TRUE(close((*o3[t])[84 + i], (*o2[t])[i], 1e-13, 1e-12))
                    << "term " << t << " output " << i;
            }
            for (std::size_t i = 0; i < 8; ++i) {
                EXPECT_TRUE(close((*o2[t])[28 + i], (*o1[t])[i], 1e-13, 1e-12))
                    << "term " << t << " output " << i;
            }
            EXPECT_TRUE(close((*o1[t])[7], e0[t], 1e-14));
        }
        // the tau places receive bit-identical numbers
        const auto lay = u_layout(3);
        for (std::size_t k = 0; k < lay.size(); ++k) {
            tup t = lay[k];
            for (int& v : t) {
                if (v == 6) {
                    v = 5;
                }
            }
            const std::size_t j = static_cast<std::size_t>(index_of(lay, t));
            EXPECT_EQ(a3[k], a3[j]);
            EXPECT_EQ(b3[k], b3[j]);
            EXPECT_EQ(c3[k], c3[j]);
        }
    }
    // closed-shell forms: the spin-polarised outputs at the symmetric point, through the mirror table
    const point& p = pclosed;
    const auto ul3 = u_layout(3), rl3 = r_layout(3), ul2 = u_layout(2), rl2 = r_layout(2);
    const auto ua3 = u_call<120>(ctpssa_u3, p), uc3 = u_call<120>(ctpssc_u3, p);
    const auto ra3 = r_call<65>(ctpssa_r3, p[0], p[2], p[5]), rc3 = r_call<65>(ctpssc_r3, p[0], p[2], p[5]);
    const auto ua2 = u_call<36>(ctpssa_u2, p), uc2 = u_call<36>(ctpssc_u2, p);
    const auto ra2 = r_call<21>(ctpssa_r2, p[0], p[2], p[5]), rc2 = r_call<21>(ctpssc_r2, p[0], p[2], p[5]);
    for (std::size_t k = 0; k < rl3.size(); ++k) {
        const auto i = static_cast<std::size_t>(index_of(ul3, rl3[k]));
        const auto m = static_cast<std::size_t>(index_of(ul3, mirror(rl3[k])));
        EXPECT_TRUE(close(ra3[k], ua3[i], 1e-12, 1e-12)) << "R3 term A output " << k + 1;
        EXPECT_TRUE(close(ra3[k], ua3[m], 1e-12, 1e-12)) << "R3 term A output " << k + 1 << " mirror";
        EXPECT_TRUE(close(rc3[k], uc3[i], 1e-12, 1e-12)) << "R3 term C output " << k + 1;
    }
    for (std::size_t k = 0; k < rl2.size(); ++k) {
        const auto i = static_cast<std::size_t>(index_of(ul2, rl2[k]));
        EXPECT_TRUE(close(ra2[k], ua2[i], 1e-12, 1e-12)) << "R2 term A output " << k + 1;
        EXPECT_TRUE(close(rc2[k], uc2[i], 1e-12, 1e-12)) << "R2 term C output " << k + 1;
        EXPECT_TRUE(close(ra3[44 + k], ra2[k], 1e-13, 1e-12));
    }
    // differentiating the closed-shell value along its own density: 2 (rr) + 2 (ra rb) from outputs 1, 2
    const double h = 1e-5;
    const double d2 =
        (r_call<5>(ctpssa_r1, p[0] + h, p[2], p[5])[0] - r_call<5>(ctpssa_r1, p[0] - h, p[2], p[5])[0]) /
        (2 * h);
    EXPECT_TRUE(close(d2, ra2[0] + ra2[1], 1e-7));
}

// Closed-shell third order: the outputs that differ only in which tau they hold are bit-identical in both
// terms; in term C, which sees the gradient products only through their sum, a sigma_bb in place of a
// sigma_aa leaves a derivative and each sigma_ab doubles it (outputs numbered from 1).
TEST(MggaTpss, ClosedShellThirdOrderTauGroupsAndTermCGradientRelations) {
    const auto a = r_call<65>(ctpssa_r3, 0.25, 0.03, 0.35), c = r_call<65>(ctpssc_r3, 0.25, 0.03, 0.35);
    const std::vector<std::vector<int>> tau_groups = {{6, 7},   {14, 15},     {18, 19}, {21, 22}, {23, 24, 25},
                                                      {29, 30}, {33, 34},     {36, 37, 38},       {41, 42},
                                                      {43, 44}, {50, 51},     {55, 56}, {59, 60}};
    for (const auto& g : tau_groups) {
        for (int k : g) {
            EXPECT_EQ(a[static_cast<std::size_t>(k - 1)], a[static_cast<std::size_t>(g[0] - 1)]) << k;
            EXPECT_EQ(c[static_cast<std::size_t>(k - 1)], c[static_cast<std::size_t>(g[0] - 1)]) << k;
        }
    }
    struct rel {
        int out, base;
        double factor;
    };
    const rel gradient[] = {{5, 3, 1},   {4, 3, 2},   {9, 8, 2},   {13, 11, 1}, {20, 11, 1}, {12, 11, 2},
                            {17, 11, 2}, {16, 11, 4}, {21, 14, 1}, {22, 14, 1}, {18, 14, 2}, {19, 14, 2},
                            {28, 26, 1}, {27, 26, 2}, {32, 26, 2}, {31, 26, 4}, {39, 26, 8}, {35, 29, 1},
                            {33, 29, 2}, {34, 29, 2}, {40, 29, 4}, {41, 36, 2}, {42, 36, 2}};
    int broken_in_a = 0;
    for (const rel& r : gradient) {
        const double base = c[static_cast<std::size_t>(r.base - 1)];
        EXPECT_TRUE(close(c[static_cast<std::size_t>(r.out - 1)], r.factor * base, 1e-12, 1e-14)) << r.out;
        const double ab = a[static_cast<std::size_t>(r.base - 1)];
        if (std::fabs(a[static_cast<std::size_t>(r.out - 1)] - r.factor * ab) > 1e-8 * std::fabs(ab)) {
            ++broken_in_a;
        }
    }
    EXPECT_GT(broken_in_a, 0); // term A depends on the single-spin gradients
}

TEST(MggaTpss, EntryPointsChooseTheTerm) {
    // case B and its mirror image B' (term B with the spin labels exchanged), case C
    const auto b = u_call<120>(ctpss_u3, pB), tb = u_call<120>(ctpssb_u3, pB);
    EXPECT_EQ(b, tb);
    const auto bm = u_call<120>(ctpss_u3, pBm);
    const auto lay = u_layout(3);
    for (std::size_t k = 0; k < lay.size(); ++k) {
        const auto m = static_cast<std::size_t>(index_of(lay, mirror(lay[k])));
        EXPECT_EQ(bm[k], tb[m]) << "output " << k + 1;
    }
    EXPECT_EQ(u_call<36>(ctpss_u2, pC), u_call<36>(ctpssc_u2, pC));
    EXPECT_EQ(u_call<8>(ctpss_u1, pC), u_call<8>(ctpssc_u1, pC));
    EXPECT_EQ(u_call<1>(ctpss_u0, pB)[0], u_call<1>(ctpssb_u0, pB)[0]);
    // the energies of B and B' agree, the term routine itself is not symmetric
    EXPECT_TRUE(close(u_call<1>(ctpss_u0, pBm)[0], u_call<1>(ctpss_u0, pB)[0], 1e-14));
    EXPECT_NE(u_call<1>(ctpssb_u0, pBm)[0], u_call<1>(ctpssb_u0, pB)[0]);
    // a NaN in a comparison takes term C
    const point nanp = {0.3, 0.2, 0.05, 0.03, std::nan(""), 0.4, 0.3};
    const auto cn = u_call<8>(ctpss_u1, nanp), tc = u_call<8>(ctpssc_u1, nanp);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(std::isnan(cn[i]), std::isnan(tc[i]));
    }
    // closed shell: term A at an ordinary point; term C where the single-spin energy lies below that of
    // the point (a huge gradient) or the comparison meets a NaN
    EXPECT_EQ(r_call<21>(ctpss_r2, 0.25, 0.03, 0.35), r_call<21>(ctpssa_r2, 0.25, 0.03, 0.35));
    EXPECT_EQ(r_call<21>(ctpss_r2, 0.001, 100.0, 2.0), r_call<21>(ctpssc_r2, 0.001, 100.0, 2.0));
    const auto rn = r_call<5>(ctpss_r1, 0.25, std::nan(""), 0.35),
               rcn = r_call<5>(ctpssc_r1, 0.25, std::nan(""), 0.35);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(std::isnan(rn[i]), std::isnan(rcn[i]));
    }
}

TEST(MggaTpss, AccumulationWithoutShortcut) {
    // w = 0.7 on preset outputs adds 0.7 times the derivative; w = 0 leaves finite ones unchanged
    const auto one = u_call<120>(ctpssb_u3, pA);
    const auto part = u_call<120>(ctpssb_u3, pA, 0.7, 0.25);
    const auto zero = u_call<120>(ctpssb_u3, pA, 0.0, 0.25);
    const auto neg = u_call<120>(ctpssb_u3, pA, -2.0, 0.25);
    for (std::size_t i = 0; i < 120; ++i) {
        EXPECT_TRUE(close(part[i], 0.25 + 0.7 * one[i], 1e-14, 1.0));
        EXPECT_TRUE(close(neg[i], 0.25 - 2.0 * one[i], 1e-14, 1.0));
        EXPECT_EQ(zero[i], 0.25);
    }
    // a non-finite quantity still reaches its output with w = 0
    const point tau0 = {0.3, 0.2, 0.05, 0.03, 0.04, 0.0, 0.0};
    EXPECT_TRUE(std::isnan(u_call<1>(ctpssa_u0, tau0, 0.0, 0.25)[0]));
    // the closed-shell second order of both terms: the same rules; at tau = 0 term C's +inf and -inf
    // outputs turn into NaN under w = 0
    using r2fn = decltype(&ctpssa_r2);
    for (const r2fn f : {r2fn(ctpssa_r2), r2fn(ctpssc_r2)}) {
        const auto r1 = outs<21>(f, 0.0, 1.0, 0.25, 0.03, 0.35);
        const auto r7 = outs<21>(f, 0.25, 0.7, 0.25, 0.03, 0.35);
        const auto r0 = outs<21>(f, 0.25, 0.0, 0.25, 0.03, 0.35);
        const auto rt = outs<21>(f, 0.25, 0.0, 0.25, 0.03, 0.0);
        for (std::size_t i = 0; i < 21; ++i) {
            EXPECT_TRUE(close(r7[i], 0.25 + 0.7 * r1[i], 1e-14, 1.0)) << i + 1;
            EXPECT_EQ(r0[i], 0.25) << i + 1;
            EXPECT_TRUE(std::isnan(rt[i])) << i + 1;
        }
    }
}

// ---- the edges of the domain, one table
// ------------------------------------------------------------------------

// expected class of one output: F finite (and not zero), Z exactly zero, N NaN, P +inf, M -inf, X not finite
char cls(double v) {
    if (std::isnan(v)) {
        return 'N';
    }
    if (std::isinf(v)) {
        return v > 0 ? 'P' : 'M';
    }
    return v == 0.0 ? 'Z' : 'F';
}

int count_of(const tup& t, int lo, int hi) {
    return static_cast<int>(std::count_if(t.begin(), t.end(), [&](int v) { return v >= lo && v <= hi; }));
}
bool tau_only(const tup& t) {
    return !t.empty() && count_of(t, 5, 6) == static_cast<int>(t.size());
}

// run one routine of the given form/order at p and check every output's class against rule(tuple)
template <class Fn>
void check_edge(const std::string& what, Fn rule, const std::vector<double>& got,
                const std::vector<tup>& lay) {
    for (std::size_t k = 0; k < lay.size(); ++k) {
        const char want = rule(lay[k]);
        const char c = cls(got[k]);
        const bool ok = want == 'X' ? (c == 'N' || c == 'P' || c == 'M') : (want == c);
        EXPECT_TRUE(ok) << what << " output " << k + 1 << ": " << c << ", expected " << want;
    }
}

template <std::size_t N> std::vector<double> vec(const std::array<double, N>& a) {
    return {a.begin(), a.end()};
}

std::vector<double> u_term(char term, int order, const point& p) {
    switch (order * 3 + (term - 'a')) {
    case 0:
        return vec(u_call<1>(ctpssa_u0, p));
    case 1:
        return vec(u_call<1>(ctpssb_u0, p));
    case 2:
        return vec(u_call<1>(ctpssc_u0, p));
    case 3:
        return vec(u_call<8>(ctpssa_u1, p));
    case 4:
        return vec(u_call<8>(ctpssb_u1, p));
    case 5:
        return vec(u_call<8>(ctpssc_u1, p));
    case 6:
        return vec(u_call<36>(ctpssa_u2, p));
    case 7:
        return vec(u_call<36>(ctpssb_u2, p));
    case 8:
        return vec(u_call<36>(ctpssc_u2, p));
    case 9:
        return vec(u_call<120>(ctpssa_u3, p));
    case 10:
        return vec(u_call<120>(ctpssb_u3, p));
    default:
        return vec(u_call<120>(ctpssc_u3, p));
    }
}

std::vector<double> r_term(char term, int order, double r, double s, double t) {
    switch (order * 2 + (term == 'a' ? 0 : 1)) {
    case 0:
        return vec(r_call<1>(ctpssa_r0, r, s, t));
    case 1:
        return vec(r_call<1>(ctpssc_r0, r, s, t));
    case 2:
        return vec(r_call<5>(ctpssa_r1, r, s, t));
    case 3:
        return vec(r_call<5>(ctpssc_r1, r, s, t));
    case 4:
        return vec(r_call<21>(ctpssa_r2, r, s, t));
    case 5:
        return vec(r_call<21>(ctpssc_r2, r, s, t));
    case 6:
        return vec(r_call<65>(ctpssa_r3, r, s, t));
    default:
        return vec(r_call<65>(ctpssc_r3, r, s, t));
    }
}

TEST(MggaTpss, DomainEdges) {
    auto all = [](char c) { return [c](const tup&) { return c; }; };
    // tau = 0 with a gradient, term C: +inf in the value and in the even tau-only orders, -inf in the odd
    // ones, NaN in every other output
    auto no_tau_term_c = [](const tup& t) {
        return t.empty() ? 'P' : tau_only(t) ? (t.size() % 2 ? 'M' : 'P') : 'N';
    };
    // no gradient: every output finite, those with a tau index exactly zero except the third derivatives
    // with two gradient indices and one tau
    auto no_gradient = [](const tup& t) {
        if (count_of(t, 5, 6) == 0) {
            return 'F';
        }
        return (t.size() == 3 && count_of(t, 2, 4) == 2) ? 'F' : 'Z';
    };
    for (int order = 0; order <= 3; ++order) {
        const auto lay = u_layout(order);
        const std::string o = " order " + std::to_string(order);
        for (char term : std::string("abc")) {
            const std::string tn = std::string("term ") + term + o;
            // no density, or neither gradient nor kinetic energy density: NaN everywhere
            check_edge(tn + " rho = 0", all('N'), u_term(term, order, {0, 0, 0.05, 0.03, 0.04, 0.4, 0.3}),
                       lay);
            check_edge(tn + " sigma = tau = 0", all('N'), u_term(term, order, {0.3, 0.2, 0, 0, 0, 0, 0}),
                       lay);
            // tau = 0 with a gradient: A and B NaN everywhere
            const point tau0 = {0.3, 0.2, 0.05, 0.03, 0.04, 0, 0};
            if (term == 'c') {
                check_edge(tn + " tau = 0", no_tau_term_c, u_term(term, order, tau0), lay);
            } else {
                check_edge(tn + " tau = 0", all('N'), u_term(term, order, tau0), lay);
            }
            // zeta = +1 (and its mirror -1) with no gradient of the absent spin: A and B NaN everywhere; C
            // keeps a finite value and finite derivatives free of density variables (the density ones are
            // those of the PBE kernel there)
            for (const point& zp :
                 {point{0.3, 0, 0.05, 0, 0, 0.4, 0.3}, point{0, 0.3, 0, 0, 0.05, 0.3, 0.4}}) {
                if (term == 'c') {
                    const auto got = u_term(term, order, zp);
                    for (std::size_t k = 0; k < lay.size(); ++k) {
                        if (count_of(lay[k], 0, 1) == 0) {
                            EXPECT_TRUE(std::isfinite(got[k])) << tn << " zeta = +-1 output " << k + 1;
                        }
                    }
                } else {
                    check_edge(tn + " zeta = +-1", all('N'), u_term(term, order, zp), lay);
                }
            }
            // z = 1: term C adds exactly zero to the value and finite amounts to every derivative
            if (term == 'c') {
                check_edge(
                    tn + " z = 1", [](const tup& t) { return t.empty() ? 'Z' : 'F'; },
                    u_term(term, order, {0.25, 0.25, 0.25, 0.25, 0.25, 0.125, 0.125}), lay);
            }
            check_edge(tn + " sigma = 0", no_gradient, u_term(term, order, {0.3, 0.2, 0, 0, 0, 0.4, 0.3}),
                       lay);
        }
        // term B with rho_b = 0 but a beta gradient: g is infinite, C = 0; only tau-only outputs stay finite
        check_edge(
            "term b rho_b = 0, g_bb > 0" + o,
            [](const tup& t) { return (t.empty() || tau_only(t)) ? 'F' : 'N'; },
            u_term('b', order, {0.3, 0, 0.05, 0, 0.04, 0.4, 0.3}), lay);
        // closed shell
        const auto rl = r_layout(order);
        for (char term : std::string("ac")) {
            const std::string tn = std::string("closed-shell term ") + term + o;
            check_edge(tn + " rho = 0", all('N'), r_term(term, order, 0.0, 0.03, 0.35), rl);
            check_edge(tn + " rho < 0", all('N'), r_term(term, order, -0.1, 0.03, 0.35), rl);
            check_edge(tn + " sigma = tau = 0", all('N'), r_term(term, order, 0.25, 0, 0), rl);
            if (term == 'c') {
                check_edge(tn + " tau = 0", no_tau_term_c, r_term(term, order, 0.25, 0.03, 0), rl);
                check_edge(
                    tn + " z = 1", [](const tup& t) { return t.empty() ? 'Z' : 'F'; },
                    r_term(term, order, 0.25, 0.25, 0.125), rl);
            } else {
                check_edge(tn + " tau = 0", all('N'), r_term(term, order, 0.25, 0.03, 0), rl);
            }
            check_edge(tn + " sigma = 0", no_gradient, r_term(term, order, 0.25, 0, 0.35), rl);
        }
    }
}

TEST(MggaTpss, NoGradientGivesThePbeKernel) {
    // sigma = 0: V = P and the first derivatives are those of the PBE kernel, exactly
    const point p = {0.3, 0.2, 0, 0, 0, 0.4, 0.3};
    const double n = p[0] + p[1];
    std::array<double, 6> pb{};
    cpbe_u1(1.0, n, 0.7876233178997433 * std::pow(n, -1.0 / 6.0), (p[0] - p[1]) / n, 0.0, pb[0], pb[1], pb[2],
            pb[3], pb[4], pb[5]);
    for (char term : std::string("abc")) {
        const auto o = u_term(term, 1, p);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(o[i], pb[i]) << term << " output " << i + 1;
        }
        EXPECT_EQ(o[7], pb[5]) << term;
    }
}

// Third order, spin-polarised, without gradient: the twelve third derivatives with two gradient products and
// one tau come from the tau derivative of z^2 alone, W ((1 + c) S - c P) / (16 n^2 tau^3) with c = c(zeta)
// (g = 1 there) and S the term's spin sum; term C has W P / (16 n^2 tau^3). Every other tau output is zero.
TEST(MggaTpss, NoGradientThirdOrderTauGradientOutputs) {
    const point p = {0.3, 0.2, 0, 0, 0, 0.4, 0.3};
    const double n = p[0] + p[1], tau = p[5] + p[6], zeta = (p[0] - p[1]) / n;
    const double z2 = zeta * zeta;
    const double c = 0.53 + 0.87 * z2 + 0.50 * z2 * z2 + 2.26 * z2 * z2 * z2;
    double pbe = 0, fa = 0, fb = 0;
    cpbe_u0(1.0, n, 0.7876233178997433 * std::pow(n, -1.0 / 6.0), zeta, 0.0, pbe);
    fpbe_r0(1.0, p[0], 0.0, fa);
    fpbe_r0(1.0, p[1], 0.0, fb);
    const double s_of[3] = {fa + fb, fa + (p[1] / n) * pbe, 0.0};
    const auto lay = u_layout(3);
    for (int t = 0; t < 3; ++t) {
        const auto o = u_term(static_cast<char>('a' + t), 3, p);
        const double core = t == 2 ? pbe : (1 + c) * s_of[t] - c * pbe;
        int seen = 0;
        for (std::size_t k = 0; k < 84; ++k) {
            if (count_of(lay[k], 5, 6) != 1 || count_of(lay[k], 2, 4) != 2) {
                continue;
            }
            double weight = 1;
            for (int v : lay[k]) {
                weight *= v == 3 ? 2.0 : 1.0;
            }
            EXPECT_TRUE(close(o[k], weight * core / (16 * n * n * tau * tau * tau), 1e-12, 1e-14))
                << "term " << t << " output " << k + 1;
            ++seen;
        }
        EXPECT_EQ(seen, 12);
    }
}

// Second order, spin-polarised, without gradient: V = P with the derivatives of P except the six pairs of
// gradient products, which gain 2 L s_i s_j / (8 n tau)^2 from z^2 = sigma^2 / (8 n tau)^2 (s the weight of
// the product in sigma, 2 for sigma_ab); L = c (P - S) - S with c = c(zeta) (g = 1 there) and S the term's
// spin sum, and L = -P in term C. Every second derivative with a tau is zero.
TEST(MggaTpss, NoGradientSecondOrderGradientPairs) {
    const point p = {0.3, 0.2, 0, 0, 0, 0.4, 0.3};
    const double n = p[0] + p[1], tau = p[5] + p[6], zeta = (p[0] - p[1]) / n;
    const double z2 = zeta * zeta;
    const double c = 0.53 + 0.87 * z2 + 0.50 * z2 * z2 + 2.26 * z2 * z2 * z2;
    std::array<double, 21> pb{};
    cpbe_u2(1.0, n, 0.7876233178997433 * std::pow(n, -1.0 / 6.0), zeta, 0.0, pb[0], pb[1], pb[2], pb[3], pb[4],
            pb[5], pb[6], pb[7], pb[8], pb[9], pb[10], pb[11], pb[12], pb[13], pb[14], pb[15], pb[16], pb[17],
            pb[18], pb[19], pb[20]);
    const double pbe = pb[20];
    double fa = 0, fb = 0;
    fpbe_r0(1.0, p[0], 0.0, fa);
    fpbe_r0(1.0, p[1], 0.0, fb);
    const double s_of[3] = {fa + fb, fa + (p[1] / n) * pbe, 0.0};
    // the second derivatives of P in the order of cpbe_u2 over (rho_a, rho_b, s_aa, s_ab, s_bb)
    const std::vector<tup> pbe_pairs = {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3},
                                        {1, 4}, {2, 2}, {2, 3}, {2, 4}, {3, 3}, {3, 4}, {4, 4}};
    const auto lay = u_layout(2);
    for (int t = 0; t < 3; ++t) {
        const auto o = u_term(static_cast<char>('a' + t), 2, p);
        const double l = t == 2 ? -pbe : c * (pbe - s_of[t]) - s_of[t];
        for (std::size_t k = 0; k < 28; ++k) {
            const tup& pr = lay[k];
            if (count_of(pr, 5, 6) > 0) {
                EXPECT_EQ(o[k], 0.0) << "term " << t << " output " << k + 1;
                continue;
            }
            const auto q = std::find(pbe_pairs.begin(), pbe_pairs.end(), pr) - pbe_pairs.begin();
            double want = pb[static_cast<std::size_t>(q)];
            if (count_of(pr, 2, 4) == 2) {
                const double si = pr[0] == 3 ? 2.0 : 1.0, sj = pr[1] == 3 ? 2.0 : 1.0;
                want += 2.0 * l * si * sj / ((8 * n * tau) * (8 * n * tau));
            }
            EXPECT_TRUE(close(o[k], want, 1e-12, 1e-14)) << "term " << t << " output " << k + 1;
        }
        EXPECT_TRUE(close(o[35], pbe, 1e-14)) << "term " << t;
    }
}

// Third order, spin-polarised: terms A and C give the exchanged outputs at the exchanged point, term B does
// not; term C beyond z = 1 is positive.
TEST(MggaTpss, ThirdOrderSpinExchangeAndTermCBeyondZOne) {
    const auto lay = u_layout(3);
    point pm;
    for (int v = 0; v < 7; ++v) {
        pm[static_cast<std::size_t>(mirror7(v))] = pA[static_cast<std::size_t>(v)];
    }
    const auto a = u_call<120>(ctpssa_u3, pA), am = u_call<120>(ctpssa_u3, pm);
    const auto c = u_call<120>(ctpssc_u3, pA), cm = u_call<120>(ctpssc_u3, pm);
    const auto b = u_call<120>(ctpssb_u3, pA), bm = u_call<120>(ctpssb_u3, pm);
    int b_differs = 0;
    for (std::size_t k = 0; k < lay.size(); ++k) {
        const auto m = static_cast<std::size_t>(index_of(lay, mirror(lay[k])));
        EXPECT_TRUE(close(am[m], a[k], 1e-12, 1e-13)) << "term A output " << k + 1;
        EXPECT_TRUE(close(cm[m], c[k], 1e-12, 1e-13)) << "term C output " << k + 1;
        b_differs += close(bm[m], b[k], 1e-8, 1e-12) ? 0 : 1;
    }
    EXPECT_GT(b_differs, 0);
    EXPECT_GT(u_call<1>(ctpssc_u0, {0.25, 0.25, 0.25, 0.25, 0.25, 0.0625, 0.0625})[0], 0.0);
}

// Closed-shell second order: each output is its own and its mirror image's spin-polarised derivative, the
// tau pairs are bit-identical, term C keeps the gradient relations of a function of sigma alone, and
// differentiating the closed-shell value along its gradient gives 2 (s_aa) + (s_ab).
TEST(MggaTpss, ClosedShellSecondOrderMirrorsTauPairsAndGradientRelations) {
    const point& p = pclosed;
    const auto ul = u_layout(2), rl = r_layout(2);
    const auto ua = u_call<36>(ctpssa_u2, p), uc = u_call<36>(ctpssc_u2, p);
    const auto ra = r_call<21>(ctpssa_r2, p[0], p[2], p[5]), rc = r_call<21>(ctpssc_r2, p[0], p[2], p[5]);
    for (std::size_t k = 0; k < rl.size(); ++k) {
        const auto m = static_cast<std::size_t>(index_of(ul, mirror(rl[k])));
        EXPECT_TRUE(close(ra[k], ua[m], 1e-12, 1e-12)) << "term A output " << k + 1;
        EXPECT_TRUE(close(rc[k], uc[m], 1e-12, 1e-12)) << "term C output " << k + 1;
    }
    for (const auto& pr : {std::pair{6, 7}, std::pair{11, 12}, std::pair{15, 16}}) {
        EXPECT_EQ(ra[static_cast<std::size_t>(pr.first - 1)], ra[static_cast<std::size_t>(pr.second - 1)]);
        EXPECT_EQ(rc[static_cast<std::size_t>(pr.first - 1)], rc[static_cast<std::size_t>(pr.second - 1)]);
    }
    struct rel {
        int out, base;
        double factor;
    };
    int broken_in_a = 0;
    for (const rel& r : {rel{5, 3, 1}, rel{4, 3, 2}, rel{10, 8, 1}, rel{9, 8, 2}, rel{13, 8, 4},
                         rel{14, 11, 2}, rel{19, 18, 2}}) {
        const auto o = static_cast<std::size_t>(r.out - 1), b = static_cast<std::size_t>(r.base - 1);
        EXPECT_TRUE(close(rc[o], r.factor * rc[b], 1e-12, 1e-14)) << r.out;
        broken_in_a += std::fabs(ra[o] - r.factor * ra[b]) > 1e-8 * std::fabs(ra[b]) ? 1 : 0;
    }
    EXPECT_GT(broken_in_a, 0);
    const double h = 1e-6;
    const double ds =
        (r_call<1>(ctpssa_r0, p[0], p[2] + h, p[5])[0] - r_call<1>(ctpssa_r0, p[0], p[2] - h, p[5])[0]) /
        (2 * h);
    EXPECT_TRUE(close(ds, 2 * ra[17] + ra[18], 1e-7));
}

// First order, closed shell: the outputs are the spin-polarised ones at the symmetric point (the beta ones
// equal the alpha ones), the trailing outputs of order 2; term C's sigma_ab derivative is twice its
// sigma_aa one, term A's is not; differentiating the closed-shell value along its own arguments gives 2 (r_a),
// 2 (s_aa) + (s_ab) and 2 (t_a); without gradient the outputs are exactly those of the PBE kernel.
TEST(MggaTpss, ClosedShellFirstOrder) {
    const double r = 0.25, s = 0.03, t = 0.35;
    const point p = {r, r, s, s, s, t, t};
    using rfn = void (*)(const double&, const double&, const double&, const double&, double&, double&, double&,
                         double&, double&);
    using r0fn = void (*)(const double&, const double&, const double&, const double&, double&);
    const struct {
        rfn r1;
        r0fn r0;
        ufn1 u1;
        bool common;
    } terms[] = {{ctpssa_r1, ctpssa_r0, ctpssa_u1, false}, {ctpssc_r1, ctpssc_r0, ctpssc_u1, true}};
    const auto a2 = r_call<21>(ctpssa_r2, r, s, t), c2 = r_call<21>(ctpssc_r2, r, s, t);
    for (const auto& term : terms) {
        const auto o = r_call<5>(term.r1, r, s, t);
        const auto u = u_call<8>(term.u1, p);
        const std::size_t same[5] = {0, 2, 3, 5, 7};
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_TRUE(close(o[k], u[same[k]], 1e-13, 1e-14)) << "output " << k + 1;
        }
        EXPECT_TRUE(close(u[1], u[0], 1e-13));
        EXPECT_TRUE(close(u[4], u[2], 1e-13));
        EXPECT_EQ(u[6], u[5]);
        const auto& two = term.common ? c2 : a2;
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_TRUE(close(two[16 + k], o[k], 1e-13, 1e-14)) << "order 2 output " << 17 + k;
        }
        EXPECT_EQ(close(o[2], 2 * o[1], 1e-10), term.common);
        const double h = 1e-6;
        auto value = [&](double dr, double ds, double dt) {
            return r_call<1>(term.r0, r + dr, s + ds, t + dt)[0];
        };
        EXPECT_TRUE(close((value(h, 0, 0) - value(-h, 0, 0)) / (2 * h), 2 * o[0], 1e-7));
        EXPECT_TRUE(close((value(0, h, 0) - value(0, -h, 0)) / (2 * h), 2 * o[1] + o[2], 1e-7));
        EXPECT_TRUE(close((value(0, 0, h) - value(0, 0, -h)) / (2 * h), 2 * o[3], 1e-7));
        // no gradient: the PBE kernel's outputs, and no tau dependence
        const auto z = r_call<5>(term.r1, r, 0.0, t);
        std::array<double, 4> pb{};
        const double n = 2 * r;
        cpbe_r1(1.0, n, 0.7876233178997433 * std::pow(n, -1.0 / 6.0), 0.0, pb[0], pb[1], pb[2], pb[3]);
        EXPECT_EQ(z[0], pb[0]);
        EXPECT_EQ(z[1], pb[1]);
        EXPECT_EQ(z[2], pb[2]);
        EXPECT_EQ(z[3], 0.0);
        EXPECT_EQ(z[4], pb[3]);
    }
}

// TPSS exchange below the von Weizsaecker kinetic energy (z > 1, alpha < 0): nothing is clamped, every order
// is finite and each is the derivative of the order below it.
TEST(MggaTpss, ExchangeBeyondTheVonWeizsaeckerBound) {
    const double r = 0.3, g = 0.05, t = 0.01; // z = g / (8 r t) = 2.08
    const auto r3 = r_call<20>(xtpss_r3, r, g, t);
    for (double v : r3) {
        EXPECT_TRUE(std::isfinite(v));
    }
    const auto r1 = r_call<4>(xtpss_r1, r, g, t);
    const auto r2 = r_call<10>(xtpss_r2, r, g, t);
    const double x[3] = {r, g, t};
    for (int v = 0; v < 3; ++v) {
        double up[3] = {r, g, t}, dn[3] = {r, g, t};
        const double h = 1e-6 * x[v];
        up[v] += h;
        dn[v] -= h;
        const double de =
            (r_call<1>(xtpss_r0, up[0], up[1], up[2])[0] - r_call<1>(xtpss_r0, dn[0], dn[1], dn[2])[0]) / (2 * h);
        EXPECT_TRUE(close(r1[static_cast<std::size_t>(v)], de, 1e-7)) << "first derivative " << v;
        // d/dv of the first derivatives: the second-order entries (v, j) for j >= v
        const auto a = r_call<4>(xtpss_r1, up[0], up[1], up[2]), b = r_call<4>(xtpss_r1, dn[0], dn[1], dn[2]);
        const std::size_t row[3] = {0, 3, 5};
        for (int j = v; j < 3; ++j) {
            const double d2 = (a[static_cast<std::size_t>(j)] - b[static_cast<std::size_t>(j)]) / (2 * h);
            EXPECT_TRUE(close(r2[row[v] + static_cast<std::size_t>(j - v)], d2, 1e-6)) << v << j;
        }
    }
    EXPECT_TRUE(close(r2[9], r1[3], 1e-14));
    EXPECT_TRUE(close(r3[19], r1[3], 1e-14));
}

} // namespace
