// The COSMO step of an SCF iteration by direct calls: the Born energy of a charge in a sphere (closed
// forms of the conductor-like model), the screening-charge solve against its worked example and LAPACK,
// and the energy modes of the step as one table.
#include "algebralib/lapack.hpp"
#include "cosmolib/coschol2.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/dophi.hpp"
#include "cosmolib/pot_kernels.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include "cosmo_fixtures.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

namespace cm = qx::cosmo_module;
using i64 = std::int64_t;

// A one-atom cavity of radius R (segments on the sphere) and its factor.
struct sphere_cavity : cosmo_test::cavity {
    explicit sphere_cavity(double radius) : cosmo_test::cavity({0.0, 0.0, 0.0}, {radius}) {}
    // dophi with point charges (x, y, z, q) as the solute and no electrons.
    void run(const std::vector<double>& charges) {
        cosmo_test::point_charge_solute solute(charges);
        qx::cosmo::dophi(solute.in, s, a);
    }
    double qsum() const {
        double q = 0.0;
        for (i64 k = 0; k < a.nps; ++k) q += a.qcos[std::size_t(k)];
        return q;
    }
};

class CosmoStep : public ScratchDir {};

TEST_F(CosmoStep, BornModelOfAChargeInASphere) {
    const double R = 3.779452;
    sphere_cavity c(R);
    struct born_case {
        double eps, ediel;
    };
    const born_case cases[] = {{-1.0, -0.132294}, {78.39, -0.129779}, {2.0, -0.052918}};
    double e_inf = 0.0;
    for (const auto& b : cases) {
        const double f = b.eps < 0.0 ? 1.0 : (b.eps - 1.0) / (b.eps + 0.5);
        c.s.fepsi = f;
        c.run({0.0, 0.0, 0.0, 1.0});
        EXPECT_NEAR(c.qsum(), -1.0, 0.005) << b.eps;
        EXPECT_NEAR(c.s.ediel, b.ediel, 0.01 * std::fabs(b.ediel)) << b.eps;
        EXPECT_NEAR(c.s.ediel, -f / (2.0 * R), 0.01 * f / (2.0 * R));
        if (b.eps < 0.0) {
            e_inf = c.s.ediel;
        } else {
            EXPECT_NEAR(c.s.ediel / e_inf, f, 1e-12);
        }
    }
    // image energy of a charge off centre and the field of a central dipole
    c.s.fepsi = 1.0;
    const double d = 1.0;
    c.run({d, 0.0, 0.0, 1.0});
    EXPECT_NEAR(c.s.ediel, -0.142253, 0.01 * 0.142253);
    EXPECT_NEAR(c.s.ediel, -R / (2.0 * (R * R - d * d)), 0.01 * 0.142253);
    const double h = 0.05, mu = 0.1;
    c.run({0.0, 0.0, h, mu / (2.0 * h), 0.0, 0.0, -h, -mu / (2.0 * h)});
    const double dipole = -mu * mu / (2.0 * R * R * R);
    EXPECT_NEAR(c.s.ediel, dipole, 0.05 * std::fabs(dipole));
}

// F0 and F1 of the s-s and p-s kernels against python3-mpmath 1.3.0 (40 digits, gammainc), across the
// fit intervals, at their edges and on both sides of the asymptotic thresholds (32 for F0, 33 for F1).
TEST(PotBoys, FitsMeet1e14) {
    const double ref[][3] = {
        {0, 1.0, 0.33333333333333333333},
        {0.77, 0.79319620811021093652, 0.21440463623310575537},
        {0.8, 0.78681637046172042954, 0.21092962896531177382},
        {4.05, 0.43842039187108427534, 0.051975063855751946167},
        {8.9, 0.2970566508904820486, 0.016680913593483148154},
        {12, 0.25583143052938306414, 0.010659386929876238997},
        {19.69, 0.19972024146963762255, 0.0050716160147132810978},
        {27.8, 0.16808251692637777558, 0.0030230668511786555548},
        {32, 0.15666426716443733648, 0.0024478791744441355049},
        {32.3, 0.15593502689557613197, 0.002413854905504129259},
        {33, 0.15427230582764101552, 0.0023374591792066114642},
    };
    for (const auto& r : ref) {
        double f0 = 0.0, f1 = 0.0;
        qx::cosmo::pot_boys_f01(r[0], f0, f1);
        EXPECT_NEAR(qx::cosmo::pot_boys_f0(r[0]), r[1], 1e-14) << r[0];
        EXPECT_NEAR(f0, r[1], 1e-14) << r[0];
        EXPECT_NEAR(f1, r[2], 1e-14) << r[0];
    }
    // above the thresholds the asymptotic forms
    double f0 = 0.0, f1 = 0.0;
    qx::cosmo::pot_boys_f01(33.5, f0, f1);
    EXPECT_EQ(f0, std::sqrt(0.5 / 33.5) * 1.2533141373155);
    EXPECT_EQ(f1, f0 * (0.5 / 33.5));
    EXPECT_EQ(qx::cosmo::pot_boys_f0(32.5), std::sqrt(0.5 / 32.5) * 1.2533141373155);
}

