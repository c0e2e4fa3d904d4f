// Rys roots and weights.
//
// All counts take one route: the Rys weight exp(-X t^2) on [0, 1] (variable x = t^2) is discretised by a
// 96-point Gauss-Legendre rule on [0, min(1, 10/sqrt(X))], beyond which the weight times every monomial
// of the rule's degree is below double precision; Lanczos on that discrete measure gives the Jacobi
// matrix, whose eigenvalues are the roots and whose first eigenvector components give the weights.
// Unlike the moment (Hankel) route, this keeps full accuracy up to the largest counts.
#include "intlib/rys.hpp"

#include <array>
#include <cmath>
#include <string>

#include "algebralib/lapack.hpp"
#include "intlib/boys.hpp"
#include "utilib/quit.hpp"

namespace qx {
namespace {

constexpr int nleg = 96;

struct legendre_rule {
    std::array<double, nleg> x{}, w{};  // on [0, 1]
    legendre_rule() {
        for (int i = 0; i < nleg; ++i) {
            long double z = std::cos(M_PI * (i + 0.75) / (nleg + 0.5)), dp = 0;
            for (int it = 0; it < 100; ++it) {
                long double p0 = 1, p1 = z;
                for (int k = 2; k <= nleg; ++k) {
                    const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = nleg * (z * p1 - p0) / (z * z - 1);
                const long double dz = p1 / dp;
                z -= dz;
                if (std::fabs(static_cast<double>(dz)) < 1e-19) break;
            }
            long double p0 = 1, p1 = z;
            for (int k = 2; k <= nleg; ++k) {
                const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = nleg * (z * p1 - p0) / (z * z - 1);
            x[i] = static_cast<double>((1 - z) / 2);
            w[i] = static_cast<double>(1 / ((1 - z * z) * dp * dp));  // 2/((1-z^2)p'^2) halved for [0,1]
        }
    }
};

const legendre_rule& legendre() {
    static const legendre_rule r;
    return r;
}

void rys_general(double X, double* u, double* w, std::int64_t n) {
    if (n < 1 || n > rys_max_roots)
        quit("number of Rys roots " + std::to_string(n) + " out of range 1.." + std::to_string(rys_max_roots));
    const auto& g = legendre();
    const double b = X > 100.0 ? 10.0 / std::sqrt(X) : 1.0;
    std::array<double, nleg> xs, v, vprev, r;
    double norm = 0.0;
    for (int k = 0; k < nleg; ++k) {
        const double t = b * g.x[k];
        xs[k] = t * t;
        v[k] = std::sqrt(b * g.w[k] * std::exp(-X * t * t));
        norm += v[k] * v[k];
    }
    norm = std::sqrt(norm);
    for (int k = 0; k < nleg; ++k) {
        v[k] /= norm;
        vprev[k] = 0.0;
    }
    double alpha[rys_max_roots], beta[rys_max_roots + 1];
    beta[0] = 0.0;
    for (std::int64_t j = 0; j < n; ++j) {
        double a = 0.0;
        for (int k = 0; k < nleg; ++k) a += xs[k] * v[k] * v[k];
        alpha[j] = a;
        if (j + 1 == n) break;
        double s = 0.0;
        for (int k = 0; k < nleg; ++k) {
            r[k] = (xs[k] - a) * v[k] - beta[j] * vprev[k];
        }
        // one more orthogonalisation pass against the last two vectors keeps Lanczos clean
        double c0 = 0.0, c1 = 0.0;
        for (int k = 0; k < nleg; ++k) {
            c0 += r[k] * v[k];
            c1 += r[k] * vprev[k];
        }
        for (int k = 0; k < nleg; ++k) {
            r[k] -= c0 * v[k] + c1 * vprev[k];
            s += r[k] * r[k];
        }
        s = std::sqrt(s);
        beta[j + 1] = s;
        for (int k = 0; k < nleg; ++k) {
            vprev[k] = v[k];
            v[k] = r[k] / s;
        }
    }
    double f0[10];
    fnboys_v(X, 1.0, f0, 0);
    if (n == 1) {
        u[0] = alpha[0] / (1.0 - alpha[0]);
        w[0] = f0[0];
        return;
    }
    double z[rys_max_roots * rys_max_roots] = {};
    double ev[rys_max_roots], work[3 * rys_max_roots];
    for (std::int64_t j = 0; j < n; ++j) {
        z[j * n + j] = alpha[j];
        if (j > 0) z[j * n + j - 1] = z[(j - 1) * n + j] = beta[j];
    }
    std::int64_t info = 0;
    dsyev('V', 'U', n, z, n, ev, work, 3 * n, info);
    if (info != 0) quit("Rys roots: eigensolver failed");
    for (std::int64_t i = 0; i < n; ++i) {
        u[i] = ev[i] / (1.0 - ev[i]);
        w[i] = f0[0] * z[i * n] * z[i * n];
    }
}

} // namespace

void rt123(double x, double* u, double* w, std::int64_t n) {
    if (n > 3) quit("rt123 called for " + std::to_string(n) + " roots");
    rys_general(x, u, w, n < 1 ? 1 : n);
}
void root4(double x, double* u, double* w, std::int64_t) { rys_general(x, u, w, 4); }
void root5(double x, double* u, double* w, std::int64_t) { rys_general(x, u, w, 5); }
void droot(double x, double* u, double* w, std::int64_t n) { rys_general(x, u, w, n); }

void rys_roots(double x, double* u, double* w, std::int64_t n) {
    if (n <= 3) return rt123(x, u, w, n);
    if (n == 4) return root4(x, u, w, n);
    if (n == 5) return root5(x, u, w, n);
    droot(x, u, w, n);
}

} // namespace qx
