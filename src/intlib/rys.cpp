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
#include <numbers>
#include <string>

#include "algebralib/lapack.hpp"
#include "intlib/boys.hpp"
#include "utilib/quit.hpp"

namespace qx {
namespace {

constexpr int nleg = 96;

// Nodes and weights from Newton iteration on the Legendre polynomial of degree nleg, run in long
// double and rounded once at the end.
struct legendre_rule {
    std::array<double, nleg> x{}, w{}; // on [0, 1]
    legendre_rule() {
        for (int i = 0; i < nleg; ++i) {
            long double z = std::cos(std::numbers::pi * (i + 0.75) / (nleg + 0.5)), dp = 0;
            for (int it = 0; it < 100; ++it) {
                long double p0 = 1, p1 = z;
                for (int k = 2; k <= nleg; ++k) {
                    const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                // Derivative from P_n and P_(n-1), which p1 and p0 hold after the recurrence. The
                // roots lie strictly inside (-1, 1), so the denominator does not vanish there.
                dp = nleg * (z * p1 - p0) / (z * z - 1);
                const long double dz = p1 / dp;
                z -= dz;
                if (std::fabs(static_cast<double>(dz)) < 1e-19) break;
            }
            // The derivative above belongs to the point before the last Newton step, so the
            // recurrence is run again at the final z for the weight.
            long double p0 = 1, p1 = z;
            for (int k = 2; k <= nleg; ++k) {
                const long double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = nleg * (z * p1 - p0) / (z * z - 1);
            x[i] = static_cast<double>((1 - z) / 2);
            w[i] = static_cast<double>(1 / ((1 - z * z) * dp * dp)); // 2/((1-z^2)p'^2) halved for [0,1]
        }
    }
};

const legendre_rule& legendre() {
    // Built on the first call and shared by all later ones; the initialisation of a local static
    // is thread-safe.
    static const legendre_rule r;
    return r;
}

void rys_general(double X, double* u, double* w, std::int64_t n) {
    if (n < 1 || n > rys_max_roots)
        quit("number of Rys roots " + std::to_string(n) + " out of range 1.." +
             std::to_string(rys_max_roots));
    const auto& g = legendre();
    // At the cut the exponent X b^2 is 100, and exp(-100) is about 4e-44. X = 400 gives b = 0.5,
    // and at X = 100 both branches meet at 1, so the interval has no jump.
    const double b = X > 100.0 ? 10.0 / std::sqrt(X) : 1.0;
    std::array<double, nleg> xs, v, vprev, r;
    double norm = 0.0;
    for (int k = 0; k < nleg; ++k) {
        const double t = b * g.x[k];
        xs[k] = t * t;
        // Square roots of the discrete weights, so that a plain dot product of two vectors is the
        // integral over the measure. This vector stands for the constant polynomial and starts the
        // Lanczos recursion, in which multiplying by xs is the matrix.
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
        for (int k = 0; k < nleg; ++k)
            a += xs[k] * v[k] * v[k];
        alpha[j] = a;
        // The last step needs only its diagonal element; going on would compute a coupling that
        // the n x n matrix has no place for.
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
        // Coupling between steps j and j + 1, also the norm that v is divided by next. The 96
        // nodes are distinct with positive weights, so in exact arithmetic it cannot vanish within
        // the at most 18 steps taken.
        beta[j + 1] = s;
        for (int k = 0; k < nleg; ++k) {
            vprev[k] = v[k];
            v[k] = r[k] / s;
        }
    }
    double f0[10];
    // F_0(X) is the total weight. The Lanczos vectors were normalised to one, so the scale lost
    // there is restored through this factor.
    fnboys_v(X, 1.0, f0, 0);
    if (n == 1) {
        // With one root the matrix is the number alpha[0], the mean of t^2. At X = 0 that is 1/3,
        // so u = 0.5 and w = F_0(0) = 1.
        u[0] = alpha[0] / (1.0 - alpha[0]);
        w[0] = f0[0];
        return;
    }
    // Packed with leading dimension n, not rys_max_roots, to match the dsyev call; work has the 3n
    // values passed as its length.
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
        // The eigenvalues are t^2 and lie strictly between 0 and 1, so the division is defined.
        // dsyev returns them in ascending order, hence the roots ascend too.
        u[i] = ev[i] / (1.0 - ev[i]);
        // z[i * n] is the first component of eigenvector i. The squares of these components sum to
        // one, so the weights sum to F_0(X).
        w[i] = f0[0] * z[i * n] * z[i * n];
    }
}

} // namespace

void rt123(double x, double* u, double* w, std::int64_t n) {
    if (n > 3) quit("rt123 called for " + std::to_string(n) + " roots");
    rys_general(x, u, w, n < 1 ? 1 : n);
}
void root4(double x, double* u, double* w, std::int64_t) {
    rys_general(x, u, w, 4);
}
void root5(double x, double* u, double* w, std::int64_t) {
    rys_general(x, u, w, 5);
}
void droot(double x, double* u, double* w, std::int64_t n) {
    rys_general(x, u, w, n);
}

// A count below 1 goes to rt123 and yields one root, while a count above rys_max_roots ends in
// quit through droot.
void rys_roots(double x, double* u, double* w, std::int64_t n) {
    if (n <= 3) return rt123(x, u, w, n);
    if (n == 4) return root4(x, u, w, n);
    if (n == 5) return root5(x, u, w, n);
    droot(x, u, w, n);
}

} // namespace qx

#include <ostream>

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"

namespace qx {

void dfunc(double t, double* f, std::int64_t m) {
    const double e = 2 * t < 360.0 ? std::exp(-t) : 1e-78;
    if (2 * t <= 80.0) {
        double fk = static_cast<double>(m) + 0.5, g = 1.0, sum = 1.0;
        // Stops only once fk has passed 2t, where the terms are already falling. For t = 0 the sum
        // stays 1 and f[m] becomes 1/(2m + 1).
        for (int it = 0; it < 100000; ++it) {
            fk += 1.0;
            g *= t / fk;
            sum += g;
            if (fk > 2 * t && g <= 1e-29 * sum) break;
        }
        f[m] = sum * e / static_cast<double>(2 * m + 1);
        // Downward recursion adds positive terms only, so no digits cancel. At t = 0 with m = 2 it
        // turns f[2] = 1/5 into f[1] = 1/3 and f[0] = 1.
        for (std::int64_t k = m - 1; k >= 0; --k)
            f[k] = (2 * t * f[k + 1] + e) / static_cast<double>(2 * k + 1);
        return;
    }
    const double d = std::sqrt(0.7853981633974 / t);
    // The first correction is always taken; the cap on the odd factors only guards the divergent tail.
    double term = 1.0 / (2 * t), sum = term;
    double odd = -1.0;
    do {
        term *= odd / (2 * t);
        sum += term;
        odd -= 2.0;
    } while (std::fabs(term) > 1e-29 * d / e && odd > -200.0);
    f[0] = d - sum * e;
    // For large t the upward direction is the stable one, since e is tiny beside (2k + 1) f[k].
    for (std::int64_t k = 0; k < m; ++k)
        f[k + 1] = ((2 * k + 1) * f[k] - e) / (2 * t);
}

void dsmit(double* c, const double* s, double* v, double* y, std::int64_t n) {
    auto C = [&](std::int64_t i, std::int64_t j) -> double& { return c[i + n * j]; };
    auto S = [&](std::int64_t i, std::int64_t j) { return s[i + n * j]; };
    for (std::int64_t j = 0; j < n; ++j)
        for (std::int64_t i = j; i < n; ++i)
            C(i, j) = 0.0;
    for (std::int64_t j = 0; j < n; ++j) {
        double norm2 = S(j, j);
        for (std::int64_t l = 0; l < j; ++l) {
            v[l] = 0.0;
            y[l] = S(l, j);
        }
        // Projects x^j on each finished polynomial k; t is the overlap, v collects the
        // coefficients to subtract, and norm2 loses t^2. With moments 1, 1/3, 1/5, column 1 has t
        // = 1/3 and norm2 = 1/5 - 1/9 = 4/45, so its polynomial vanishes at x = 1/3.
        for (std::int64_t k = 0; k < j; ++k) {
            double t = 0.0;
            for (std::int64_t l = 0; l <= k; ++l)
                t += C(l, k) * y[l];
            for (std::int64_t l = 0; l <= k; ++l)
                v[l] -= t * C(l, k);
            norm2 -= t * t;
        }
        // Written as a negation so that a NaN is caught as well as zero or a negative value.
        if (!(norm2 > 0.0)) quit("dsmit: moment matrix not positive definite");
        const double r = 1.0 / std::sqrt(norm2);
        C(j, j) = r;
        for (std::int64_t l = 0; l < j; ++l)
            C(l, j) = v[l] * r;
    }
}

void dnode(const double* a, double* rt, std::int64_t k) {
    auto poly = [&](double x) {
        double v = a[k];
        for (std::int64_t i = k - 1; i >= 0; --i)
            v = v * x + a[i];
        return v;
    };
    double prev_end = 0.0;
    for (std::int64_t m = 1; m <= k; ++m) {
        double r1 = prev_end, r2 = rt[m - 1];
        // Saves the entry value before rt[m - 1] is overwritten by the root, because it is also
        // the lower end of the next bracket.
        prev_end = rt[m - 1];
        double p1 = poly(r1), p2 = poly(r2);
        // The ends must have opposite signs; a root exactly on an end counts as not found.
        if (p1 * p2 >= 0.0) {
            fio::output_stream() << lstr("root number", m, " cant found for polynomial of order", k);
            quit("fatal error in dnode.");
        }
        for (int it = 0; it < 10000; ++it) {
            const double r3 = (r1 * p2 - r2 * p1) / (p2 - p1);
            if (std::fabs(r2 - r1) < 1e-10 || it == 9999) {
                rt[m - 1] = r3;
                break;
            }
            const double delta = (r2 - r1) / 16.0;
            // Tries a window of one eighth of the bracket around the secant estimate: [0, 1] with
            // r3 = 0.4 gives [0.3375, 0.4625].
            double r4 = std::max(r1, r3 - delta), r5 = std::min(r2, r3 + delta);
            double p4 = poly(r4), p5 = poly(r5);
            // If the window misses the sign change, its end on the side of the root moves a
            // quarter of the way to the old bracket end until the signs differ.
            while (p4 * p5 >= 0.0) {
                if (p4 * p1 > 0.0) {
                    r5 = 0.75 * r5 + 0.25 * r2;
                    p5 = poly(r5);
                } else {
                    r4 = 0.75 * r4 + 0.25 * r1;
                    p4 = poly(r4);
                }
            }
            r1 = r4;
            r2 = r5;
            p1 = p4;
            p2 = p5;
        }
    }
}

} // namespace qx
