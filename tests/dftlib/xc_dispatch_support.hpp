#pragma once
// Test support of the dispatchers: spin points, their records in the dispatchers' storage conventions,
// libxc 5.2 reference derivatives and the per-point outputs the dispatchers must give for them.
#include <xc.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dftlib/dftpar.hpp"
#include "dftlib/xcfun_binding.hpp"

namespace qx::xcdtest {

// Physical spin densities, gradients and kinetic-energy densities (tau = 1/2 sum |grad phi|^2 per spin).
struct spin_point {
    double ra, rb;
    std::array<double, 3> ga, gb;
    double ta = 0, tb = 0;
};

inline double dot(const std::array<double, 3>& x, const std::array<double, 3>& y) {
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
}

// closed shell: alpha = beta; reduced gradients from small to about 2, tau above the von Weizsaecker bound
inline const std::vector<spin_point>& closed_points() {
    static const std::vector<spin_point> p = {
        {0.002, 0.002, {0.001, -0.0005, 0.0008}, {0.001, -0.0005, 0.0008}, 0.0006, 0.0006},
        {0.07, 0.07, {0.05, 0.02, -0.03}, {0.05, 0.02, -0.03}, 0.04, 0.04},
        {0.4, 0.4, {-0.3, 0.1, 0.2}, {-0.3, 0.1, 0.2}, 0.5, 0.5},
        {3.0, 3.0, {1.0, -2.0, 0.5}, {1.0, -2.0, 0.5}, 9.0, 9.0},
    };
    return p;
}
inline const std::vector<spin_point>& open_points() {
    static const std::vector<spin_point> p = {
        {0.2, 0.05, {0.1, -0.05, 0.02}, {0.01, 0.03, -0.02}, 0.15, 0.04},
        {1.1, 0.7, {-0.4, 0.3, 0.9}, {0.2, -0.1, 0.3}, 2.0, 1.1},
        {0.03, 0.001, {0.02, 0.01, -0.01}, {0.0005, -0.0002, 0.0001}, 0.03, 0.0008},
        {0.5, 0.45, {0.3, 0.2, -0.1}, {-0.2, 0.25, 0.1}, 0.6, 0.55},
    };
    return p;
}

// Closed-shell record: LDA one value per point, GGA (4, npts); the dispatcher multiplies the density by
// 1 (0.25 with idens 1) and the gradient by 2 (0.5).
inline std::vector<double> records_r(const std::vector<spin_point>& pts, bool gga, std::int64_t idens) {
    const double fr = idens == 1 ? 0.25 : 1.0, fg = idens == 1 ? 0.5 : 2.0;
    std::vector<double> d;
    for (const auto& p : pts) {
        d.push_back(p.ra / fr);
        if (gga) {
            for (double g : p.ga) {
                d.push_back(g / fg);
            }
        }
    }
    return d;
}
// Spin-polarised record: the total block, then the spin (alpha minus beta) block; factors 2 and 4 (0.5, 1).
inline std::vector<double> records_u(const std::vector<spin_point>& pts, bool gga, std::int64_t idens) {
    const double fr = idens == 1 ? 0.5 : 2.0, fg = idens == 1 ? 1.0 : 4.0;
    std::vector<double> d;
    for (int blk = 0; blk < 2; ++blk) {
        const double sg = blk == 0 ? 1.0 : -1.0;
        for (const auto& p : pts) {
            d.push_back((p.ra + sg * p.rb) / fr);
            if (gga) {
                for (std::size_t k = 0; k < 3; ++k) {
                    d.push_back((p.ga[k] + sg * p.gb[k]) / fg);
                }
            }
        }
    }
    return d;
}

inline libxc_handle make_libxc(int id) {
    auto* f = new xc_func_type;
    if (xc_func_init(f, id, XC_POLARIZED) != 0) {
        delete f;
        return {};
    }
    return libxc_handle(f, [](xc_func_type* p) {
        xc_func_end(p);
        delete p;
    });
}

struct ref_point {
    double e = 0; // energy density per volume
    double vrho[2] = {0, 0}, vsigma[3] = {0, 0, 0}, vtau[2] = {0, 0};
};

// Weighted sum of libxc functionals at a spin point, each evaluated in the form of its family.
inline ref_point libxc_reference(const std::vector<std::pair<double, int>>& terms, const spin_point& p,
                                 bool = false) {
    ref_point r;
    const double rho[2] = {p.ra, p.rb};
    const double sigma[3] = {dot(p.ga, p.ga), dot(p.ga, p.gb), dot(p.gb, p.gb)};
    const double lapl[2] = {0, 0}, tau[2] = {p.ta, p.tb};
    for (const auto& [wt, id] : terms) {
        const libxc_handle f = make_libxc(id);
        double zk = 0, vrho[2] = {0, 0}, vsigma[3] = {0, 0, 0}, vlapl[2] = {0, 0}, vtau[2] = {0, 0};
        switch (xc_func_info_get_family(f->info)) {
        case XC_FAMILY_LDA:
            xc_lda_exc_vxc(f.get(), 1, rho, &zk, vrho);
            break;
        case XC_FAMILY_MGGA:
        case XC_FAMILY_HYB_MGGA:
            xc_mgga_exc_vxc(f.get(), 1, rho, sigma, lapl, tau, &zk, vrho, vsigma, vlapl, vtau);
            break;
        default:
            xc_gga_exc_vxc(f.get(), 1, rho, sigma, &zk, vrho, vsigma);
            break;
        }
        r.e += wt * zk * (p.ra + p.rb);
        for (int k = 0; k < 2; ++k) {
            r.vrho[k] += wt * vrho[k];
            r.vtau[k] += wt * vtau[k];
        }
        for (int k = 0; k < 3; ++k) {
            r.vsigma[k] += wt * vsigma[k];
        }
    }
    return r;
}

// The dispatcher's per-point output for the reference derivatives: closed shell one block, spin-polarised
// two (total, spin); LDA the density term, GGA also the three gradient terms.
inline std::vector<double> expected_vout(const ref_point& r, const spin_point& p, bool gga, bool u,
                                         double w) {
    std::vector<double> v;
    if (!u) {
        v.push_back(0.5 * w * r.vrho[0]);
        if (gga) {
            const double g = w * (2.0 * r.vsigma[0] + r.vsigma[1]);
            for (double c : p.ga) {
                v.push_back(g * c);
            }
        }
        return v;
    }
    const double h = 0.5 * r.vsigma[1];
    for (int blk = 0; blk < 2; ++blk) {
        const double sg = blk == 0 ? 1.0 : -1.0;
        v.push_back(0.25 * w * (r.vrho[0] + sg * r.vrho[1]));
        if (gga) {
            for (std::size_t k = 0; k < 3; ++k) {
                v.push_back(w * ((r.vsigma[0] + sg * h) * p.ga[k] + sg * (r.vsigma[2] + sg * h) * p.gb[k]));
            }
        }
    }
    return v;
}

} // namespace qx::xcdtest

