/*
 * Wraps the kernel routines so that each is called through one signature, a point and an order,
 * and returns a derivs. A wrapper forms the routine's inputs, QX_XC_ORDERS picks the routine and
 * its output count, and run makes the call and unpacks the flat outputs by the harness layout.
 * Exchange wrappers do this once per spin channel into one set; correlation wrappers make a single
 * call. The pbesol_ variables are shared mutable state read at call time, so changing one affects
 * later calls.
 */
#pragma once
// The kernel families as functions of a spin point: each fills the full derivative set of one order from
// the routine of that order (open-shell form, or two channel calls of an exchange kernel), or from the
// closed-shell routine at a closed-shell point.
#include "dftlib/xc_kernels.hpp"
#include "xc_harness.hpp"

#include <string>

namespace qx::xctest {

// N must equal the length of layout(nv, nd, order, closed), because unpack stops silently at the
// shorter of the two. With nv = 2, nd = 2, order 2, open, the slots are 00, 01, 11, 0, 1, E, so N
// = 6; closed drops 11 and 1, leaving 4.
template <std::size_t N, class Fn, class... In>
void run(Fn&& fn, derivs& d, int nv, int nd, int order, bool closed, const int* map, In... in) {
    std::array<double, N> o{};
    call_out(fn, o, 1.0, in...);
    // unpack adds to d instead of overwriting it, which lets two channel calls sum their energies.
    unpack(o, layout(nv, nd, order, closed), d, map);
}

// Dispatch on the order to the routine of that order, with the numbers of outputs of each.
#define QX_XC_ORDERS(pre, n0, n1, n2, n3, nv, nd, closed, map, ...)                                          \
    switch (order) {                                                                                         \
    case 0:                                                                                                  \
        run<n0>(pre##0, d, nv, nd, 0, closed, map, __VA_ARGS__);                                             \
        break;                                                                                               \
    case 1:                                                                                                  \
        run<n1>(pre##1, d, nv, nd, 1, closed, map, __VA_ARGS__);                                             \
        break;                                                                                               \
    case 2:                                                                                                  \
        run<n2>(pre##2, d, nv, nd, 2, closed, map, __VA_ARGS__);                                             \
        break;                                                                                               \
    default:                                                                                                 \
        run<n3>(pre##3, d, nv, nd, 3, closed, map, __VA_ARGS__);                                             \
        break;                                                                                               \
    }

inline const int map_xa_lda[1] = {0}, map_xb_lda[1] = {1};
// Index 0 of a channel routine is its density, 1 its gradient. For beta, the slot {0, 1, 1}
// becomes {1, 4, 4}, that is rb, gbb, gbb.
inline const int map_xa[2] = {0, 2}, map_xb[2] = {1, 4};

// The tests choose the variables to compare by this: the lda kinds use only the two densities, the
// gga kinds all five.
enum class kind { lda_x, gga_x, lda_c, gga_c };

// Filled by position in the test table, so the order of the fields matters.
struct family {
    std::string name;
    kind k;
    // Bounds only the order sweep against libxc; the other tests that use a family ask for order 3
    // regardless.
    int max_order;
    // open-shell (or two-channel) derivative set of the given order
    derivs (*open)(const spin_point&, int order);
    // closed-shell routine at rho, gamma (nullptr for exchange)
    derivs (*closed)(double rho, double gamma, int order);
};

inline derivs xds_open(const spin_point& p, int order) {
    // The QX_XC_ORDERS macro uses the names d and order from the enclosing function, so both must
    // exist here.
    derivs d;
    for (int c = 0; c < 2; ++c) {
        const double r = c == 0 ? p.ra : p.rb;
        const int* m = c == 0 ? map_xa_lda : map_xb_lda;
        QX_XC_ORDERS(qx::xds_r, 1, 2, 3, 4, 1, 1, false, m, r, rs_of(r))
    }
    // Entries mixing the two channels were never written and stay zero.
    return d;
}

// Extra leading arguments must bring their own trailing comma, since r follows __VA_ARGS__
// directly. Both channel densities must be positive, as s_of divides by them.
#define QX_XC_GGA_X(fn, ...)                                                                                 \
    inline derivs fn##_open(const spin_point& p, int order) {                                                \
        derivs d;                                                                                            \
        for (int c = 0; c < 2; ++c) {                                                                        \
            const double r = c == 0 ? p.ra : p.rb, gs = c == 0 ? p.gaa : p.gbb;                              \
            const int* m = c == 0 ? map_xa : map_xb;                                                         \
            QX_XC_ORDERS(qx::fn##_r, 1, 3, 6, 10, 2, 1, false, m, __VA_ARGS__ r, rs_of(r), s_of(r, gs))      \
        }                                                                                                    \
        return d;                                                                                            \
    }
QX_XC_GGA_X(xpbe, )
QX_XC_GGA_X(xbecke, )
inline double pbesol_kappa = 0.804, pbesol_mu = 0.2195149727645171;
QX_XC_GGA_X(xpbesol, pbesol_kappa, pbesol_mu, )

#define QX_XC_LDA_C(fn)                                                                                      \
    inline derivs fn##_open(const spin_point& p, int order) {                                                \
        derivs d;                                                                                            \
        QX_XC_ORDERS(qx::fn##_u, 1, 3, 6, 10, 2, 2, false, nullptr, p.rho(), p.x(), p.zeta())                \
        return d;                                                                                            \
    }                                                                                                        \
    inline derivs fn##_closed(double rho, double, int order) {                                               \
        derivs d;                                                                                            \
        QX_XC_ORDERS(qx::fn##_r, 1, 2, 4, 6, 2, 2, true, nullptr, rho, std::sqrt(rs_of(rho)))                \
        return d;                                                                                            \
    }
QX_XC_LDA_C(cvwn)
QX_XC_LDA_C(gauvwn)
QX_XC_LDA_C(cpwlda)

inline derivs clyp_open(const spin_point& p, int order) {
    derivs d;
    QX_XC_ORDERS(qx::clyp_u, 1, 6, 21, 56, 5, 2, false, nullptr, p.rho(), p.rs(), p.zeta(), p.gaa, p.gab,
                 p.gbb)
    return d;
}
// g is the total gamma, four times g_aa when the channels are equal. Only the slots kept by
// closed_list are filled; their mirror images stay zero, so read the result through a closed
// layout.
inline derivs clyp_closed(double rho, double g, int order) {
    derivs d;
    QX_XC_ORDERS(qx::clyp_r, 1, 4, 13, 32, 5, 2, true, nullptr, rho, rs_of(rho), g)
    return d;
}
inline derivs cpbe_open(const spin_point& p, int order) {
    derivs d;
    // The routine takes only the total gamma, yet its outputs are laid out over all five
    // variables, with gaa, gab and gbb separate.
    QX_XC_ORDERS(qx::cpbe_u, 1, 6, 21, 56, 5, 2, false, nullptr, p.rho(), p.x(), p.zeta(), p.gamma())
    return d;
}
inline derivs cpbe_closed(double rho, double g, int order) {
    derivs d;
    QX_XC_ORDERS(qx::cpbe_r, 1, 4, 13, 32, 5, 2, true, nullptr, rho, std::sqrt(rs_of(rho)), g)
    return d;
}
inline double pbesol_beta = 0.046;
inline derivs cpbesol_open(const spin_point& p, int order) {
    derivs d;
    QX_XC_ORDERS(qx::cpbesol_u, 1, 6, 21, 56, 5, 2, false, nullptr, pbesol_beta, p.rho(), p.x(), p.zeta(),
                 p.gamma())
    return d;
}
inline derivs cpbesol_closed(double rho, double g, int order) {
    derivs d;
    QX_XC_ORDERS(qx::cpbesol_r, 1, 4, 13, 32, 5, 2, true, nullptr, pbesol_beta, rho, std::sqrt(rs_of(rho)), g)
    return d;
}
inline derivs cp86_open(const spin_point& p, int order) {
    derivs d;
    // The root needs gaa + 2 gab + gbb to be non-negative. The tests skip orders 2 and 3 at zero
    // gradient for this family.
    QX_XC_ORDERS(qx::cp86_u, 1, 6, 21, 56, 5, 2, false, nullptr, p.rho(), p.rs(), p.x(), p.zeta(),
                 std::sqrt(p.gamma()))
    return d;
}
inline derivs cp86_closed(double rho, double g, int order) {
    derivs d;
    QX_XC_ORDERS(qx::cp86_r, 1, 4, 13, 32, 5, 2, true, nullptr, rho, rs_of(rho), std::sqrt(rs_of(rho)),
                 std::sqrt(g))
    return d;
}

} // namespace qx::xctest
