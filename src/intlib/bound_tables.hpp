#pragma once
// Small pieces shared by the integral-bound estimates: the warning-checked square root of a
// difference, the product reduction table that carries Cartesian diagonal quartets over to the basis
// functions of a shell type, its application to one block, and the work sizes of the derivative-shifted
// quartets. Angular momenta are counted from 1 (1 = s).
#include <cstdint>
#include <string_view>

#include "utilmod/shells.hpp"

namespace qx {

// sqrt(f*x)/s when f*x >= 0; else 0, with a warning line when |x/s^2| > 1e-10.
double chkdrv(double x, double s, double f, std::string_view label);

// Appends the products T(j,u)*T(k,u) of the coefficients of magnitude >= 1e-7 of every column u of the
// nc x ns block T; stops with " cartrffl : ixu > nxu " before storing an entry beyond nxu.
void cartrf(const double* t, std::int64_t nc, std::int64_t ns, double* coef, std::int64_t* ifun,
            std::int64_t* icar1, std::int64_t* icar2, std::int64_t& ixu, std::int64_t nxu);

// Builds the table for the types 3 .. ntypes (ntyfun[t-1] functions of type t); troff[l-1] = entries of
// all types up to l+1, troff[0] = 0. ntypes2 bounds the loop over types.
void catrei(double* trcoef, std::int64_t* trfun, std::int64_t* trcar1, std::int64_t* trcar2,
            std::int64_t* troff, std::int64_t nxu, const std::int64_t* ntyfun, std::int64_t ntypes,
            std::int64_t ntypes2);

// The reduction table with its capacity, as one value the bound routines hand down.
struct reduction_table {
    static constexpr std::int64_t nxu = 1950, noff = 9;
    double coef[nxu] = {};
    std::int64_t fun[nxu] = {}, car1[nxu] = {}, car2[nxu] = {}, off[noff] = {};
};
void catrei(reduction_table& tab, const std::int64_t* ntyfun, std::int64_t ntypes);

// OUT(t, s) = (A_s B_t | A_s B_t) from the Cartesian block X(ncb, nca, ncb, nca); W is ncb*ncb*nsa,
// OUT nsb x nsa.
void tratru(std::int64_t la, std::int64_t lb, std::int64_t nca, std::int64_t ncb, std::int64_t nsa,
            std::int64_t nsb, const double* x, double* w, double* out, const reduction_table& tab);

// Scratch length of the derivative-shifted engine for both kinds requested, and the length that bounds
// each of its eight shifted blocks.
void hasrabndstat(std::int64_t& n, std::int64_t la1, std::int64_t lb1, std::int64_t lc1, std::int64_t ld1);
// The scratch the derivative-shifted engine needs for the kinds requested (ik: derivatives on a and c,
// jl: on b and d; degrees counted from 1): the vertical recursion and the two transfers.
std::int64_t derivative_quartet_scratch(std::int64_t la1, std::int64_t lb1, std::int64_t lc1,
                                        std::int64_t ld1, bool ik, bool jl);
std::int64_t d2jkstat(std::int64_t& n, std::int64_t lt1);

// N(l) = (l+1)(l+2)(l+3)/6 Cartesian functions of all degrees up to l, 0 below its range.
constexpr std::int64_t ncum_of(std::int64_t l) {
    return l < 0 ? 0 : (l + 1) * (l + 2) * (l + 3) / 6;
}

// Horizontal transfer count of the derivative-shifted engine for the shifted angular momenta x, y and
// their sum z (used by its work-size table and by the engine itself).
constexpr std::int64_t transfer_count(std::int64_t x, std::int64_t y, std::int64_t z) {
    if (y == 1) return ncum_of(z) - ncum_of(x - 1) + 2;
    std::int64_t sum = 0;
    for (std::int64_t u = 0; u <= y - 2; ++u)
        sum += ncart(u + 1) * (ncum_of(z - 1 - u) - ncum_of(x - 1));
    return sum;
}

} // namespace qx
