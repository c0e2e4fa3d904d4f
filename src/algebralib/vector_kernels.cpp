/*
 * Elementwise loops and thin wrappers over dcopy, dscal, daxpy and ddot serve plain arrays, while
 * the second half moves data between packed triangles, full squares and column strips. The matrix
 * routines count rows and columns from 1 and share one offset helper, so the packed position of
 * (i, j) is computed the same way throughout. Nothing is allocated and no state is kept: the
 * caller owns the arrays and must size them. Inconsistent strip bounds, a wrong packed order or a
 * too large block number end in quit.
 */
#include "algebralib/vector_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "algebralib/lapack.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
// With i and j from 1, element (i, j) sits at t[tri(i) + j - 1]; (3, 2) gives 3 + 1 = t[4].
inline std::int64_t tri(std::int64_t i) { return i * (i - 1) / 2; } // start of packed row i, minus one
} // namespace

void izero(std::int64_t* ia, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) ia[i] = 0;
}
void dzero(double* a, std::int64_t n) {
    // The guard keeps a negative n from forming an end pointer before a.
    if (n > 0) std::fill(a, a + n, 0.0);
}
void iinit(std::int64_t* ia, std::int32_t n, std::int64_t ival) {
    for (std::int32_t i = 0; i < n; ++i) ia[i] = ival;
}
void copyiv(const std::int64_t* ia, std::int64_t* ib, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) ib[i] = ia[i];
}
void copyvc(const double* a, double* b, std::int64_t n) {
    if (n > 0) dcopy(n, a, 1, b, 1);
}
void vscal(double* a, double s, std::int64_t n) {
    if (n > 0) dscal(n, s, a, 1);
}
// Passes n and the stride straight on, without the n > 0 test of vscal.
void scal(std::int64_t n, double s, double* x, std::int64_t incx) { dscal(n, s, x, incx); }
void vmult1(double* y, double s, const double* x, std::int64_t n) {
    if (n > 0) daxpy(n, s, x, 1, y, 1);
}
void addab(double* a, const double* b, std::int64_t n) {
    if (n > 0) daxpy(n, 1.0, b, 1, a, 1);
}
void vmult2(double* z, const double* y, double s, const double* x, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) z[i] = y[i] + s * x[i];
}
void subab(const double* a, double* b, double s, std::int64_t n) {
    // b is both operand and result: its old value is scaled by s and subtracted from a.
    for (std::int64_t i = 0; i < n; ++i) b[i] = a[i] - s * b[i];
}
void addabc(double* c, const double* a, const double* b, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) c[i] = a[i] + b[i];
}
void mulabc(double* c, const double* a, const double* b, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) c[i] = a[i] * b[i];
}
void mulab(double* a, const double* b, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) a[i] *= b[i];
}
double scalar(const double* a, const double* b, std::int64_t n) { return n > 0 ? ddot(n, a, 1, b, 1) : 0.0; }
double vsum(const double* a, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t i = 0; i < n; ++i) s += a[i];
    return s;
}
// Euclidean distance of the two vectors, 0 for n < 1.
double dif(const double* a, const double* b, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t i = 0; i < n; ++i) s += (b[i] - a[i]) * (b[i] - a[i]);
    return std::sqrt(s);
}
std::int64_t isum(const std::int64_t* ia, std::int64_t n) {
    std::int64_t s = 0;
    for (std::int64_t i = 0; i < n; ++i) s += ia[i];
    return s;
}
// i0 plus the entries before block n, which is where that block starts: i0 = 0, ia = {3, 2, 4}, n
// = 3 gives 5. Entry n itself is not added, and n <= 1 returns i0.
std::int64_t isumup(std::int64_t i0, std::int64_t n, std::int64_t nmax, const std::int64_t* ia) {
    if (n > nmax) quit(" error <isumup> ");
    std::int64_t s = i0;
    for (std::int64_t i = 0; i < n - 1; ++i) s += ia[i];
    return s;
}
// Returns the entry of largest magnitude with its sign; {-5, 4} gives -5. On a tie the positive
// one wins, as {-5, 5} compares 4 >= 5 and yields 5. An empty array gives 0.
std::int64_t ivmax(const std::int64_t* ia, std::int64_t n) {
    if (n < 1) return 0;
    std::int64_t mx = ia[0], mn = ia[0];
    for (std::int64_t i = 1; i < n; ++i) {
        mx = std::max(mx, ia[i]);
        mn = std::min(mn, ia[i]);
    }
    // The magnitude of the minimum is compared without negating it, so INT64_MIN cannot overflow.
    return (mn < 0 && -(mn + 1) >= mx) ? mn : mx;
}
// Number of index triples i >= j >= k up to n, 10 for n = 3. The product is formed before the
// division, so it is what must fit into 64 bits.
std::int64_t nnn(std::int64_t n) { return n * (n + 1) * (n + 2) / 6; }
// Quotient rounded up: 131072 gives 1, 131073 gives 2, 0 stays 0.
std::int64_t nwtom(std::int64_t n) { return n / 131072 + (n % 131072 != 0 ? 1 : 0); }
void mult3(double* y, const double* r, const double* x, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        const double* xi = x + 3 * i;
        double* yi = y + 3 * i;
        // The three components are read before yi is written, so y may be the same array as x. r
        // is column-major.
        const double x0 = xi[0], x1 = xi[1], x2 = xi[2];
        for (int k = 0; k < 3; ++k) yi[k] = r[k] * x0 + r[3 + k] * x1 + r[6 + k] * x2;
    }
}
void kreuz(const double* a, const double* b, double* c) {
    // All three components of the cross product are formed first, so c may be a or b.
    const double c1 = a[1] * b[2] - a[2] * b[1], c2 = a[2] * b[0] - a[0] * b[2], c3 = a[0] * b[1] - a[1] * b[0];
    c[0] = c1;
    c[1] = c2;
    c[2] = c3;
}
void swapit(void* a1, void* b1, void* a2, void* b2, std::int64_t n, std::int64_t mode) {
    void* a = mode == 0 ? a1 : mode == 1 ? a2 : nullptr;
    void* b = mode == 0 ? b1 : mode == 1 ? b2 : nullptr;
    if (!a || n <= 0) return;
    auto* pa = static_cast<unsigned char*>(a);
    auto* pb = static_cast<unsigned char*>(b);
    for (std::int64_t i = 0; i < n; ++i) {
        // Copying through integers with memcpy moves the bit patterns unchanged, whatever type the
        // words have, and needs no alignment.
        std::uint64_t x, y;
        std::memcpy(&x, pa + 8 * i, 8);
        std::memcpy(&y, pb + 8 * i, 8);
        std::memcpy(pa + 8 * i, &y, 8);
        std::memcpy(pb + 8 * i, &x, 8);
    }
}

