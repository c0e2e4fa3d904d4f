/*
 * Converts between column-major dense arrays and csr objects, and removes small csr elements in
 * place. dnstocsr and sparse_clean share one test, |v| > thresh, so an element equal to thresh is
 * dropped. Both renew ia, nnz and density together, because the products read them as one
 * consistent set.
 */
#include <cmath>
#include <vector>

#include "algebralib/lapack.hpp"
#include "sparselib/csr.hpp"
#include "sparselib/sparse_ops.hpp"
#include "sparselib/sparse_trace.hpp"
#include "utilib/quit.hpp"

namespace qx {

void dnstocsr(xmatrix& m, const double* a, double thresh, std::int64_t nrow, std::int64_t ncol, bool density_only,
              double& density) {
    std::vector<std::int64_t> count(static_cast<std::size_t>(std::max<std::int64_t>(nrow, 0)), 0);
    for (std::int64_t j = 0; j < ncol; ++j)
        for (std::int64_t i = 0; i < nrow; ++i)
            if (std::abs(a[j * nrow + i]) > thresh) ++count[static_cast<std::size_t>(i)];
    std::int64_t total = 0;
    for (auto c : count) total += c;
    density = type_matrix::density_of(total, nrow, ncol);
    // A density-only call leaves m untouched, which lets ortlow measure first and choose the
    // storage afterwards.
    if (density_only) return;
    type_matrix::deallocate_matrix(m);
    m.format = "csr     ";
    m.nrow = nrow;
    m.ncol = ncol;
    m.ia.assign(static_cast<std::size_t>(std::max<std::int64_t>(nrow, 0) + 1), 1);
    // Row counts 1 and 3 give the pointers 1, 2, 5.
    for (std::int64_t i = 0; i < nrow; ++i) m.ia[i + 1] = m.ia[i] + count[static_cast<std::size_t>(i)];
    m.nnz = m.ia[static_cast<std::size_t>(std::max<std::int64_t>(nrow, 0))] - 1;
    m.val.assign(static_cast<std::size_t>(m.nnz), 0.0);
    m.ja.assign(static_cast<std::size_t>(m.nnz), 0);
    for (std::int64_t i = 0; i < nrow; ++i) {
        std::int64_t w = m.ia[i];
        // Going along the row yields ascending columns, which the merge in csr_add relies on.
        for (std::int64_t j = 0; j < ncol; ++j) {
            const double v = a[j * nrow + i];
            if (std::abs(v) > thresh) {
                if (w >= m.ia[i + 1]) quit("error in dnstocsr"); // the two passes disagree (e.g. NaN)
                m.val[w - 1] = v;
                m.ja[w - 1] = j + 1;
                ++w;
            }
        }
        if (w != m.ia[i + 1]) quit("error in dnstocsr");
    }
    m.density = density;
}

void sparse_to_full(const xmatrix& m, double* a) {
    if (m.is_dns()) {
        if (m.nnz > 0) dcopy(m.nnz, m.values(), 1, a, 1);
        return;
    }
    if (!m.is_csr()) quit("unsupported matrix format in sparse_to_full");
    if (!sparse_settings::use_mkl_spblas) quit("unsupported case in sparse_to_full");
    sparse_trace::to_full(m.format, m.nrow, m.ncol);
    const csr::view v{m.nrow, m.ncol, m.val.data(), m.ja.data(), m.ia.data()};
    // The row count is the leading dimension, so the columns follow each other in a without gaps.
    csr::csr_to_dense(v, a, m.nrow);
}

void sparse_clean(xmatrix& m, double thresh) {
    if (m.is_dns()) return;
    if (!m.is_csr()) quit("unsupported format in sparse_clean");
    // One block of rows: the result does not depend on how the rows are split.
    std::int64_t w = 1;
    for (std::int64_t i = 0; i < m.nrow; ++i) {
        // Both limits are read before ia[i] is overwritten; ia[i + 1] still has its old value, as
        // it is renewed in the next round.
        const std::int64_t start = m.ia[i], end = m.ia[i + 1];
        m.ia[i] = w;
        for (std::int64_t k = start; k < end; ++k)
            if (std::abs(m.val[k - 1]) > thresh) {
                // w never runs ahead of k, so only elements already handled are overwritten.
                // Values 5, 0 | 0, 7 under ia 1 3 5 become 5 | 7 under ia 1 2 3.
                m.val[w - 1] = m.val[k - 1];
                m.ja[w - 1] = m.ja[k - 1];
                ++w;
            }
    }
    // val and ja keep their length; ia and nnz tell which part is valid.
    m.ia[m.nrow] = w;
    m.nnz = w - 1;
    m.density = type_matrix::density_of(m.nnz, m.nrow, m.ncol);
}

} // namespace qx
