// The singular-value decomposition behind the Newton step, its pseudo-inverse solve (through the
// symmetric eigensolution where it serves), and the
// quasi-Newton displacement with its geometry-DIIS refinement.
#include "algebralib/lapack.hpp"
#include "ufflib/free_line.hpp"
#include "ufflib/internal_coords.hpp"
#include "ufflib/terms/solvers.hpp"
#include "utilib/fmat.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace qx::uff {

namespace {

double sign(double a, double b) {
    // Zero counts as positive, so the result has magnitude |a| even when b is 0. The shift formula
    // in ncsvdcmp relies on this to keep f + sign(g, f) away from zero.
    return b >= 0.0 ? std::abs(a) : -std::abs(a);
}
double hypot2(double a, double b) {
    return std::sqrt(a * a + b * b);
}
// Indices are 1-based and may come in either order, as the larger one is taken as the row: tri(3,
// 2) and tri(2, 3) are both 3 + 2 - 1 = 4.
std::size_t tri(std::int64_t i, std::int64_t j) {
    const std::int64_t p = std::max(i, j), q = std::min(i, j);
    return static_cast<std::size_t>(p * (p - 1) / 2 + q - 1);
}

// Rotation of columns p and q of the column-major x (rows rows): (y, z) -> (y c + z s, z c - y s).
void rotate(fmat x, std::int64_t rows, std::int64_t p, std::int64_t q, double c, double s) {
    for (std::int64_t j = 1; j <= rows; ++j) {
        const double y = x(j, p), z = x(j, q);
        x(j, p) = y * c + z * s;
        x(j, q) = z * c - y * s;
    }
}

} // namespace

