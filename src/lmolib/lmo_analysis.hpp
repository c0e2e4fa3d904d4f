#pragma once
// What the localisation derives from its LMOs: coefficients from the rotation, centres, spreads, and the
// spatial order of the centres (an open travelling-salesman path: nearest neighbour, then 2-opt).
//
// Operator matrices are packed lower triangles over the nbf basis functions; coefficient matrices are
// nbf x nmo, column-major; centres are 3 x nmo (x, y, z of each LMO, bohr).
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx {

// A (n x m) := A U, U m x m.
void locomo(std::int64_t n, std::int64_t m, double* a, const std::vector<double>& u);

// <i|A|i> for the first nmo columns of v.
std::vector<double> packed_expectations(const double* a, const double* v, std::int64_t nbf, std::int64_t nmo);

// Centres from three packed dipole matrices (x, y, z one after the other).
std::vector<double> lmocenter(const std::vector<double>& dip, const double* v, std::int64_t nbf,
                              std::int64_t nmo);

// sigma_i = sqrt(<i|r^2|i> - |centre_i|^2), r2 the packed x^2 + y^2 + z^2 matrix.
std::vector<double> lmospread(const double* r2, const std::vector<double>& centres, const double* v,
                              std::int64_t nbf, std::int64_t nmo);

// Path through the centres: path[p] is the LMO (from 1) at position p; the two ends are the first
// farthest pair and never move.
std::vector<std::int64_t> tspnn(std::int64_t n, const std::vector<double>& centres);
void tsp2opt(std::int64_t n, const std::vector<double>& centres, std::vector<std::int64_t>& path);

// The new position (from 1) of every LMO along the path; the centres are reordered to it. With print the
// centres before, along the path and after the reordering are written as three tables.
std::vector<std::int64_t> lmosort(std::vector<double>& centres, std::int64_t n, bool print,
                                  std::ostream& out);

} // namespace qx
