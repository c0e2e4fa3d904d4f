#pragma once
// First-derivative and exponent-derivative estimates (mixed central second differences of diagonal
// quartets) and second-derivative estimates (central differences of derivative diagonal quartets) of
// one shell pair.
#include "intlib/diag_quartet.hpp"

#include <cstdint>

namespace qx {

struct shrnk1_args {
    std::int64_t ishell = 1, jshell = 1; // shell numbers (index the selections)
    std::int64_t li1 = 1, lj1 = 1, nci = 1, ncj = 1;
    bool lsame = false;
    std::int64_t offi = 0, offj = 0; // primitive offsets of both shells in primfac
    std::int64_t nvals = 1, nsi = 1, nsj = 1;
    bool sameatom = false, sameshell = false, lcentre = false, lexp = false;
    double r = 0.0, delta = 0.0, h = 0.0, thresh = 25.0, m0 = 1.4916681462400413e-154;
    // selections per shell (1-based): shell exponents, primitive exponents, primitive values
    const bool *selexp = nullptr, *selprim = nullptr, *selval = nullptr;
    const double* primfac = nullptr; // 1-based by global primitive number
    double* pd = nullptr;            // nvals x nprim primitive-exponent estimates (may be null when unused)
    double* x = nullptr;
    std::int64_t nx = 0;
    double* w = nullptr;
    double* out = nullptr;
    pair_copy* bra = nullptr;
    pair_copy* ket = nullptr;
    const reduction_table* tab = nullptr;
    bool ldkern = false;
    std::int64_t intyp = 0;
    const lcginfo* lcg = nullptr;
    engine_work* engine = nullptr; // the caller's engine scratch; allocated here for this call when null
};
// Outputs: the centre bound and largest centre estimate, the exponent bound and largest exponent
// estimate; dcmax and demax are raised to at least the two bounds.
void shrnk1(shrnk1_args& s, double& dcmax, double& dcbnd, double& dccomp, double& demax, double& debnd,
            double& decomp);

} // namespace qx

namespace qx {

struct shrnk2_args {
    std::int64_t li1 = 1, lj1 = 1, nci = 1, ncj = 1;
    std::int64_t ifirst = 1, ilast = 1, jfirst = 1, jlast = 1; // cumulative Cartesian index ranges
    std::int64_t npair = 1, nsi = 1, nsj = 1;
    const double *expi = nullptr, *expj = nullptr, *coefi = nullptr, *coefj = nullptr;
    double d = 0.0, h = 0.0;
    bool samec = false;
    std::int64_t npi = 0, npj = 0;
    double cutpr = 25.0, b0 = 1.4916681462400413e-154;
    const reduction_table* tab = nullptr;
};
// Results: the first-derivative bound and largest estimate, the second-derivative bound and largest
// two-centre and one-centre estimates; d1max and d2max are raised.
void shrnk2(const shrnk2_args& s, double& d1max, double& d1bnd, double& d1comp, double& d2max, double& d2bnd,
            double& d2two, double& d2one);

} // namespace qx
