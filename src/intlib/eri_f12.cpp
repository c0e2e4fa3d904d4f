// First step of the correlation-factor quartet engine: the auxiliary integrals of
// r12, r12^2 and of linear combinations of Gaussians in r12.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include "intlib/eri_boys.hpp"
#include "intlib/eri_general.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx::eri {

namespace {

// binom(n, k) for every order the engines reach (M up to 48): the table of the
// index tables stops at n = 25, which would leave the sums of high orders unfinished.
struct binomials {
    // Each product is taken before its division, so every step gives a whole number: n = 4 runs 1,
    // 4, 4*3/2 = 6, 6*2/3 = 4, 1. Entries with k > n stay zero.
    double b[49][49] = {};
    binomials() {
        for (int n = 0; n <= 48; ++n) {
            b[n][0] = 1;
            for (int k = 1; k <= n; ++k)
                b[n][k] = b[n][k - 1] * (n - k + 1) / k;
        }
    }
};

const binomials& binom() {
    static const binomials t;
    return t;
}

} // namespace

// The name is cut to three characters and loses its trailing blanks before the comparison, so want
// must have at most three characters and no blank at its end.
bool corfac_name_is(const std::string& name, const char* want) {
    std::string n = name.substr(0, 3);
    while (!n.empty() && n.back() == ' ')
        n.pop_back();
    return n == want;
}

// Order m + 1 is minus the T derivative of order m, as for the Boys functions, so the vertical
// recursions take these values unchanged. Two of the branches clear fbuf up to index 44 however
// small mmax is, so it needs room for at least 45 values.
void firstlr12_aux(double* fbuf, double T, double rho, double E, double s, std::int64_t mmax,
                   const corfac& cf, std::vector<double>& scratch) {
    const std::int64_t M = mmax;
    if (cf.intyp == 0) {
        fnboys(T, E, s, fbuf, M);
        return;
    }
    const double es = E * std::sqrt(s);
    if (corfac_name_is(cf.corfacn, "R12")) {
        if (cf.intyp == 1) {
            fnboys(T, E, s, fbuf, M + 1);
            // The values are rewritten in place, so prev keeps F_(m-1) after its slot has changed.
            // Differentiating (1 + T) F_0 - T F_1 and reducing with the Boys recursion gives (F_1
            // - F_0) / 2 for order 1; F_1 is read even when M is 0, hence the extra order above.
            double prev = fbuf[0];
            fbuf[0] = (1 + T) * fbuf[0] - T * fbuf[1];
            for (std::int64_t m = 1; m <= M; ++m) {
                double cur = fbuf[m];
                fbuf[m] = 0.5 * (cur - prev);
                prev = cur;
            }
            return;
        }
        if (cf.intyp == 3) {
            for (std::int64_t m = 0; m <= std::max<std::int64_t>(M, 44); ++m)
                fbuf[m] = 0;
            fbuf[0] = (T + 1.5) * es;
            if (M >= 1) fbuf[1] = -es;
            return;
        }
        quit("Requested integral not implemented in firstl");
    }
    if (corfac_name_is(cf.corfacn, "LCG")) {
        if (cf.intyp < 1 || cf.intyp > 4) quit("Requested integrals not implemented in firstl");
        for (std::int64_t m = 0; m <= std::max<std::int64_t>(M, 44); ++m)
            fbuf[m] = 0;
        const double pi = std::numbers::pi, pi32 = std::pow(pi, 1.5);
        const std::int64_t n = cf.nlcg;
        if (cf.intyp == 1) {
            for (std::int64_t i = 0; i < n; ++i) {
                const double g = cf.explcg[i], x = g / (rho + g);
                double w = cf.coflcg[i] * std::pow(pi / (rho + g), 1.5) * std::exp(-T * x);
                for (std::int64_t m = 0; m <= M; ++m, w *= x)
                    fbuf[m] += w;
            }
        } else if (cf.intyp == 2) {
            if (static_cast<std::int64_t>(scratch.size()) < M + 1)
                scratch.resize(static_cast<std::size_t>(M + 1));
            const binomials& bt = binom();
            for (std::int64_t i = 0; i < n; ++i) {
                const double g = cf.explcg[i], x = g / (rho + g);
                fnboys_v(rho * T / (rho + g), 1.0, scratch.data(), M);
                double w = (2 * pi / (rho + g)) * cf.coflcg[i] * std::exp(-T * x);
                // Order m differentiates the product exp(-T x) F_0(rho T / (rho + g)) by the
                // Leibniz rule. With x^m taken out into w, each F_k is left with (rho / g)^k, so g
                // must not be zero. For m = 1 the sum is F_0 + (rho / g) F_1.
                const double r = rho / g;
                for (std::int64_t m = 0; m <= M; ++m, w *= x) {
                    double sum = 0, rk = 1;
                    for (std::int64_t k = 0; k <= m; ++k, rk *= r)
                        sum += bt.b[m][k] * rk * scratch[k];
                    fbuf[m] += w * sum;
                }
            }
        } else if (cf.intyp == 3) {
            for (std::int64_t i = 0; i < n; ++i)
                for (std::int64_t j = 0; j <= i; ++j) {
                    // Only j <= i is visited; the factor 2 stands for the mirrored pair (j, i).
                    const double g = cf.explcg[i] + cf.explcg[j], x = g / (rho + g);
                    double w = (i == j ? 1.0 : 2.0) * cf.coflcg[i] * cf.coflcg[j] *
                               std::pow(pi / (rho + g), 1.5) * std::exp(-T * x);
                    for (std::int64_t m = 0; m <= M; ++m, w *= x)
                        fbuf[m] += w;
                }
        } else {
            // With g = 0 the general form would divide by zero in step; here x is 0 as well, and
            // only the linear polynomial T + 1.5 and its negated slope remain.
            if (n == 1 && cf.explcg[0] == 0.0) {
                const double c = pi32 * std::pow(rho, -2.5);
                fbuf[0] += c * (T + 1.5);
                if (M >= 1) fbuf[1] += -c;
            } else {
                for (std::int64_t i = 0; i < n; ++i)
                    for (std::int64_t j = 0; j <= i; ++j) {
                        const double gi = cf.explcg[i], gj = cf.explcg[j];
                        const double g = gi + gj, x = g / (rho + g);
                        double w = (i == j ? 1.0 : 2.0) * cf.coflcg[i] * cf.coflcg[j] * gi * gj * pi32 *
                                   std::pow(rho + g, -2.5) * std::exp(-T * x);
                        // Each further derivative of exp(-T x) times base brings one factor x and
                        // lowers the bracket by rho / g, so order 2 is x^2 (base - 2 step).
                        const double base = rho * T / (rho + g) + 1.5, step = rho / g;
                        for (std::int64_t m = 0; m <= M; ++m, w *= x)
                            fbuf[m] += w * (base - m * step);
                    }
            }
        }
        // The sums above lack the quartet's factor E sqrt(s), which fnboys already receives in the
        // other branches.
        for (std::int64_t m = 0; m <= M; ++m)
            fbuf[m] *= es;
        return;
    }
    // the name is a three-character field: a shorter one shows its blanks between the markers
    fio::output_stream() << " requested correlation factor>>>" << pad_to(cf.corfacn.substr(0, 3), 3)
                         << "<<<\n";
    fio::output_stream() << " requested integral>>>" << cf.intyp << "<<<\n";
    quit("Requested correlation factor not impl. in firstl");
}

} // namespace qx::eri
