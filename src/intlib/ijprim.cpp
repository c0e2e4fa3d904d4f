/*
 * Prepares primitive pair data and one-dimensional moment tables. ijprim screens the primitive
 * pairs of two shells and packs the survivors into the caller's arrays, while recxyz fills three
 * tables of Gaussian moments by raising one power first and then shifting powers to the other
 * centre. The two routines share no state.
 */
#include "intlib/ijprim.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "utilib/quit.hpp"

namespace qx {

void ijprim(double thr, std::int64_t& npair, bool same_centre, double& abx, double& aby, double& abz,
            const double* ea, const double* ca, const double* eb, const double* cb, const double a[3],
            const double b[3], double& r2, std::int64_t na, std::int64_t nb, const prim_pair_arrays& o,
            double& argmin) {
    double half[3], hdif[3];
    // With one centre b is not read and every argument is zero, so any threshold from zero up
    // keeps all na * nb pairs.
    if (same_centre) {
        abx = aby = abz = 0.0;
        r2 = 0.0;
        for (int d = 0; d < 3; ++d) {
            half[d] = a[d];
            hdif[d] = 0.0;
        }
    } else {
        abx = a[0] - b[0];
        aby = a[1] - b[1];
        abz = a[2] - b[2];
        r2 = abx * abx + aby * aby + abz * abz;
        for (int d = 0; d < 3; ++d) {
            half[d] = 0.5 * (a[d] + b[d]);
            hdif[d] = 0.5 * (a[d] - b[d]);
        }
    }
    npair = 0;
    argmin = 10000.0;
    const double ab[3] = {abx, aby, abz};
    for (std::int64_t i = 0; i < na; ++i) {
        for (std::int64_t j = 0; j < nb; ++j) {
            const double p = ea[i] + eb[j];
            const double arg = r2 * ea[i] * eb[j] / p;
            if (arg > thr) continue;
            // Survivors are packed without gaps, so k is not i * nb + j once a pair has been
            // dropped.
            const std::int64_t k = npair++;
            const double f = (ea[i] - eb[j]) / p;
            o.p[k] = p;
            o.arg[k] = arg;
            // Midpoint form of (ea A + eb B) / p. With ea = 3, eb = 1, A = 1, B = 0: f = 0.5 and
            // 0.5 + 0.5 * 0.5 = 0.75. On one centre it returns A exactly, without rounding.
            o.px[k] = half[0] + f * hdif[0];
            o.py[k] = half[1] + f * hdif[1];
            o.pz[k] = half[2] + f * hdif[2];
            o.pref[k] = ca[i] * cb[j] * std::exp(-arg) / p;
            o.rp[k] = 1.0 / p;
            for (int d = 0; d < 3; ++d) {
                // Multiplied by rp these become P - B and P - A.
                o.ash[3 * k + d] = ea[i] * ab[d];
                o.bsh[3 * k + d] = -eb[j] * ab[d];
            }
            o.ratio[k] = -eb[j] * p / ea[i];
            argmin = std::min(argmin, arg);
        }
    }
}

void recxyz(double* x, double* y, double* z, const double cp[3], const double c[3], const double d[3],
            double w, double g, std::int64_t na, std::int64_t nb) {
    // The largest index reached is na + nb - 2, which must fit the 19 rows and columns.
    if (na < 1 || nb < 1 || na + nb - 2 > 18)
        quit("recxyz: power counts " + std::to_string(na) + ", " + std::to_string(nb) + " out of range");
    constexpr std::int64_t ld = 19;
    double* tab[3] = {x, y, z};
    for (int dd = 0; dd < 3; ++dd) {
        double* t = tab[dd];
        auto I = [&](std::int64_t i, std::int64_t j) -> double& { return t[i + ld * j]; };
        // Only z carries w, so a product of x, y and z entries contains it once.
        const double start = dd == 2 ? w : 1.0;
        I(0, 0) = start;
        // The longer side is built by the recursion and the shorter one by transfer, which keeps
        // the transfer steps few. Both routes give the same table when c = cp + d.
        if (na < nb) {
            I(1, 0) = start * c[dd];
            for (std::int64_t k = 1; k <= na + nb - 3; ++k)
                I(k + 1, 0) = c[dd] * I(k, 0) + k * (g / 2) * I(k - 1, 0);
            // Each transfer shortens the usable column by one. For na = 2, nb = 3 the first column
            // reaches power 3, b = 0 fills a up to 2, and b = 1 fills a up to 1, ending at I(1,
            // 2).
            for (std::int64_t b = 0; b <= nb - 2; ++b)
                for (std::int64_t a = 0; a <= na + nb - 3 - b; ++a)
                    I(a, b + 1) = I(a + 1, b) - d[dd] * I(a, b);
        } else {
            I(0, 1) = start * cp[dd];
            for (std::int64_t k = 1; k <= na + nb - 3; ++k)
                I(0, k + 1) = cp[dd] * I(0, k) + k * (g / 2) * I(0, k - 1);
            for (std::int64_t a = 0; a <= na - 2; ++a)
                for (std::int64_t b = 0; b <= na + nb - 3 - a; ++b)
                    I(a + 1, b) = I(a, b + 1) + d[dd] * I(a, b);
        }
    }
}

} // namespace qx
