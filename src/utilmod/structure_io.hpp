#pragma once
// Reading the molecule: the $coord group (native and car format), the periodic groups ($periodic,
// $lattice, $gradlatt, $cell, $grdcell), Cartesian/fractional conversions and the periodic completion
// of the structure record. Matrices are 3 x 3 column-major (element (i, j) at 3*(j-1) + i - 1).
#include "utilmod/sys_struct.hpp"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace qx {

using mat3 = std::array<double, 9>;

// The coordinate type of a group: found 1 when a value was taken, error 1 when the file cannot be
// opened or the group is missing (after the message).
void typco(std::string_view file, std::string_view group, std::string_view option, std::string& value,
           std::int64_t& found, std::int64_t& error, std::ostream& out);
// The element of a coordinate line: charge -1 when none (line unchanged); otherwise the element word
// (and its companion) are blanked in the line.
void elmi(std::string& line, std::string& symbol, double& charge);
// Reads the atoms of a car file into s (appending after natoms); natoms and nline advance per atom.
void rdcar(std::string_view file, structure& s, std::int64_t mxatoms, std::int64_t& nline, std::int64_t unit,
           bool count_only, std::ostream& out);
// Cartesian to fractional with wrapping of the first nper components.
void xyz2frc(std::int64_t n, std::int64_t nper, double tol, const mat3& m, std::span<const double> xyz,
             std::span<double> frac);
// Gyromagnetic ratio (10^7 rad T^-1 s^-1) of the nuclide with mass number a and charge z; 0 when none.
double gyromag(std::int64_t a, std::int64_t z);

// The $coord reader: error 0 success, 1 group/file/atoms missing, -1 illegal line or atom without
// symbol, -2 capacity exceeded without growth. why (when given) receives, for an illegal line or the first
// atom without symbol, the word that is no element and the line, for the caller's stop message.
void rdxyz(std::string_view cntrl, structure& s, std::int64_t& nquest, std::int64_t& error, bool count_only,
           bool grow, std::ostream& out, std::string* why = nullptr);
// Reads the structure of a run (and, with periodic, its cell). A failed $coord read stops the run.
void rdstructure(std::string_view cntrl, const mpiparam& mpinodes, bool periodic, structure& s,
                 std::ostream& out);

void rdlatvec(std::string_view cntrl, std::int64_t iread, bool& found, std::int64_t& nper, mat3& latvec,
              mat3& gradient);
void rdcll(std::string_view cntrl, std::int64_t iread, std::int64_t& nper, std::array<double, 6>& cell);
void f2carmat(const std::array<double, 6>& cell, mat3& p);
void c2frcmat(const std::array<double, 6>& cell, mat3& q);
void frac2xyz(std::int64_t n, const std::array<double, 6>& cell, std::span<const double> frac,
              std::span<double> xyz);
void xyz2frac(std::int64_t n, std::int64_t nper, double tol, const std::array<double, 6>& cell,
              std::span<const double> xyz, std::span<double> frac);

void pbcpostproc(std::string_view cntrl, bool lattice_found, structure& s);
double minddist(bool same, std::int64_t p, const double* fi, const double* fj, const mat3& m);

} // namespace qx
