/*
 * Computes alpha*op(A)*op(B) + beta*C for matrix objects, with sparse_spmm rebuilding a csr result
 * and sparse_mmd writing into existing dense storage. After the shape checks two dense factors go
 * to dgemm and two csr factors to the kernels of qx::csr, while mixed storage ends in quit. The
 * kernels transpose A themselves but not B, so the transpose of B is built beforehand. If beta
 * counts and C has elements, C is scaled first, the product goes to a buffer, and the two are
 * added last.
 */
#include <cmath>
#include <string>

#include "algebralib/lapack.hpp"
#include "sparselib/csr.hpp"
#include "sparselib/sparse_ops.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
// The smallest normal double; a beta, or a distance of alpha or beta from 1, up to this size
// counts as zero.
constexpr double tiny = 2.2250738585072014e-308;
bool is_t(char c) { return c == 'T' || c == 't'; }
// Borrows the vectors of a csr object, so a view has to be taken anew after any resize.
csr::view view_of(const xmatrix& m) { return {m.nrow, m.ncol, m.val.data(), m.ja.data(), m.ia.data()}; }

// Shapes after transposition: op(A) is m x k, op(B) is k x n and the result m x n.
struct sizes {
    std::int64_t m, n, k;
};

// The common size checks; with check_c the result's shape is tested whatever beta is.
sizes check_sizes(const char* who, char transa, const xmatrix& a, char transb, const xmatrix& b, double beta,
                  const xmatrix& c, bool check_c) {
    const std::string r(who);
    sizes s{};
    if (is_t(transa)) {
        s.m = a.ncol;
        s.k = a.nrow;
    } else {
        s.m = a.nrow;
        s.k = a.ncol;
    }
    if (is_t(transb)) {
        s.n = b.nrow;
        if (s.k != b.ncol) quit("error (1a) in " + r + " k incompatible with bmat%ncol");
    } else {
        s.n = b.ncol;
        if (s.k != b.nrow) quit("error (1b) in " + r + " k incompatible with bmat%nrow");
    }
    // With beta zero sparse_spmm allocates the result itself, so there is no old shape to test. A
    // result larger than m x n passes here; callers that add entry by entry test for equality
    // themselves.
    if (std::abs(beta) > tiny || check_c) {
        if (c.nrow < s.m) quit("error (2) in " + r + " m incompatible with cmat%nrow");
        if (c.ncol < s.n) quit("error (3) in " + r + " n incompatible with cmat%ncol");
    }
    return s;
}

// bmat^T as a csr object, taking both dimensions from the object.
void transpose_into(const xmatrix& b, xmatrix& t) {
    type_matrix::allocate_matrix(t, "csr", b.ncol, b.nrow, b.nnz);
    // csr_transpose writes nnz values and columns through bare pointers, so both vectors need
    // their full length beforehand.
    t.val.resize(static_cast<std::size_t>(b.nnz));
    t.ja.resize(static_cast<std::size_t>(b.nnz));
    csr::csr_transpose(view_of(b), t.val.data(), t.ja.data(), t.ia.data());
}

void dense_gemm(double alpha, char transa, const xmatrix& a, char transb, const xmatrix& b, double beta, xmatrix& c,
                const sizes& s) {
    // BLAS demands a leading dimension of at least 1 even for an empty matrix.
    dgemm(transa, transb, s.m, s.n, s.k, alpha, a.values(), std::max<std::int64_t>(a.nrow, 1), b.values(),
          std::max<std::int64_t>(b.nrow, 1), beta, c.values(), std::max<std::int64_t>(c.nrow, 1));
}
} // namespace

