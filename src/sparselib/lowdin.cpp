/*
 * Orthonormalises the m columns of v by multiplying them with the inverse square root of their
 * overlap matrix. ortlow builds the overlap in w, picks csr or dense storage by its fill, and lets
 * sqrmat iterate from a scaling set by the extreme eigenvalues. The product with v goes to out
 * whether or not the iteration converged. Without convergence ortlow diagonalises w, which still
 * holds the overlap because sqrmat worked on a copy, and overwrites out.
 */
#include "sparselib/lowdin.hpp"

#include <chrono>
#include <cmath>
#include <vector>

#include "algebralib/lapack.hpp"
#include "algebralib/linalg_trace.hpp"
#include "algebralib/packed_products.hpp"
#include "algebralib/vector_kernels.hpp"
#include "sparselib/sparse_ops.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace tm = type_matrix;

namespace {
// Shared by all calls of ortlow; a call that returns early for an empty problem leaves the earlier
// choice in place.
std::string storage = "dns";
double wall() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One extreme eigenvalue (index k) of a dense copy of a.
double extreme_eigenvalue(const tm::xmatrix& a, std::int64_t n, std::int64_t k) {
    // dsyevx destroys its input matrix, so it works on this n x n copy and a stays intact.
    std::vector<double> d(static_cast<std::size_t>(n * n)), w(static_cast<std::size_t>(n));
    std::vector<int> iwork(static_cast<std::size_t>(5 * n)), ifail(static_cast<std::size_t>(n));
    sparse_to_full(a, d.data());
    const double abstol = 2.0 * dlamch('S');
    std::int64_t found = 0, info = 0;
    double query = 0.0, z = 0.0;
    // A workspace length of -1 only asks for the size needed, which comes back in query.
    dsyevx('N', 'I', 'U', n, d.data(), n, 0.0, 0.0, k, k, abstol, found, w.data(), &z, 1, &query, -1, iwork.data(),
           ifail.data(), info);
    if (info != 0) quit("dsyevx failed in sqrmat");
    std::vector<double> work(static_cast<std::size_t>(std::max(query, 1.0)));
    dsyevx('N', 'I', 'U', n, d.data(), n, 0.0, 0.0, k, k, abstol, found, w.data(), &z, 1, work.data(),
           static_cast<std::int64_t>(work.size()), iwork.data(), ifail.data(), info);
    if (info != 0) quit("dsyevx failed in sqrmat");
    // Eigenvalues are numbered in ascending order, so k = 1 is the smallest and k = n the largest;
    // the one found stands first in w.
    return w[0];
}
} // namespace

const std::string& ortlow_format() { return storage; }

void sqrmat(tm::xmatrix& a, tm::xmatrix& x, bool& ok, double thresh, double droptol, std::int64_t maxiter, bool print,
            std::int64_t unit, std::int64_t n) {
    // Both bounds are taken before the loop, which overwrites a.
    const double emax = extreme_eigenvalue(a, n, n);
    const double emin = extreme_eigenvalue(a, n, 1);
    // y and z are other names for the caller's objects, so the results arrive in place. At the
    // start y = A and z = 1, which makes the residual r = YZ - 1 equal to A - 1.
    tm::xmatrix& y = a;
    tm::xmatrix& z = x;
    tm::set_unit_matrix(z);
    tm::xmatrix r, buffer;
    tm::copy_matrix(a, r);
    tm::shiftdia_matrix(-1.0, r);
    if (print) linalg_trace::sqrmat_header(unit);
    ok = false;
    if (maxiter >= 1) {
        double bb = emax, dd = emin;
        double lambda = 2.0 / (bb + dd), p = 0.5 * lambda * std::sqrt(lambda), q = 1.5 * std::sqrt(lambda);
        double t0 = wall();
        for (std::int64_t i = 1;; ) {
            // With r = YZ - 1 these two steps give T = q - p YZ. For eigenvalues 1 and 3, lambda
            // is 0.5, p about 0.177 and q about 1.061; T is then about 0.884 and 0.530, and the
            // eigenvalues of the new YZ are 0.781 and 0.844, both nearer to 1.
            tm::scale_matrix(-p, r);
            tm::shiftdia_matrix(q - p, r); // r is now T
            // sparse_spmm sets up its target before it reads the factors, so the old Y must be
            // copied out first; the same holds for Z below.
            tm::copy_matrix(y, buffer);
            sparse_spmm(1.0, 'n', r, 'n', buffer, 0.0, y);
            sparse_clean(y, droptol);
            tm::copy_matrix(z, buffer);
            sparse_spmm(1.0, 'n', buffer, 'n', r, 0.0, z);
            sparse_clean(z, droptol);
            // The residual of the new pair, which also serves as the input of the next step's T.
            sparse_spmm(1.0, 'n', y, 'n', z, 0.0, r);
            sparse_clean(r, droptol);
            tm::shiftdia_matrix(-1.0, r);
            const double rho = tm::fnorm_matrix(r);
            // A NaN residual compares false, so it counts as not converged and ortlow takes its
            // fallback.
            ok = rho < thresh;
            if (print) {
                const double t1 = wall();
                linalg_trace::sqrmat_line(unit, i, rho, lambda, bb, dd, 100.0 * y.density, 100.0 * z.density,
                                          100.0 * r.density, t1 - t0);
            }
            if (ok) break;
            if (++i > maxiter) break;
            t0 = wall();
            dd = dd * (3.0 - dd) * (3.0 - dd) / 4.0;
            // A step takes a scaled eigenvalue e to e (3 - e)^2 / 4, which is at most 1 for e
            // between 0 and 2, so 1 serves as the upper bound from here on.
            bb = 1.0;
            lambda = 2.0 / (1.0 + dd);
            p = 0.5 * lambda * std::sqrt(lambda);
            q = 1.5 * std::sqrt(lambda);
        }
    }
    tm::deallocate_matrix(r);
    tm::deallocate_matrix(buffer);
}

