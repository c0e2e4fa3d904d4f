/*
 * Multiplies packed triangular matrices with dense ones by unpacking a few columns at a time into
 * a full strip and leaving the arithmetic to dgemm. Symmetric and antisymmetric variants share
 * smdgm_with and transform, and differ in the functions that unpack a strip and store the result.
 * matasb and sxvec work directly on the packed elements without a strip. Packed column c starts at
 * offset c(c-1)/2 and holds rows 1 to c.
 */
#include "algebralib/packed_products.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "algebralib/lapack.hpp"
#include "algebralib/linalg_trace.hpp"
#include "algebralib/vector_kernels.hpp"
#include "pdummylib/blas_threads.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
inline std::int64_t tri(std::int64_t i) { return i * (i - 1) / 2; }

using strip_fn = void (*)(double*, const double*, std::int64_t, std::int64_t, std::int64_t);
using put_fn = void (*)(const double*, double*, std::int64_t, std::int64_t, std::int64_t);

// Each strip holds nb full columns of length n, and its transpose times x gives rows is to ie of
// p. With n = 1200 and l = 500 the row blocks are 1-500, 501-1000 and 1001-1200. An empty
// dimension returns with p untouched, even for beta 0.
void smdgm_with(strip_fn get, double* p, const double* a, const double* x, double* strip, std::int64_t n,
                double alpha, double beta, std::int64_t l, std::int64_t ncol) {
    if (n <= 0 || l <= 0 || ncol <= 0) return;
    for (std::int64_t is = 1; is <= n; is += l) {
        const std::int64_t ie = std::min(n, is + l - 1), nb = ie - is + 1;
        get(strip, a, is, ie, n);
        dgemm('t', 'n', nb, ncol, n, alpha, strip, n, x, n, beta, p + (is - 1), n);
    }
}

// Columns is..ie of X^T for the antisymmetric X of tritrn_as (upper reading, diagonal as stored):
// the transpose of this strip is the row block of X itself, so the product below is X*C, diagonal
// included, without a sign to fix afterwards.
void getstrp_as_rows(double* strip, const double* t, std::int64_t is, std::int64_t ie, std::int64_t n) {
    // Above the diagonal the stored element is negated; below it, the mirrored element is taken
    // from packed column r with its sign kept.
    for (std::int64_t c = is; c <= ie; ++c) {
        double* col = strip + (c - is) * n;
        const double* tc = t + tri(c);
        for (std::int64_t r = 1; r < c; ++r) col[r - 1] = -tc[r - 1];
        col[c - 1] = tc[c - 1];
        for (std::int64_t r = c + 1; r <= n; ++r) col[r - 1] = t[tri(r) + c - 1];
    }
}

// The common product of tritrn and tritrn_as: column blocks of at most 500 result columns.
void transform(strip_fn get, put_fn put, std::int64_t n, std::int64_t m, double* b, const double* a,
               const double* c) {
    if (m <= 0 || n <= 0) return;
    const std::int64_t l = std::min<std::int64_t>(m, 500);
    // w2 serves first as an n-row strip and then as a product with leading dimension m, so both
    // arrays are sized for the larger of the two orders.
    const std::int64_t rows = std::max(n, m);
    // Neither work array needs clearing: the strips and both products (beta 0) write every element read.
    const auto w1 = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(rows * l));
    const auto w2 = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(rows * l));
    for (std::int64_t u = 1; u <= m; u += l) {
        const std::int64_t q = std::min(m, u + l - 1), nb = q - u + 1;
        // w1 receives A times the current columns of C; once this returns, the strip in w2 is no
        // longer needed and can be overwritten.
        smdgm_with(get, w1.get(), a, c + (u - 1) * n, w2.get(), n, 1.0, 0.0, l, nb);
        // Only rows 1..q of C^T (A C) are needed for the packed upper part of this block.
        dgemm('t', 'n', q, nb, n, 1.0, c, n, w1.get(), n, 0.0, w2.get(), m);
        // put expects the strip's leading dimension to be the order of B (m).
        put(w2.get(), b, u, q, m);
    }
}
} // namespace

void smdgm(double* p, const double* a, const double* x, double* strip, std::int64_t n, double alpha, double beta,
           std::int64_t l, std::int64_t ncol) {
    smdgm_with(getstrp, p, a, x, strip, n, alpha, beta, l, ncol);
}
void smdgm_as(double* p, const double* a, const double* x, double* strip, std::int64_t n, double alpha, double beta,
              std::int64_t l, std::int64_t ncol) {
    smdgm_with(getstrp_as, p, a, x, strip, n, alpha, beta, l, ncol);
}

