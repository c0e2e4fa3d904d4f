// The calling convention over all kernels: outputs accumulate w times each term, slots a kernel does not
// write keep their preset values, and the B97 routines set their outputs and guard the beta channel.
#include "xc_families.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qx::xctest;

namespace {

// Calls the routine with weight w on outputs preset to base, returns the outputs.
template <std::size_t N, class Fn, class... In>
std::array<double, N> with_weight(Fn fn, double w, double base, In... in) {
    std::array<double, N> o;
    o.fill(base);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        fn(w, in..., o[I]...);
    }
    (std::make_index_sequence<N>{});
    return o;
}

template <std::size_t N, class Fn, class... In> void check_weights(const char* name, Fn fn, In... in) {
    const auto zero = with_weight<N>(fn, 0.0, 0.25, in...);
    const auto one = with_weight<N>(fn, 1.0, 0.0, in...);
    const auto part = with_weight<N>(fn, 0.37, 0.0, in...);
    // two calls add twice
    std::array<double, N> twice;
    twice.fill(0.0);
    for (int k = 0; k < 2; ++k) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            fn(1.0, in..., twice[I]...);
        }
        (std::make_index_sequence<N>{});
    }
    for (std::size_t i = 0; i < N; ++i) {
        EXPECT_EQ(zero[i], 0.25) << name << " slot " << i + 1;
        EXPECT_NEAR(part[i], 0.37 * one[i], 1e-14 * std::abs(one[i])) << name << " slot " << i + 1;
        EXPECT_NEAR(twice[i], 2.0 * one[i], 1e-14 * std::abs(one[i])) << name << " slot " << i + 1;
    }
}

} // namespace

TEST(XcConvention, WeightsScaleAndCallsAccumulate) {
    const double r = 0.6, x = std::sqrt(rs_of(0.6)), rs = rs_of(0.6), z = 0.3, g = 0.4;
    check_weights<4>("xds_r3", qx::xds_r3, r, rs);
    check_weights<10>("cvwn_u3", qx::cvwn_u3, r, x, z);
    check_weights<6>("cvwn_r3", qx::cvwn_r3, r, x);
    check_weights<10>("gauvwn_u3", qx::gauvwn_u3, r, x, z);
    check_weights<10>("cpwlda_u3", qx::cpwlda_u3, r, x, z);
    check_weights<10>("xpbe_r3", qx::xpbe_r3, r, rs, 0.7);
    check_weights<10>("xpbesol_r3", qx::xpbesol_r3, 1.245, 0.2195149727645171, r, rs, 0.7);
    check_weights<10>("xbecke_r3", qx::xbecke_r3, r, rs, 0.7);
    check_weights<3>("xhsepbe", qx::xhsepbe, 0.11, r, rs, 0.7, 0.2);
    check_weights<56>("clyp_u3", qx::clyp_u3, r, rs, z, 0.1, 0.05, 0.2);
    check_weights<32>("clyp_r3", qx::clyp_r3, r, rs, g);
    check_weights<56>("cpbe_u3", qx::cpbe_u3, r, x, z, g);
    check_weights<32>("cpbe_r3", qx::cpbe_r3, r, x, g);
    check_weights<56>("cpbesol_u3", qx::cpbesol_u3, 0.03, r, x, z, g);
    check_weights<32>("cpbesol_r3", qx::cpbesol_r3, 0.03, r, x, g);
    check_weights<56>("cp86_u3", qx::cp86_u3, r, rs, x, z, std::sqrt(g));
    check_weights<32>("cp86_r3", qx::cp86_r3, r, rs, x, std::sqrt(g));
}

