#pragma once
// Recursion index tables over all Cartesian monomials up to a total degree, numbered degree after degree
// from 1 in our Cartesian order: for every monomial its step direction and parent, the monomials
// one unit lower and higher in each direction, and the list of monomials whose step exponent is 2 or more.
#include <array>
#include <cstdint>
#include <vector>

namespace qx {

inline constexpr std::int64_t indgen_max_degree = 24;

struct index_tables {
    std::int64_t lqq = -1;
    std::vector<std::int64_t> ioffl;                 // 0 .. lqq+1: monomials of degree below l
    std::vector<std::array<double, 3>> xyzexp;       // per monomial (from 1 at index 0)
    std::vector<std::int64_t> idirec, iparnt;        // per monomial
    std::vector<std::array<std::int64_t, 3>> lowidx; // per monomial
    std::vector<std::array<std::int64_t, 3>> upidx;  // per monomial of degree below lqq
    std::vector<std::array<std::int64_t, 3>> uprel;  // same, position within the raised degree from 0
    std::array<std::int64_t, indgen_max_degree + 1> nsecnd{};
    std::vector<std::int64_t> isecnd, igrand, isecfc;
};

// The process-wide tables of the two-electron recursions.
index_tables& global_index_tables();

// Rebuilds the tables for degrees 0 .. lqq (and the global binomial table); lqq > 24 stops the run with
// "lqq>lqm2 in <indgen>". Returns the tables.
const index_tables& indgen(std::int64_t lqq);

} // namespace qx