void htosq(std::int64_t n, double* sq, const double* t) {
    // Backwards from the last column: a square position is never before its packed source, so t may
    // alias the front of sq.
    for (std::int64_t j = n; j >= 1; --j)
        for (std::int64_t i = j; i >= 1; --i) sq[(j - 1) * n + (i - 1)] = t[tri(j) + i - 1];
    // The first pass filled rows 1..j of each column j; this one mirrors them across the diagonal,
    // and must come second because it reads those values.
    for (std::int64_t i = 1; i <= n; ++i)
        for (std::int64_t j = 1; j < i; ++j) sq[(j - 1) * n + (i - 1)] = sq[(i - 1) * n + (j - 1)];
}
// Only rows i <= j of column j are read, so the other half of sq has no influence. No target lies
// behind its source, so going forwards also works with t at the front of sq.
void sqtoh(std::int64_t n, const double* sq, double* t) {
    for (std::int64_t j = 1; j <= n; ++j)
        for (std::int64_t i = 1; i <= j; ++i) t[tri(j) + i - 1] = sq[(j - 1) * n + (i - 1)];
}
void mat_sq_from_t_as(double* sq, std::int64_t n, const double* t) {
    if (n <= 0) return;
    for (std::int64_t i = 2; i <= n; ++i)
        for (std::int64_t j = 1; j < i; ++j) {
            // The packed element goes with its sign to row i, column j (i > j) and negated to row
            // j, column i. For n = 2, t[1] lands in sq[1] and its negative in sq[2].
            const double v = t[tri(i) + j - 1];
            sq[(j - 1) * n + (i - 1)] = v;
            sq[(i - 1) * n + (j - 1)] = -v;
        }
    // The packed diagonal is never read; an antisymmetric matrix has zeros there.
    for (std::int64_t i = 1; i <= n; ++i) sq[(i - 1) * n + (i - 1)] = 0.0;
}
void tramat(double* a, const double* b, std::int64_t n, std::int64_t mode) {
    // Mode 1 transposes a in place and ignores b. Any other mode writes the transpose of b into a,
    // which then must not overlap b.
    if (mode == 1) {
        for (std::int64_t j = 1; j <= n; ++j)
            for (std::int64_t i = j + 1; i <= n; ++i) std::swap(a[(j - 1) * n + i - 1], a[(i - 1) * n + j - 1]);
    } else {
        for (std::int64_t j = 1; j <= n; ++j)
            for (std::int64_t i = 1; i <= n; ++i) a[(j - 1) * n + i - 1] = b[(i - 1) * n + j - 1];
    }
}
// Compresses t in place to the rows and columns whose flag is not negative. The write position w
// never passes the read position, so no element is lost before it is used. With n = 3 and flags
// {0, -1, 0}, t[0], t[3] and t[5] move to t[0..2], matching m = 2.
void packa(std::int64_t n, std::int64_t m, const std::int64_t* iflag, double* t) {
    std::int64_t w = 0;
    for (std::int64_t j = 1; j <= n; ++j) {
        if (iflag[j - 1] < 0) continue;
        for (std::int64_t k = 1; k <= j; ++k)
            if (iflag[k - 1] >= 0) t[w++] = t[tri(j) + k - 1];
    }
    // m must equal the number of kept indices; the test comes after t has been rewritten.
    if (w != m * (m + 1) / 2) quit(" error packa ");
}
void getstrp(double* strip, const double* t, std::int64_t is, std::int64_t ie, std::int64_t n) {
    if (is < 1 || ie < is || n < ie) quit("getstrp: is or ie");
    const std::int64_t m = ie - is + 1;
    for (std::int64_t c = is; c <= ie; ++c) {
        double* col = strip + (c - is) * n;
        // Rows 1..c of column c are one contiguous packed row.
        for (std::int64_t r = 1; r <= c; ++r) col[r - 1] = t[tri(c) + r - 1];
    }
    // Inside the block is..ie, the rows below the diagonal are mirrored from the columns just
    // filled: row r of column is + k - 1 comes from row is + k - 1 of column r.
    for (std::int64_t k = 1; k <= m - 1; ++k)
        for (std::int64_t r = is + k; r <= ie; ++r) strip[(k - 1) * n + r - 1] = strip[(r - is) * n + is + k - 2];
    // Rows below the block take their entries is..ie from their own packed row.
    for (std::int64_t r = ie + 1; r <= n; ++r) {
        const double* row = t + tri(r) + is - 1;
        for (std::int64_t k = 1; k <= m; ++k) strip[(k - 1) * n + r - 1] = row[k - 1];
    }
}
// Accumulates the antisymmetric difference into t: elements above the diagonal of the strip are
// added, those below subtracted. A pair with both indices in is..ie receives both; for is = 1, ie
// = 2, t[1] gains strip[n] - strip[1]. The packed diagonal stays as it is.
void putstrp(const double* strip, double* t, std::int64_t is, std::int64_t ie, std::int64_t n) {
    if (is < 1 || ie < is || n < ie) quit("putstrp: is or ie");
    for (std::int64_t c = is; c <= ie; ++c) {
        const double* col = strip + (c - is) * n;
        for (std::int64_t r = 1; r < c; ++r) t[tri(c) + r - 1] += col[r - 1];
    }
    if (is < n)
        for (std::int64_t r = is + 1; r <= n; ++r)
            for (std::int64_t c = is; c <= std::min(ie, r - 1); ++c) t[tri(r) + c - 1] -= strip[(c - is) * n + r - 1];
}
// Overwrites packed rows is..ie with rows 1..c of each strip column c. Strip elements below the
// diagonal are ignored, and packed rows after ie are not touched.
void putstrs(const double* strip, double* t, std::int64_t is, std::int64_t ie, std::int64_t n) {
    if (is < 1 || ie < is || n < ie) quit("putstr: is or ie");
    for (std::int64_t c = is; c <= ie; ++c) {
        const double* col = strip + (c - is) * n;
        std::copy(col, col + c, t + tri(c));
    }
}

} // namespace qx