TEST(XcConvention, OutputOrderAndUntouchedSlots) {
    // outputs run from the highest order down to E
    auto o = with_weight<3>(qx::xds_r2, 1.0, 0.0, 0.3, rs_of(0.3));
    EXPECT_LT(o[0], 0.0);
    EXPECT_NEAR(o[1], -1.2407009817988 * std::cbrt(0.3), 1e-12);
    auto t = with_weight<4>(qx::xds_r3, 1.0, 0.0, 0.3, rs_of(0.3));
    EXPECT_GT(t[0], 0.0);
    EXPECT_LT(t[1], 0.0);
    // a density and a radius that do not belong together are each used where the formula names them
    auto m = with_weight<4>(qx::xds_r3, 1.0, 0.0, 2.0, 1.0);
    EXPECT_DOUBLE_EQ(m[0], 0.7164408684517642 / 2.0);
    EXPECT_DOUBLE_EQ(m[1], -1.074661302677646);
    EXPECT_DOUBLE_EQ(m[2], -0.7696694631182532);
    EXPECT_DOUBLE_EQ(m[3], -0.5772520973386899 * 2.0);
    auto p = with_weight<6>(qx::xpbe_r2, 1.0, 0.0, 0.3, 0.9266805448152129, 0.17995047616616325);
    EXPECT_NEAR(p[3], -0.8269084211322758, 1e-12);
    EXPECT_NEAR(p[5], -0.1877095773097413, 1e-12);
    // LYP is linear in the gradient invariants: their second derivatives are never written
    auto l = with_weight<21>(qx::clyp_u2, 1.0, 7.5, 0.6, rs_of(0.6), 0.2, 0.1, 0.05, 0.2);
    for (int slot = 10; slot <= 15; ++slot) {
        EXPECT_EQ(l[slot - 1], 7.5) << slot;
    }
    EXPECT_NE(l[0], 7.5);
    // and in the third-order and closed-shell forms: exactly these slots keep the preset value
    const double r = 0.6, rs = rs_of(0.6);
    auto untouched = [](const auto& o, std::initializer_list<std::pair<int, int>> ranges, const char* name) {
        for (std::size_t k = 0; k < o.size(); ++k) {
            const int slot = static_cast<int>(k) + 1;
            bool kept = false;
            for (auto [lo, hi] : ranges) {
                kept = kept || (slot >= lo && slot <= hi);
            }
            EXPECT_EQ(o[k] == 7.5, kept) << name << " slot " << slot;
        }
    };
    untouched(with_weight<56>(qx::clyp_u3, 1.0, 7.5, r, rs, 0.2, 0.1, 0.05, 0.2),
              {{10, 15}, {20, 35}, {45, 50}}, "clyp_u3");
    untouched(with_weight<13>(qx::clyp_r2, 1.0, 7.5, r, rs, 0.4), {{6, 9}}, "clyp_r2");
    untouched(with_weight<32>(qx::clyp_r3, 1.0, 7.5, r, rs, 0.4), {{8, 19}, {25, 28}}, "clyp_r3");
}

TEST(XcConvention, FullPolarisationFiniteWhereDefined) {
    const double r = 0.5, x = std::sqrt(rs_of(r)), rs = rs_of(r);
    auto finite = [](const auto& a) {
        for (double v : a) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
        return true;
    };
    for (double z : {1.0, -1.0}) {
        EXPECT_TRUE(finite(with_weight<1>(qx::cvwn_u0, 1.0, 0.0, r, x, z)));
        EXPECT_TRUE(finite(with_weight<3>(qx::cvwn_u1, 1.0, 0.0, r, x, z)));
        EXPECT_TRUE(finite(with_weight<1>(qx::clyp_u0, 1.0, 0.0, r, rs, z, 0.1, 0.05, 0.2)));
        EXPECT_TRUE(finite(with_weight<6>(qx::clyp_u1, 1.0, 0.0, r, rs, z, 0.1, 0.05, 0.2)));
        EXPECT_TRUE(finite(with_weight<21>(qx::clyp_u2, 1.0, 0.0, r, rs, z, 0.1, 0.05, 0.2)));
        EXPECT_TRUE(finite(with_weight<1>(qx::cpbe_u0, 1.0, 0.0, r, x, z, 0.3)));
        EXPECT_TRUE(finite(with_weight<1>(qx::cp86_u0, 1.0, 0.0, r, rs, x, z, 0.5)));
        EXPECT_TRUE(finite(with_weight<6>(qx::cp86_u1, 1.0, 0.0, r, rs, x, z, 0.5)));
        EXPECT_FALSE(finite(with_weight<21>(qx::cp86_u2, 1.0, 0.0, r, rs, x, z, 0.5)));
    }
    // the open form at zeta = 0 is the closed one
    auto u = with_weight<1>(qx::cpwlda_u0, 1.0, 0.0, r, x, 0.0);
    auto c = with_weight<1>(qx::cpwlda_r0, 1.0, 0.0, r, x);
    EXPECT_NEAR(u[0], c[0], 1e-15);
}

