#pragma once
// The densities the analyses work on, built from the orbitals of a loaded calculation.
//
// One packed lower triangle per density over the Cartesian functions of the basis (the functions the
// multipole and grid integrals run over; for a "$pople CAO" basis they are the basis functions themselves),
// element (i, j), j <= i, at i(i-1)/2 + j. The off-diagonal elements carry the weight of both orders of
// their pair, so every trace product is one sweep over the triangle. Set 1 is the total density; an
// unrestricted run has the spin density alpha - beta as set 2.
#include <cstdint>
#include <vector>

#include "calculation/calculation.hpp"

namespace qx {

struct density_sets {
    std::int64_t n = 0;     // functions of one triangle
    std::int64_t ntri = 0;  // n(n+1)/2
    std::int64_t nsets = 0; // 1 closed shell, 2 unrestricted
    std::vector<double> d;  // nsets triangles one after the other
    const double* set(std::int64_t k) const { return d.data() + (k - 1) * ntri; }
};

// The per-irrep SAO density of one orbital set with the electrons per MO slot (plain packed triangles).
std::vector<double> sao_density(const calculation& c, const mo_set& mo, const std::vector<double>& electrons);

// Total (and for $uhf spin) density of the calculation. A restricted run counts both spins' electrons of
// every slot on its one orbital set. Stops the run when the calculation has no orbitals.
density_sets analysis_densities(const calculation& c);

// Carries per-irrep SAO triangles to the packed Cartesian-function triangle (doubled off-diagonal form).
std::vector<double> sao_to_cartesian_density(const calculation& c, std::vector<double> sao);

// Reads the next unformatted record of the open unit: k packed lower triangles of order n one after the
// other (k n(n+1)/2 reals) into dens, then multiplies the off-diagonal elements of each triangle by factor
// (2.0 turns plain triangles into the doubled form of the densities). A short or unreadable record stops
// the run.
void rddens(double* dens, std::int64_t n, std::int64_t unit, std::int64_t k, double factor);

// target(:, c) += T work for every column c of the n x n matrix source (work = column c), with the sparse
// T stored row after row: row j holds count[j] entries, entry e with its row index index[e] of target and
// its coefficient coefficient[e] (indices from 1). target has leading dimension ld and is accumulated into.
void tranmo(const double* source, double* target, double* work, std::int64_t n, const std::int64_t* index,
            const std::int64_t* count, const double* coefficient, std::int64_t ld);

} // namespace qx
