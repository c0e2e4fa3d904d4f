#pragma once
// Per-shell-pair bounds of the two-electron integrals (Schwarz factors of the diagonal quartets) and, on
// request, of their first, basis-set and second derivatives; stored as half logarithms when only values
// are asked for, as plain numbers otherwise. Shell pairs are indexed i(i-1)/2 + j, j <= i.
#include "intlib/diag_quartet.hpp"
#include "pdummylib/mpiparam.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/shells.hpp"

#include <cstdint>
#include <vector>

namespace qx {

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

// What bound is asked for. Shells, primitives and pairs count from 1; primitives are numbered shell
// after shell in the order of the basis view.
struct bound_args {
    const basis_view* basis = nullptr;
    const bound_sympairs* sympr = nullptr; // null: no symmetry
    const vcontrol* kw = nullptr;          // "delta" (increment of the differences) and "intsdebug"
    double thrint = 0.0;                   // widens the primitive cut-off 25 by 2 thrint
    bool lprint = false;                   // report the largest expected integrals on unit iout
    std::int64_t iout = 6;
    // Groups: 1 computes it; any of them >= 1 leaves every value as a plain number, not a half logarithm.
    std::int64_t ider1 = 0; // centre first derivatives (dxmax, fxmax)
    std::int64_t iderb = 0; // basis-set (exponent) derivatives (bxmax, gxmax)
    std::int64_t ider2 = 0; // second derivatives (hxmax, zxmax, txmax; also dxmax, fxmax)
    // Per shell: exponent derivative, per-primitive exponent derivatives, per-primitive values.
    const bool* lshsel1 = nullptr;
    const bool* lshsel2 = nullptr;
    const bool* lshsel3 = nullptr;
    const double* primfac = nullptr;    // per primitive: the divisor of its coefficient for the values
    const mpiparam* mpinodes = nullptr; // null: one process
    std::int64_t intyp = 0;             // operator of the correlation-factor engine (0: 1/r12)
    const lcginfo* lcg = nullptr;
};

// Where bound leaves its results: the largest values and, per pair, the arrays of the requested groups
// (nshell(nshell+1)/2 entries each, the caller's storage; axmax always, the others when their group is
// asked for, else they may stay null and are not touched).
struct bound_results {
    double allmax = 0.0, d1max = 0.0, dbmax = 0.0, d2max = 0.0;
    double *axmax = nullptr, *dxmax = nullptr, *fxmax = nullptr, *bxmax = nullptr, *gxmax = nullptr;
    double *hxmax = nullptr, *zxmax = nullptr, *txmax = nullptr;
};

void bound(const bound_args& a, bound_results& r);

// The report tables of one per-pair array: an empty line, the label, the lower triangle.
void print_bound_triangle(std::int64_t unit, std::string_view label, const double* v, std::int64_t nshell);

} // namespace qx