extern "C" void dpptrs_(const char* uplo, const int* n, const int* nrhs, const double* ap, double* b, const int* ldb,
                        int* info, std::size_t);

TEST(Coschol2, WorkedExampleAndEdgeCases) {
    // A = [[4, 2], [2, 5]]: L = [[2, 0], [1, 2]] stored with reciprocal diagonal
    const std::vector<double> a1 = {0.5, 1.0, 0.5};
    std::vector<double> b = {1.0, 1.0}, x(2);
    qx::cosmo::coschol2(a1.data(), x.data(), b.data(), 2, -1.0);
    EXPECT_NEAR(x[0], -0.1875, 1e-15);
    EXPECT_NEAR(x[1], -0.125, 1e-15);
    // in place
    qx::cosmo::coschol2(a1.data(), b.data(), b.data(), 2, -1.0);
    EXPECT_EQ(b, x);
    // s = 0 gives zero; n = 1 gives s b r^2
    qx::cosmo::coschol2(a1.data(), x.data(), b.data(), 2, 0.0);
    EXPECT_EQ(x, (std::vector<double>{0.0, 0.0}));
    const double r = 0.25, one = 3.0;
    double y = 0.0;
    qx::cosmo::coschol2(&r, &y, &one, 1, 2.0);
    EXPECT_DOUBLE_EQ(y, 2.0 * 3.0 * r * r);
    // without segments nothing is read or written, not even the factor; without a factor it is refused
    for (const i64 n : {0, -3}) {
        std::vector<double> xs = {7.0, 8.0};
        EXPECT_NO_THROW(qx::cosmo::coschol2(nullptr, xs.data(), nullptr, n, -1.0)) << n;
        EXPECT_EQ(xs, (std::vector<double>{7.0, 8.0})) << n;
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(qx::cosmo::coschol2(nullptr, x.data(), b.data(), 2, -1.0), qx::fatal);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}

TEST(Coschol2, EqualsLapackOnRandomSpdMatrices) {
    std::mt19937 g(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const i64 n : {1, 2, 7, 9, 33, 128, 500}) {
        std::vector<double> m(static_cast<std::size_t>(n * n));
        for (auto& v : m) v = u(g);
        std::vector<double> ap(std::size_t(n * (n + 1) / 2));
        // A = M M^T + n I, packed lower by rows = packed upper by columns, the layout dpptrf 'U' reads
        for (i64 i = 0; i < n; ++i)
            for (i64 j = 0; j <= i; ++j) {
                double s = i == j ? double(n) : 0.0;
                for (i64 k = 0; k < n; ++k) s += m[std::size_t(i + n * k)] * m[std::size_t(j + n * k)];
                ap[std::size_t(i * (i + 1) / 2 + j)] = s;
            }
        i64 info = 0;
        qx::dpptrf('U', n, ap.data(), info);
        ASSERT_EQ(info, 0);
        std::vector<double> a1 = ap;
        for (i64 i = 1; i <= n; ++i) a1[std::size_t(i * (i + 1) / 2 - 1)] = 1.0 / a1[std::size_t(i * (i + 1) / 2 - 1)];
        std::vector<double> b(static_cast<std::size_t>(n)), x(static_cast<std::size_t>(n));
        for (auto& v : b) v = u(g);
        qx::cosmo::coschol2(a1.data(), x.data(), b.data(), n, -1.0);
        std::vector<double> ref = b;
        const int nn = int(n), one = 1;
        int inf = 0;
        dpptrs_("U", &nn, &one, ap.data(), ref.data(), &nn, &inf, 1);
        ASSERT_EQ(inf, 0);
        double mx = 0.0;
        for (double v : ref) mx = std::max(mx, std::fabs(v));
        for (i64 i = 0; i < n; ++i) EXPECT_NEAR(x[std::size_t(i)], -ref[std::size_t(i)], 1e-12 * mx) << n << " " << i;
    }
}

// The modes of the step on a one-atom cavity with a unit charge, as one table.
TEST_F(CosmoStep, EnergyModesAndHandOvers) {
    sphere_cavity c(3.779452);
    cm::cosmo_arr_alloc("alloc", "qcosfix", c.s, c.a);
    cm::cosmo_arr_alloc("alloc", "phifix", c.s, c.a);
    const std::vector<double> nucleus = {0.3, 0.0, 0.0, 1.0};
    c.run(nucleus);
    const std::vector<double> q0(c.a.qcos.begin(), c.a.qcos.begin() + c.a.nps),
        phi0(c.a.phi.begin(), c.a.phi.begin() + c.a.nps);
    double qphi = 0.0;
    for (i64 k = 0; k < c.a.nps; ++k) qphi += q0[std::size_t(k)] * phi0[std::size_t(k)];
    ASSERT_LT(qphi, 0.0);
    struct mode_case {
        const char* name;
        bool frozen, new_output, freq;
        double expect;
        const char* line;
    };
    const double frozen_e = -0.05;
    const mode_case cases[] = {
        {"plain", false, true, false, 0.5 * qphi, nullptr},
        {"frozen, new output", true, true, false, qphi - frozen_e, " COSMO: use frozen qcos"},
        {"frozen, old output", true, false, false, 0.5 * qphi, " COSMO: use frozen qcos"},
        {"frequency step, q = q_fix", false, true, true, frozen_e, " COSMO: use fepsi and fn2        0.31506849 to calc. ediel"},
    };
    for (const auto& m : cases) {
        c.s.frozen_charges = m.frozen;
        c.s.new_output = m.new_output;
        c.s.freq_dist_step = m.freq;
        c.s.ediel_frozen = frozen_e;
        std::copy(q0.begin(), q0.end(), c.a.qcos.begin());
        std::copy(q0.begin(), q0.end(), c.a.qcosfix.begin());
        std::copy(phi0.begin(), phi0.end(), c.a.phifix.begin());
        if (m.frozen) std::fill(c.a.qcos.begin(), c.a.qcos.begin() + c.a.nps, 0.0);
        testing::internal::CaptureStdout();
        c.run(nucleus);
        const std::string out = testing::internal::GetCapturedStdout();
        if (m.frozen) {
            // the charges stay as they were (here zero): the energy uses them
            EXPECT_NEAR(c.s.ediel, m.new_output ? -frozen_e : 0.0, 1e-14) << m.name;
        } else {
            EXPECT_NEAR(c.s.ediel, m.expect, 1e-12) << m.name;
        }
        if (m.line) {
            EXPECT_NE(out.find(m.line), std::string::npos) << m.name << out;
        }
        if (m.freq) {
            // the energy line follows after one empty line
            EXPECT_NE(out.find(" to calc. ediel\n\n ediel=     -0.05000000\n"), std::string::npos) << out;
        }
    }
    c.s.frozen_charges = c.s.freq_dist_step = false;
    // DCOSMO-RS: phi receives the plain charges, ediel_old the plain energy, the term's energy replaces ediel
    c.s.dcosmo_rs = true;
    cosmo_test::point_charge_solute solute(nucleus);
    qx::cosmo::dophi_input& in = solute.in;
    in.rs = [](cm::cosmo_data&, cm::cosmo_arrays& a) {
        for (i64 k = 0; k < a.nps; ++k) a.qcos[std::size_t(k)] *= 0.5;
        return -0.01;
    };
    testing::internal::CaptureStdout();
    qx::cosmo::dophi(in, c.s, c.a);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(qx::fstr("(a,f14.7,a,f14.7)", " ediel: ", 0.5 * qphi, " ediel RS: ", -0.01)), std::string::npos)
        << out;
    EXPECT_NEAR(c.s.ediel_old, 0.5 * qphi, 1e-12);
    EXPECT_EQ(c.s.ediel, -0.01);
    for (i64 k = 0; k < c.a.nps; ++k) {
        EXPECT_NEAR(c.a.phi[std::size_t(k)], q0[std::size_t(k)], 1e-15);
        EXPECT_NEAR(c.a.qcos[std::size_t(k)], 0.5 * q0[std::size_t(k)], 1e-15);
    }
    in.rs = nullptr;
    EXPECT_THROW(qx::cosmo::dophi(in, c.s, c.a), qx::fatal);
    c.s.dcosmo_rs = false;
    // an isodensity cavity is rebuilt in the first step only
    c.s.isodens = true;
    c.s.iso_newcav = 1;
    int rebuilt = 0;
    in.rebuild = [&](cm::cosmo_data&, cm::cosmo_arrays&, const double*) { ++rebuilt; };
    qx::cosmo::dophi(in, c.s, c.a);
    qx::cosmo::dophi(in, c.s, c.a);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(c.s.iso_newcav, 0);
    c.s.isodens = false;
    // a broken solute charge makes the charges NaN: the step stops instead of going on
    const std::vector<double> on_segment = {0.0, 0.0, 0.0, std::nan("")};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(c.run(on_segment), qx::fatal);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("is not finite"), std::string::npos);
}

} // namespace
