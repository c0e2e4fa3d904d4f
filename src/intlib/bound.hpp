#pragma once
// Per-shell-pair bounds of the two-electron integrals (Schwarz factors of the diagonal quartets) and, on
// request, of their first, basis-set and second derivatives; stored as half logarithms when only values
// are asked for, as plain numbers otherwise. Shell pairs are indexed i(i-1)/2 + j, j <= i.
#include "intlib/diag_quartet.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/basis_set.hpp"

#include <cstdint>
#include <vector>

namespace qx {

// What the bounds read of a basis, with 1-based arrays (element 0 unused): per shell its atom, type
// (l+1), first primitive, first Cartesian function (nshell+1 entries), primitive and Cartesian counts
// and smallest exponent; per primitive exponent and coefficient; per type its number of functions.
struct bound_basis {
    std::int64_t nshell = 0, nbfao = 0, ntypes = 0;
    std::vector<std::int64_t> iatsh, lqsh, ipbas, ishfst, nprimsh, ncartsh, ntyfun;
    std::vector<double> expmin, expbas, cofbas;
    bool ldkern = false;
};
bound_basis bound_basis_of(const basis& b);

// The symmetric shell-pair table: ishimg(g, s) at (s-1)*nopimg + g-1; ishrep per shell and iprrep per
// pair, both 1-based.
struct bound_sympairs {
    std::int64_t nopgrp = 1, nopimg = 1;
    std::vector<std::int64_t> ishimg, ishrep, iprrep;
};
// The table of a basis without symmetry (every shell and pair its own representative).
bound_sympairs bound_sympairs_none(std::int64_t nshell);

// Value bound of one shell pair from its diagonal quartet (i the shell of the larger type).
struct shrnk0_args {
    std::int64_t li1 = 1, lj1 = 1, lk1 = 1, ll1 = 1;
    bool lsame = false;
    std::int64_t nci = 1, ncj = 1, nck = 1, ncl = 1, npair = 1, nsi = 1, nsj = 1;
    double* qblk = nullptr;
    std::int64_t nqblk = 0;
    double cutpr = 25.0, vinit = 2.2250738585072014e-308;
    double* vdiag = nullptr;
    double* work = nullptr;
    std::int64_t llog = 1;
    pair_copy* bra = nullptr;
    pair_copy* ket = nullptr;
    const reduction_table* tab = nullptr;
    bool ldkern = false;
    std::int64_t intyp = 0;
    const lcginfo* lcg = nullptr;
    engine_work* engine = nullptr; // the caller's scratch, allocated once for all its pairs
};
void shrnk0(shrnk0_args& s, double& allmax, double& bndij);

// Counter mode of the driver (off unless the run shares a task counter over several processes).
extern bool lgacnt;

void bound(double thrint, bool lprint, std::int64_t iout, const vcontrol& kw, std::int64_t npairs,
           double& allmax, double* axmax, std::int64_t ider1, double& d1max, double* dxmax, double* fxmax,
           std::int64_t iderb, double& dbmax, double* bxmax, double* gxmax, std::int64_t ider2, double& d2max,
           double* hxmax, double* zxmax, double* txmax, const bool* lshsel1, const bool* lshsel2,
           const bool* lshsel3, const double* primfac, const bound_basis& basis, const double* xyzat,
           const bound_sympairs& sympr, const mpiparam& mpinodes, std::int64_t intyp, const lcginfo& lcg);

// The report tables of one per-pair array: an empty line, the label, the lower triangle.
void print_bound_triangle(std::int64_t unit, std::string_view label, const double* v, std::int64_t nshell);

} // namespace qx