void ortlow(double* out, const double* s, bool use_s, double* wp, const double* v, double* eig, double* w,
            std::int64_t n, std::int64_t m, std::int64_t maxiter) {
    if (n == 0 || m == 0) return;
    if (n < 0 || m < 0) return;
    if (use_s) {
        const mpiparam local;
        tritrn(n, m, wp, s, v, -1, local);
        // Column i of the packed upper triangle has i entries from offset i (i - 1) / 2: column 3
        // starts at offset 3.
        for (std::int64_t i = 1; i <= m; ++i) dcopy(i, wp + i * (i - 1) / 2, 1, w + (i - 1) * m, 1);
    } else {
        dsyrk('U', 'T', m, n, 1.0, v, n, 0.0, w, m);
    }
    // Mirrors the upper triangle into the lower one, since the copies below read the full square.
    for (std::int64_t j = 0; j < m; ++j)
        for (std::int64_t i = 0; i < j; ++i) w[i * m + j] = w[j * m + i];
    double delta = 0.0;
    tm::xmatrix overlap, x, coef, result;
    // Only measures the fill; overlap is built once the storage is chosen.
    dnstocsr(overlap, w, 1.0e-15, m, m, true, delta);
    if (delta < 0.15) {
        storage = "csr";
        tm::allocate_matrix(overlap, "csr", m, m, 0);
        dnstocsr(overlap, w, 1.0e-15, m, m, false, delta);
        tm::allocate_matrix(x, "csr", m, m, 0);
    } else {
        storage = "dns";
        tm::allocate_matrix(overlap, "dns", m, m, m * m);
        dcopy(m * m, w, 1, overlap.values(), 1);
        tm::allocate_matrix(x, "dns", m, m, m * m);
    }
    bool ok = false;
    sqrmat(overlap, x, ok, 1.0e-12, 1.0e-15, maxiter, true, 6, m);
    tm::deallocate_matrix(overlap);
    if (storage == "csr") {
        double dens = 0.0;
        dnstocsr(coef, v, 1.0e-14, n, m, false, dens);
    } else if (storage == "dns") {
        tm::make_view(coef, const_cast<double*>(v), n, m); // read only
    } else {
        quit("unsupported case in ortlow");
    }
    // A view on the caller's array, so the product is written straight into out.
    tm::make_view(result, out, n, m);
    sparse_mmd(1.0, 'n', coef, 'n', x, 0.0, result);
    tm::deallocate_matrix(x);
    tm::deallocate_matrix(coef);
    tm::deallocate_matrix(result);
    // eig is filled only beyond this point; after a converged iteration it holds nothing new.
    if (ok) return;

    std::int64_t info = 0;
    double query = 0.0;
    dsyev('V', 'U', m, w, m, eig, &query, -1, info);
    std::vector<double> work(static_cast<std::size_t>(std::max(query, 1.0)));
    if (info == 0) dsyev('V', 'U', m, w, m, eig, work.data(), static_cast<std::int64_t>(work.size()), info);
    if (info != 0) {
        linalg_trace::ortlow_dsyev_error(info);
        quit("ortlow> Error in dsyev!");
    }
    // eig returns the inverse square roots, not the eigenvalues: 4 becomes 0.5. The columns of v
    // must be linearly independent, as an eigenvalue of zero has no inverse root.
    for (std::int64_t k = 0; k < m; ++k) eig[k] = 1.0 / std::sqrt(eig[k]);
    // W^-1/2 = X diag(eig) X^T, packed into wp, then OUT = V W^-1/2.
    std::vector<double> xs(w, w + m * m), full(static_cast<std::size_t>(m * m));
    // Scales the columns of the copy xs; w keeps the plain eigenvectors for the right-hand factor.
    for (std::int64_t k = 0; k < m; ++k) dscal(m, eig[k], xs.data() + k * m, 1);
    dgemm('n', 't', m, m, m, 1.0, xs.data(), m, w, m, 0.0, full.data(), m);
    // Packs one triangle of the product: element (3, 2) goes to offset 4.
    for (std::int64_t i = 1; i <= m; ++i)
        for (std::int64_t j = 1; j <= i; ++j) wp[i * (i - 1) / 2 + j - 1] = full[(j - 1) * m + i - 1];
    htosq(m, full.data(), wp);
    dgemm('n', 'n', n, m, m, 1.0, v, n, full.data(), m, 0.0, out, n);
}

} // namespace qx