TEST(XcConvention, B97SetsOutputsAndGuardsBeta) {
    double rb = 0.1, gbb = 0.02;
    double o1[8], o2[8];
    for (double& v : o1) {
        v = 5.0;
    }
    qx::b97(0.7, 0.4, 0.3, rb, 0.05, gbb, 0.9, o1[0], o1[1], o1[2], o1[3], o1[4], o1[5], o1[6], o1[7]);
    for (double& v : o2) {
        v = -3.0;
    }
    qx::b97(0.7, 0.4, 0.3, rb, 0.05, gbb, 0.0, o2[0], o2[1], o2[2], o2[3], o2[4], o2[5], o2[6], o2[7]);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(o1[i], o2[i]) << i; // set, not added; gamma_ab not read
    }
    EXPECT_EQ(o1[5], 0.0);
    EXPECT_NEAR(o1[0], o1[6] + o1[7], 1e-16);
    double full[8];
    double rb1 = 0.1, gbb1 = 0.02;
    qx::b97(1.0, 1.0, 0.3, rb1, 0.05, gbb1, 0.0, full[0], full[1], full[2], full[3], full[4], full[5],
            full[6], full[7]);
    EXPECT_NEAR(o1[6], 0.7 * full[6], 1e-15);
    EXPECT_NEAR(o1[7], 0.4 * full[7], 1e-15);

    // both routines: a vanishing density sets every output to zero, a vanishing beta density is replaced
    // together with its gradient in the caller's variables
    using b97_fn =
        void (*)(const double&, const double&, const double&, double&, const double&, double&, const double&,
                 double&, double&, double&, double&, double&, double&, double&, double&);
    for (b97_fn fn : {b97_fn{qx::b97}, b97_fn{qx::b97_3c}}) {
        double tiny = 2e-13;
        double tb = 2e-13, tg = 0.01;
        for (double& v : o1) {
            v = 5.0;
        }
        fn(1.0, 1.0, tiny, tb, 0.01, tg, 0.0, o1[0], o1[1], o1[2], o1[3], o1[4], o1[5], o1[6], o1[7]);
        for (double v : o1) {
            EXPECT_EQ(v, 0.0);
        }
        EXPECT_EQ(tb, 2e-13);
        for (double b0 : {0.0, 1e-61}) {
            double rbz = b0, gz = 0.3;
            fn(1.0, 1.0, 0.3, rbz, 0.05, gz, 0.0, o1[0], o1[1], o1[2], o1[3], o1[4], o1[5], o1[6], o1[7]);
            EXPECT_EQ(rbz, 1e-12);
            EXPECT_EQ(gz, 1e-12);
            double rbe = 1e-12, ge = 1e-12;
            fn(1.0, 1.0, 0.3, rbe, 0.05, ge, 0.0, o2[0], o2[1], o2[2], o2[3], o2[4], o2[5], o2[6], o2[7]);
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(o1[i], o2[i]);
            }
        }
    }
}

