/*
 * Prints a matrix in blocks of b columns, each under a header of column numbers, through
 * Fortran-style formats built at run time. The caller's edit descriptor, if given, sets both the
 * row format and the spacing of the header. Elements are looked up one at a time with
 * getpos_matrix, so dense and csr objects share one loop, and rows with nothing to show in a block
 * are left out.
 */
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "algebralib/lapack.hpp"
#include "sparselib/type_matrix.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx::type_matrix {

namespace {
std::string two_digits(std::int64_t v) { return fstr("(i2)", v).substr(0, 2); }
} // namespace

void print_matrix(std::ostream& out, const xmatrix& a, std::optional<std::string_view> prtfmt,
                  std::optional<std::int64_t> width) {
    const std::int64_t b = width.value_or(5);
    // The repeat count has two digits in the formats, hence the limit of 99.
    if (b < 1 || b > 99) quit("block width out of range in print_matrix");
    const double r = a.nnz < 1 ? 0.0 : dnrm2(a.nnz, a.values(), 1);
    std::string header, row;
    if (!prtfmt) {
        header = "(/7x," + two_digits(b) + "(4x,i4,6x),/)";
        row = "(i5,1x," + two_digits(b) + "(1x,f13.8))";
    } else {
        const std::string_view d = trim_right(*prtfmt);
        if (d.size() > 16) quit("prtfmt too long in print_matrix");
        // The width is what stands between the first digit and the dot: "f13.8" gives 13.
        const auto digit = d.find_first_of("0123456789"), dot = d.find('.');
        if (digit == std::string_view::npos || dot == std::string_view::npos || dot <= digit)
            quit("unusable edit descriptor in print_matrix");
        // the width holds the seven columns of the header's index and at most the 99 of its blank run
        std::int64_t w = 0;
        if (!read_count_in(d.substr(digit, dot - digit), w, number_domain::count(8).at_most(106), "width",
                           "print_matrix, the edit descriptor \"" + std::string(d) + "\""))
            quit("unusable edit descriptor in print_matrix");
        // Keeps header and row columns equally wide: 4 + 4 + (w - 7) = w + 1, the width plus its
        // leading blank. For w = 13 the blank run is 6, as in the default header.
        header = "(/7x," + two_digits(b) + "(4x,i4," + two_digits(w - 7) + "x))";
        row = "(i5,1x," + two_digits(b) + "(1x," + std::string(d) + "))";
    }
    if (!a.is_dns() && !a.is_csr()) quit("unsupported format in print_matrix");
    std::vector<std::int64_t> cols;
    std::vector<double> buf(static_cast<std::size_t>(b));
    // With 12 columns and b = 5 the blocks are 1-5, 6-10 and 11-12; the last has w = 2.
    for (std::int64_t c0 = 1; c0 <= a.ncol; c0 += b) {
        const std::int64_t c1 = std::min(c0 + b - 1, a.ncol), w = c1 - c0 + 1;
        cols.clear();
        for (std::int64_t c = c0; c <= c1; ++c)
            cols.push_back(c);
        out << fstr(header, cols);
        for (std::int64_t i = 1; i <= a.nrow; ++i) {
            // Positions without a stored element must print as zero, not as the previous row's
            // value.
            std::fill(buf.begin(), buf.end(), 0.0);
            bool marked = false;
            for (std::int64_t j = c0; j <= c1; ++j) {
                std::int64_t pos = 0;
                bool found = false;
                getpos_matrix(pos, found, a, i, j);
                if (found) {
                    buf[static_cast<std::size_t>(j - c0)] = a.values()[pos - 1];
                    marked = true;
                }
            }
            if (!marked) continue;
            double s = 0.0;
            for (std::int64_t k = 0; k < w; ++k) s += buf[static_cast<std::size_t>(k)] * buf[static_cast<std::size_t>(k)];
            // Drops rows that are stored but zero in this block. If the whole matrix is zero the
            // quotient 0/0 is NaN, and the comparison is false as well.
            if (std::sqrt(s) / r > 2.2250738585072014e-308)
                out << fstr(row, i, std::vector<double>(buf.begin(), buf.begin() + w));
        }
    }
}

} // namespace qx::type_matrix

namespace qx::sparse_settings {
void sparse_info(std::ostream& out) {
    out << lstr("MKL sparse blas used:", use_mkl_spblas)
        << lstr("MKL inspector executor sparse blas used:", use_mkl_ie_spblas);
}
} // namespace qx::sparse_settings