void ncsvdcmp(double* ap, std::int64_t m, std::int64_t n, double* wp, double* vp, std::ostream& out) {
    fmat a(ap, m, n), v(vp, n, n);
    fvec w(wp, n);
    std::vector<double> ev(static_cast<std::size_t>(n) + 1, 0.0);
    std::vector<double> rowsum(static_cast<std::size_t>(std::max(m, n)) + 1, 0.0);
    auto e = [&](std::int64_t i) -> double& { return ev[static_cast<std::size_t>(i)]; };
    double g = 0.0, scale = 0.0, anorm = 0.0, s = 0.0, f = 0.0, h = 0.0;
    std::int64_t l = 1;
    for (std::int64_t i = 1; i <= n; ++i) {
        l = i + 1;
        // scale and g still hold the values from the row reflection of the previous step, so e(i)
        // couples columns i - 1 and i. In the first step both are zero, which makes e(1) zero; the
        // split search below depends on that.
        e(i) = scale * g;
        g = s = scale = 0.0;
        if (i <= m) {
            for (std::int64_t k = i; k <= m; ++k)
                scale += std::abs(a(k, i));
            if (scale != 0.0) {
                // Dividing by the sum of magnitudes keeps the squares from overflowing or
                // underflowing. The factor is put back into the stored vector after the reflection
                // and into w(i) or e(i).
                for (std::int64_t k = i; k <= m; ++k) {
                    a(k, i) /= scale;
                    s += a(k, i) * a(k, i);
                }
                f = a(i, i);
                // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. A
                // column (3, 4) is scaled by 7 to (3/7, 4/7), g becomes -5/7 and w(i) is -5. h is
                // then -40/49, minus half the squared length of the reflection vector (8/7, 4/7).
                g = -sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, i) = f - g;
                for (std::int64_t j = l; j <= n; ++j) {
                    double sum = 0.0;
                    for (std::int64_t k = i; k <= m; ++k)
                        sum += a(k, i) * a(k, j);
                    f = sum / h;
                    for (std::int64_t k = i; k <= m; ++k)
                        a(k, j) += f * a(k, i);
                }
                for (std::int64_t k = i; k <= m; ++k)
                    a(k, i) *= scale;
            }
        }
        w(i) = scale * g;
        g = s = scale = 0.0;
        if (i <= m && i != n) {
            for (std::int64_t k = l; k <= n; ++k)
                scale += std::abs(a(i, k));
            if (scale != 0.0) {
                for (std::int64_t k = l; k <= n; ++k) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                f = a(i, l);
                g = -sign(std::sqrt(s), f);
                h = f * g - s;
                a(i, l) = f - g;
                // The part of e beyond i serves as scratch for the scaled reflection vector. This
                // is harmless because each e(i) is assigned afresh at the start of its own step.
                for (std::int64_t k = l; k <= n; ++k)
                    e(k) = a(i, k) / h;
                // row j of a gains sum_j e: the sums column by column, so that the storage is walked in
                // order (each sum still adds its terms in increasing k)
                for (std::int64_t j = l; j <= m; ++j)
                    rowsum[static_cast<std::size_t>(j)] = 0.0;
                for (std::int64_t k = l; k <= n; ++k) {
                    const double aik = a(i, k);
                    for (std::int64_t j = l; j <= m; ++j)
                        rowsum[static_cast<std::size_t>(j)] += a(j, k) * aik;
                }
                for (std::int64_t k = l; k <= n; ++k) {
                    const double ek = e(k);
                    for (std::int64_t j = l; j <= m; ++j)
                        a(j, k) += rowsum[static_cast<std::size_t>(j)] * ek;
                }
                for (std::int64_t k = l; k <= n; ++k)
                    a(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::abs(w(i)) + std::abs(e(i)));
    }
    // The right-hand reflections are accumulated backwards into v. On entry to a step, g and l
    // still belong to column i + 1, so g is the off-diagonal element made by row i's reflection;
    // if it is zero, there was no reflection to apply.
    for (std::int64_t i = n; i >= 1; --i) {
        if (i < n) {
            if (g != 0.0) {
                // Dividing twice instead of by the product a(i, l) * g avoids an underflow in that
                // product.
                for (std::int64_t j = l; j <= n; ++j)
                    v(j, i) = (a(i, j) / a(i, l)) / g;
                for (std::int64_t k = l; k <= n; ++k)
                    rowsum[static_cast<std::size_t>(k)] = a(i, k); // row i of a, contiguous
                for (std::int64_t j = l; j <= n; ++j) {
                    double sum = 0.0;
                    for (std::int64_t k = l; k <= n; ++k)
                        sum += rowsum[static_cast<std::size_t>(k)] * v(k, j);
                    for (std::int64_t k = l; k <= n; ++k)
                        v(k, j) += sum * v(k, i);
                }
            }
            for (std::int64_t j = l; j <= n; ++j)
                v(i, j) = v(j, i) = 0.0;
        }
        v(i, i) = 1.0;
        g = e(i);
        l = i;
    }
    // The left-hand reflections are expanded in place over a, again from the last to the first,
    // since the vectors of the earlier columns must survive until their turn. A zero w(i) leaves a
    // unit column, because 1 is added to the cleared diagonal.
    for (std::int64_t i = n; i >= 1; --i) {
        l = i + 1;
        g = w(i);
        for (std::int64_t j = l; j <= n; ++j)
            a(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (std::int64_t j = l; j <= n; ++j) {
                double sum = 0.0;
                for (std::int64_t k = l; k <= m; ++k)
                    sum += a(k, i) * a(k, j);
                f = (sum / a(i, i)) * g;
                for (std::int64_t k = i; k <= m; ++k)
                    a(k, j) += f * a(k, i);
            }
            for (std::int64_t j = i; j <= m; ++j)
                a(j, i) *= g;
        } else {
            for (std::int64_t j = i; j <= m; ++j)
                a(j, i) = 0.0;
        }
        a(i, i) += 1.0;
    }
    // A value counts as zero when adding it to anorm changes nothing in double precision. For
    // anorm = 1, 1e-17 passes and 1e-15 does not, so the test follows the size of the matrix.
    const auto negligible = [&](double x) { return std::abs(x) + anorm == anorm; };
    for (std::int64_t k = n; k >= 1; --k) {
        for (int its = 1; its <= 50; ++its) {
            bool cancel = true;
            // The search goes up for the start l of a block that can be treated on its own. As
            // e(1) is zero, the loop breaks at l = 1 before w(l - 1) could be read at index 0. A
            // break on w instead of e leaves cancel set.
            for (l = k; l >= 1; --l) {
                if (negligible(e(l))) {
                    cancel = false;
                    break;
                }
                if (negligible(w(l - 1))) break;
            }
            if (cancel) {
                // w(nm) is negligible while e(l) is not, so rotations of column nm of a with
                // columns l to k push e(l) out of the block. Since c starts at 0 and s at 1, the
                // first pass takes all of e(l) into f and clears it.
                const std::int64_t nm = l - 1;
                double c = 0.0;
                s = 1.0;
                for (std::int64_t i = l; i <= k; ++i) {
                    f = s * e(i);
                    e(i) = c * e(i);
                    if (negligible(f)) break;
                    g = w(i);
                    h = hypot2(f, g);
                    w(i) = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -(f * h);
                    rotate(a, m, nm, i, c, s);
                }
            }
            double z = w(k);
            // A block of size one has converged. Its sign is moved into the column of v, which
            // leaves the product U diag(w) V^T unchanged and makes the singular value nonnegative.
            if (l == k) {
                if (z < 0.0) {
                    w(k) = -z;
                    for (std::int64_t j = 1; j <= n; ++j)
                        v(j, k) = -v(j, k);
                }
                break;
            }
            // This is only a message: the last sweep still runs, and the outer loop then goes on
            // to the next k with the values as they are.
            if (its == 50) out << free_line("<UFF<-uffrelax<-ncsvdcmp> No convergence in 50 iterations");
            double x = w(l), y = w(k - 1);
            g = e(k - 1);
            h = e(k);
            // The shift comes from the trailing 2 x 2 minor. The divisors h and y are e(k) and w(k
            // - 1), which the split search would have stopped at had they been negligible.
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = hypot2(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + sign(g, f))) - h)) / x;
            double c = 1.0;
            s = 1.0;
            // Each pass applies a right rotation, gathered in v, and then a left one, gathered in
            // a, to chase the unwanted element down the bidiagonal. The order matters, as the left
            // rotation removes what the right one has just created.
            for (std::int64_t j = l; j <= k - 1; ++j) {
                const std::int64_t i = j + 1;
                g = e(i);
                y = w(i);
                h = s * g;
                g = c * g;
                z = hypot2(f, h);
                e(j) = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                rotate(v, n, j, i, c, s);
                z = hypot2(f, h);
                w(j) = z;
                // With z = 0 any rotation would do, so the previous c and s are kept and the
                // division is avoided.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                rotate(a, m, j, i, c, s);
            }
            // The chase leaves e(l) cleared and the remainders in e(k) and w(k); the next
            // iteration tests e(k) again for convergence.
            e(l) = 0.0;
            e(k) = f;
            w(k) = x;
        }
    }
}

