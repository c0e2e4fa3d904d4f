// The kernels against libxc 5.2 (its C API, polarised form): energies and derivatives of orders 1 and 2 over
// a table of densities, spin polarisations and reduced gradients; third derivatives against central
// differences of libxc's second derivatives. Exchange kernels are called once per channel.
#include "xc_families.hpp"

#include <gtest/gtest.h>

#include <xc.h>

#include <string>
#include <utility>
#include <vector>

using namespace qx::xctest;

namespace {

struct xc_ref {
    int id;
    bool gga;
    std::vector<std::pair<std::string, double>> ext;
};

derivs libxc_one(const xc_ref& r, const spin_point& p) {
    xc_func_type f;
    EXPECT_EQ(xc_func_init(&f, r.id, XC_POLARIZED), 0);
    // libxc 5.2 resets the other parameters to their defaults on each set-by-name, so all are set at once
    if (!r.ext.empty()) {
        const int np = xc_func_info_get_n_ext_params(f.info);
        std::vector<double> par(static_cast<std::size_t>(np));
        for (int i = 0; i < np; ++i) {
            par[static_cast<std::size_t>(i)] = xc_func_info_get_ext_params_default_value(f.info, i);
            for (const auto& [n, v] : r.ext) {
                if (n == xc_func_info_get_ext_params_name(f.info, i)) {
                    par[static_cast<std::size_t>(i)] = v;
                }
            }
        }
        xc_func_set_ext_params(&f, par.data());
    }
    const double rho[2] = {p.ra, p.rb}, sigma[3] = {p.gaa, p.gab, p.gbb};
    double zk = 0, vrho[2] = {}, vsigma[3] = {}, v2rho2[3] = {}, v2rhosigma[6] = {}, v2sigma2[6] = {};
    if (r.gga) {
        xc_gga_exc_vxc_fxc(&f, 1, rho, sigma, &zk, vrho, vsigma, v2rho2, v2rhosigma, v2sigma2);
    } else {
        xc_lda_exc_vxc_fxc(&f, 1, rho, &zk, vrho, v2rho2);
    }
    xc_func_end(&f);
    derivs d;
    d.e = zk * (p.ra + p.rb);
    d.set({0}, vrho[0]);
    d.set({1}, vrho[1]);
    d.set({0, 0}, v2rho2[0]);
    d.set({0, 1}, v2rho2[1]);
    d.set({1, 1}, v2rho2[2]);
    for (int s = 0; s < 3; ++s) {
        d.set({2 + s}, vsigma[s]);
        d.set({0, 2 + s}, v2rhosigma[s]);
        d.set({1, 2 + s}, v2rhosigma[3 + s]);
    }
    const int pairs[6][2] = {{2, 2}, {2, 3}, {2, 4}, {3, 3}, {3, 4}, {4, 4}};
    for (int k = 0; k < 6; ++k) {
        d.set({pairs[k][0], pairs[k][1]}, v2sigma2[k]);
    }
    return d;
}

// libxc reference of one kernel family, possibly a difference of two libxc functionals.
// mag receives the sum of the magnitudes of the terms: a difference is known only to rounding of those.
derivs libxc_eval(const std::vector<std::pair<double, xc_ref>>& terms, const spin_point& p,
                  derivs* mag = nullptr) {
    derivs out, m;
    for (const auto& [c, r] : terms) {
        derivs d = libxc_one(r, p);
        out.e += c * d.e;
        m.e += std::abs(c * d.e);
        for (int i = 0; i < 5; ++i) {
            out.d1[i] += c * d.d1[i];
            m.d1[i] += std::abs(c * d.d1[i]);
            for (int j = 0; j < 5; ++j) {
                out.d2[i][j] += c * d.d2[i][j];
                m.d2[i][j] += std::abs(c * d.d2[i][j]);
            }
        }
    }
    if (mag) {
        *mag = m;
    }
    return out;
}

struct case_row {
    family fam;
    std::vector<std::pair<double, xc_ref>> ref;
    double tol;
    bool s0_high; // orders 2 and 3 are finite at zero gradient
};

std::vector<spin_point> sweep_points() {
    std::vector<spin_point> pts;
    for (double rho : {1e-6, 1e-3, 0.1, 1.0, 10.0}) {
        for (double z : {0.0, 0.4, -0.4, 0.99, -0.99}) {
            for (double s : {0.0, 0.3, 1.0, 2.5, 5.0}) {
                const double kf = 2.0 * std::cbrt(3.0 * pi * pi) * std::pow(rho, 4.0 / 3.0) * s;
                const double g = kf * kf, ca = (1 + z) / 2, cb = (1 - z) / 2;
                // gradients of the two channels not parallel, so that gamma_ab enters on its own
                pts.push_back({rho * ca, rho * cb, ca * ca * g, 0.6 * ca * cb * g, cb * cb * g});
            }
        }
    }
    return pts;
}

// Whether a pair of variables mixes the alpha variables (ra, gaa) with the beta ones (rb, gbb).
bool cross_channel(int i, int j) {
    auto side = [](int v) { return v == 0 || v == 2 ? 0 : (v == 1 || v == 4 ? 1 : 2); };
    return side(i) != side(j);
}

std::vector<int> vars_of(kind k) {
    if (k == kind::lda_x || k == kind::lda_c) {
        return {0, 1};
    }
    return {0, 1, 2, 3, 4};
}

void compare(const std::string& what, double got, double ref, double tol, double scale) {
    EXPECT_LE(std::abs(got - ref), tol * std::max(std::abs(ref), scale))
        << what << " got " << got << " ref " << ref;
}

std::vector<case_row> rows() {
    const double kappa_sol = 1.245, mu_sol = 0.2195149727645171;
    return {
        {{"xds", kind::lda_x, 3, xds_open, nullptr}, {{1.0, {1, false, {}}}}, 1e-10, true},
        {{"cvwn", kind::lda_c, 3, cvwn_open, cvwn_closed}, {{1.0, {7, false, {}}}}, 1e-10, true},
        {{"gauvwn", kind::lda_c, 3, gauvwn_open, gauvwn_closed}, {{1.0, {8, false, {}}}}, 1e-10, true},
        {{"cpwlda", kind::lda_c, 3, cpwlda_open, cpwlda_closed}, {{1.0, {13, false, {}}}}, 1e-10, true},
        {{"xpbe", kind::gga_x, 3, xpbe_open, nullptr}, {{1.0, {101, true, {}}}}, 1e-10, true},
        {{"xpbesol", kind::gga_x, 3, xpbesol_open, nullptr},
         {{1.0, {101, true, {{"_kappa", kappa_sol}, {"_mu", mu_sol}}}}},
         1e-10,
         true},
        {{"xbecke", kind::gga_x, 3, xbecke_open, nullptr}, {{1.0, {106, true, {}}}}, 1e-10, false},
        {{"clyp", kind::gga_c, 3, clyp_open, clyp_closed}, {{1.0, {131, true, {}}}}, 1e-10, true},
        {{"cpbe", kind::gga_c, 3, cpbe_open, cpbe_closed}, {{1.0, {130, true, {}}}}, 1e-10, true},
        {{"cpbesol", kind::gga_c, 3, cpbesol_open, cpbesol_closed},
         {{1.0, {130, true, {{"_beta", 0.046}, {"_gamma", 0.031090690869654895}, {"_B", 1.0}}}}},
         1e-10,
         true},
        {{"cp86", kind::gga_c, 3, cp86_open, cp86_closed},
         {{1.0, {132, true, {}}}, {-1.0, {9, false, {}}}},
         1e-10,
         false},
    };
}

} // namespace