// PBEsol-form correlation with the PBE coefficient is the PBE kernel, at every order and in both forms; with
// a coefficient of zero it is the PW92 local correlation, its gradient derivatives all zero.
TEST(XcConvention, PbesolCorrelationWithPbeAndZeroCoefficient) {
    const double beta = 0.06672455060314922, r = 0.6, x = std::sqrt(rs_of(0.6)), z = 0.3, g = 0.4;
    auto same = [](const auto& a, const auto& b, const char* name) {
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(a[k], b[k], 1e-14 * std::abs(b[k])) << name << " slot " << k + 1;
        }
    };
    same(with_weight<1>(qx::cpbesol_u0, 1.0, 0.0, beta, r, x, z, g), with_weight<1>(qx::cpbe_u0, 1.0, 0.0, r, x, z, g),
         "u0");
    same(with_weight<6>(qx::cpbesol_u1, 1.0, 0.0, beta, r, x, z, g), with_weight<6>(qx::cpbe_u1, 1.0, 0.0, r, x, z, g),
         "u1");
    same(with_weight<21>(qx::cpbesol_u2, 1.0, 0.0, beta, r, x, z, g),
         with_weight<21>(qx::cpbe_u2, 1.0, 0.0, r, x, z, g), "u2");
    same(with_weight<56>(qx::cpbesol_u3, 1.0, 0.0, beta, r, x, z, g),
         with_weight<56>(qx::cpbe_u3, 1.0, 0.0, r, x, z, g), "u3");
    same(with_weight<1>(qx::cpbesol_r0, 1.0, 0.0, beta, r, x, g), with_weight<1>(qx::cpbe_r0, 1.0, 0.0, r, x, g), "r0");
    same(with_weight<4>(qx::cpbesol_r1, 1.0, 0.0, beta, r, x, g), with_weight<4>(qx::cpbe_r1, 1.0, 0.0, r, x, g), "r1");
    same(with_weight<13>(qx::cpbesol_r2, 1.0, 0.0, beta, r, x, g), with_weight<13>(qx::cpbe_r2, 1.0, 0.0, r, x, g),
         "r2");
    same(with_weight<32>(qx::cpbesol_r3, 1.0, 0.0, beta, r, x, g), with_weight<32>(qx::cpbe_r3, 1.0, 0.0, r, x, g),
         "r3");
    // beta = 0: the density entries are PW92's, every entry with a gradient index is zero
    const auto u = with_weight<56>(qx::cpbesol_u3, 1.0, 0.0, 0.0, r, x, z, g);
    const auto lu = with_weight<10>(qx::cpwlda_u3, 1.0, 0.0, r, x, z);
    const std::size_t density_u[10] = {0, 1, 5, 15, 35, 36, 37, 50, 51, 55};
    for (std::size_t k = 0; k < 56; ++k) {
        const std::size_t* at = std::find(density_u, density_u + 10, k);
        if (at == density_u + 10) {
            EXPECT_EQ(u[k], 0.0) << "u3 slot " << k + 1;
        } else {
            EXPECT_NEAR(u[k], lu[std::size_t(at - density_u)], 1e-13 * std::abs(u[k])) << "u3 slot " << k + 1;
        }
    }
    const auto c = with_weight<32>(qx::cpbesol_r3, 1.0, 0.0, 0.0, r, x, g);
    const auto lc = with_weight<6>(qx::cpwlda_r3, 1.0, 0.0, r, x);
    const std::size_t density_r[6] = {0, 1, 19, 20, 28, 31};
    for (std::size_t k = 0; k < 32; ++k) {
        const std::size_t* at = std::find(density_r, density_r + 6, k);
        if (at == density_r + 6) {
            EXPECT_EQ(c[k], 0.0) << "r3 slot " << k + 1;
        } else {
            EXPECT_NEAR(c[k], lc[std::size_t(at - density_r)], 1e-13 * std::abs(c[k])) << "r3 slot " << k + 1;
        }
    }
}

// Screened PBE exchange reads the gradient norm only for the gradient derivative: doubling it halves that
// output and leaves the others; with consistent inputs the derivatives are those of the energy.
TEST(XcConvention, ScreenedExchangeGradientNormAndDerivatives) {
    const double r = 0.3, gs = 0.05, omega = 0.11;
    auto s_of = [](double rho, double g) { return 0.260530880598924 * rs_of(rho) * std::sqrt(g) / rho; };
    const auto one = with_weight<3>(qx::xhsepbe, 1.0, 0.0, omega, r, rs_of(r), s_of(r, gs), std::sqrt(gs));
    const auto two = with_weight<3>(qx::xhsepbe, 1.0, 0.0, omega, r, rs_of(r), s_of(r, gs), 2 * std::sqrt(gs));
    EXPECT_EQ(two[0], one[0]);
    EXPECT_DOUBLE_EQ(two[1], 0.5 * one[1]);
    EXPECT_EQ(two[2], one[2]);
    auto energy = [&](double rho, double g) {
        return with_weight<3>(qx::xhsepbe, 1.0, 0.0, omega, rho, rs_of(rho), s_of(rho, g), std::sqrt(g))[2];
    };
    const double hr = 1e-6 * r, hg = 1e-6 * gs;
    EXPECT_NEAR(one[0], (energy(r + hr, gs) - energy(r - hr, gs)) / (2 * hr), 1e-7 * std::abs(one[0]));
    EXPECT_NEAR(one[1], (energy(r, gs + hg) - energy(r, gs - hg)) / (2 * hg), 1e-7 * std::abs(one[1]));
}