// l limits both the columns of x handled per call and the width of the strip inside smdgm. ns has
// to be at least n, because smdgm lays the strip out with n rows.
void matmulpak(std::int64_t n, std::int64_t m, double* p, const double* a, const double* x, double alpha, double beta,
               double* strip, std::int64_t ns, std::int64_t l) {
    dzero(strip, l * ns);
    if (m <= 0 || l <= 0) return;
    for (std::int64_t m0 = 1; m0 <= m; m0 += l) {
        const std::int64_t m1 = std::min(m, m0 + l - 1);
        smdgm(p + (m0 - 1) * n, a, x + (m0 - 1) * n, strip, n, alpha, beta, l, m1 - m0 + 1);
    }
}

void matasb(double* c, const double* s, const double* a, std::int64_t n, std::int64_t m, std::int64_t iflag) {
    if (iflag == 0) dzero(c, n * m);
    if (n <= 0) return;
    for (std::int64_t bcol = 1; bcol <= m; ++bcol) {
        double* cc = c + (bcol - 1) * n;
        const double* ac = a + (bcol - 1) * n;
        // Column k of s is read in two parts: rows up to k lie together, later ones are mirrored
        // from their own columns. For n = 3 and k = 2 these are s[1], s[2] and then s[4].
        for (std::int64_t k = 1; k <= n; ++k) {
            const double av = ac[k - 1];
            const double* row = s + tri(k);
            for (std::int64_t i = 1; i < k; ++i) cc[i - 1] += row[i - 1] * av;
            cc[k - 1] += row[k - 1] * av;
            for (std::int64_t i = k + 1; i <= n; ++i) cc[i - 1] += s[tri(i) + k - 1] * av;
        }
    }
}

// Visits each packed element off the diagonal once and uses it for both of its positions. y[i - 1]
// is assigned at row i and only later rows add to it, so y needs no clearing, but it must not
// overlap x, which is still read after y is written.
void sxvec(double* y, const double* s, const double* x, std::int64_t n) {
    for (std::int64_t i = 1; i <= n; ++i) {
        const double* row = s + tri(i);
        double sum = 0.0;
        for (std::int64_t j = 1; j < i; ++j) sum += row[j - 1] * x[j - 1];
        y[i - 1] = sum + row[i - 1] * x[i - 1];
        for (std::int64_t j = 1; j < i; ++j) y[j - 1] += row[j - 1] * x[i - 1];
    }
}

void tritrn(std::int64_t n, std::int64_t m, double* b, const double* a, const double* c, std::int64_t mode,
            const mpiparam& mpinodes) {
    // mode affects only the thread count and the trace; any process that calls this computes the
    // whole of b. In master mode the count is multiplied by the processes on the same host.
    const bool allseq = mode <= 0;
    const std::int64_t nthreads = allseq ? mpinodes.mklthreads : mpinodes.mklthreads * same_host_count(mpinodes);
    blas_thread_scope threads(nthreads);
    if (mpinodes.debug) {
        linalg_trace::tritrn(allseq, mpinodes.nprocs, mpinodes.mklthreads, nthreads);
    }
    transform(getstrp, putstrs, n, m, b, a, c);
}

// Leaves the thread settings alone and turns a failed allocation into quit, whereas tritrn lets
// the exception pass to its caller.
void tritrn_as(std::int64_t n, std::int64_t m, double* b, const double* a, const double* c) {
    try {
        transform(getstrp_as_rows, putstrs_as, n, m, b, a, c);
    } catch (const std::bad_alloc&) {
        quit("Allocation error in tritrn_as");
    }
}

// Unpacks columns of the matrix itself, while getstrp_as_rows unpacks those of its transpose, so
// the two strips have opposite signs off the diagonal.
void getstrp_as(double* strip, const double* t, std::int64_t is, std::int64_t ie, std::int64_t n) {
    if (is < 1 || ie < is || n < ie) quit("getstrp_as: is or ie");
    const std::int64_t m = ie - is + 1;
    for (std::int64_t c = is; c <= ie; ++c) {
        double* col = strip + (c - is) * n;
        for (std::int64_t r = 1; r <= c; ++r) col[r - 1] = t[tri(c) + r - 1];
    }
    // The lower part of the square block is mirrored from the strip, so the upper part must
    // already be filled. For is = 2 and ie = 3, element (3,2) becomes minus element (2,3).
    for (std::int64_t k = 1; k <= m - 1; ++k)
        for (std::int64_t r = is + k; r <= ie; ++r) strip[(k - 1) * n + r - 1] = -strip[(r - is) * n + is + k - 2];
    for (std::int64_t r = ie + 1; r <= n; ++r) {
        const double* row = t + tri(r) + is - 1;
        for (std::int64_t k = 1; k <= m; ++k) strip[(k - 1) * n + r - 1] = -row[k - 1];
    }
}

// Copies rows 1 to c of each column; strip elements below the diagonal are ignored and may be
// undefined.
void putstrs_as(const double* strip, double* t, std::int64_t is, std::int64_t ie, std::int64_t n) {
    if (is < 1 || ie < is || n < ie) quit("putstr_as: is or ie");
    for (std::int64_t c = is; c <= ie; ++c) {
        const double* col = strip + (c - is) * n;
        std::copy(col, col + c, t + tri(c));
    }
}

} // namespace qx