TEST(XcKernelsLibxc, OrdersZeroToTwoOverTheTable) {
    pbesol_kappa = 1.245;
    pbesol_beta = 0.046;
    for (const auto& row : rows()) {
        const auto vs = vars_of(row.fam.k);
        const bool exchange = row.fam.k == kind::lda_x || row.fam.k == kind::gga_x;
        for (const auto& p : sweep_points()) {
            derivs mag;
            const derivs ref = libxc_eval(row.ref, p, &mag);
            const bool s0 = p.gaa == 0.0;
            for (int order = 0; order <= row.fam.max_order; ++order) {
                derivs d = row.fam.open(p, order);
                const std::string at = row.fam.name + " order " + std::to_string(order) +
                                       " at ra=" + std::to_string(p.ra) + " rb=" + std::to_string(p.rb) +
                                       " gaa=" + std::to_string(p.gaa);
                compare(at + " E", d.e, ref.e, row.tol, 1e-5 * mag.e);
                if (order >= 1) {
                    double sc = 0;
                    for (int i : vs) {
                        sc = std::max(sc, std::abs(ref.d1[i]));
                    }
                    for (int i : vs) {
                        compare(at + " d" + std::to_string(i), d.d1[i], ref.d1[i], row.tol,
                                std::max(1e-4 * sc, 1e-5 * mag.d1[i]));
                    }
                }
                if (order >= 2 && (!s0 || row.s0_high)) {
                    double sc = 0;
                    for (int i : vs) {
                        for (int j : vs) {
                            sc = std::max(sc, std::abs(ref.d2[i][j]));
                        }
                    }
                    for (int i : vs) {
                        for (int j : vs) {
                            if (exchange && cross_channel(i, j)) {
                                continue; // zero by spin scaling; libxc leaves rounding there
                            }
                            compare(at + " d" + std::to_string(i) + std::to_string(j), d.d2[i][j],
                                    ref.d2[i][j], row.tol, std::max(1e-4 * sc, 1e-5 * mag.d2[i][j]));
                        }
                    }
                }
            }
        }
    }
    pbesol_kappa = 0.804;
}

