/*
 * Prints the diagonal of a packed matrix in blocks of up to eight columns, alone for mode 0 or
 * above the matching columns of the n x n matrix v for mode 1.
 */
#include "algebralib/matrix_print.hpp"

#include <algorithm>
#include <ostream>
#include <vector>

#include "utilib/fortran_format.hpp"

namespace qx {

void prtvec(const double* v, const double* d, std::int64_t n, std::int64_t mode, std::ostream& out) {
    if (mode != 0 && mode != 1) return;
    std::vector<std::int64_t> cols;
    std::vector<double> vals;
    for (std::int64_t c0 = 1; c0 <= n; c0 += 8) {
        const std::int64_t c1 = std::min(n, c0 + 7);
        cols.clear();
        vals.clear();
        for (std::int64_t c = c0; c <= c1; ++c) {
            cols.push_back(c);
            // Diagonal element c of the packed triangle, counted from 1: c = 3 reads d[5], the
            // sixth value.
            vals.push_back(d[c * (c + 1) / 2 - 1]);
        }
        // v is not read in this mode.
        if (mode == 0) {
            out << fstr("(/8(3x,i3,4x))", cols) << fstr("(8f10.4)", vals);
            continue;
        }
        out << fstr("(/8x,8(3x,i3,3x))", cols) << fstr("(8x,8f9.4)", vals) << fstr("(a)", "");
        for (std::int64_t j = 1; j <= n; ++j) {
            vals.clear();
            for (std::int64_t c = c0; c <= c1; ++c)
                vals.push_back(v[(c - 1) * n + j - 1]);
            out << fstr("(i4,4x,8f9.5)", j, vals);
        }
    }
}

} // namespace qx
