// Kinetic-energy kernels against libxc 5.2 (Thomas-Fermi 50, LC94 521, revAPBEk 55; e = rho zk) and their
// limits; the $kin input.
#include "dftlib/kinetic.hpp"
#include "temp_control.hpp"
#include "utilib/quit.hpp"

#include <gtest/gtest.h>
#include <iostream>

#include <xc.h>

#include <cmath>
#include <string>

namespace {

using namespace qx;
using i64 = std::int64_t;

// Results per point: e is the energy per volume, vrho the derivative by the spin-up density, and
// vsigma the derivative by sigma_aa, not by the total sigma.
struct xc_out {
    double e, vrho, vsigma;
};

// libxc on the closed-shell point rho_a = rho_b = n, sigma_aa = sigma_ab = sigma_bb = |grad n|^2.
xc_out libxc(int id, double n, double sigma) {
    xc_func_type f;
    // EXPECT, not ASSERT: a gtest ASSERT returns without a value, so it does not compile in a
    // function that returns a result.
    EXPECT_EQ(xc_func_init(&f, id, XC_POLARIZED), 0);
    const double rho[2] = {n, n}, sg[3] = {sigma, sigma, sigma};
    // vsigma starts at zero and stays so for id 50, because the LDA call neither takes sigma nor
    // writes its derivative.
    double zk = 0, vrho[2] = {}, vsigma[3] = {};
    if (id == 50) {
        xc_lda_exc_vxc(&f, 1, rho, &zk, vrho);
    } else {
        xc_gga_exc_vxc(&f, 1, rho, sg, &zk, vrho, vsigma);
    }
    xc_func_end(&f);
    // zk is the energy per electron, so it is multiplied by the total density 2n. With equal
    // channels vrho[0] equals vrho[1], and both equal the derivative by the total density.
    return {zk * 2 * n, vrho[0], vsigma[0]};
}

// Points (n, grad n) spanning reduced gradients from about 0.005 to 8.
const double points[][4] = {{0.3, 0.01, 0.0, 0.0},   {0.05, 0.02, -0.01, 0.03}, {2.0, 1.5, 0.7, -0.2},
                            {1e-3, 2e-3, 1e-3, 0.0}, {15.0, 5.0, 20.0, 1.0},    {1e-2, 0.2, 0.1, 0.1},
                            {0.4, 3.0, 0.0, 1.0}};

TEST(KineticKernels, AgainstLibxc) {
    using kernel =
        void (*)(double, double, double, double, double, double&, double&, double&, double&, double&);
    // A lambda without captures converts to a plain function pointer, so fixing selector 1 gives
    // kepbe_r the same signature as ggalc94_r and one loop can run both.
    const kernel revapbek = [](double n, double dx, double dy, double dz, double s, double& vr, double& vx,
                               double& vy, double& vz,
                               double& e) { kepbe_r(1, n, dx, dy, dz, s, vr, vx, vy, vz, e); };
    // libxc 55 carries mu = 0.23889, the kernel 0.23888888888888887 (= 43/180): the values then differ by up
    // to 4.7e-6 relative (the gradient derivatives scale with mu). The constants of pi rounded to single
    // precision move LC94's gradient derivatives by up to 1.3e-7 relative at large s.
    const struct {
        int id;
        kernel f;
        double tol, vsigma_tol;
    } cases[] = {{521, ggalc94_r, 1e-7, 3e-7}, {55, revapbek, 5e-6, 5e-6}};
    for (const auto& p : points) {
        // The kernels take the density and squared gradient of one spin channel, n and |grad n|^2,
        // not those of the total density 2n.
        const double n = p[0], sigma = p[1] * p[1] + p[2] * p[2] + p[3] * p[3];
        SCOPED_TRACE(testing::Message() << "n " << n << " sigma " << sigma);
        double v = 0, e = 0;
        thomas_fermi_r(n, v, e);
        const xc_out tf = libxc(50, n, sigma);
        EXPECT_NEAR(e, tf.e, 1e-7 * std::abs(tf.e));
        EXPECT_NEAR(v, tf.vrho, 1e-7 * std::abs(tf.vrho));
        for (const auto& [id, f, tol, vsigma_tol] : cases) {
            SCOPED_TRACE(id);
            double vr = 0, vx = 0, vy = 0, vz = 0, eg = 0;
            f(n, p[1], p[2], p[3], sigma, vr, vx, vy, vz, eg);
            const xc_out ref = libxc(id, n, sigma);
            EXPECT_NEAR(eg, ref.e, tol * std::abs(ref.e));
            EXPECT_NEAR(vr, ref.vrho, tol * std::abs(ref.vrho));
            // v_c = d e / d(d_c rho) = 4 d_c n de/dsigma_total, and libxc's vsigma_aa = 2 de/dsigma_total
            const double vs[3] = {vx, vy, vz};
            // At points with a zero gradient component, such as the first one (y and z), the
            // relative tolerance is 0. The added 1e-300 keeps it positive while still demanding a
            // derivative that is zero for practical purposes.
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(vs[c], 2 * p[1 + c] * ref.vsigma,
                            vsigma_tol * std::abs(2 * p[1 + c] * ref.vsigma) + 1e-300);
        }
    }
}

// Ties the derivatives a kernel returns to its own energy by central differences, without an
// outside reference. This covers gga02_r, which the libxc comparison leaves out, and selector 3,
// whose mu varies with the reduced gradient and so adds a term to the derivatives.
TEST(KineticKernels, DerivativesAgainstDifferences) {
    using kernel =
        void (*)(double, double, double, double, double, double&, double&, double&, double&, double&);
    const std::pair<const char*, kernel> cases[] = {
        {"gga02", gga02_r},
        {"lc94", ggalc94_r},
        {"kepbe 1",
         [](double n, double dx, double dy, double dz, double s, double& vr, double& vx, double& vy,
            double& vz, double& e) { kepbe_r(1, n, dx, dy, dz, s, vr, vx, vy, vz, e); }},
        {"kepbe 3",
         [](double n, double dx, double dy, double dz, double s, double& vr, double& vx, double& vy,
            double& vz, double& e) { kepbe_r(3, n, dx, dy, dz, s, vr, vx, vy, vz, e); }}};
    const double n = 0.2, g[3] = {0.05, -0.1, 0.02};
    for (const auto& [name, f] : cases) {
        SCOPED_TRACE(name);
        // Sigma is recomputed from the shifted gradient on each call. With a fixed sigma the
        // differences would miss the gradient dependence that enters through it. The init capture
        // copies the pointer, since C++17 does not let a lambda capture a structured binding.
        auto energy = [f = f](double nn, const double* gg) {
            double vr, vx, vy, vz, e;
            f(nn, gg[0], gg[1], gg[2], gg[0] * gg[0] + gg[1] * gg[1] + gg[2] * gg[2], vr, vx, vy, vz, e);
            return e;
        };
        double vr, vx, vy, vz, e;
        f(n, g[0], g[1], g[2], g[0] * g[0] + g[1] * g[1] + g[2] * g[2], vr, vx, vy, vz, e);
        // The energy here is about 0.62, so rounding adds roughly 1e-10 to a difference quotient
        // at this step, and the truncation error falls as h squared. Both stay well below the 1e-7
        // tolerance.
        const double h = 1e-6;
        // rho = 2n: de/drho = de/dn / 2, and d(d_c rho) = 2 d(d_c n)
        EXPECT_NEAR(vr, (energy(n + h, g) - energy(n - h, g)) / (4 * h), 1e-7);
        const double vs[3] = {vx, vy, vz};
        for (int c = 0; c < 3; ++c) {
            double up[3] = {g[0], g[1], g[2]}, dn[3] = {g[0], g[1], g[2]};
            up[c] += h;
            dn[c] -= h;
            EXPECT_NEAR(vs[c], (energy(n, up) - energy(n, dn)) / (4 * h), 1e-7) << c;
        }
    }
}

// Each selector's (kappa, mu0, mu1, lambda) at one finite reduced gradient, and the spin-polarised forms as
// the mean of the doubled channels.
TEST(KineticKernels, PbeFormSelectorsAndSpinForms) {
    const double mge = 5.0 / 27.0, map = 43.0 / 180.0;
    // Row index is the selector. With lambda 0, mu stays at mu0 for any s. With lambda 5/3 it
    // moves from mu0 at s = 0 towards mu1: at s = 1 it is 0.18519 + 0.0537 * 0.625 = 0.21875.
    const double table[7][4] = {{0.804, map, map, 0},       {1.245, map, map, 0}, {0.804, mge, map, 5.0 / 3},
                                {1.245, mge, map, 5.0 / 3}, {0.804, mge, mge, 0}, {1.245, mge, mge, 0},
                                {0.8438, 0.2319, 0.2319, 0}};
    const double n = 0.2, g[3] = {0.3, -0.1, 0.2}, sigma = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
    // pis is pi rounded to single precision, as in the kernel. Full pi would shift the
    // Thomas-Fermi prefactor by about 3.7e-8 relative, far outside the 1e-13 tolerance below.
    const double rho = 2 * n, pis = 3.1415927410125732;
    // The gradient of rho is twice that of n, hence 4 * sigma. With sigma = 0.14 and rho = 0.4, s
    // is about 0.41.
    const double s = std::sqrt(4 * sigma) / (2 * std::cbrt(3 * pis * pis) * std::pow(rho, 4.0 / 3.0));
    const double tf = 0.3 * std::pow(3 * pis * pis, 2.0 / 3.0) * std::pow(rho, 5.0 / 3.0);
    for (i64 sel = 0; sel <= 6; ++sel) {
        const auto& t = table[sel];
        const double mu = t[1] + t[3] * (t[2] - t[1]) * s * s / (1 + t[3] * s * s);
        // The enhancement factor rises from 1 at s = 0 towards 1 + kappa. For selector 1 here, mu
        // * s * s is about 0.0402, which gives f of about 1.039.
        const double f = 1 + t[0] - t[0] / (1 + mu * s * s / t[0]);
        double vr, vx, vy, vz, e;
        kepbe_r(sel, n, g[0], g[1], g[2], sigma, vr, vx, vy, vz, e);
        EXPECT_NEAR(e, tf * f, 1e-13 * e) << sel;
    }
    using ukernel = void (*)(double, double, double, double, double, double, double, double, double, double,
                             double&, double&, double&, double&, double&, double&, double&, double&, double&);
    using rkernel =
        void (*)(double, double, double, double, double, double&, double&, double&, double&, double&);
    const std::pair<ukernel, rkernel> forms[] = {
        {gga02_u, gga02_r},
        {[](double ra, double rb, double xa, double ya, double za, double saa, double xb, double yb,
            double zb, double sbb, double& v0, double& v1, double& v2, double& v3, double& v4, double& v5,
            double& v6, double& v7, double& e) {
             kepbe_u(3, ra, rb, xa, ya, za, saa, xb, yb, zb, sbb, v0, v1, v2, v3, v4, v5, v6, v7, e);
         },
         [](double nn, double x, double y, double z, double sg, double& v0, double& v1, double& v2,
            double& v3, double& e) { kepbe_r(3, nn, x, y, z, sg, v0, v1, v2, v3, e); }}};
    for (const auto& [u, r] : forms) {
        double o[8], eu, a[4], b[4], ea, eb;
        // Arguments are both densities, then gradient and sigma of the first channel, then of the
        // second. Sigma must match its gradient: 0.1^2 + 0.2^2 = 0.05 and 0.02^2 + 0.01^2 =
        // 0.0005.
        u(0.3, 0.1, 0.1, 0.0, 0.2, 0.05, 0.02, 0.01, 0.0, 0.0005, o[0], o[1], o[2], o[3], o[4], o[5], o[6],
          o[7], eu);
        r(0.3, 0.1, 0.0, 0.2, 0.05, a[0], a[1], a[2], a[3], ea);
        r(0.1, 0.02, 0.01, 0.0, 0.0005, b[0], b[1], b[2], b[3], eb);
        // An R form called with n returns the energy of a closed shell with n in both channels, so
        // a single channel contributes half of it. The derivatives need no such half: the factor 2
        // from doubling the density cancels it.
        EXPECT_DOUBLE_EQ(eu, 0.5 * (ea + eb));
        for (int k = 0; k < 4; ++k) {
            EXPECT_DOUBLE_EQ(o[k], a[k]) << k;
            EXPECT_DOUBLE_EQ(o[4 + k], b[k]) << k;
        }
    }
}

TEST(KineticKernels, Limits) {
    const double n = 0.7;
    double vtf = 0, etf = 0;
    thomas_fermi_r(n, vtf, etf);
    // s = 0: every enhancement factor is 1, the gradient derivatives vanish
    const double cf = 2.8712341067206784, rho = 2 * n;
    for (i64 sel = 0; sel <= 6; ++sel) {
        // The gradient derivatives start at 1 so that the zero checks fail if the kernel leaves
        // them unwritten.
        double vr, vx = 1, vy = 1, vz = 1, e;
        kepbe_r(sel, n, 0, 0, 0, 0, vr, vx, vy, vz, e);
        // The energy is about 5.03, so 1e-14 allows only a few rounding steps. That works because
        // cf is built with the single-precision pi; the comparison with thomas_fermi_r is held to
        // 1e-7 only.
        EXPECT_NEAR(e, cf * std::pow(rho, 5.0 / 3.0), 1e-14) << sel;
        EXPECT_NEAR(e, etf, 1e-7 * etf);
        EXPECT_EQ(vx, 0.0);
        EXPECT_EQ(vy, 0.0);
        EXPECT_EQ(vz, 0.0);
    }
    double vr, vx, vy, vz, e;
    ggalc94_r(n, 0, 0, 0, 0, vr, vx, vy, vz, e);
    EXPECT_NEAR(e, cf * std::pow(rho, 5.0 / 3.0), 1e-14);
    gga02_r(n, 0, 0, 0, 0, vr, vx, vy, vz, e);
    EXPECT_NEAR(e, cf * std::pow(rho, 5.0 / 3.0), 1e-14);
    // large s: LC94 goes to 0, revAPBEk to 1 + kappa
    const double big = 1e6; // |grad n|
    // With this gradient s is about 2e5. For selector 1 the factor then differs from 1 + 1.245 by
    // only about 1.5e-10, well within the 1e-6 allowed below.
    ggalc94_r(n, big, 0, 0, big * big, vr, vx, vy, vz, e);
    EXPECT_LT(e / (cf * std::pow(rho, 5.0 / 3.0)), 1e-3);
    kepbe_r(1, n, big, 0, 0, big * big, vr, vx, vy, vz, e);
    EXPECT_NEAR(e / (cf * std::pow(rho, 5.0 / 3.0)), 2.245, 1e-6);

    // U forms: equal channels give the R value; unequal ones the mean of the doubled channels
    double va, vb, eu;
    thomas_fermi_u(n, n, va, vb, eu);
    EXPECT_NEAR(eu, etf, 1e-15 * etf);
    EXPECT_EQ(va, vtf);
    double out[8], ea, eb;
    ggalc94_u(0.3, 0.1, 0.1, 0.0, 0.2, 0.05, 0.02, 0.01, 0.0, 0.0005, out[0], out[1], out[2], out[3], out[4],
              out[5], out[6], out[7], eu);
    ggalc94_r(0.3, 0.1, 0.0, 0.2, 0.05, vr, vx, vy, vz, ea);
    EXPECT_EQ(out[0], vr);
    EXPECT_EQ(out[3], vz);
    // This call overwrites vr to vz, so the first channel has to be compared before it. Outputs 0
    // to 3 belong to the first channel and 4 to 7 to the second.
    ggalc94_r(0.1, 0.02, 0.01, 0.0, 0.0005, vr, vx, vy, vz, eb);
    EXPECT_EQ(eu, 0.5 * (ea + eb));
    EXPECT_EQ(out[5], vx);
    EXPECT_EQ(out[6], vy);
}

TEST(KinRead, Cases) {
    // Kept in a named string because the table stores bare pointers from c_str(), which must stay
    // valid through the loop.
    const std::string revapbek = " $kin keyword detected\n First atom:   4\n Functional: revAPBEK\n"
                                 " L. A. Constantin, E. Fabiano, S. Laricchia, F. Della Sala,\n"
                                 " Phys. Rev. Lett. 106 (2011) 186406\n\n";
    // Functional numbers are 1 for Thomas-Fermi, 2 for LC94 and 3 for revAPBEK, which also applies
    // when $kin has no fun line or only a commented one. Without a $kin group before $end both
    // results are 0 and nothing is printed.
    const struct {
        const char* control;
        i64 ifun, iatom;
        const char* printed;
    } cases[] = {
        {"", 0, 0, ""},
        {"$kin 4\n$end\n", 3, 4, revapbek.c_str()},
        {"$kin 4\n# fun = lc94\n$end\n", 3, 4, revapbek.c_str()},
        {"$kin   2\n  fun =  t-f\n$end\n", 1, 2,
         " $kin keyword detected\n First atom:   2\n Functional: Thomas-Fermi\n\n"},
        {"$kin 7\nfun=thomas-fermi\n$title\n$end\n", 1, 7,
         " $kin keyword detected\n First atom:   7\n Functional: Thomas-Fermi\n\n"},
        {"$kin 1\nfun=lc94\n$end\n", 2, 1, " $kin keyword detected\n First atom:   1\n Functional: LC94\n\n"},
        {"$end\n$kin 4\n", 0, 0, ""}, // nothing after $end counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const qx::test::temp_control f(c.control);
        // Starting from -1 shows that the reader itself sets both values to 0 when the keyword is
        // absent.
        i64 ifun = -1, iatom = -1;
        testing::internal::CaptureStdout();
        kin_read(f.file, mpiparam{}, ifun, iatom, std::cout);
        // Fetching the text also ends the capture. It must happen once per pass, since gtest
        // aborts if a second stdout capture starts while one is open.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(ifun, c.ifun);
        EXPECT_EQ(iatom, c.iatom);
    }
}

TEST(KinRead, BadDefinitionsStop) {
    // The inputs fail for different reasons: an upper-case value (names are case-sensitive), a
    // missing equals sign, an unknown functional, no atom number, and an atom number that is not
    // numeric.
    for (const char* control : {"$kin 1\nfun=LC94\n$end\n", "$kin 1\nfun lc94\n$end\n",
                                "$kin 1\nfun=vw\n$end\n", "$kin\n$end\n", "$kin x\nfun=lc94\n$end\n"}) {
        SCOPED_TRACE(control);
        const qx::test::temp_control f(control);
        i64 ifun = 0, iatom = 0;
        testing::internal::CaptureStdout();
        // EXPECT_THROW lets the pass continue after a failure, so the capture is still closed
        // below. The message has to be printed before the exception leaves kin_read.
        EXPECT_THROW(kin_read(f.file, mpiparam{}, ifun, iatom, std::cout), fatal);
        EXPECT_NE(
            testing::internal::GetCapturedStdout().find("Bad definition of kinetic functional in <kin_read>"),
            std::string::npos);
    }
}

} // namespace