TEST(XcKernelsLibxc, ThirdOrderAgainstDifferencesOfSecond) {
    pbesol_kappa = 1.245;
    pbesol_beta = 0.046;
    for (const auto& row : rows()) {
        const auto vs = vars_of(row.fam.k);
        for (const auto& p : sweep_points()) {
            if (p.gaa == 0.0 || std::abs(p.zeta()) > 0.5 || p.ra < 1e-4) {
                continue; // steps need room on both sides; the sweep above covers the rest
            }
            derivs d = row.fam.open(p, 3);
            double sc = 0;
            double num[5][5][5] = {};
            for (int k : vs) {
                // five-point central difference
                const double h = 1e-3 * p.v(k);
                derivs f[4];
                const double steps[4] = {-2 * h, -h, h, 2 * h};
                for (int q = 0; q < 4; ++q) {
                    spin_point ps = p;
                    ps.set(k, p.v(k) + steps[q]);
                    f[q] = libxc_eval(row.ref, ps);
                }
                for (int i : vs) {
                    for (int j : vs) {
                        num[i][j][k] =
                            (8.0 * (f[2].d2[i][j] - f[1].d2[i][j]) - (f[3].d2[i][j] - f[0].d2[i][j])) /
                            (12.0 * h);
                        sc = std::max(sc, std::abs(num[i][j][k]));
                    }
                }
            }
            for (int i : vs) {
                for (int j : vs) {
                    for (int k : vs) {
                        compare(row.fam.name + " d3 " + std::to_string(i) + std::to_string(j) +
                                    std::to_string(k) + " at ra=" + std::to_string(p.ra) +
                                    " rb=" + std::to_string(p.rb),
                                d.d3[i][j][k], num[i][j][k], 1e-6, 1e-4 * sc);
                    }
                }
            }
        }
    }
    pbesol_kappa = 0.804;
}

// Closed against open: every slot of a closed-shell routine equals the open-shell slot at zeta = 0,
// g_aa = g_ab = g_bb = gamma/4, all orders.
TEST(XcKernels, ClosedShellEqualsOpenShellAtZetaZero) {
    for (const auto& row : rows()) {
        if (!row.fam.closed) {
            continue;
        }
        for (double rho : {1e-6, 1e-3, 0.3, 1.0, 7.0}) {
            for (double s : {0.0, 0.3, 1.0, 2.5, 5.0}) {
                const double kf = 2.0 * std::cbrt(3.0 * pi * pi) * std::pow(rho, 4.0 / 3.0) * s, g = kf * kf;
                if (g == 0.0 && !row.s0_high) {
                    continue;
                }
                const spin_point p{rho / 2, rho / 2, g / 4, g / 4, g / 4};
                for (int order = 0; order <= 3; ++order) {
                    derivs c = row.fam.closed(rho, g, order), o = row.fam.open(p, order);
                    const bool gga = row.fam.k == kind::gga_c;
                    const auto lay = layout(gga ? 5 : 2, 2, order, true);
                    for (const auto& t : lay) {
                        EXPECT_NEAR(c.get(t), o.get(t), 1e-12 * std::max(1.0, std::abs(o.get(t))))
                            << row.fam.name << " order " << order << " rho " << rho << " g " << g;
                    }
                }
            }
        }
    }
}

// zeta -> -zeta exchanges every alpha and beta entry.
TEST(XcKernels, SpinMirrorExchangesAlphaAndBeta) {
    for (const auto& row : rows()) {
        const spin_point p{0.7, 0.2, 0.3, 0.05, 0.1}, q{0.2, 0.7, 0.1, 0.05, 0.3};
        derivs a = row.fam.open(p, 3), b = row.fam.open(q, 3);
        const int nv = row.fam.k == kind::lda_c || row.fam.k == kind::lda_x ? 2 : 5;
        for (const auto& t : layout(nv, 2, 3, false)) {
            tuple m;
            for (int v : t) {
                m.push_back(mirror(v));
            }
            EXPECT_NEAR(a.get(t), b.get(m), 1e-12 * std::max(1.0, std::abs(a.get(t)))) << row.fam.name;
        }
    }
}

