/*
 * Builds printouts as strings before sending them out: packed triangles in column blocks, and
 * orbital lists shortened to ranges such as 1-5,8. writil fills one line per call and negates the
 * marks it has listed, which is how the next call knows where to go on; for an irrep to be
 * printed, prorb repeats it until nothing is left over and then makes the marks positive again.
 * locpr sets prorb's list between headings and notes.
 */
#include "utilmod/matrix_print_more.hpp"

#include <algorithm>
#include <iostream>

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/text.hpp"

namespace qx {

void outpak(const double* a, std::int64_t n, std::int64_t spacing, std::string_view title,
            std::ostream& out) {
    const char lead = spacing == 2 ? '0' : spacing == 3 ? '-' : ' ';
    std::string t;
    for (std::int64_t c0 = 1; c0 <= n; c0 += 8) {
        const std::int64_t c1 = std::min(n, c0 + 7);
        std::vector<std::int64_t> cols;
        for (std::int64_t c = c0; c <= c1; ++c)
            cols.push_back(c);
        t += "\n" + fstr("(1x,a4,2x,8(3x,i3,3x))", pad_to(title, 4), cols) + "\n";
        // Rows above c0 have no element in this block: with n = 10 the second block starts at row
        // 9.
        for (std::int64_t i = c0; i <= n; ++i) {
            // The triangle is stored row by row: i = 3, j = 2 is element 3*2/2 + 2 - 1 = 4.
            std::vector<double> v;
            for (std::int64_t j = c0; j <= std::min(c1, i); ++j)
                v.push_back(a[i * (i - 1) / 2 + j - 1]);
            t += std::string(1, lead) + fstr("(1x,i3,2x,8f9.4)", i, v);
        }
    }
    out << t;
}

void writil(std::int64_t n, std::int64_t threshold, std::int64_t first, std::int64_t last, bool& more,
            std::int64_t* marks, std::string& line) {
    more = true;
    // The list replaces characters that are already there, so the line must reach column last
    // first.
    if (static_cast<std::int64_t>(line.size()) < last) line.resize(std::size_t(last), ' ');
    std::int64_t col = first;
    bool any = false;
    for (std::int64_t p = 1; p <= n; ++p) {
        // A mark negated by an earlier call is below any positive threshold and is passed over.
        // Marks 1,1,0,1 with threshold 1 give "1-2,4".
        if (marks[p - 1] < threshold) continue;
        std::int64_t q = p;
        while (q < n && marks[q] >= threshold)
            ++q;
        std::string piece;
        if (any) piece.push_back(',');
        piece.append(std::to_string(p));
        if (q > p) {
            piece.push_back('-');
            piece.append(std::to_string(q));
        }
        // A piece goes in whole or not at all. Returning before its marks are negated leaves it to
        // the next call, where any is false again and no comma is put in front.
        if (col + std::int64_t(piece.size()) - 1 > last) {
            // a separator that still fits stays in the line; nothing goes past the last column
            if (any && col <= last) line[std::size_t(col - 1)] = ',';
            return;
        }
        line.replace(std::size_t(col - 1), piece.size(), piece);
        col += std::int64_t(piece.size());
        any = true;
        for (std::int64_t k = p; k <= q; ++k)
            marks[k - 1] = -marks[k - 1];
        // The loop goes on at q + 1, which is below the threshold or past n.
        p = q;
    }
    more = false;
}

void prorb(std::int64_t unit, const std::vector<std::int64_t>& counts, const std::vector<std::int64_t>& print,
           std::int64_t* marks, const std::vector<std::string>& labels, std::ostream& out) {
    std::string t;
    std::int64_t off = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::int64_t n = counts[i];
        std::int64_t* m = marks + off;
        std::string line(1024, ' ');
        bool more = false;
        writil(n, 1, 11, 61, more, m, line);
        if (i < print.size() && print[i] != 0) {
            // The prefix is 1 + 4 + 5 = 10 characters, which puts the list in column 11, where the
            // continuation lines have it too.
            t += " " + pad_to(i < labels.size() ? labels[i] : "", 4) + "     " +
                 std::string(trim_right(line.substr(10, 51))) + "\n";
            while (more) {
                line.assign(1024, ' ');
                writil(n, 1, 11, 61, more, m, line);
                t += std::string(trim_right(line.substr(0, 61))) + "\n";
            }
            for (std::int64_t k = 0; k < n; ++k)
                m[k] = std::abs(m[k]);
        }
        off += n;
    }
    if (unit == 6)
        out << t;
    else
        fio::write_text(unit, t);
}

void locpr(std::string_view file, std::int64_t nsweeps, const std::vector<std::int64_t>& counts,
           const std::vector<std::int64_t>& print, std::int64_t* marks, std::int64_t mode, double ethr,
           bool fileflag, bool popflag, bool plotflag, const std::vector<std::string>& labels,
           std::ostream& out) {
    std::string t = fstr("(/,a,i10)", " number of sweeps = ", nsweeps);
    t += fstr("(/,a)", " subset of molecular orbitals to be localized : ");
    if (mode == 1 || mode == 2) t += " ---> all occupied molecular orbitals \n";
    if (mode == 2) t += fstr("(a,g12.6,a)", "      with orbital energy above ", ethr, " Hartree ");
    if (mode == 3) t += " ---> manually selected occupied molecular orbitals \n";
    if (mode < 1 || mode > 3) t += " ---> WARNING : randomly selected molecular orbitals \n";
    const std::string rule(72, '-');
    t += "\n" + rule + "\n  shells to be localized \n" + rule + "\n";
    // prorb writes to out itself, so the heading has to go out before the call.
    out << t;
    prorb(6, counts, print, marks, labels, out);
    t = rule + "\n\n";
    if (fileflag) {
        if (len_trim(file) > 0)
            t += "\n localized orbitals are written to file " + std::string(trim_right(file)) + "\n\n";
        else
            t += "\n WARNING : zero length filename for output of localized orbitals\n\n";
    }
    if (popflag) t += "\n localized orbitals will be used for subsequent population analysis\n";
    if (plotflag) t += "\n localized orbitals will be used for subsequent plot data\n";
    out << t;
}

} // namespace qx
