#pragma once
// Reference exchange-correlation potentials of the tests: libxc 5.2 (C API) derivatives of a functional at
// spin densities with their gradients and Hessians, combined into vrho and vrho minus the divergence of the
// gradient derivative.
#include <xc.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace xcref {

// A spin density at a point: value, gradient and Hessian.
struct dens3 {
    double r = 0;
    std::array<double, 3> g{};
    std::array<std::array<double, 3>, 3> H{};
};
inline double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline std::array<double, 3> mul(const std::array<std::array<double, 3>, 3>& H,
                                 const std::array<double, 3>& v) {
    return {dot(H[0], v), dot(H[1], v), dot(H[2], v)};
}

// libxc's potentials of the spin channels: vrho and vrho minus the divergence of the gradient derivative
// J_a = 2 v_saa grad rho_a + v_sab grad rho_b, from libxc's second derivatives and the analytic Hessians.
struct ref_potential {
    double vrho[2], v[2];
};
inline ref_potential libxc_potential(const std::vector<int>& ids, const dens3& a, const dens3& b) {
    ref_potential r{{0, 0}, {0, 0}};
    const double rho[2] = {a.r, b.r};
    const double sigma[3] = {dot(a.g, a.g), dot(a.g, b.g), dot(b.g, b.g)};
    // gradients of the invariants
    const auto Ha = mul(a.H, a.g), Hb = mul(b.H, b.g), Hab = mul(a.H, b.g), Hba = mul(b.H, a.g);
    std::array<std::array<double, 3>, 5> grad{};
    for (int k = 0; k < 3; ++k) {
        grad[0][k] = a.g[k];
        grad[1][k] = b.g[k];
        grad[2][k] = 2.0 * Ha[k];
        grad[3][k] = Hab[k] + Hba[k];
        grad[4][k] = 2.0 * Hb[k];
    }
    const double lap_a = a.H[0][0] + a.H[1][1] + a.H[2][2], lap_b = b.H[0][0] + b.H[1][1] + b.H[2][2];
    for (int id : ids) {
        xc_func_type f;
        EXPECT_EQ(xc_func_init(&f, id, XC_POLARIZED), 0);
        double zk, vrho[2], vsigma[3] = {0, 0, 0}, v2rho2[3], v2rhosigma[6] = {0}, v2sigma2[6] = {0};
        if (xc_func_info_get_family(f.info) == XC_FAMILY_LDA) {
            xc_lda_exc_vxc_fxc(&f, 1, rho, &zk, vrho, v2rho2);
        } else {
            xc_gga_exc_vxc_fxc(&f, 1, rho, sigma, &zk, vrho, vsigma, v2rho2, v2rhosigma, v2sigma2);
        }
        xc_func_end(&f);
        // derivatives of vsigma_aa, vsigma_ab, vsigma_bb with respect to ra, rb, saa, sab, sbb
        const double dv[3][5] = {
            {v2rhosigma[0], v2rhosigma[3], v2sigma2[0], v2sigma2[1], v2sigma2[2]},
            {v2rhosigma[1], v2rhosigma[4], v2sigma2[1], v2sigma2[3], v2sigma2[4]},
            {v2rhosigma[2], v2rhosigma[5], v2sigma2[2], v2sigma2[4], v2sigma2[5]},
        };
        std::array<std::array<double, 3>, 3> gv{};
        for (int s = 0; s < 3; ++s) {
            for (int x = 0; x < 5; ++x) {
                for (int k = 0; k < 3; ++k) {
                    gv[s][k] += dv[s][x] * grad[x][k];
                }
            }
        }
        const double div_a =
            2.0 * (dot(gv[0], a.g) + vsigma[0] * lap_a) + dot(gv[1], b.g) + vsigma[1] * lap_b;
        const double div_b =
            2.0 * (dot(gv[2], b.g) + vsigma[2] * lap_b) + dot(gv[1], a.g) + vsigma[1] * lap_a;
        r.vrho[0] += vrho[0];
        r.vrho[1] += vrho[1];
        r.v[0] += vrho[0] - div_a;
        r.v[1] += vrho[1] - div_b;
    }
    return r;
}

} // namespace xcref

namespace xcref {

// The alpha and beta densities from the total and the spin density (fs 0: closed shell, spin ignored).
inline void split(const dens3& tot, const dens3& sp, double fs, dens3& a, dens3& b) {
    a.r = 0.5 * (tot.r + fs * sp.r);
    b.r = 0.5 * (tot.r - fs * sp.r);
    for (int k = 0; k < 3; ++k) {
        a.g[k] = 0.5 * (tot.g[k] + fs * sp.g[k]);
        b.g[k] = 0.5 * (tot.g[k] - fs * sp.g[k]);
        for (int l = 0; l < 3; ++l) {
            a.H[k][l] = 0.5 * (tot.H[k][l] + fs * sp.H[k][l]);
            b.H[k][l] = 0.5 * (tot.H[k][l] - fs * sp.H[k][l]);
        }
    }
}

} // namespace xcref
