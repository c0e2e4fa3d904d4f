// The COSMO step of an SCF iteration by direct calls: the Born energy of a charge in a sphere (closed
// forms of the conductor-like model), the screening-charge solve against its worked example and LAPACK,
// and the energy modes of the step as one table.
#include "algebralib/lapack.hpp"
#include "cosmolib/coschol2.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/dophi.hpp"
#include "utilib/quit.hpp"

#include "scratch_dir.hpp"
#include "sphere_cavity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

namespace cm = qx::cosmo_module;
using i64 = std::int64_t;

// A one-atom cavity of radius R (segments on the sphere) and its factor.
struct sphere_cavity {
    cm::cosmo_data s;
    cm::cosmo_arrays a;
    explicit sphere_cavity(double radius) {
        s.rsolv = 0.0;
        build_sphere_cavity(s, a, radius);
    }
    // dophi with point charges (x, y, z, q) as the solute and no electrons.
    void run(const std::vector<double>& charges) {
        qx::basis_view empty;
        qx::cosmo::dophi_input in;
        static const std::vector<i64> rowoff = {0};
        static const double dens = 0.0;
        in.density = &dens;
        in.rowoff = rowoff.data();
        in.basis = &empty;
        in.nuclei = &charges;
        qx::cosmo::dophi(in, s, a);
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

} // namespace
