/*
 * Factors packed symmetric matrices as U^T U and works with the factors: determinant, inverse, and
 * the product of a matrix with U^-1. cholesky chooses between the library's dpptrf and the blocked
 * usa, which copies panels of packed columns into full storage, updates them there, factors their
 * diagonal blocks through usad and stores them back. The factorisations written out here go
 * through the columns from left to right, because a column is reduced with the finished ones
 * before it. dppdi and solv_cho take such a factor as input. algo_name and the tables inside ran2
 * are state that lasts between calls.
 */
#include "algebralib/cholesky.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <vector>

#include "algebralib/lapack.hpp"
#include "algebralib/linalg_trace.hpp"
#include "algebralib/vector_kernels.hpp"
#include "pdummylib/blas_threads.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
// Zero-based offset of column j (counted from 1) in packed storage: columns 1 and 2 fill slots 0
// to 2, so column 3 starts at tri(3) = 3. tri(n + 1) is the length of the whole triangle, 6 for n
// = 3.
inline std::int64_t tri(std::int64_t j) { return j * (j - 1) / 2; }
// Panel width of usa, and also the order up to which usa works through usap_column alone.
constexpr std::int64_t usa_block = 100;
std::string blank_padded(std::string_view s, std::size_t len) {
    std::string r(s.substr(0, std::min(s.size(), len)));
    r.resize(len, ' ');
    return r;
}
// The result is a view into s, so the characters behind s must outlive it; an all-blank s gives an
// empty view.
std::string_view without_trailing_blanks(std::string_view s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}
std::string algo_name = blank_padded("dpp", 8);

// Pivot failure of the unblocked steps: returns the value to store as U(j, j).
double bad_pivot(double d, double diag_before, std::int64_t ierr, std::string_view text, const char* routine) {
    // Mode 0 takes the diagonal element as it stood before the squares of the column above it were
    // subtracted.
    if (ierr == 0) return std::sqrt(diag_before);
    if (ierr >= 3) return std::numeric_limits<double>::quiet_NaN();
    linalg_trace::cholesky_error(std::string("ERROR: non-positive definite matrix in Cholesky decomposition (routine: ") +
                                     routine + ")",
                                 without_trailing_blanks(text));
    if (ierr < 2) quit(std::string("negative root in ") + routine + ", see output");
    // Reached in mode 2: a zero pivot is stored as 0, a negative one as not-a-number.
    return std::sqrt(d);
}

// The unblocked step for column j of a packed matrix.
void usap_column(double* ap, std::int64_t j, std::int64_t ierr, std::string_view text) {
    double* col = ap + tri(j);
    const double diag = col[j - 1];
    double s = 0.0;
    if (j > 1) {
        // Solves U11^T x = a for the part above the diagonal, where U11 is columns 1..j-1 and must
        // already be final. With packed 4, 2, 5 column 1 becomes 2, then x = 2 / 2 = 1, d = 5 - 1
        // = 4 and the new diagonal is 2.
        dtpsv('u', 't', 'n', j - 1, ap, col, 1);
        s = ddot(j - 1, col, 1, col, 1);
    }
    const double d = diag - s;
    // A not-a-number pivot stays one through sqrt and bypasses the message and stop of bad_pivot.
    col[j - 1] = (d > 0.0 || std::isnan(d)) ? std::sqrt(d) : bad_pivot(d, diag, ierr, text, "usap");
}
} // namespace

const std::string& cholesky_algorithm() { return algo_name; }

void usap(double* ap, std::int64_t n, std::int64_t ierr, std::string_view text) {
    for (std::int64_t j = 1; j <= n; ++j) usap_column(ap, j, ierr, text);
}

