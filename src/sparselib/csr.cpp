/*
 * Works row by row on 1-based csr arrays: transposition, sparse product, sparse sum, and products
 * or copies into column-major dense arrays. A transposed left operand is first built by
 * csr_transpose, so the product loops walk rows in either case. A caller runs csr_multiply_csr and
 * csr_add twice with the same operands: the size pass fills cia, from which cja and cval are
 * sized, and the fill pass writes those and checks each row's length against cia. No state is kept
 * between calls.
 */
#include "sparselib/csr.hpp"

#include <algorithm>
#include <vector>

namespace qx::csr {

namespace {
bool transposed(char t) { return t == 't' || t == 'T'; }

// Keeps a transposed matrix alive together with the view that points into its vectors. Moving the
// struct keeps the view valid, since a moved vector hands over its buffer; the view of a copy
// would still point into the source.
struct owned {
    std::vector<double> val;
    std::vector<std::int64_t> ja, ia;
    view v;
};
owned transpose_of(const view& a) {
    owned t;
    // ia[nrow] is one past the last 1-based position, hence the minus one.
    const std::int64_t nnz = a.ia[a.nrow] - 1;
    t.val.resize(static_cast<std::size_t>(nnz));
    t.ja.resize(static_cast<std::size_t>(nnz));
    t.ia.resize(static_cast<std::size_t>(a.ncol + 1));
    csr_transpose(a, t.val.data(), t.ja.data(), t.ia.data());
    t.v = {a.ncol, a.nrow, t.val.data(), t.ja.data(), t.ia.data()};
    return t;
}

// Row-wise accumulation with a dense scatter array and an occupancy list.
class accumulator {
public:
    explicit accumulator(std::int64_t n) : acc_(static_cast<std::size_t>(n), 0.0), mark_(static_cast<std::size_t>(n), 0) {}
    void add(std::int64_t col, double v) { // col from 1
        // The mark, not a nonzero sum, tells whether a column is in use. A sum that cancels to
        // zero therefore stays an entry, and both passes count the same pattern.
        auto& m = mark_[static_cast<std::size_t>(col - 1)];
        if (!m) {
            m = 1;
            cols_.push_back(col);
            acc_[static_cast<std::size_t>(col - 1)] = v;
        } else {
            acc_[static_cast<std::size_t>(col - 1)] += v;
        }
    }
    std::int64_t size() const { return static_cast<std::int64_t>(cols_.size()); }
    // Writes the row in ascending column order and clears it.
    void flush(double* val, std::int64_t* ja) {
        std::sort(cols_.begin(), cols_.end());
        for (std::size_t k = 0; k < cols_.size(); ++k) {
            const std::size_t c = static_cast<std::size_t>(cols_[k] - 1);
            if (ja) ja[k] = cols_[k];
            if (val) val[k] = acc_[c];
            // Resetting the marks is enough: add overwrites acc_ on a column's first hit, so old
            // sums are not read. The cost follows the row's entries, not the number of columns.
            mark_[c] = 0;
        }
        cols_.clear();
    }

private:
    std::vector<double> acc_;
    std::vector<unsigned char> mark_;
    std::vector<std::int64_t> cols_;
};
} // namespace

void csr_transpose(const view& a, double* tval, std::int64_t* tja, std::int64_t* tia) {
    std::fill(tia, tia + a.ncol + 1, 0);
    const std::int64_t nnz = a.ia[a.nrow] - 1;
    // Column c is counted in tia[c], one slot behind its own start, so the running sum below
    // yields the starts. Column counts 2, 0, 1 give 0 2 0 1, then 1 2 0 1 once tia[0] is set, and
    // finally 1 3 3 4.
    for (std::int64_t k = 0; k < nnz; ++k) ++tia[a.ja[k]]; // counts shifted by one
    tia[0] = 1;
    for (std::int64_t c = 1; c <= a.ncol; ++c) tia[c] += tia[c - 1];
    // The next free position of each transposed row; a separate copy, because tia has to keep the
    // starts.
    std::vector<std::int64_t> next(tia, tia + a.ncol);
    // Rows are visited in order, so each transposed row receives ascending columns.
    for (std::int64_t i = 1; i <= a.nrow; ++i)
        for (std::int64_t k = a.ia[i - 1]; k < a.ia[i]; ++k) {
            const std::int64_t p = next[static_cast<std::size_t>(a.ja[k - 1] - 1)]++;
            tja[p - 1] = i;
            tval[p - 1] = a.val[k - 1];
        }
}

std::int64_t csr_multiply_csr(char trans, int request, const view& a_in, const view& b, double* cval,
                              std::int64_t* cja, std::int64_t* cia, std::int64_t capacity) {
    owned at;
    const view* a = &a_in;
    if (transposed(trans)) {
        at = transpose_of(a_in);
        a = &at.v;
    }
    if (a->ncol != b.nrow) return 2;
    accumulator acc(b.ncol);
    cia[0] = 1;
    for (std::int64_t i = 1; i <= a->nrow; ++i) {
        for (std::int64_t p = a->ia[i - 1]; p < a->ia[i]; ++p) {
            const std::int64_t r = a->ja[p - 1];
            const double av = a->val[p - 1];
            // Row i of the product is the sum of the rows r of b, each weighted by the element (i,
            // r) of op(A).
            for (std::int64_t q = b.ia[r - 1]; q < b.ia[r]; ++q) acc.add(b.ja[q - 1], av * b.val[q - 1]);
        }
        const std::int64_t len = acc.size();
        if (request == 2) {
            // Tested before flush writes anything: with cia[i - 1] = 5, 4 entries are in place,
            // and 3 more do not fit a capacity of 6.
            if (cia[i - 1] - 1 + len > capacity) return 1;
            acc.flush(cval + cia[i - 1] - 1, cja + cia[i - 1] - 1);
            if (cia[i] != cia[i - 1] + len) return 1; // pointers of the size pass do not match
        } else {
            // The size pass must flush too, or the marks of this row would be counted again in the
            // next one.
            acc.flush(nullptr, nullptr);
            cia[i] = cia[i - 1] + len;
        }
    }
    return 0;
}

std::int64_t csr_add(int request, const view& a, double beta, const view& b, double* cval, std::int64_t* cja,
                     std::int64_t* cia, std::int64_t capacity) {
    if (a.nrow != b.nrow || a.ncol != b.ncol) return 2;
    cia[0] = 1;
    for (std::int64_t i = 1; i <= a.nrow; ++i) {
        std::int64_t p = a.ia[i - 1], q = b.ia[i - 1], w = cia[i - 1];
        const std::int64_t pe = a.ia[i], qe = b.ia[i];
        // Advances w in both passes but writes in the fill pass alone. w counts from 1, so w equal
        // to capacity is still the last usable slot.
        auto emit = [&](std::int64_t col, double v) -> bool {
            if (request == 2) {
                if (w > capacity) return false;
                cja[w - 1] = col;
                cval[w - 1] = v;
            }
            ++w;
            return true;
        };
        while (p < pe || q < qe) {
            bool ok;
            // Merge of two rows, which relies on ascending columns in both: columns 1, 4 and 2, 4
            // give 1, 2, 4, the last through the equal branch. The end tests stand before the
            // comparisons so that neither ja is read past its row.
            if (q >= qe || (p < pe && a.ja[p - 1] < b.ja[q - 1])) {
                ok = emit(a.ja[p - 1], a.val[p - 1]);
                ++p;
            } else if (p >= pe || b.ja[q - 1] < a.ja[p - 1]) {
                ok = emit(b.ja[q - 1], beta * b.val[q - 1]);
                ++q;
            } else {
                ok = emit(a.ja[p - 1], a.val[p - 1] + beta * b.val[q - 1]);
                ++p;
                ++q;
            }
            if (!ok) return 1;
        }
        if (request == 2) {
            // The fill pass compares with the pointers of the size pass and leaves them unchanged.
            if (cia[i] != w) return 1;
        } else {
            cia[i] = w;
        }
    }
    return 0;
}

std::int64_t csr_multiply_dense(char trans, const view& a_in, const view& b, double* c, std::int64_t ldc) {
    owned at;
    const view* a = &a_in;
    if (transposed(trans)) {
        at = transpose_of(a_in);
        a = &at.v;
    }
    if (a->ncol != b.nrow) return 2;
    if (ldc < a->nrow) return 2;
    // Clears the rows of the product only; with ldc above a->nrow the rest of each column keeps
    // its contents.
    for (std::int64_t j = 0; j < b.ncol; ++j) std::fill(c + j * ldc, c + j * ldc + a->nrow, 0.0);
    for (std::int64_t i = 1; i <= a->nrow; ++i)
        for (std::int64_t p = a->ia[i - 1]; p < a->ia[i]; ++p) {
            const std::int64_t r = a->ja[p - 1];
            const double av = a->val[p - 1];
            for (std::int64_t q = b.ia[r - 1]; q < b.ia[r]; ++q) c[(b.ja[q - 1] - 1) * ldc + i - 1] += av * b.val[q - 1];
        }
    return 0;
}

void csr_to_dense(const view& a, double* d, std::int64_t ldd) {
    for (std::int64_t j = 0; j < a.ncol; ++j) std::fill(d + j * ldd, d + j * ldd + a.nrow, 0.0);
    for (std::int64_t i = 1; i <= a.nrow; ++i)
        for (std::int64_t k = a.ia[i - 1]; k < a.ia[i]; ++k) d[(a.ja[k - 1] - 1) * ldd + i - 1] = a.val[k - 1];
}

} // namespace qx::csr
