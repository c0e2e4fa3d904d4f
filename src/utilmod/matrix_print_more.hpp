#pragma once
// Printouts of packed matrices and of orbital lists in column blocks on standard output.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Packed lower triangle of order n in blocks of 8 columns; spacing 1 blank, 2 '0', 3 '-' at line start.
void outpak(const double* a, std::int64_t n, std::int64_t spacing, std::string_view title, std::ostream& out);
// Writes into line, from column first to column last, positions 1..n whose mark reaches threshold as
// a list with ranges; written marks are negated. more: positions were left over.
void writil(std::int64_t n, std::int64_t threshold, std::int64_t first, std::int64_t last, bool& more,
            std::int64_t* marks, std::string& line);
// Lists per irrep (counts(i) marks each, blocks one after the other) the orbitals marked with 1.
void prorb(std::int64_t unit, const std::vector<std::int64_t>& counts, const std::vector<std::int64_t>& print,
           std::int64_t* marks, const std::vector<std::string>& labels, std::ostream& out);
void locpr(std::string_view file, std::int64_t nsweeps, const std::vector<std::int64_t>& counts,
           const std::vector<std::int64_t>& print, std::int64_t* marks, std::int64_t mode, double ethr,
           bool fileflag, bool popflag, bool plotflag, const std::vector<std::string>& labels,
           std::ostream& out);

} // namespace qx