// Screened PBE exchange, one channel per call, against libxc's HJS PBE at omega = 0.11; libxc rounds some of
// the model's fit constants, hence the looser tolerance.
TEST(XcKernelsLibxc, ScreenedPbeExchange) {
    const xc_ref ref{525, true, {{"_omega", 0.11}}};
    for (const auto& p : sweep_points()) {
        if (p.gaa == 0.0) {
            continue; // the derivatives need a positive gradient
        }
        const derivs r = libxc_eval({{1.0, ref}}, p);
        derivs d;
        for (int c = 0; c < 2; ++c) {
            const double rh = c == 0 ? p.ra : p.rb, gs = c == 0 ? p.gaa : p.gbb;
            double& dr = d.d1[c == 0 ? 0 : 1];
            double& dg = d.d1[c == 0 ? 2 : 4];
            qx::xhsepbe(1.0, 0.11, rh, rs_of(rh), s_of(rh, gs), std::sqrt(gs), dr, dg, d.e);
        }
        const std::string at =
            "at ra=" + std::to_string(p.ra) + " rb=" + std::to_string(p.rb) + " gaa=" + std::to_string(p.gaa);
        // derivatives relative to their natural scale, the energy over the variable
        // libxc rounds some fit constants of the model (its derived B and C among them): over the table that
        // moves E and the potentials by up to 6e-7 relative, most where the screening nu = omega/kF is strong
        const double tol = 1e-6;
        compare("hjs E " + at, d.e, r.e, tol, 0.0);
        for (int i : {0, 1, 2, 4}) {
            compare("hjs d" + std::to_string(i) + " " + at, d.d1[i], r.d1[i], tol, std::abs(r.e / p.v(i)));
        }
    }
}

// B97-D and B97-3c against libxc's B97-D form with the routines' coefficients as external parameters.
TEST(XcKernelsLibxc, B97Functionals) {
    using b97_fn =
        void (*)(const double&, const double&, const double&, double&, const double&, double&, const double&,
                 double&, double&, double&, double&, double&, double&, double&, double&);
    struct set {
        const char* name;
        b97_fn fn;
        double cx[3], css[3], cos[3];
    };
    const set sets[] = {
        {"b97",
         qx::b97,
         {1.08662, -0.52127, 3.25429},
         {0.2234, -1.56208, 1.94293},
         {0.69041, 6.3027, -14.9711}},
        {"b97_3c",
         qx::b97_3c,
         {1.076616, -0.469912, 3.322442},
         {0.543788, -1.44442, 1.637436},
         {0.635047, 5.532103, -15.301575}},
    };
    for (const auto& st : sets) {
        xc_ref ref{170, true, {}};
        for (int i = 0; i < 3; ++i) {
            ref.ext.push_back({"_cx" + std::to_string(i), st.cx[i]});
            ref.ext.push_back({"_css" + std::to_string(i), st.css[i]});
            ref.ext.push_back({"_cos" + std::to_string(i), st.cos[i]});
        }
        for (const auto& p : sweep_points()) {
            if (p.gaa == 0.0 || p.gbb == 0.0) {
                continue; // the routines need positive gradients of both channels
            }
            const derivs r = libxc_eval({{1.0, ref}}, p);
            double rb = p.rb, gbb = p.gbb, e, a, b, ga, gb, gab, ex, ec;
            st.fn(1.0, 1.0, p.ra, rb, p.gaa, gbb, p.gab, e, a, b, ga, gb, gab, ex, ec);
            const std::string at = std::string(st.name) + " at ra=" + std::to_string(p.ra) +
                                   " rb=" + std::to_string(p.rb) + " gaa=" + std::to_string(p.gaa);
            // derivatives relative to their natural scale, the energy over the variable
            const double tol = 2e-7, ee = std::abs(r.e);
            compare("E " + at, e, r.e, tol, 0.0);
            compare("d_ra " + at, a, r.d1[0], tol, ee / p.ra);
            compare("d_rb " + at, b, r.d1[1], tol, ee / p.rb);
            compare("d_gaa " + at, ga, r.d1[2], tol, ee / p.gaa);
            compare("d_gbb " + at, gb, r.d1[4], tol, ee / p.gbb);
            EXPECT_EQ(gab, 0.0);
        }
    }
}