// Same recurrence as usap_column for a block in full storage, with columns ldd elements apart;
// what lies below the diagonal is neither read nor written.
void usad(double* d, std::int64_t n, std::int64_t ldd, std::int64_t ierr, std::string_view text) {
    for (std::int64_t j = 1; j <= n; ++j) {
        double* col = d + (j - 1) * ldd;
        const double diag = col[j - 1];
        double s = 0.0;
        if (j > 1) {
            dtrsv('u', 't', 'n', j - 1, d, ldd, col, 1);
            s = ddot(j - 1, col, 1, col, 1);
        }
        const double p = diag - s;
        col[j - 1] = (p > 0.0 || std::isnan(p)) ? std::sqrt(p) : bad_pivot(p, diag, ierr, text, "usad");
    }
}

void usa(double* ap, std::int64_t n, std::int64_t ierr, std::string_view text) {
    if (n < 1) quit("n < 1 in usa");
    const std::int64_t nb = usa_block;
    std::vector<double> w1(static_cast<std::size_t>(n * nb), 0.0), w2(static_cast<std::size_t>(n * nb), 0.0);
    for (std::int64_t j = 1; j <= std::min(n, nb); ++j) usap_column(ap, j, ierr, text);
    // Panels after the first: n = 250 gives 101..200 and 201..250, while n = 200 gives just
    // 101..200, so no panel is empty.
    for (std::int64_t k = 1; k <= (n - 1) / nb; ++k) {
        const std::int64_t m = nb * k + 1, w = std::min(n - m + 1, nb), e = m + w - 1;
        getupper(w2.data(), ap, m, e, n, nb);
        // Block rows go downwards because row block r of the panel is reduced with the finished
        // blocks q < r above it. The products cover nb columns even when the last panel is
        // narrower; dsyrk and usad below take w columns and leave the surplus out.
        for (std::int64_t r = 1; r <= m - nb; r += nb) {
            getupper(w1.data(), ap, r, r + nb - 1, n, nb);
            for (std::int64_t q = 1; q <= r - nb; q += nb)
                dgemm('t', 'n', nb, nb, nb, -1.0, w1.data() + (q - 1), n, w2.data() + (q - 1), n, 1.0,
                      w2.data() + (r - 1), n);
            // getupper fills w1 down to the diagonal and leaves older contents beneath it, which
            // is enough since this solve reads the upper triangle alone.
            dtrsm('l', 'u', 't', 'n', nb, nb, 1.0, w1.data() + (r - 1), n, w2.data() + (r - 1), n);
        }
        // Takes the contribution of rows 1..m-1 off the diagonal block, which usad can then factor
        // as a matrix of its own.
        dsyrk('u', 't', w, m - 1, -1.0, w2.data(), n, 1.0, w2.data() + (m - 1), n);
        usad(w2.data() + (m - 1), w, n, ierr, text);
        putstrs(w2.data(), ap, m, e, n);
    }
}

void cholesky(double* ap, std::int64_t n, std::int64_t ierr, std::string_view text, bool useusa, std::int64_t mode,
              const mpiparam& mpinodes) {
    if (n < 1) return;
    if (n == 1) {
        if (mpinodes.master || mode < 1) ap[0] = std::sqrt(ap[0]);
        return;
    }
    algo_name = blank_padded(useusa ? "usa" : "dpp", 8);
    const bool allseq = mode == -1;
    // Unless mode is -1 the master alone factors, so it may use the thread shares of the processes
    // on its host: a count of 4 with 8 threads each gives t = 32.
    const std::int64_t t = (!allseq && !mpinodes.same_host.empty()) ? same_host_count(mpinodes) * mpinodes.mklthreads
                                                                    : mpinodes.mklthreads;
    // Has to be a named object: a temporary would be destroyed at the end of this statement,
    // before the factorisation runs.
    blas_thread_scope threads(t);
    if (mpinodes.debug)
        linalg_trace::cholesky(without_trailing_blanks(algo_name), allseq,
                               mpinodes.mklthreads, t, threads.saved_threads(), threads.saved_dynamic() ? 1 : 0);
    if (!(allseq || mpinodes.master)) return;
    if (useusa) {
        usa(ap, n, ierr, text);
        return;
    }
    std::int64_t info = 0;
    dpptrf('u', n, ap, info);
    // dpptrf returns a negative info for an illegal argument and a positive one for the order of
    // the leading minor that is not positive.
    if (info < 0) quit("Error in call to dpptrf (cholesky)");
    // The library's pivot test lets a not-a-number pass and an infinite element turns into one on the
    // way, so a matrix with such elements comes back as a "factor" of not-a-numbers: it is as far from
    // positive definite as a negative pivot and stops the same way.
    if (info > 0 || !packed_factor_sound(ap, n)) cholesky_not_positive(ierr, text);
}

