#pragma once
// A compact quartet evaluator over contracted Cartesian Gaussians by Hermite expansion (any angular
// momenta), used by the bound estimates for their diagonal and shifted quartets. Values are those over
// unnormalised primitives divided by 2 pi^(5/2); the caller's coefficients carry that factor.
// Blocks are X(d, c, b, a), d fastest, each shell in our Cartesian order (utilmod/monom.hpp).
#include <cstdint>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

// F_m(T) for m = 0 .. mmax.
void boys_values(int mmax, double t, double* f);

// Exponent weight of a primitive quartet (alpha, beta, gamma, delta the exponents of a, b, c, d).
enum class quartet_weight { one, four_ac, two_a, two_c, four_bd, two_b, two_d };

// Reusable scratch of the evaluator (sized on first use, kept by the caller across calls).
struct hermite_work {
    std::vector<double> eab[3], ecd[3], r, rn, prim;
    shell quartet[4]; // shells a caller places for its quartets, kept so that their storage is reused
};

// Adds (weight * contracted [a b | c d]) into x (n(la) n(lb) n(lc) n(ld) values; not cleared here).
// Primitive pairs with exponent argument above thresh are dropped, quartets with S_ab + S_cd > thresh
// skipped; each shell's pure flag is not read (the block is Cartesian). With bra_same_centre the bra is taken
// as one-centre (B = A).
void hermite_quartet_add(const shell& a, const shell& b, const shell& c, const shell& d, double thresh,
                         bool bra_same_centre, quartet_weight weight, double* x, hermite_work& work);

} // namespace qx
