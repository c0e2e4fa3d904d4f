#pragma once
// Natural orbitals of a density: the eigenvectors of S^1/2 D S^1/2 taken back through S^-1/2, so that
// Cno^T S Cno = 1 and the occupation numbers are the eigenvalues, in descending order.
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx {

struct natural_orbitals_result {
    std::vector<double> occ; // n occupation numbers, descending
    std::vector<double> cno; // n x n, column-major, column i = NO i over the basis functions
    double trace = 0.0;      // tr[S^1/2 D S^1/2], the electron count of the density
    double sum_sq = 0.0;     // sum of the squared occupations
};

// s and d square n x n, column-major (d the total density: alpha plus beta). With print the protocol
// (trace, occupations, their sum) goes to out.
natural_orbitals_result nomake(const std::vector<double>& s, const std::vector<double>& d, std::int64_t n,
                               bool print, std::ostream& out);

// Electron count of an occupation set: the plain sum of the occupation numbers, taken to the nearest
// integer once at the end (fractional occupations such as 1.5 + 1.5 give 3).
std::int64_t electron_count(const std::vector<double>& occ);

// <S*S> of a single-determinant density from its natural occupations: (Na - Nb)^2/4 + (Na + Nb) - Q/2,
// Q the sum of the squared NO occupations of the total density.
double natural_s_squared(std::int64_t na, std::int64_t nb, double sum_sq);

// Prints the "<S*S>" line as the natural-orbital protocol ends it.
void print_natural_s_squared(std::int64_t na, std::int64_t nb, double sum_sq, std::ostream& out);

} // namespace qx
