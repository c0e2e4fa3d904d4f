/*
 * Decides which shell pairs are too far apart to matter to the seminumerical exchange. sjunc4lh
 * turns the threshold exponent into tau, gets one radial extent per shell from sjunc_extent, and
 * then compares the distance of the two atoms with the sum of the extents. The flags follow the
 * shell order given here, so code that reads them by position must use the same order.
 */
#include "dftlib/lochyb_sjunc.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <cmath>
#include <ostream>

namespace qx {

double sjunc_extent(std::int64_t l, std::int64_t nprim, const double* alpha, const double* coef, double tau) {
    std::int64_t kmin = 0;
    for (std::int64_t k = 1; k < nprim; ++k) {
        if (alpha[k] <= alpha[kmin]) { // on equal exponents the later primitive wins
            kmin = k;
        }
    }
    // The size of the coefficient decides, whatever its sign.
    const double c = std::abs(coef[kmin]);
    if (tau / c >= 1.0) {
        quit("Threshold for s-junctions too high for this basis set!");
    }
    // Solves c exp(-alpha r^2) = tau for the most diffuse primitive alone. With c = 1, alpha = 0.5
    // and tau = 1e-6, r is about 5.26 bohr. The check above keeps the logarithm negative and also
    // stops on a zero coefficient.
    double r = std::sqrt(-std::log(tau / c) / alpha[kmin]);
    if (l == 0 && nprim == 2) {
        return r;
    }
    auto f = [&](double x) {
        double s = 0.0;
        for (std::int64_t k = 0; k < nprim; ++k) {
            s += coef[k] * std::exp(-alpha[k] * x * x);
        }
        return std::abs(std::pow(x, static_cast<double>(l)) * s);
    };
    constexpr double step = 0.01;
    const double f0 = f(r);
    if (f0 == tau) {
        return r;
    }
    if (f0 > tau) {
        r += step;
        // The other primitives or the factor r^l can lift the function above tau here, so r moves
        // out until it no longer exceeds tau.
        for (double v = f(r); v > tau; v = f(r)) {
            r += step;
        }
        return r;
    }
    // Inward; the walk ends at the centre for a function that stays below tau.
    r -= step;
    for (double v = f(r); v < tau; v = f(r)) {
        if (r <= step) {
            return 0.0;
        }
        r -= step;
    }
    if (f(r) > tau) {
        r -= step;
    }
    return r;
}

void sjunc4lh(const double* xyz, std::int64_t nshell, const std::int64_t* atom, const std::int64_t* first,
              const std::int64_t* type, const std::int64_t* nprim, const double* alpha, const double* coef,
              std::int64_t sthre, std::vector<bool>& sjpair, std::int64_t& nneg, std::ostream& out) {
    if (sthre < 1) {
        out << lstr("sthre: ", sthre);
        quit("negative or zero threshold for s-junctions");
    }
    const double tau = std::pow(10.0, -static_cast<double>(sthre));
    std::vector<double> rext(static_cast<std::size_t>(nshell), 0.0);
    for (std::int64_t i = 0; i < nshell; ++i) {
        rext[i] = sjunc_extent(type[i] - 1, nprim[i], alpha + first[i] - 1, coef + first[i] - 1, tau);
    }
    sjpair.assign(static_cast<std::size_t>(nshell * (nshell + 1) / 2), true);
    nneg = 0;
    for (std::int64_t i = 0; i < nshell; ++i) {
        for (std::int64_t j = 0; j <= i; ++j) {
            // Pairs on one atom keep the true they were assigned, whatever their extents.
            if (atom[i] == atom[j]) {
                continue;
            }
            const double* a = xyz + 3 * (atom[i] - 1);
            const double* b = xyz + 3 * (atom[j] - 1);
            const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                       (a[2] - b[2]) * (a[2] - b[2]));
            // each extent cut to whole bohr before the sum (not rounded)
            if (d > std::trunc(rext[i]) + std::trunc(rext[j])) {
                // With i and j from 0, this is the same place as i(i-1)/2 + j counted from 1: the
                // pair (2, 1) goes to element 4.
                sjpair[static_cast<std::size_t>(i * (i + 1) / 2 + j)] = false;
                ++nneg;
            }
        }
    }
    out << lstr("number of neglected shell pairs due to overlap: ", nneg);
}

} // namespace qx