void ncsvbksb(const double* up, const double* wp, const double* vp, std::int64_t m, std::int64_t n,
              const double* b, double* x) {
    std::vector<double> t(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), 0.0);
    for (std::int64_t j = 0; j < n; ++j) {
        // The test is for exact zero, so small singular values must be set to 0 beforehand, as
        // svd_pseudo_inverse_solve does. The skipped t entry keeps its initial 0.
        if (wp[j] == 0.0) continue;
        double s = 0.0;
        for (std::int64_t i = 0; i < m; ++i)
            s += up[j * m + i] * b[i];
        t[static_cast<std::size_t>(j)] = s / wp[j];
    }
    for (std::int64_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::int64_t j = 0; j < n; ++j)
            s += vp[j * n + i] * t[static_cast<std::size_t>(j)];
        x[i] = s;
    }
}

namespace {

// The leading order-n block of the packed lower triangle ap as a full column-major matrix.
void unpack_leading(const double* ap, std::int64_t n, std::vector<double>& a) {
    a.resize(static_cast<std::size_t>(n * n));
    for (std::int64_t j = 1; j <= n; ++j)
        for (std::int64_t i = 1; i <= n; ++i)
            a[static_cast<std::size_t>((j - 1) * n + i - 1)] = ap[tri(i, j)];
}

} // namespace

void pseudo_inverse_solve(const double* ap, std::int64_t n, double rel, const double* b, double* x,
                          std::ostream& out) {
    if (n < 1) return;
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> a, w(un);
    unpack_leading(ap, n, a);
    std::int64_t info = 0;
    dsyevd('V', 'L', n, a.data(), n, w.data(), info);
    if (info == 0) {
        double wmax = 0.0;
        // Eigenvalues may be negative, so the cutoff uses magnitudes while the division keeps the
        // sign. For eigenvalues -4, 0.1 and 2 with rel = 0.05 the limit is 0.2: 0.1 is dropped and
        // -4 is kept.
        for (double l : w)
            wmax = std::max(wmax, std::abs(l));
        std::vector<double> t(un, 0.0);
        // First b is projected on the eigenvectors, then the scaled components are recombined
        // below with the same matrix, untransposed.
        dgemv('T', n, n, 1.0, a.data(), n, b, 1, 0.0, t.data(), 1);
        for (std::size_t j = 0; j < un; ++j)
            t[j] = std::abs(w[j]) < rel * wmax ? 0.0 : t[j] / w[j];
        dgemv('N', n, n, 1.0, a.data(), n, t.data(), 1, 0.0, x, 1);
        return;
    }
    // dsyevd works in place and has overwritten a, so the matrix must be unpacked again before the
    // fallback.
    unpack_leading(ap, n, a);
    svd_pseudo_inverse_solve(a.data(), n, rel, b, x, out);
}

double lowest_eigenpair(const double* ap, std::int64_t n, std::vector<double>& v) {
    v.assign(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), 0.0);
    if (n < 1) return 0.0;
    std::vector<double> a, w(static_cast<std::size_t>(n));
    unpack_leading(ap, n, a);
    std::int64_t info = 0;
    dsyevd('V', 'L', n, a.data(), n, w.data(), info);
    if (info != 0) return 0.0;
    // dsyevd returns eigenvalues in ascending order with the vectors as columns, so the first n
    // entries of a belong to w[0].
    std::copy(a.begin(), a.begin() + n, v.begin());
    return w[0];
}