namespace qx::xcdtest {

// Meta-GGA records: closed shell (5, npts) with density, gradient and tau divided by (1, 2, 0.5)
// ((0.25, 0.5, 0.125) with idens 1); spin-polarised total and spin blocks divided by (2, 4, 1)
// ((0.5, 1, 0.25)).
inline std::vector<double> records_mgga(const std::vector<spin_point>& pts, bool u, std::int64_t idens) {
    const bool q = idens == 1;
    std::vector<double> d;
    if (!u) {
        const double M = q ? 0.25 : 1.0, L = q ? 0.5 : 2.0, V = q ? 0.125 : 0.5;
        for (const auto& p : pts) {
            d.push_back(p.ra / M);
            for (double g : p.ga) {
                d.push_back(g / L);
            }
            d.push_back(p.ta / V);
        }
        return d;
    }
    const double t = q ? 0.5 : 2.0, P = q ? 1.0 : 4.0, Q = q ? 0.25 : 1.0;
    for (int blk = 0; blk < 2; ++blk) {
        const double sg = blk == 0 ? 1.0 : -1.0;
        for (const auto& p : pts) {
            d.push_back((p.ra + sg * p.rb) / t);
            for (std::size_t k = 0; k < 3; ++k) {
                d.push_back((p.ga[k] + sg * p.gb[k]) / P);
            }
            d.push_back((p.ta + sg * p.tb) / Q);
        }
    }
    return d;
}

// The meta-GGA per-point output for reference derivatives.
inline std::vector<double> expected_vout_mgga(const ref_point& r, const spin_point& p, bool u, double w) {
    std::vector<double> v;
    if (!u) {
        v.push_back(0.5 * w * r.vrho[0]);
        const double f = w * (2.0 * r.vsigma[0] + r.vsigma[1]);
        for (double c : p.ga) {
            v.push_back(f * c);
        }
        v.push_back(0.25 * w * r.vtau[0]);
        return v;
    }
    const double h = 0.5 * r.vsigma[1];
    for (int blk = 0; blk < 2; ++blk) {
        const double sg = blk == 0 ? 1.0 : -1.0;
        v.push_back(0.25 * w * (r.vrho[0] + sg * r.vrho[1]));
        for (std::size_t k = 0; k < 3; ++k) {
            v.push_back(w * ((r.vsigma[0] + sg * h) * p.ga[k] + sg * (r.vsigma[2] + sg * h) * p.gb[k]));
        }
        v.push_back(0.125 * w * (r.vtau[0] + sg * r.vtau[1]));
    }
    return v;
}

} // namespace qx::xcdtest

namespace qx::xcdtest {

// A test backend for the batch layout of the XCFun route: it records the input columns and answers with
// rows that encode the point and the row number.
class layout_xcfun final : public qx::xcfun::backend {
  public:
    std::int64_t nout, nin;
    std::vector<double> seen;
    std::int64_t seen_npts = -1, seen_id = -2;
    layout_xcfun(std::int64_t n, std::int64_t inputs) : nout(n), nin(inputs) {
        qx::xcfun::set_backend(this);
        qx::xcfun::state() = qx::xcfun::module_state{};
        qx::xcfun::state().xcfunid = 7;
        qx::xcfun::state().xcnout = n;
        qx::xcfun::state().xcorder = 2;
    }
    ~layout_xcfun() override { qx::xcfun::set_backend(nullptr); }
    layout_xcfun(const layout_xcfun&) = delete;
    layout_xcfun& operator=(const layout_xcfun&) = delete;
    bool available() const override { return true; }
    std::int64_t new_functional() override { return 0; }
    void free_functional(std::int64_t) override {}
    int set(std::int64_t, std::string_view, double) override { return 0; }
    int eval_setup(std::int64_t, int, int, std::int64_t) override { return 0; }
    std::int64_t output_length(std::int64_t) override { return nout; }
    double version() override { return 0; }
    std::string splash() override { return {}; }
    void eval(std::int64_t id, std::int64_t npts, const double* in, double* out) override {
        seen_id = id;
        seen_npts = npts;
        seen.assign(in, in + nin * npts);
        for (std::int64_t i = 0; i < npts; ++i) {
            for (std::int64_t r = 0; r < nout; ++r) {
                out[i * nout + r] = -(double(r) + 1.0) * (double(i) + 1.0) * 0.01;
            }
        }
    }
};

} // namespace qx::xcdtest