void sparse_spmm(double alpha, char transa, const xmatrix& amat, char transb, const xmatrix& bmat, double beta,
                 xmatrix& cmat) {
    const bool beta_zero = std::abs(beta) <= tiny;
    const sizes s = check_sizes("sparse_spmm", transa, amat, transb, bmat, beta, cmat, false);
    if (amat.is_dns() && bmat.is_dns()) {
        // With beta zero the old result is discarded and allocated to fit; otherwise dgemm adds to
        // it, which needs it dense already.
        if (beta_zero)
            type_matrix::allocate_matrix(cmat, "dns", s.m, s.n, s.m * s.n);
        else if (!cmat.is_dns())
            quit("error (4a) in sparse_spmm incomptible format for cmat");
        dense_gemm(alpha, transa, amat, transb, bmat, beta, cmat, s);
        return;
    }
    if (sparse_settings::use_mkl_ie_spblas || !sparse_settings::use_mkl_spblas)
        quit("unsupported case in sparse_spmm");
    if (!(amat.is_csr() && bmat.is_csr())) quit("unsupported sub-case for mkl_spblas in sparse_spmm");
    bool has_elements = false;
    if (!beta_zero) {
        if (!cmat.is_csr()) quit("error (5) in sparse_spmm incomptible format for cmat");
        // A cmat without elements adds nothing, so the product can then go straight into it.
        has_elements = cmat.nnz > 0;
        // The sum below needs the old cmat in the product's shape.
        if (has_elements && (cmat.nrow != s.m || cmat.ncol != s.n))
            quit("error (2) in sparse_spmm m incompatible with cmat%nrow");
        // Scaling at this point lets the early return below leave a finished result, and the later
        // sum use a factor of 1.
        if (has_elements && std::abs(beta - 1.0) > tiny) dscal(cmat.nnz, beta, cmat.val.data(), 1);
    } else {
        type_matrix::allocate_matrix(cmat, "csr", s.m, s.n, 0);
        type_matrix::set_zero_matrix(cmat);
    }
    // With an empty factor the product is zero, and cmat already holds beta times its old value or
    // the zero matrix.
    if (amat.nnz == 0 || bmat.nnz == 0) return;
    xmatrix buffer, saved, bt;
    xmatrix* target = &cmat;
    if (has_elements) {
        type_matrix::allocate_matrix(buffer, "csr", s.m, s.n, 0);
        // The final sum rebuilds cmat, so its scaled elements are kept in saved while the product
        // goes to buffer.
        type_matrix::copy_matrix(cmat, saved);
        target = &buffer;
    }
    const xmatrix* second = &bmat;
    if (is_t(transb)) {
        transpose_into(bmat, bt);
        second = &bt;
    }
    // The size pass writes the row pointers alone, which is why null arrays and a capacity of 0
    // are enough. The shapes have been checked above, so its status is not needed.
    csr::csr_multiply_csr(transa, 1, view_of(amat), view_of(*second), nullptr, nullptr, target->ia.data(), 0);
    // The last pointer is one past the final element: pointers 1, 3, 4 mean 3 elements.
    target->nnz = target->ia[static_cast<std::size_t>(s.m)] - 1;
    target->ja.assign(static_cast<std::size_t>(std::max<std::int64_t>(target->nnz, 0)), 0);
    target->val.assign(static_cast<std::size_t>(std::max<std::int64_t>(target->nnz, 0)), 0.0);
    // The fill pass needs the same operands as the size pass, since it checks each row against
    // those pointers; the capacity is exactly the counted size.
    if (csr::csr_multiply_csr(transa, 2, view_of(amat), view_of(*second), target->val.data(), target->ja.data(),
                              target->ia.data(), target->nnz) != 0)
        quit("unexpected failure of mkl_dcsrmultcsr");
    if (is_t(transb)) type_matrix::deallocate_matrix(bt);
    // Scales values only; the pattern stays, so an alpha of zero leaves stored zeros.
    if (std::abs(alpha - 1.0) > tiny && target->nnz > 0) dscal(target->nnz, alpha, target->val.data(), 1);
    if (has_elements) {
        type_matrix::allocate_matrix(cmat, "csr", s.m, s.n, 0);
        // The same two passes for the sum: rows with 2 and 3 elements that share one column give
        // 4.
        csr::csr_add(1, view_of(buffer), 1.0, view_of(saved), nullptr, nullptr, cmat.ia.data(), 0);
        cmat.nnz = cmat.ia[static_cast<std::size_t>(s.m)] - 1;
        cmat.ja.assign(static_cast<std::size_t>(cmat.nnz), 0);
        cmat.val.assign(static_cast<std::size_t>(cmat.nnz), 0.0);
        csr::csr_add(2, view_of(buffer), 1.0, view_of(saved), cmat.val.data(), cmat.ja.data(), cmat.ia.data(),
                     cmat.nnz);
        type_matrix::deallocate_matrix(saved);
        type_matrix::deallocate_matrix(buffer);
    }
}

