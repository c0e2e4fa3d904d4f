/*
 * Finds the eigenvalues and eigenvectors of a packed symmetric matrix. rdiag shifts the diagonal,
 * then tredra reduces the matrix to tridiagonal form and leaves the reflection vectors in its
 * columns, uta multiplies those reflections onto V, and tqli diagonalises the tridiagonal matrix
 * while rotating the columns of V. The order is fixed, since each step consumes what the one
 * before left in a, e, eo or v. The work array is shared, but nothing in it is carried from one
 * step to the next.
 */
#include "algebralib/rdiag.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "algebralib/lapack.hpp"
#include "algebralib/linalg_trace.hpp"
#include "pdummylib/blas_threads.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
inline std::int64_t tri(std::int64_t j) { return j * (j - 1) / 2; } // offset of packed column j
constexpr std::int64_t panel = 40;
constexpr std::int64_t row_block = 96; // rows of V kept in cache while a sweep's rotations pass over them
} // namespace

// Eliminates columns n down to 3. The leading triangle of order k-1 is a prefix of the packed
// array and column k follows directly, so the BLAS calls work in place. On return, columns 3 to n
// hold vectors x for which each reflection is I - x x^T.
void tredra(double* a, double* d, double* eoff, std::int64_t n, double* work, double tol) {
    auto A = [a](std::int64_t i, std::int64_t j) -> double& { return a[tri(j) + i - 1]; }; // i <= j
    if (n == 2) {
        d[0] = A(1, 1);
        eoff[0] = A(1, 2);
        d[1] = A(2, 2);
        return;
    }
    if (n < 2) return;
    const std::int64_t len = n * (n + 1) / 2;
    double s = 0.0;
    for (std::int64_t i = 0; i < len; ++i) s += a[i] * a[i];
    // The threshold is tol times the root mean square of the packed elements.
    const double theta = tol * std::sqrt(s / static_cast<double>(len));
    double* p = work; // B*u/H, then q
    for (std::int64_t k = n; k >= 3; --k) {
        d[k - 1] = A(k, k);
        double* x = a + tri(k);
        const std::int64_t km = k - 1;
        const double sigma = dnrm2(km, x, 1);
        // A negligible column is zeroed, so uta later applies no reflection for it. A zero column
        // always ends here, because theta is never negative, and so h below is not zero.
        if (sigma <= theta) {
            std::fill(x, x + km, 0.0);
            eoff[km - 1] = 0.0;
            continue;
        }
        const double xl = x[km - 1];
        // f takes the sign opposite to xl, so that xl - f cannot cancel. For x = (3, 4): sigma =
        // 5, f = -5, u = (3, 9) and h = 25 + 20 = 45, half the squared length of u.
        const double f = xl >= 0.0 ? -sigma : sigma;
        eoff[km - 1] = f;
        x[km - 1] = xl - f; // x is now u
        const double h = sigma * sigma - xl * f;
        dspmv('U', km, 1.0 / h, a, x, 1, 0.0, p, 1);
        // Subtracting this multiple of u from p lets the two-sided reflection be written as a
        // single symmetric rank-2 update of the remaining triangle.
        const double kk = ddot(km, x, 1, p, 1) / (2.0 * h);
        daxpy(km, -kk, x, 1, p, 1);
        dspr2('U', km, -1.0, x, 1, p, 1, a);
        // Scaling by 1/sqrt(h) absorbs the factor, so h need not be stored for uta.
        dscal(km, 1.0 / std::sqrt(h), x, 1);
    }
    d[0] = A(1, 1);
    d[1] = A(2, 2);
    eoff[0] = A(1, 2);
}