bool packed_factor_sound(const double* u, std::int64_t n) {
    for (std::int64_t k = 0; k < tri(n + 1); ++k)
        if (!std::isfinite(u[k])) return false;
    // The finiteness test above is needed as well, since an infinite diagonal element would pass
    // this comparison.
    for (std::int64_t j = 1; j <= n; ++j)
        if (!(u[tri(j) + j - 1] > 0.0)) return false;
    return true;
}

void cholesky_not_positive(std::int64_t ierr, std::string_view text) {
    linalg_trace::cholesky_error("ERROR: non-positive definite matrix in Cholesky decomposition",
                                 blank_padded(text, 80));
    if (ierr < 2) quit("Fatal error in cholesky");
}

void dppfa(double* ap, std::int64_t n, std::int64_t& info) {
    for (std::int64_t j = 1; j <= n; ++j) {
        // Set before the column is worked on, so that the early return below leaves the index of
        // the failing column in info.
        info = j;
        double s = 0.0;
        double* cj = ap + tri(j);
        for (std::int64_t k = 1; k < j; ++k) {
            const double* ck = ap + tri(k);
            const double t = (cj[k - 1] - ddot(k - 1, ck, 1, cj, 1)) / ck[k - 1];
            cj[k - 1] = t;
            s += t * t;
        }
        const double d = cj[j - 1] - s;
        if (d <= 0.0) return;
        cj[j - 1] = std::sqrt(d);
    }
    info = 0;
}

void dppdi(double* ap, std::int64_t n, double* det, std::int64_t job) {
    if (job / 10 != 0) {
        det[0] = 1.0;
        det[1] = 0.0;
        for (std::int64_t i = 1; i <= n; ++i) {
            const double u = ap[tri(i) + i - 1];
            det[0] = u * u * det[0];
            // A zero product would keep the scaling loop below running for ever.
            if (det[0] == 0.0) break;
            // Keeps det[0] in [1, 10) with the power of ten in det[1]: diagonal elements 2 and 5
            // give 4, then 100, stored as 1 and 2.
            while (det[0] < 1.0) {
                det[0] *= 10.0;
                det[1] -= 1.0;
            }
            while (det[0] >= 10.0) {
                det[0] /= 10.0;
                det[1] += 1.0;
            }
        }
    }
    if (job % 10 == 0) return;
    // U := U^-1, column by column.
    for (std::int64_t k = 1; k <= n; ++k) {
        double* ck = ap + tri(k);
        // The determinant above reads the diagonal of U, so it has to come before this overwrites
        // it.
        ck[k - 1] = 1.0 / ck[k - 1];
        const double t = -ck[k - 1];
        dscal(k - 1, t, ck, 1);
        for (std::int64_t j = k + 1; j <= n; ++j) {
            double* cj = ap + tri(j);
            const double tj = cj[k - 1];
            // The old element lives on in tj; clearing it lets daxpy, which runs over k elements,
            // put tj / U(k, k) here.
            cj[k - 1] = 0.0;
            daxpy(k, tj, ck, 1, cj, 1);
        }
    }
    // A^-1 = U^-1 U^-T in the same positions.
    for (std::int64_t j = 1; j <= n; ++j) {
        double* cj = ap + tri(j);
        for (std::int64_t k = 1; k < j; ++k) {
            double* ck = ap + tri(k);
            // Column j supplies the multipliers for the columns before it, so its own scaling by
            // the diagonal comes last. U^-1 with packed 0.5, -0.25, 0.5 ends as 0.3125, -0.125,
            // 0.25, the inverse of 4, 2, 5.
            daxpy(k, cj[k - 1], cj, 1, ck, 1);
        }
        dscal(j, cj[j - 1], cj, 1);
    }
}

