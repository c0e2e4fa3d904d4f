#pragma once
// Quartets of derivative distributions of one shell pair: the exponent-weighted, angular-momentum-shifted
// blocks that the centre derivatives of Cartesian Gaussians need, their combination into
// (d a b | d c d)-type Cartesian blocks, and the spherical diagonals of those.
#include "intlib/bound_tables.hpp"
#include "intlib/hermite_quartet.hpp"

#include <cstdint>

namespace qx {

// One geometry of both copies of the pair: centres A, B of the first and C, D of the second, C - D and
// |C - D|^2 as the caller gives them.
struct deriv_geometry {
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, c[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    double cmd[3] = {0, 0, 0};
    double cd2 = 0.0;
};

// The shells of the pair (degrees from 1) with their primitives.
struct deriv_pair {
    std::int64_t li1 = 1, lj1 = 1;
    const double *expi = nullptr, *coefi = nullptr, *expj = nullptr, *coefj = nullptr;
    std::int64_t npi = 0, npj = 0;
};

// Fills the shifted blocks S1 .. S8 (s[0] .. s[7], packed X(d, c, b, a) over the shifted degrees) of the
// requested kinds through the recursion steps of the pgp engine (intlib/hasra.hpp, which keeps its tables
// per thread; work is not read); stops with "insufficient scratch memory in <hasra_bound>" when lscr is
// below the engine's requirement.
void hasra_bound(double* const s[8], double thresh, bool ik, bool jl, const deriv_pair& pr, bool samec,
                 const deriv_geometry& geo, std::int64_t lscr, hermite_work& work);

// The requirement that hasra_bound checks (degrees from 1).
std::int64_t hasra_bound_scratch(std::int64_t la1, std::int64_t lb1, bool ik, bool jl);

// Product-rule combinations of the shifted blocks into U (x) and V (z), ni^2 nj^2 values each.
void jddnumik(const double* s4, const double* s3, const double* s2, const double* s1, std::int64_t la1,
              std::int64_t ni, std::int64_t nj, double* u, double* v);
void jddnumjl(const double* s8, const double* s7, const double* s6, const double* s5, std::int64_t lb1,
              std::int64_t ni, std::int64_t nj, double* u, double* v);

// Spherical diagonals of the derivative quartets of the pair at one geometry: out[0..3] = i x, i z,
// j x, j z (each nsj x nsi), written only for the requested kinds. u, v: ni^2 nj^2 values each; the
// eight blocks hold lblk values each, the scratch length is lscr.
void ggnum(const deriv_pair& pr, std::int64_t nsi, std::int64_t nsj, const deriv_geometry& geo, bool samec,
           double thresh, bool ik, bool jl, double* const out[4], double* u, double* v,
           const reduction_table& tab, double* const blocks[8], std::int64_t lscr, hermite_work& work);

} // namespace qx
