#pragma once
// A compact quartet evaluator over contracted Cartesian Gaussians by Hermite expansion (any angular
// momenta), used by the bound estimates for their diagonal and shifted quartets. Values are those over
// unnormalised primitives divided by 2 pi^(5/2); the caller's coefficients carry that factor.
// Blocks are X(d, c, b, a), d fastest, each shell in our Cartesian order (utilmod/monom.hpp).
#include <cstdint>
#include <vector>

namespace qx {

// F_m(T) for m = 0 .. mmax.
void boys_values(int mmax, double t, double* f);

// Exponent weight of a primitive quartet (alpha, beta, gamma, delta the exponents of a, b, c, d).
enum class quartet_weight { one, four_ac, two_a, two_c, four_bd, two_b, two_d };

// One shell of a quartet: degree (from 0), primitives and centre.
struct quartet_shell {
    int l = 0;
    std::int64_t nprim = 0;
    const double* exps = nullptr;
    const double* coefs = nullptr;
    double centre[3] = {0, 0, 0};
};

// Reusable scratch of the evaluator (sized on first use, kept by the caller across calls).
struct hermite_work {
    std::vector<double> eab[3], ecd[3], r, rn, prim;
};

// Adds (weight * contracted [a b | c d]) into x (n(la) n(lb) n(lc) n(ld) values; not cleared here).
// Primitive pairs with exponent argument above thresh are dropped, quartets with S_ab + S_cd > thresh
// skipped. With bra_same_centre the bra is taken as one-centre (B = A).
void hermite_quartet_add(const quartet_shell& a, const quartet_shell& b, const quartet_shell& c,
                         const quartet_shell& d, double thresh, bool bra_same_centre, quartet_weight weight,
                         double* x, hermite_work& work);

} // namespace qx