namespace {
// Rows r..r+b-1 of V times U^-1, b <= solv_cho_rows: each row's sums run over U's packed columns in order, so
// how many rows go together changes nothing in the result, only how often U is read. A full block keeps
// its sixteen sums in four vectors of four (a multiply then an add, as the scalar loop does; the AVX2 build
// has no fused multiply-add).
constexpr std::int64_t solv_cho_rows = 16;
using v4 = double __attribute__((vector_size(32)));
__attribute__((target_clones("avx2", "default"))) void
solv_cho_block(const double* u, double* v, double* w, std::int64_t n, std::int64_t r, std::int64_t b) {
    // Gathers the block so that the b values of one column of V lie side by side; the stride stays
    // solv_cho_rows even for a smaller b.
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t c = 0; c < b; ++c)
            w[k * solv_cho_rows + c] = v[k * n + r + c];
    for (std::int64_t k = 1; k <= n; ++k) {
        const double* uk = u + tri(k);
        double* wk = w + (k - 1) * solv_cho_rows;
        if (b == solv_cho_rows) {
            v4 a[solv_cho_rows / 4] = {};
            for (std::int64_t i = 1; i < k; ++i) {
                const double ui = uk[i - 1];
                const double* wi = w + (i - 1) * solv_cho_rows;
                for (std::int64_t c = 0; c < solv_cho_rows / 4; ++c) {
                    v4 x;
                    // memcpy is used because w need not have the 32-byte alignment that a direct
                    // v4 access assumes.
                    std::memcpy(&x, wi + 4 * c, sizeof x);
                    a[c] = a[c] + ui * x;
                }
            }
            const double d = uk[k - 1];
            for (std::int64_t c = 0; c < solv_cho_rows / 4; ++c) {
                v4 x;
                std::memcpy(&x, wk + 4 * c, sizeof x);
                // x(k) = (v(k) - sum over i < k of x(i) U(i, k)) / U(k, k), which needs the
                // earlier columns of w to be solved already.
                x = (x - a[c]) / d;
                std::memcpy(wk + 4 * c, &x, sizeof x);
            }
        } else {
            double acc[solv_cho_rows] = {};
            for (std::int64_t i = 1; i < k; ++i) {
                const double ui = uk[i - 1];
                const double* wi = w + (i - 1) * solv_cho_rows;
                for (std::int64_t c = 0; c < b; ++c)
                    acc[c] += ui * wi[c];
            }
            for (std::int64_t c = 0; c < b; ++c)
                wk[c] = (wk[c] - acc[c]) / uk[k - 1];
        }
    }
    for (std::int64_t k = 0; k < n; ++k)
        for (std::int64_t c = 0; c < b; ++c)
            v[k * n + r + c] = w[k * solv_cho_rows + c];
}
} // namespace

void solv_cho(const double* u, double* v, std::int64_t n) {
    if (n <= 0) return;
    std::vector<double> w;
    try {
        w.assign(static_cast<std::size_t>(solv_cho_rows * n), 0.0);
    } catch (const std::bad_alloc&) {
        quit("Allocation failure for v,... in <solv_cho>");
    }
    // The short block goes first and the rest are full: n = 40 gives rows 0..7, 8..23 and 24..39.
    const std::int64_t first = n % solv_cho_rows;
    if (first > 0) solv_cho_block(u, v, w.data(), n, 0, first);
    for (std::int64_t r = first; r < n; r += solv_cho_rows)
        solv_cho_block(u, v, w.data(), n, r, solv_cho_rows);
}