// Multiplies V from the right by the reflections of columns n down to 3, in groups of 40 through
// dgemm and the rest singly. A zero vector leaves V unchanged.
void uta(double* a, double* v, std::int64_t n, double* work1, double* work2) {
    // For n = 100 there are two groups, columns 61-100 and 21-60, and columns 20 to 3 remain for
    // the single loop.
    const std::int64_t groups = n >= 44 ? (n - 4) / panel : 0;
    double* w = work1; // n x 40: the vectors of one group
    double* y = work2; // n x 40: V*W
    for (std::int64_t g = 0; g < groups; ++g) {
        const std::int64_t j = n - panel * (g + 1); // group covers matrix columns j+1 .. j+40
        const std::int64_t kmax = j + panel - 1;
        for (std::int64_t c = 1; c <= panel; ++c) {
            double* wc = w + (c - 1) * n;
            const std::int64_t len = j + c - 1;
            std::copy(a + tri(j + c), a + tri(j + c) + len, wc);
            std::fill(wc + len, wc + n, 0.0);
        }
        // Y needs the original vectors, so it must be formed before the loop below changes w.
        dgemm('n', 'n', n, panel, kmax, 1.0, v, n, w, n, 0.0, y, n);
        // Applies each earlier-column reflection to the vectors after it, so that the whole group
        // becomes one update V - Y W^T. Going downwards keeps wc unmodified when it is used.
        for (std::int64_t c = panel - 1; c >= 1; --c) {
            const double* wc = w + (c - 1) * n;
            const std::int64_t len = j + c - 1;
            for (std::int64_t b = c + 1; b <= panel; ++b) {
                double* wb = w + (b - 1) * n;
                const double dot = ddot(len, wb, 1, wc, 1);
                if (dot != 0.0) daxpy(len, -dot, wc, 1, wb, 1);
            }
        }
        dgemm('n', 't', n, kmax, panel, -1.0, y, n, w, n, 1.0, v, n);
    }
    for (std::int64_t k = n - panel * groups; k >= 3; --k) {
        const double* wk = a + tri(k);
        dgemv('n', n, k - 1, 1.0, v, n, wk, 1, 0.0, y, 1);
        dger(n, k - 1, -1.0, y, 1, wk, 1, v, n);
    }
}

namespace {
// The rotations of one sweep (positions a-1 down to l) on rows r0..r1-1 of V.
void sweep_rows(std::int64_t n, double* v, const double* rot, std::int64_t soff, std::int64_t a, std::int64_t l,
                std::int64_t r0, std::int64_t r1) {
    for (std::int64_t i = a - 1; i >= l; --i) {
        const double c = rot[i - 1], s = rot[soff + i - 1];
        double* vi = v + (i - 1) * n;
        double* vj = v + i * n;
        for (std::int64_t r = r0; r < r1; ++r) {
            const double x = vi[r], z = vj[r];
            vj[r] = s * x + c * z;
            vi[r] = c * x - s * z;
        }
    }
}
} // namespace

// Works through V in blocks of rows, which gives the same result as whole columns because a
// rotation mixes two columns within one row.
void rotall(std::int64_t n, double* v, const double* rot, std::int64_t soff, std::int64_t a, std::int64_t l) {
    if (a <= l) return;
    for (std::int64_t r0 = 0; r0 < n; r0 += row_block)
        sweep_rows(n, v, rot, soff, a, l, r0, std::min(n, r0 + row_block));
}

void rotall2(std::int64_t n, double* v, const double* rot1, std::int64_t soff1, std::int64_t l1, const double* rot2,
             std::int64_t soff2, std::int64_t l2, std::int64_t a) {
    // Rows are independent, so each block of rows may take both sweeps before the next block is touched.
    for (std::int64_t r0 = 0; r0 < n; r0 += row_block) {
        const std::int64_t r1 = std::min(n, r0 + row_block);
        sweep_rows(n, v, rot1, soff1, a, l1, r0, r1);
        sweep_rows(n, v, rot2, soff2, a, l2, r0, r1);
    }
}

