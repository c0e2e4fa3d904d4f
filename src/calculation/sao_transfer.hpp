#pragma once
// Matrices between the per-irrep packed SAO triangles of a run and dense squares over the Cartesian
// functions, through the SAO map of sao_ao_map(c, true) (nc rows; per irrep its partners one after the
// other, nsao columns each).
#include <cstdint>
#include <span>
#include <vector>

namespace qx {

// D over the Cartesian functions (square, column-major) from the packed SAO triangles d: the sum over each
// irrep's partners of U_p D_irrep U_p^T, times scale.
std::vector<double> sao_to_cartesian(const double* d, std::span<const std::int64_t> nsao,
                                     std::span<const std::int64_t> irdim, const std::vector<double>& u,
                                     std::int64_t nc, double scale = 1.0);
// An operator over the Cartesian functions (square) into the packed SAO triangles g: per irrep the mean over
// its partners of U_p^T F U_p (g is overwritten block by block).
void cartesian_to_sao(const std::vector<double>& full, std::span<const std::int64_t> nsao,
                      std::span<const std::int64_t> irdim, const std::vector<double>& u, std::int64_t nc, double* g);

} // namespace qx
