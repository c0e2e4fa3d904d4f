#pragma once
// Numerical evaluation of the symbolic DKH Hamiltonian of one symmetric block: the kinetic eigenbasis of
// the orthonormalised block, the free-particle factors, the DKH terms of order 0 and 1, the matrices of the
// matrix letters, and every operator string of the four operator files turned into a matrix.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "relhamlib/dkh_files.hpp"

namespace qx::dkh {

inline constexpr std::int64_t ordmx = 16;
inline constexpr std::int64_t max_temporaries = 90;
inline constexpr std::int64_t max_operator_number = 150;

// Prints the message right-aligned in 50 columns and stops with the stop text "DHK:errex".
[[noreturn]] void errex(std::string_view message);

// Gaussian elimination with complete pivoting on the n x n matrix a (leading dimension lda, destroyed).
// status on entry: < 0 determinant only (b untouched), 0 determinant and solution, > 0 solution only.
// On return status is 0, 1 (a pivot at most eps) or -1 (n or m below 1); det(a) = det * 10^exponent.
void dcopiv(double* a, double* b, std::int64_t n, std::int64_t m, std::int64_t lda, double eps, double& det,
            std::int64_t& exponent, std::int64_t& status);

// Gram-Schmidt in the metric of the packed s: the upper-triangular x (n x n, column-major) with
// x^T s x = 1; a residual norm at most 1e-16 is reported and stops the run after the last column.
std::vector<double> sogr(std::int64_t n, const std::vector<double>& s);

// The free-particle factors of the kinetic eigenvalues t.
struct free_particle {
    std::vector<double> t, ew, e, a, k, p; // ew = E - c^2
};
free_particle calc_prefactors(const std::vector<double>& t, double c);

// The matrices the operator strings are made of, in the kinetic eigenbasis.
struct dkh_block {
    std::int64_t n = 0;
    free_particle fp;
    std::vector<double> base[8];                    // V N X Y F G Z Q
    std::vector<std::vector<double>> sop, top, uop; // indexed by operator number, empty when undefined
};
// The matrix of one letter or numbered symbol is looked up; brackets divide by E_i + E_j.
std::vector<double> evalstring(std::string str, double coeff, const dkh_block& b);

// The DKH Hamiltonian of one block from the operator files: s, t, v, pvp packed (lower triangle row by
// row); t receives E0 + ... + E_dkhorder in the input basis and ordmat (when given) the single orders.
void dkh_main(bool delete_files, const std::vector<double>& s, std::vector<double>& t,
              const std::vector<double>& v, const std::vector<double>& pvp, std::int64_t n, double c,
              std::int64_t dkhorder, std::int64_t ns, std::int64_t nt, std::int64_t nu,
              const dkh_scratch& files, std::vector<std::vector<double>>* ordmat = nullptr);

// Checks the operator files against the request, reads their operator counts and evaluates the block
// (c = 0 selects the module's default speed of light, written back into c); the closing line on out.
void dkh_driver(bool delete_files, std::int64_t n, std::int64_t order, const std::vector<double>& s,
                std::vector<double>& t, const std::vector<double>& v, const std::vector<double>& pvp,
                double& c, std::string_view code, const dkh_scratch& files, std::ostream& out);

} // namespace qx::dkh
