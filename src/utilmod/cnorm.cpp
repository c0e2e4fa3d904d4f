#include "utilmod/cnorm.hpp"

#include <cmath>
#include <vector>

#include "utilib/constants.hpp"

namespace qx {

void cnorm(std::int64_t n, const double* ein, const double* cin, double factor, std::int64_t lp1, double* eout,
           double* cout) {
    if (n < 1) return;
    const double l = double(lp1 - 1);
    const double pw = l / 2 + 0.75;
    std::vector<double> e(static_cast<std::size_t>(n)), c(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        e[std::size_t(i)] = ein[i] * factor;
        c[std::size_t(i)] = cin[i];
    }
    if (n == 1) {
        c[0] = 1.0;
    } else {
        double s = 0;
        for (std::int64_t a = 0; a < n; ++a)
            for (std::int64_t b = 0; b < n; ++b) {
                const double ea = e[std::size_t(a)], eb = e[std::size_t(b)];
                s += c[std::size_t(a)] * c[std::size_t(b)] * std::pow(4 * ea * eb / ((ea + eb) * (ea + eb)), pw);
            }
        const double r = 1 / std::sqrt(s);
        for (double& x : c) x *= r;
    }
    const double pre = std::pow(2 / std::numbers::pi, 0.75) * std::pow(2.0, l);
    for (std::int64_t i = 0; i < n; ++i) {
        eout[i] = e[std::size_t(i)];
        cout[i] = c[std::size_t(i)] * pre * std::pow(e[std::size_t(i)], pw);
    }
}

} // namespace qx
