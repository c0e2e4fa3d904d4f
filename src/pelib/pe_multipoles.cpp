/*
 * Converts the fixed moments of a whole site set to the weighted traceless form in one pass, then
 * gives potential and field of one site at one point from it. Both evaluators overwrite phi and
 * field, so a caller with several sites sums the results itself. Smeared charges use a closed form
 * and need no tables.
 */
#include "pelib/pe_multipoles.hpp"

#include <cmath>
#include <numbers>

#include "intlib/oneint_kernels.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/fortran_unit.hpp"

namespace qx {

using i64 = std::int64_t;

std::vector<double> traceless_moments(i64 mxrank, i64 nsites, const std::vector<double>& moments) {
    const i64 nv = (mxrank + 1) * (mxrank + 2) * (mxrank + 3) / 6;
    std::vector<i64> off(static_cast<std::size_t>(mxrank + 1), 0);
    i64 nb = 1;
    for (i64 l = 1; l <= mxrank; ++l) {
        // Rank l has a square table of ncart(l) by ncart(l) values; rank 0 takes element 0, so
        // rank 1 starts at 1 and rank 2 at 1 + 9 = 10.
        off[static_cast<std::size_t>(l)] = nb;
        nb += ncart(static_cast<int>(l)) * ncart(static_cast<int>(l));
    }
    std::vector<double> B(static_cast<std::size_t>(nb), 0.0);
    B[0] = 1.0;
    // print level 0: the coefficients write no line
    if (mxrank > 0) buckicoeff(mxrank, B.data(), off.data(), 0, nb, 2, fio::output_stream());
    std::vector<double> y(static_cast<std::size_t>(nv * nsites), 0.0);
    for (i64 k = 0; k < nsites; ++k) {
        double* yk = y.data() + k * nv;
        for (i64 l = 0; l <= mxrank; ++l) {
            // first counts the components of all lower ranks: 0, 1, 4 and 10 for l = 0 to 3.
            const i64 n = ncart(static_cast<int>(l)), first = l * (l + 1) * (l + 2) / 6;
            const double* b = B.data() + off[static_cast<std::size_t>(l)];
            for (i64 c = 0; c < n; ++c) {
                double s = 0.0;
                for (i64 m = 0; m < n; ++m)
                    s += b[c * n + m] * moments[static_cast<std::size_t>((first + m) * nsites + k)];
                yk[first + c] = s;
            }
        }
    }
    return y;
}

void multipole_potential_field(i64 mxrank, const double* y, const double* S, const double* r, double& phi,
                               double* field) {
    const double d[3] = {S[0] - r[0], S[1] - r[1], S[2] - r[2]};
    // The point must not lie on the site, since rr and r2 are divisors below.
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], rr = std::sqrt(r2);
    phi = 0.0;
    field[0] = field[1] = field[2] = 0.0;
    i64 c = 0;
    double inv = 1.0 / rr; // 1 / r^(2l+1)
    for (i64 l = 0; l <= mxrank; ++l, inv /= r2) {
        const double sign = l % 2 == 0 ? 1.0 : -1.0;
        for (const auto& e : cartesian_triples(static_cast<int>(l))) {
            const double w = sign * y[c++];
            // c has already moved on, so skipping a zero component keeps y and the triples in
            // step.
            if (w == 0.0) continue;
            double dm = 1.0;
            for (int i = 0; i < 3; ++i)
                dm *= std::pow(d[i], e[static_cast<std::size_t>(i)]);
            phi += w * dm * inv;
            // E_i = -d phi / d r_i = d phi / d d_i
            for (int i = 0; i < 3; ++i) {
                // low becomes the derivative of dm by d[i]: for exponents (2, 1, 0) and i = 0 it
                // is 2 d[0] d[1]. The test for a zero exponent keeps pow away from a power of -1.
                double low = 0.0;
                if (e[static_cast<std::size_t>(i)] > 0) {
                    low = e[static_cast<std::size_t>(i)];
                    for (int j = 0; j < 3; ++j)
                        low *= std::pow(d[j], e[static_cast<std::size_t>(j)] - (j == i ? 1 : 0));
                }
                field[i] += w * (low * inv - static_cast<double>(2 * l + 1) * d[i] * dm * inv / r2);
            }
        }
    }
}

void gaussian_charge_potential_field(double q, double a, const double* S, const double* r, double& phi,
                                     double* field) {
    // Here d runs from the site to the point, opposite to the multipole routine, so a positive
    // charge gives an outward field.
    const double d[3] = {r[0] - S[0], r[1] - S[1], r[2] - S[2]};
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], rr = std::sqrt(r2), sa = std::sqrt(a);
    const double g = 2.0 * sa * std::numbers::inv_sqrtpi;
    field[0] = field[1] = field[2] = 0.0;
    if (sa * rr < 1.0e-6) {
        // erf(x)/x = (2/sqrt(pi)) (1 - x^2/3 + ...): the field vanishes linearly at the centre
        phi = q * g * (1.0 - a * r2 / 3.0);
        for (int i = 0; i < 3; ++i)
            field[i] = q * g * 2.0 * a / 3.0 * d[i];
        return;
    }
    const double erfr = std::erf(sa * rr);
    phi = q * erfr / rr;
    // -d/dr (erf(sqrt(a) r)/r) = erf/r^2 - g exp(-a r^2)/r
    const double radial = q * (erfr / r2 - g * std::exp(-a * r2) / rr);
    for (int i = 0; i < 3; ++i)
        field[i] = radial * d[i] / rr;
}

} // namespace qx
