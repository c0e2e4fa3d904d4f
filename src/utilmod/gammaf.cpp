/*
 * Evaluates the Boys function in two ranges: up to t = 25 by a power series for order m itself,
 * above that from the large-t form of order 0, raised step by step to order m.
 */
#include "utilmod/gammaf.hpp"

#include <cmath>
#include <numbers>

#include "utilib/quit.hpp"

namespace qx {

double gammaf(double t, std::int64_t m) {
    if (t > 25.0) {
        double sum = 0.5 * std::sqrt(std::numbers::pi / t);
        double e = 0.0;
        // Above 50 the exponential is below 2e-22 and e stays 0.
        if (t <= 50.0) {
            e = std::exp(-t);
            // Asymptotic series of the complementary error function; it diverges once the terms grow.
            double term = -e / (2.0 * t);
            bool converged = false;
            for (std::int64_t n = 1; n <= 50; ++n) {
                const double next = term * (-(2.0 * double(n) - 1.0) / (2.0 * t));
                if (std::abs(next) > std::abs(term)) quit("error in <gammaf>");
                sum += term;
                if (std::abs(term) < 1.0e-14 * std::abs(sum)) {
                    converged = true;
                    break;
                }
                term = next;
            }
            if (!converged) quit("convergency failed in <gammaf>");
        }
        // Upward recursion, F_k = ((2k - 1) F_(k-1) - e) / (2t); t = 100 gives F_0 = 0.0886 and
        // F_1 = 0.0886/200 = 0.000443.
        double f = sum;
        for (std::int64_t k = 1; k <= m; ++k)
            f = ((2.0 * double(k) - 1.0) * f - e) / (2.0 * t);
        return f;
    }
    // All terms are positive, so nothing cancels.
    double a = 1.0 / (2.0 * double(m) + 1.0);
    double sum = a;
    for (std::int64_t i = 1; i <= 200; ++i) {
        a *= 2.0 * t / (2.0 * double(m + i) + 1.0);
        sum += a;
        if (a < 1.0e-14 * sum) return std::exp(-t) * sum;
    }
    quit("convergency failed in <gammaf>");
}

} // namespace qx
