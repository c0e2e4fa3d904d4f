#pragma once
// MO coefficients from the SAO basis into the AO basis, and energy-weighted density matrices in the
// SAO basis (packed per irrep).
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

#include "pdummylib/mpiparam.hpp"

namespace qx {

// The SAO-to-AO expansion: per irrep, per partner, per SAO the count of its entries (nentry), the
// entries in coef/aoidx. Indices that would address outside the result or the expansion stop the run.
struct sao_expansion {
    std::span<const double> coef;
    std::span<const std::int64_t> aoidx;
    std::span<const std::int64_t> nentry;
};

// What tsucao transfers: the MO blocks c of the irreps (n x n each, one irrep after the other) into AO
// columns of res (nao x ncols), each partner of a degenerate irrep (ndim[g] of them) in its own column.
// The first nfirst[g] orbitals of irrep g go to the columns after g0start; with split 1 those tagged 1 go
// instead to the columns counted from the start of res (ntag0[g] of the first nfirst[g] are tagged 0). With
// second_region the orbitals nfirst[g]+1 .. n go to the columns after g2start (nsecond[g] counts them with
// the tagged-0 ones of the first region).
struct tsucao_args {
    const double* c = nullptr;
    double* res = nullptr;
    sao_expansion x;
    const std::int64_t* nsao = nullptr;
    const std::int64_t* nfirst = nullptr;
    const std::int64_t* ndim = nullptr;
    const std::int64_t* nsecond = nullptr;
    const std::int64_t* ntag0 = nullptr;
    const std::int64_t* tags = nullptr; // per orbital of each irrep, 0 or 1
    std::int64_t g0start = 0, split = 0, g2start = 0;
    std::int64_t nao = 0, ncols = 0, nirrep = 0;
    bool second_region = false;
};
void tsucao(const tsucao_args& a);

// W := energy-weighted density (packed per irrep, lenw elements); occupations occ(g, set) with
// leading dimension ldo. With nshell > 1 and nopen > 0 (one set) the off-diagonal Lagrange
// multipliers are read from the control file's group, or from the file its "file=" names, and their count
// is printed on out.
void demat(const double* c, double* w, const double* occ, const double* eps, const std::int64_t* nsao,
           std::int64_t lenw, std::int64_t nirrep, std::int64_t ldo, std::int64_t nset, std::int64_t nshell,
           std::int64_t nopen, const double* cb, const double* epsb, bool twoset, std::string_view control,
           const mpiparam& mpinodes, std::ostream& out);
void demat_2c(const double* p, const double* q, const double* r, const double* s, double* w, std::int64_t n,
              std::int64_t m, const double* a8, const double* a9);
// W(r, s) -= x (C(s,i) C(r,j) + C(s,j) C(r,i)) over the packed lower triangle of order n.
void eijxij(std::int64_t n, const double* c, double* w, double x, std::int64_t i, std::int64_t j);

} // namespace qx