void svd_pseudo_inverse_solve(double* a, std::int64_t n, double rel, const double* b, double* x,
                              std::ostream& out) {
    if (n < 1) return;
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> w(un), v(un * un);
    ncsvdcmp(a, n, n, w.data(), v.data(), out);
    const double wmax = *std::max_element(w.begin(), w.end());
    // For a zero matrix the limit is 0 and nothing is changed here, but the zeros are still
    // skipped by ncsvbksb.
    for (double& s : w)
        if (s < rel * wmax) s = 0.0;
    ncsvbksb(a, w.data(), v.data(), n, n, b, x);
}

void packed_symv(const double* f, std::int64_t n, const double* x, double* y) {
    // Row i holds F(i, 0..i); F(i, k) for k < i also belongs to y(k), whose earlier terms (k' <= k from
    // its own row, rows k+1..i-1) have all been added by then: every sum runs over k in ascending order.
    for (std::int64_t i = 0; i < n; ++i) {
        // Rows 0 to i - 1 hold i(i + 1)/2 entries in all, so row 3 starts at offset 6.
        const double* row = f + i * (i + 1) / 2;
        const double xi = x[i];
        double s = 0.0;
        for (std::int64_t k = 0; k < i; ++k) {
            s += row[k] * x[k];
            y[k] += row[k] * xi;
        }
        // This assigns instead of adding: row i is the first to touch y[i], and only later rows
        // add to it. That is why y may hold old values on entry.
        y[i] = s + row[i] * xi;
    }
}

void cpdisp(double* disp, const double* fmat, const double* g, std::int64_t n) {
    // disp must not be the same array as g, since the product writes its output while still
    // reading its input.
    packed_symv(fmat, n, g, disp);
    for (std::int64_t i = 0; i < n; ++i)
        disp[i] = -disp[i];
}

void uffgdiis(double* disp, std::int64_t k, std::int64_t n, std::int64_t m, const double* xyz,
              const double* g, const double* fmat, double* emat, double* qold, double* gold,
              std::ostream& out) {
    const auto col = [n](double* h, std::int64_t c) { return h + (c - 1) * n; };
    const auto store = [&](std::int64_t c) {
        // disp is also an input: its value on entry is recorded as the error vector of this point,
        // so the caller must fill it before the call.
        std::copy(disp, disp + n, col(emat, c));
        std::copy(xyz, xyz + n, col(qold, c));
        std::copy(g, g + n, col(gold, c));
    };
    // While the history fills, disp is left as the caller set it and remains the step to take.
    if (k <= m) {
        store(k);
        return;
    }
    out << free_line("<UFF<-uffrelax<-gdiis> GDIIS Step !");
    // Columns 2 to m move to 1 to m - 1, which drops the oldest point. The ranges overlap, but a
    // forward copy to a lower address is well defined.
    for (double* h : {emat, qold, gold})
        std::copy(h + n, h + m * n, h);
    store(m);
    // The extra row and column carry the constraint that the weights add up to 1; the corner
    // element stays 0.
    const std::int64_t nb = m + 1;
    std::vector<double> b(static_cast<std::size_t>(nb * nb), 0.0), r(static_cast<std::size_t>(nb), 0.0),
        c(static_cast<std::size_t>(nb), 0.0);
    qx::fmat bm(b.data(), nb, nb);
    for (std::int64_t i = 1; i <= m; ++i) {
        for (std::int64_t j = 1; j <= m; ++j)
            bm(i, j) = sprod(col(emat, i), col(emat, j), n);
        bm(nb, i) = bm(i, nb) = 1.0;
    }
    r[static_cast<std::size_t>(m)] = 1.0;
    // The last entry of c is the multiplier of the constraint and is not used below. If the inner
    // m x m block were diag(1, 4), the weights would be 0.8 and 0.2, favouring the smaller error.
    lu(nb, b.data(), r.data(), c.data(), out);
    std::vector<double> xs(static_cast<std::size_t>(n), 0.0), gs(xs), fg(xs);
    // Geometries and gradients are mixed with the same weights, so gs estimates the gradient at
    // the combined point xs.
    for (std::int64_t i = 1; i <= m; ++i)
        for (std::int64_t p = 0; p < n; ++p) {
            xs[static_cast<std::size_t>(p)] += c[static_cast<std::size_t>(i - 1)] * col(qold, i)[p];
            gs[static_cast<std::size_t>(p)] += c[static_cast<std::size_t>(i - 1)] * col(gold, i)[p];
        }
    // x* - F g*: cpdisp gives -F g*
    cpdisp(fg.data(), fmat, gs.data(), n);
    // disp is a step from the current geometry, so xyz is subtracted from the new point.
    for (std::int64_t p = 0; p < n; ++p)
        disp[p] = xs[static_cast<std::size_t>(p)] + fg[static_cast<std::size_t>(p)] - xyz[p];
}

} // namespace qx::uff