// Pass 1 computes eigenvalues only; pass 2 starts again from the saved matrix, uses them as shifts
// and rotates V. eoff needs n entries although n-1 are input, and work needs 4n.
void tqli(double* d, double* eoff, double* v, std::int64_t n, double tol, double* work) {
    if (n <= 1) return;
    double q = 0.0;
    for (std::int64_t i = 0; i < n; ++i) q = std::max(q, std::abs(d[i]));
    for (std::int64_t i = 0; i < n - 1; ++i) q = std::max(q, std::abs(eoff[i]));
    eoff[n - 1] = 0.0;
    double* dsave = work;
    double* esave = work + n; // later the eigenvalues of pass 1
    double* cosv = work + 2 * n;
    double* sinv = work + 3 * n;
    std::copy(d, d + n, dsave);
    std::copy(eoff, eoff + n, esave);
    const double strict = q * tol;
    const double relaxed = std::max(2.0e-15, tol) * q;
    std::vector<double> lambda;

    for (int pass = 1; pass <= 2; ++pass) {
        bool switch_on = false;
        for (std::int64_t l = 1; l <= n; ++l) {
            std::int64_t m = 0;
            double tau = strict;
            for (;;) {
                // a becomes the end of the unreduced block starting at l, or n if no coupling is
                // small. Reaching a == l means d[l - 1] has converged; otherwise eoff[l - 1]
                // exceeds tau, so the shift can divide by it.
                std::int64_t a = n;
                for (std::int64_t i = l; i <= n - 1; ++i)
                    if (std::abs(eoff[i - 1]) <= tau) {
                        a = i;
                        break;
                    }
                if (a == l) break;
                // After more than 15 sweeps for one eigenvalue the test is loosened, doubled for
                // one check at m = 25, and after 300 sweeps the run stops.
                if (m > 15) tau = (m == 25) ? 2.0 * relaxed : relaxed;
                if (m >= 300) quit(" too many iterations in tqli (rdiag)");
                ++m;
                // If a known eigenvalue has not converged after two sweeps, the rest of pass 2
                // uses shifts computed from the current matrix.
                if (pass == 2 && m > 2) switch_on = true;
                double g;
                if (pass == 1 || switch_on) {
                    const double t = (d[l] - d[l - 1]) / (2.0 * eoff[l - 1]);
                    const double r = std::sqrt(t * t + 1.0);
                    g = d[a - 1] - d[l - 1] + eoff[l - 1] / (t >= 0.0 ? t + r : t - r);
                } else {
                    g = d[a - 1] - lambda[l - 1];
                }
                double s = 1.0, c = 1.0, p = 0.0;
                for (std::int64_t i = a - 1; i >= l; --i) {
                    const double f = s * eoff[i - 1], b = c * eoff[i - 1];
                    // Dividing by the larger magnitude keeps |t| at most 1. With f = 4 and g = 3:
                    // t = 0.75, w = 1.25, the new element is 5, s = 0.8 and c = 0.6.
                    if (std::abs(f) >= std::abs(g)) {
                        const double t = g / f, w = std::sqrt(1.0 + t * t);
                        eoff[i] = f * w;
                        s = 1.0 / w;
                        c = t * s;
                    } else {
                        const double t = f / g, w = std::sqrt(1.0 + t * t);
                        eoff[i] = g * w;
                        c = 1.0 / w;
                        s = t * c;
                    }
                    const double g2 = d[i] - p;
                    const double r2 = (d[i - 1] - g2) * s + 2.0 * c * b;
                    p = s * r2;
                    d[i] = g2 + p;
                    g = c * r2 - b;
                    cosv[i - 1] = c;
                    sinv[i - 1] = s;
                }
                if (pass == 2) rotall(n, v, cosv, sinv - cosv, a, l);
                d[l - 1] -= p;
                eoff[l - 1] = g;
                eoff[a - 1] = 0.0;
            }
        }
        if (pass == 1) {
            lambda.assign(d, d + n);
            std::copy(dsave, dsave + n, d);
            std::copy(esave, esave + n, eoff);
        }
    }
}

// Overwrites a for n > 1. For n = 1 the value is copied and v stays as given; for n < 1 only a
// warning is issued.
void rdiag(double* a, double* v, double* e, std::int64_t n, double tol, bool /*flag*/, std::int64_t mode,
           const mpiparam& mpinodes) {
    if (n < 1) {
        linalg_trace::rdiag_warning(n);
        return;
    }
    if (n == 1) {
        e[0] = a[0];
        return;
    }
    std::int64_t t = mpinodes.mklthreads;
    if (mode >= 1) t *= same_host_count(mpinodes);
    blas_thread_scope threads(t);
    if (mpinodes.debug)
        linalg_trace::rdiag(mode <= 0, mpinodes.nprocs, mpinodes.mklthreads, t, threads.saved_threads(),
                            threads.saved_dynamic() ? 1 : 0);
    // In master mode the other processes return with v and e unset by this call.
    if (mode >= 1 && !mpinodes.master) return;
    std::vector<double> work, eo;
    try {
        work.assign(static_cast<std::size_t>(80 * n), 0.0);
        eo.assign(static_cast<std::size_t>(n), 0.0);
    } catch (const std::bad_alloc&) {
        afail(1, "work", "rdiag");
    }
    double shift = 0.0;
    // The mean of the diagonal is removed and added back to the eigenvalues at the end; a diagonal
    // of 1, 2, 6 becomes -2, -1, 3. The eigenvectors are unaffected.
    for (std::int64_t j = 1; j <= n; ++j) shift += a[tri(j) + j - 1];
    shift /= static_cast<double>(n);
    for (std::int64_t j = 1; j <= n; ++j) a[tri(j) + j - 1] -= shift;
    tredra(a, e, eo.data(), n, work.data(), tol);
    uta(a, v, n, work.data(), work.data() + 40 * n);
    tqli(e, eo.data(), v, n, tol, work.data());
    for (std::int64_t j = 0; j < n; ++j) e[j] += shift;
}

} // namespace qx
