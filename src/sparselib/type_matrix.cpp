/*
 * Creates, copies and computes with one real matrix, held dense or as compressed sparse rows.
 * allocate_matrix or make_view must shape the object first, because the other operations rely on
 * its nrow, ncol, nnz and format. Row starts in ia and columns in ja count from 1 while the
 * vectors count from 0, hence the many subtractions of 1; csr_find does the element lookup for the
 * csr branches. A dense matrix counts all its cells as nnz, so copying, scaling and the norm can
 * hand nnz values to BLAS in either format. On a view, writes through values() land in the
 * caller's array.
 */
#include "sparselib/type_matrix.hpp"

#include <algorithm>
#include <cmath>

#include "algebralib/lapack.hpp"
#include "utilib/quit.hpp"

namespace qx::type_matrix {

namespace {
// Cuts to 8 characters or fills up with blanks, so "dns" is stored with five blanks behind it.
// Comparing format itself with "dns" would fail; fmt() strips the blanks first.
std::string padded8(std::string_view s) {
    std::string r(s.substr(0, std::min<std::size_t>(s.size(), 8)));
    r.resize(8, ' ');
    return r;
}
// The result points into the caller's characters and lives no longer than they do. An all-blank
// string gives an empty view.
std::string_view trimmed(std::string_view s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}
std::string quoted_format(const xmatrix& a) {
    std::string r(1, '"');
    r.append(a.fmt());
    r.push_back('"');
    return r;
}

// Position of (i, j) in val, or -1 (0-based); the bisection over the ascending columns of row i.
std::int64_t csr_find(const xmatrix& a, std::int64_t i, std::int64_t j) {
    // lo and hi are positions counted from 1: row i starts at ia[i - 1], and ia[i] is the start of
    // the next row. With columns 2, 5, 9 at positions 4 to 6 and j = 5, neither end matches, mid
    // becomes 5 and the result is 4, counted from 0.
    std::int64_t lo = a.ia[i - 1], hi = a.ia[i] - 1;
    // An empty row has two equal starts, so hi is lo - 1; leaving here keeps ja from being read
    // for it.
    if (hi < lo) return -1;
    // Both ends are compared up front because the loop only probes positions strictly between
    // them.
    if (a.ja[lo - 1] == j) return lo - 1;
    if (a.ja[hi - 1] == j) return hi - 1;
    while (hi - lo > 1) {
        const std::int64_t mid = (lo + hi) / 2;
        if (a.ja[mid - 1] < j)
            lo = mid;
        else if (a.ja[mid - 1] > j)
            hi = mid;
        else
            return mid - 1;
    }
    return -1;
}
} // namespace

std::string_view xmatrix::fmt() const { return trimmed(format); }

double density_of(std::int64_t nnz, std::int64_t nrow, std::int64_t ncol) {
    // A zero or negative product is caught before the division. One entry in three cells gives
    // 0.3333333432674408, the single-precision third, so compare densities with that rounding in
    // mind.
    const std::int64_t cells = nrow * ncol;
    if (cells <= 0) return 0.0;
    return static_cast<double>(static_cast<float>(nnz) / static_cast<float>(cells));
}

void allocate_matrix(xmatrix& a, std::string_view format, std::int64_t nrow, std::int64_t ncol, std::int64_t nnz) {
    a.ia.clear();
    a.ja.clear();
    a.val.clear();
    a.ia.shrink_to_fit();
    a.ja.shrink_to_fit();
    a.val.shrink_to_fit();
    // Dropping the view matters: values() prefers it to val, and a reused view would otherwise
    // still write into the caller's array.
    a.view = nullptr;
    a.nrow = a.ncol = a.nnz = 0;
    a.density = 0.0;
    a.format = padded8(format);
    a.nrow = nrow;
    a.ncol = ncol;
    a.nnz = nnz;
    const std::string_view f = trimmed(format);
    if (f == "dns") {
        // The nnz argument has no effect for a dense matrix; nnz becomes nrow * ncol, and the
        // cells start at zero.
        const std::int64_t cells = nrow * ncol > 0 ? nrow * ncol : 0;
        a.val.resize(static_cast<std::size_t>(cells));
        a.nnz = nrow * ncol;
        a.density = 1.0;
    } else if (f == "csr") {
        // One start per row plus the end of the last row. They are created as zeros, so the caller
        // must fill ia before csr_find or a row loop can use it.
        a.ia.resize(static_cast<std::size_t>(nrow >= 0 ? nrow + 1 : 0));
        if (nnz > 0) {
            a.val.resize(static_cast<std::size_t>(nnz));
            a.ja.resize(static_cast<std::size_t>(nnz));
        }
        a.density = density_of(nnz, nrow, ncol);
    } else {
        quit("illegal or unknown matrix storage format");
    }
}

// Empties arrays and counts but leaves format as it was. A view is only forgotten; the caller's
// array is not touched.
void deallocate_matrix(xmatrix& a) {
    a.ia = {};
    a.ja = {};
    a.val = {};
    a.view = nullptr;
    a.nrow = a.ncol = a.nnz = 0;
    a.density = 0.0;
}

void make_view(xmatrix& a, double* values, std::int64_t nrow, std::int64_t ncol) {
    deallocate_matrix(a);
    a.format = padded8("dns");
    a.nrow = nrow;
    a.ncol = ncol;
    a.nnz = nrow * ncol;
    a.density = 1.0;
    // Set last, since deallocate_matrix clears view. val stays empty, so values() leads to the
    // caller's array, which must outlive this object.
    a.view = values;
}

void copy_matrix(const xmatrix& src, xmatrix& dst) {
    // dst gets storage of its own even when src is a view, because allocate_matrix clears view and
    // the values are then copied through src.values().
    allocate_matrix(dst, src.format, src.nrow, src.ncol, src.nnz);
    if (src.nnz > 0) dcopy(src.nnz, src.values(), 1, dst.values(), 1);
    if (dst.is_csr()) {
        // Only as many columns are taken as dst was sized for, so a src whose ja is longer than
        // nnz does not overrun dst.
        std::copy(src.ja.begin(), src.ja.begin() + static_cast<std::ptrdiff_t>(std::min(dst.ja.size(), src.ja.size())),
                  dst.ja.begin());
        std::copy(src.ia.begin(), src.ia.begin() + static_cast<std::ptrdiff_t>(dst.ia.size()), dst.ia.begin());
    }
    dst.density = src.density;
    dst.lead = src.lead;
}

void set_unit_matrix(xmatrix& a) {
    if (a.nrow != a.ncol) quit("set_unit_xmatrix requires nrow=ncol");
    if (a.is_dns()) {
        double* v = a.values();
        std::fill(v, v + std::max<std::int64_t>(a.nrow * a.ncol, 0), 0.0);
        // In column-major storage the diagonal lies nrow + 1 places apart: for nrow = 3 at 0, 4
        // and 8.
        for (std::int64_t i = 0; i < a.nrow; ++i) v[i * a.nrow + i] = 1.0;
    } else if (a.is_csr()) {
        const std::int64_t n = std::max<std::int64_t>(a.nrow, 0);
        // The old sparsity pattern is replaced by the diagonal alone. For n = 3 this gives ja = 1,
        // 2, 3 and ia = 1, 2, 3, 4.
        a.val.assign(static_cast<std::size_t>(n), 1.0);
        a.ja.resize(static_cast<std::size_t>(n));
        a.ia.resize(static_cast<std::size_t>(n + 1));
        for (std::int64_t k = 1; k <= n; ++k) {
            a.ja[k - 1] = k;
            a.ia[k - 1] = k;
        }
        a.ia[n] = n + 1;
        a.nnz = n;
        a.density = density_of(n, a.nrow, a.ncol);
    } else {
        quit("unsupported format in set_unit_matrix: " + quoted_format(a));
    }
}

void set_zero_matrix(xmatrix& a) {
    if (a.is_dns()) {
        double* v = a.values();
        std::fill(v, v + std::max<std::int64_t>(a.nrow * a.ncol, 0), 0.0);
    } else if (a.is_csr()) {
        a.val.clear();
        a.ja.clear();
        // Equal starts make each row empty; the value is 1 because positions count from 1. The
        // pattern is lost too, so csr_find finds nothing afterwards.
        a.ia.assign(static_cast<std::size_t>(std::max<std::int64_t>(a.nrow + 1, 0)), 1);
        a.nnz = 0;
        a.density = 0.0;
    } else {
        quit("unsupported format in set_zero_matrix: " + quoted_format(a));
    }
}

void shiftdia_matrix(double shift, xmatrix& a) {
    if (a.nrow != a.ncol) quit("shiftdia_xmatrix requires nrow=ncol");
    if (a.is_dns()) {
        double* v = a.values();
        for (std::int64_t i = 0; i < a.nrow; ++i) v[i * a.nrow + i] += shift;
    } else if (a.is_csr()) {
        for (std::int64_t i = 1; i <= a.nrow; ++i) {
            // The shift can only go into a stored diagonal entry; the pattern is not extended, and
            // a row lacking one stops the run.
            const std::int64_t p = csr_find(a, i, i);
            if (p < 0) quit("error in shiftdia_matrix: diagonal element not found");
            a.val[static_cast<std::size_t>(p)] += shift;
        }
    } else {
        quit("unsupported format in shiftdia_matrix: " + quoted_format(a));
    }
}

void set_elem_matrix(xmatrix& a, double value, std::int64_t i, std::int64_t j) {
    if (i > a.nrow) quit("irow out of range in set_elem_matrix");
    if (j > a.ncol) quit("icol out of range in set_elem_matrix");
    if (i < 1 || j < 1) quit("index below 1 in set_elem_matrix");
    if (a.is_dns()) {
        a.values()[(j - 1) * a.nrow + i - 1] = value;
    } else if (a.is_csr()) {
        const std::int64_t p = csr_find(a, i, j);
        if (p < 0) quit("unfinished case in set_elem_matrix");
        a.val[static_cast<std::size_t>(p)] = value;
    } else {
        quit("unsupported format in set_elem_matrix: " + quoted_format(a));
    }
}

void getpos_matrix(std::int64_t& pos, bool& found, const xmatrix& a, std::int64_t i, std::int64_t j) {
    if (i < 1 || j < 1 || i > a.nrow || j > a.ncol) quit("indices out of range in getpos_matrix");
    if (a.is_dns()) {
        // The position counts from 1, unlike csr_find's result: element (2, 3) with 4 rows is 2 +
        // 2 * 4 = 10.
        pos = i + (j - 1) * a.nrow;
        found = true;
    } else if (a.is_csr()) {
        const std::int64_t p = csr_find(a, i, j);
        found = p >= 0;
        // When nothing is stored at (i, j), pos keeps its old value, so test found before using
        // it.
        if (found) pos = p + 1;
    } else {
        quit("unsupported format in getpos_matrix: " + quoted_format(a));
    }
}

void idmin_matrix(const xmatrix& a, std::int64_t* irow, std::int64_t* icol, std::int64_t& count, std::int64_t maxcount,
                  std::optional<double> tol) {
    const double t = tol.value_or(2.2250738585072014e-308);
    count = 0;
    if (maxcount <= 0) return;
    double m = 0.0;
    // A value lower than m by more than t restarts the list; one within t of m is appended until
    // maxcount is reached, and m itself stays. Values 3, 1, 1, 2 end with count = 2, the places of
    // both ones. The comparison is strict, so t must be positive for ties to be recorded.
    auto visit = [&](double v, std::int64_t i, std::int64_t j) {
        if (m - v > t) {
            m = v;
            irow[0] = i;
            icol[0] = j;
            count = 1;
        } else if (std::abs(m - v) < t && count < maxcount) {
            irow[count] = i;
            icol[count] = j;
            ++count;
        }
    };
    if (a.is_dns()) {
        if (a.nrow * a.ncol <= 0) return;
        const double* v = a.values();
        m = v[0];
        // Element (1, 1) seeds the list here, so the loops skip it to avoid listing it twice.
        irow[0] = icol[0] = 1;
        count = 1;
        for (std::int64_t j = 1; j <= a.ncol; ++j)
            for (std::int64_t i = 1; i <= a.nrow; ++i)
                if (i != 1 || j != 1) visit(v[(j - 1) * a.nrow + i - 1], i, j);
    } else if (a.is_csr()) {
        if (a.nnz < 1 || a.nrow < 1) return;
        // Here count is still 0: the loop visits this first entry again and records it as a tie
        // with itself. Only stored entries compete, not the zeros the pattern omits.
        m = a.val[0];
        for (std::int64_t i = 1; i <= a.nrow; ++i)
            for (std::int64_t k = a.ia[i - 1]; k < a.ia[i]; ++k) visit(a.val[k - 1], i, a.ja[k - 1]);
    } else {
        quit("unfinished case in idmin_matrix");
    }
}

double fnorm_matrix(const xmatrix& a) { return a.nnz == 0 ? 0.0 : dnrm2(a.nnz, a.values(), 1); }

double fdot_matrix(const xmatrix& a, const xmatrix& b) {
    if (a.nrow != b.nrow || a.ncol != b.ncol) quit("incompatible matrices in fdot_matrix");
    // Comes before the format tests, so an empty operand gives 0 even when the formats differ.
    if (a.nnz == 0 || b.nnz == 0) return 0.0;
    if (a.is_dns() && b.is_dns()) return ddot(a.nnz, a.values(), 1, b.values(), 1);
    if (a.is_csr() && b.is_csr()) {
        double s = 0.0;
        for (std::int64_t i = 1; i <= a.nrow; ++i) {
            // Merges the two rows by their ascending columns, moving on whichever is behind; only
            // columns stored in both add to the sum. Columns 1, 3 against 3, 4 skip the 1,
            // multiply at 3 and stop.
            std::int64_t p = a.ia[i - 1], q = b.ia[i - 1];
            const std::int64_t pe = a.ia[i], qe = b.ia[i];
            while (p < pe && q < qe) {
                if (a.ja[p - 1] == b.ja[q - 1])
                    s += a.val[p++ - 1] * b.val[q++ - 1];
                else if (a.ja[p - 1] < b.ja[q - 1])
                    ++p;
                else
                    ++q;
            }
        }
        return s;
    }
    quit("unfinished/unexpected matrix formats in fdot_matrix: " + quoted_format(a) + " and " + quoted_format(b));
}

void scale_matrix(double factor, xmatrix& a) {
    if (a.nnz > 0) dscal(a.nnz, factor, a.values(), 1);
}

void get_diag_matrix(const xmatrix& a, double* diag, std::optional<std::int64_t> first,
                     std::optional<std::int64_t> last) {
    if (first && *first < 1) quit("error in get_diag_matrix: istart out of range!");
    const std::int64_t mn = std::min(a.nrow, a.ncol);
    if (last && *last > mn) quit("error in get_diag_matrix: iend out of range!");
    // diag is filled from its own index 0 whatever first is: first = 3 and last = 5 write diag[0]
    // to diag[2]. If last lies below first, nothing is written.
    const std::int64_t f = first.value_or(1), l = last.value_or(mn);
    if (a.is_dns()) {
        for (std::int64_t k = f; k <= l; ++k) diag[k - f] = a.values()[(k - 1) * a.nrow + k - 1];
    } else if (a.is_csr()) {
        for (std::int64_t k = f; k <= l; ++k) {
            const std::int64_t p = csr_find(a, k, k);
            diag[k - f] = p >= 0 ? a.val[static_cast<std::size_t>(p)] : 0.0;
        }
    } else {
        quit("unsupported format in get_diag_matrix: " + quoted_format(a));
    }
}

double get_elem_matrix(const xmatrix& a, std::int64_t i, std::int64_t j) {
    if (i > a.nrow || j > a.ncol || i < 1 || j < 1) quit("indeces out of range in get_elem_matrix");
    if (a.is_dns()) return a.values()[(j - 1) * a.nrow + i - 1];
    if (a.is_csr()) {
        const std::int64_t p = csr_find(a, i, j);
        // A place outside the pattern reads as zero.
        return p >= 0 ? a.val[static_cast<std::size_t>(p)] : 0.0;
    }
    quit("unsupported format in get_elem_matrix: " + quoted_format(a));
}

} // namespace qx::type_matrix