void stacho(std::int64_t n, std::int64_t m, double* w, double thr, double fac, std::string_view /*label*/,
            double& dev) {
    if (n <= 1) {
        dev = 0.0;
        return;
    }
    double s = 0.0;
    // Row 1 has no element left of the diagonal, so the sum starts at row 2 at the earliest.
    for (std::int64_t i = std::max<std::int64_t>(m + 1, 2); i <= n; ++i) {
        const double wii = w[tri(i) + i - 1];
        for (std::int64_t j = 1; j < i; ++j) {
            const double wij = w[tri(i) + j - 1];
            s += wij * wij / (w[tri(j) + j - 1] * wii);
        }
    }
    // Root mean square of the off-diagonal elements scaled by their diagonals: n = 2, m = 0 and
    // packed 1, 0.6, 1 give s = 0.36 and dev = 0.6.
    dev = std::sqrt(2.0 * s / (static_cast<double>(n) * static_cast<double>(n - 1)));
    if (dev > thr && n > m)
        for (std::int64_t i = m + 1; i <= n; ++i) w[tri(i) + i - 1] *= fac;
}

void getupper(double* b, const double* ap, std::int64_t is, std::int64_t ie, std::int64_t n, std::int64_t /*nb*/) {
    if (is < 1 || ie < is || n < ie) quit("getupper: is or ie");
    // Copies j elements for column j, so b keeps its previous contents below the diagonal.
    for (std::int64_t j = is; j <= ie; ++j) std::copy(ap + tri(j), ap + tri(j) + j, b + (j - is) * n);
}

double ran2(std::int64_t& state) {
    constexpr std::int64_t im1 = 2147483563, im2 = 2147483399, imm1 = im1 - 1, ia1 = 40014, ia2 = 40692,
                           iq1 = 53668, iq2 = 52774, ir1 = 12211, ir2 = 3791, ntab = 32, ndiv = 1 + imm1 / ntab;
    constexpr double am = 4.656613057391769e-10, rnmx = 0.9999999999999998;
    // Shared by all callers whatever state they pass, so calls must not overlap; a first call with
    // state <= 0 fills the table.
    static std::int64_t idum2 = 123456789, iy = 0;
    static std::array<std::int64_t, ntab> iv{};
    if (state <= 0) {
        // Zero becomes 1, because a multiplicative generator started at 0 would stay there.
        state = std::max<std::int64_t>(-state, 1);
        idum2 = state;
        // Runs 40 steps, of which the first 8 are a warm-up that is not stored.
        for (std::int64_t j = ntab + 8; j >= 1; --j) {
            const std::int64_t k = state / iq1;
            state = ia1 * (state - k * iq1) - k * ir1;
            if (state < 0) state += im1;
            if (j <= ntab) iv[static_cast<std::size_t>(j - 1)] = state;
        }
        iy = iv[0];
    }
    std::int64_t k = state / iq1;
    // Schrage's form of ia1 * state mod im1, which keeps intermediate values small; it can come
    // out negative, hence the correction after it.
    state = ia1 * (state - k * iq1) - k * ir1;
    if (state < 0) state += im1;
    k = idum2 / iq2;
    idum2 = ia2 * (idum2 - k * iq2) - k * ir2;
    if (idum2 < 0) idum2 += im2;
    // iy lies in 1..im1-1 here, and ndiv is chosen so that the quotient stays within 0..31.
    const std::int64_t j = iy / ndiv; // 0-based slot
    iy = iv[static_cast<std::size_t>(j)] - idum2;
    iv[static_cast<std::size_t>(j)] = state;
    if (iy < 1) iy += imm1;
    // The cap keeps the result below 1.
    return std::min(am * static_cast<double>(iy), rnmx);
}

} // namespace qx
