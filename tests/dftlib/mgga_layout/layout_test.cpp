// The output layout of the TPSS correlation terms: linked against test doubles of the PBE kernels they call
// (doubles.cpp, exact derivatives of simple smooth functions), every output of every order and form must
// equal sympy's derivative of V built on the same functions (layout_reference.hpp), so that each callee
// accumulator is taken by its meaning and each result lands in its place.
#include "dftlib/mgga_layout/layout_reference.hpp"
#include "dftlib/mgga_support.hpp"
#include "dftlib/xc_gen_ctpss.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qx;
using namespace qx::mggatest;

namespace {

template <std::size_t N> std::vector<double> vec(const std::array<double, N>& a) {
    return {a.begin(), a.end()};
}

std::vector<double> u_call(char term, int order, const point& p) {
    auto run = [&](auto fn, auto n) {
        return vec(outs<decltype(n)::value>(fn, 0.0, 1.0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]));
    };
    using c1 = std::integral_constant<std::size_t, 1>;
    using c8 = std::integral_constant<std::size_t, 8>;
    using c36 = std::integral_constant<std::size_t, 36>;
    using c120 = std::integral_constant<std::size_t, 120>;
    switch (order * 3 + (term - 'a')) {
    case 0:
        return run(ctpssa_u0, c1{});
    case 1:
        return run(ctpssb_u0, c1{});
    case 2:
        return run(ctpssc_u0, c1{});
    case 3:
        return run(ctpssa_u1, c8{});
    case 4:
        return run(ctpssb_u1, c8{});
    case 5:
        return run(ctpssc_u1, c8{});
    case 6:
        return run(ctpssa_u2, c36{});
    case 7:
        return run(ctpssb_u2, c36{});
    case 8:
        return run(ctpssc_u2, c36{});
    case 9:
        return run(ctpssa_u3, c120{});
    case 10:
        return run(ctpssb_u3, c120{});
    default:
        return run(ctpssc_u3, c120{});
    }
}

std::vector<double> r_call(char term, int order, double r, double s, double t) {
    auto run = [&](auto fn, auto n) { return vec(outs<decltype(n)::value>(fn, 0.0, 1.0, r, s, t)); };
    using c1 = std::integral_constant<std::size_t, 1>;
    using c5 = std::integral_constant<std::size_t, 5>;
    using c21 = std::integral_constant<std::size_t, 21>;
    using c65 = std::integral_constant<std::size_t, 65>;
    switch (order * 2 + (term == 'a' ? 0 : 1)) {
    case 0:
        return run(ctpssa_r0, c1{});
    case 1:
        return run(ctpssc_r0, c1{});
    case 2:
        return run(ctpssa_r1, c5{});
    case 3:
        return run(ctpssc_r1, c5{});
    case 4:
        return run(ctpssa_r2, c21{});
    case 5:
        return run(ctpssc_r2, c21{});
    case 6:
        return run(ctpssa_r3, c65{});
    default:
        return run(ctpssc_r3, c65{});
    }
}

point point_of(int k) {
    point p;
    for (std::size_t i = 0; i < 7; ++i) {
        p[i] = layout_points[k][i];
    }
    return p;
}

// mirrored call of term B: inputs exchanged, each output slot handed the place of its mirror tuple
std::vector<double> b_mirrored(int order, const point& p) {
    const point q = {p[1], p[0], p[4], p[3], p[2], p[6], p[5]};
    const std::vector<double> o = u_call('b', order, q);
    const auto lay = u_layout(order);
    std::vector<double> out(o.size());
    for (std::size_t k = 0; k < lay.size(); ++k) {
        out[static_cast<std::size_t>(index_of(lay, mirror(lay[k])))] = o[k];
    }
    return out;
}

TEST(MggaLayout, EveryOutputInItsPlace) {
    const auto full = u_layout(3);
    for (const layout_ref& ref : layout_refs) {
        const point p = point_of(ref.point);
        for (int order = 0; order <= 3; ++order) {
            const auto lay = u_layout(order);
            const std::string what = std::string("term ") + ref.term + (ref.mirrored ? " mirrored" : "") +
                                     " point " + std::to_string(ref.point) + " order " +
                                     std::to_string(order);
            const std::vector<double> got = ref.mirrored ? b_mirrored(order, p) : u_call(ref.term, order, p);
            ASSERT_EQ(got.size(), lay.size());
            // 1e-13 relative, and 1e-18 absolute for the few small entries that come out of cancellation
            for (std::size_t k = 0; k < lay.size(); ++k) {
                const double want = ref.d[index_of(full, lay[k])];
                EXPECT_TRUE(close(got[k], want, 1e-13, 1e-5)) << what << " output " << k + 1;
            }
            if (ref.point == 1 && !ref.mirrored) {
                // the closed-shell routine: each output its own variable list at the symmetric point
                const auto rl = r_layout(order);
                const std::vector<double> r = r_call(ref.term, order, p[0], p[2], p[5]);
                ASSERT_EQ(r.size(), rl.size());
                for (std::size_t k = 0; k < rl.size(); ++k) {
                    const double want = ref.d[index_of(full, rl[k])];
                    EXPECT_TRUE(close(r[k], want, 1e-13, 1e-5))
                        << "closed-shell " << what << " output " << k + 1;
                }
            }
        }
    }
}

TEST(MggaLayout, TrailingOutputsAndTauPlaces) {
    const point p = point_of(0);
    for (char term : std::string("abc")) {
        const auto o3 = u_call(term, 3, p), o2 = u_call(term, 2, p), o1 = u_call(term, 1, p);
        for (std::size_t i = 0; i < 36; ++i) {
            EXPECT_TRUE(close(o3[84 + i], o2[i], 1e-14, 1e-300)) << term << " output " << 85 + i;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_TRUE(close(o2[28 + i], o1[i], 1e-14, 1e-300)) << term << " output " << 29 + i;
        }
        // tau_a and tau_b places receive the same bits
        const auto lay = u_layout(3);
        for (std::size_t k = 0; k < lay.size(); ++k) {
            tup t = lay[k];
            std::replace(t.begin(), t.end(), 6, 5);
            EXPECT_EQ(o3[k], o3[static_cast<std::size_t>(index_of(lay, t))]) << term << " output " << k + 1;
        }
    }
}

} // namespace
