/*
 * Hands a matrix to the installed printer or else writes it in blocks of three columns, each under
 * a line of column numbers.
 */
#include "utilmod/matprt.hpp"

#include "utilib/fortran_format.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

namespace qx {

namespace {
matprt_printer installed = nullptr;
}

void set_matprt_printer(matprt_printer printer) {
    installed = printer;
}

void matprt(const double* matrix, std::int64_t rows, std::int64_t columns, std::ostream& out) {
    // An installed printer is not given out, which stays untouched.
    if (installed) return installed(matrix, rows, columns);
    for (std::int64_t c = 0; c < columns; c += 3) {
        const std::int64_t last = std::min(columns, c + 3);
        std::vector<fitem> head;
        for (std::int64_t j = c + 1; j <= last; ++j)
            head.emplace_back(j);
        std::string text = "\n";
        fortran_format::cached("(3(15X,I3,7X))").write(text, head);
        text += "\n";
        for (std::int64_t i = 1; i <= rows; ++i) {
            std::vector<fitem> row{fitem(i)};
            // Row and column count from 1 as printed: with 4 rows, row 2 of column 3 is element
            // (3-1)*4 + 1 = 9.
            for (std::int64_t j = c + 1; j <= last; ++j)
                row.emplace_back(matrix[(j - 1) * rows + (i - 1)]);
            fortran_format::cached("(I3,3(2X,G23.16))").write(text, row);
        }
        out << text;
    }
}

} // namespace qx
