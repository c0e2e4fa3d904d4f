#pragma once
// The symmetry adaptation of a decontracted basis: its SAOs (each SAO of the orbital basis taken over the
// primitives of its shells one by one), the inverse SAO transformation c^-1 with its tests, and the moves
// of packed matrices between the spherical functions and the per-irrep SAO blocks.
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "relhamlib/decontracted_basis.hpp"

namespace qx {

struct calculation;

// The sparse SAO definition: SAO j = sum over its entries of coef * function index (from 1); SAOs irrep by
// irrep, partner by partner. Irrep g holds a[g] SAOs per partner and has dimension b[g].
struct sao_definition {
    std::int64_t n = 0;
    std::vector<std::int64_t> first, count, index; // first/count per SAO into index/coef
    std::vector<double> coef;
    std::vector<std::int64_t> a, b;
    std::int64_t block_size(std::size_t g) const { return a[g] * b[g]; }
};

// The SAOs of the decontracted basis d of the calculation's orbital basis. False when they cannot be
// formed this way (an SAO over shells of different primitive counts, or SAOs removed by $saodel).
bool decontracted_saos(const calculation& c, const decontracted_basis& d, sao_definition& out);

// c^-1 = S_SAO^-1 D S_AO (n x n, rows SAOs; S_SAO block-diagonal over the irreps) from the packed overlap
// of the spherical functions. Prints the linear-dependency lines, or the c^-1 c ratio line (and the
// switch-off line above 1e-4); returns whether symmetry blocking stays on.
bool mksact(const sao_definition& def, const std::vector<double>& overlap, std::vector<double>& cinv,
            std::ostream& out);

// Off-diagonal over diagonal magnitude of W = (M D^T)^T, entries of M at or below thr left out.
double testra(const sao_definition& def, const std::vector<double>& M, double thr);

// The block list (packed triangles of the irreps' diagonal blocks) of a whole packed SAO triangle, and
// back (inter-irrep elements zero).
std::vector<double> drueck(const std::vector<double>& whole, const sao_definition& def);
std::vector<double> zieh(const std::vector<double>& blocks, const sao_definition& def);

// D X D^T of a packed matrix over the spherical functions, as the block list.
std::vector<double> sao_blocks(const sao_definition& def, const std::vector<double>& x);
// (c^-1)^T B c^-1 of a block list B, as a packed triangle over the spherical functions.
std::vector<double> spherical_from_blocks(const sao_definition& def, const std::vector<double>& blocks,
                                          const std::vector<double>& cinv);

} // namespace qx
