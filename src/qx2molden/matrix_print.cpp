// The program's matrix printer: five columns a block, fixed point unless an element exceeds 1000 in size.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "qx2molden/orbitals.hpp"
#include "utilib/fortran_format.hpp"

namespace qx::molden {

// Treats a as column-major with n rows, so element (i, j) sits at (j - 1) * n + i - 1. One row
// format serves the whole matrix, and a largest magnitude of exactly 1000.0 still prints fixed
// point. With m = 12 the blocks hold columns 1-5, 6-10 and 11-12.
void matprt5(const double* a, std::int64_t n, std::int64_t m) {
    // An empty matrix has to leave here, because max_element would return the end pointer, which
    // is dereferenced below.
    if (n <= 0 || m <= 0) return;
    const double* big = std::max_element(a, a + n * m, [](double x, double y) { return std::abs(x) < std::abs(y); });
    const char* row = std::abs(*big) > 1000.0 ? "(i5,1x,5(1x,es13.6))" : "(i5,1x,5(1x,f13.8))";
    std::string out;
    for (std::int64_t j0 = 0; j0 < m; j0 += 5) {
        const std::int64_t je = std::min(j0 + 5, m);
        std::vector<fitem> head;
        for (std::int64_t j = j0 + 1; j <= je; ++j)
            head.emplace_back(j);
        fortran_format::cached("(/,7x,5(5x,i3,6x))").write(out, head);
        out += "\n";
        for (std::int64_t i = 1; i <= n; ++i) {
            std::vector<fitem> items{fitem(i)};
            for (std::int64_t j = j0 + 1; j <= je; ++j)
                items.emplace_back(a[(j - 1) * n + (i - 1)]);
            fortran_format::cached(row).write(out, items);
        }
    }
    std::cout << out;
}

} // namespace qx::molden