void sparse_mmd(double alpha, char transa, const xmatrix& amat, char transb, const xmatrix& bmat, double beta,
                xmatrix& cmat) {
    const bool beta_zero = std::abs(beta) <= tiny;
    // The result is written into cmat's existing storage, so its shape is checked whatever beta is.
    const sizes s = check_sizes("sparse_mmd", transa, amat, transb, bmat, beta, cmat, true);
    if (!cmat.is_dns()) quit("error (4) in sparse_mmd cmat%format=\"dns\" required");
    if (amat.is_dns() && bmat.is_dns()) {
        dense_gemm(alpha, transa, amat, transb, bmat, beta, cmat, s);
        return;
    }
    if (sparse_settings::use_mkl_ie_spblas || !sparse_settings::use_mkl_spblas)
        quit("unsupported case in sparse_mmd");
    if (!(amat.is_csr() && bmat.is_csr())) quit("unsupported sub-case for mkl_spblas in sparse_mmd");
    xmatrix buffer, bt;
    xmatrix* target = &cmat;
    const bool has_elements = !beta_zero && cmat.nnz > 0;
    if (has_elements) {
        if (std::abs(beta - 1.0) > tiny) dscal(cmat.nnz, beta, cmat.values(), 1);
        // cmat has just been scaled by beta, and an empty factor adds nothing to it.
        if (amat.nnz == 0 || bmat.nnz == 0) return;
        // The sum below adds the buffer entry by entry, so both need the product's shape.
        if (cmat.nrow != s.m || cmat.ncol != s.n) quit("error (2) in sparse_mmd m incompatible with cmat%nrow");
        type_matrix::allocate_matrix(buffer, "dns", s.m, s.n, s.m * s.n);
        // The kernel clears its target before accumulating, so writing to cmat directly would lose
        // the scaled elements.
        target = &buffer;
    } else if (amat.nnz == 0 || bmat.nnz == 0) {
        double* v = cmat.values();
        // No old elements count and the product is zero, so the whole array is cleared.
        std::fill(v, v + std::max<std::int64_t>(cmat.nrow * cmat.ncol, 0), 0.0);
        return;
    }
    const xmatrix* second = &bmat;
    if (is_t(transb)) {
        transpose_into(bmat, bt);
        second = &bt;
    }
    // The status can be ignored: check_sizes has matched the inner dimensions, and target->nrow is
    // at least s.m, so neither refusal of the kernel can occur.
    csr::csr_multiply_dense(transa, view_of(amat), view_of(*second), target->values(), target->nrow);
    if (is_t(transb)) type_matrix::deallocate_matrix(bt);
    if (std::abs(alpha - 1.0) > tiny && target->nnz > 0) dscal(target->nnz, alpha, target->values(), 1);
    if (has_elements) {
        // cmat already holds beta times its old value and buffer the product with alpha applied,
        // so a plain addition completes the result.
        daxpy(buffer.nnz, 1.0, buffer.values(), 1, cmat.values(), 1);
        type_matrix::deallocate_matrix(buffer);
    }
}

} // namespace qx
