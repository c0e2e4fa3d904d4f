/*
 * Diagonalises a packed symmetric matrix and prints the outcome, and separately prints a packed
 * matrix as a full square. diamat lets rdiag overwrite a copy in d, rebuilds d as a packed
 * diagonal matrix of the eigenvalues, and passes d and v to prtvec. matpr1 stands apart and only
 * reads its matrix.
 */
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "algebralib/matrix_print.hpp"
#include "algebralib/rdiag.hpp"
#include "algebralib/sorting.hpp"
#include "algebralib/vector_kernels.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

namespace qx {

void diamat(std::int64_t n, const double* a, double* d, double* v, double* e, double tol, double& det,
            std::string_view title, std::int64_t iprint, std::ostream& out) {
    const std::int64_t len = n > 0 ? n * (n + 1) / 2 : 0;
    copyvc(a, d, len);
    if (n > 0) {
        // rdiag multiplies the eigenvectors onto the v it receives, so v must start as the unit
        // matrix.
        dzero(v, n * n);
        for (std::int64_t i = 0; i < n; ++i) v[i * n + i] = 1.0;
    }
    const mpiparam own; // no threads per process: the thread settings stay as they are
    rdiag(d, v, e, n, tol, false, -1, own);
    // The solver leaves reflection vectors in d, so each packed row is rewritten: for i = 3
    // entries 3 and 4 become zero and entry 5 takes e[2].
    for (std::int64_t i = 1; i <= n; ++i) {
        double* row = d + i * (i - 1) / 2;
        std::fill(row, row + i - 1, 0.0);
        row[i - 1] = e[i - 1];
    }
    std::string suffix;
    const std::string_view t = trim_right(title);
    if (t.size() > 1) suffix = trim_right(pad_to(" of " + std::string(t), 80));
    if (iprint >= 2) {
        out << fstr("(/2x,a,a)", "EIGENVALUES AND EIGENVECTORS", suffix);
        prtvec(v, d, n, 1, out);
    } else if (iprint == 1) {
        out << fstr("(/2x,a,a)", "EIGENVALUES", suffix);
        prtvec(v, d, n, 0, out);
    }
    det = 1.0;
    for (std::int64_t i = 0; i < n; ++i)
        det *= e[i];
    if (iprint >= 1) out << fstr("(/2x,a,a,a,d20.10/)", "DETERMINANT", suffix, " IS ", det);
}

void matpr1(const double* a, std::int64_t n, std::ostream& out) {
    std::vector<std::int64_t> cols;
    std::vector<double> vals;
    if (n <= 0) {
        out << fstr("(/5x,5(6x,i3,6x)/)", cols) << fstr("(a)", "");
        return;
    }
    for (std::int64_t c0 = 1; c0 <= n; c0 += 5) {
        const std::int64_t c1 = std::min(n, c0 + 4);
        cols.clear();
        for (std::int64_t c = c0; c <= c1; ++c)
            cols.push_back(c);
        out << fstr("(/5x,5(6x,i3,6x)/)", cols);
        for (std::int64_t j = 1; j <= n; ++j) {
            // The larger index selects the packed row, which mirrors the stored half: row 2,
            // column 3 reads a[4], as does row 3, column 2.
            vals.clear();
            for (std::int64_t c = c0; c <= c1; ++c)
                vals.push_back(a[std::max(j, c) * (std::max(j, c) - 1) / 2 + std::min(j, c) - 1]);
            out << fstr("(i3,1x,5(1x,f13.8))", j, vals);
        }
    }
    out << fstr("(a)", "");
}

} // namespace qx
