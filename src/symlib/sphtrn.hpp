#pragma once
// Cartesian to real-spherical coefficient tables, per angular momentum l = 0 .. nl-1.
//
// Rectangular table: per l a block of (l+1)(l+2)/2 rows (Cartesian monomials) x 2l+1 columns (spherical
// components: 0, then the pairs 1a 1b ... la lb). Full table: per l a square block whose first 2l+1
// columns are the rectangular block and whose other columns are the r^2-multiplied lower-l functions.
// Blocks are column-major with the Cartesian index fastest; every column has unit length under the
// Cartesian metric of its degree.
//
// Normalisation: the metric S(u, v) = (a_u+a_v-1)!! (b_u+b_v-1)!! (c_u+c_v-1)!! is the overlap of a shell
// normalised by cnorm (utilmod/cnorm.hpp), where x^a y^b z^c has norm^2 (2a-1)!!(2b-1)!!(2c-1)!! (xy, xyz
// unit, x^l (2l-1)!!). Applied as stored to such shells, the tables give unit solid harmonics, so no
// caller adds a (2l-1)!! factor. A shell normalised on x^l instead would give norm^2 1/(2l-1)!!.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx {

// Exponents (a, b, c) of the monomials of degree l in the program's Cartesian order
// (d: xx yy zz xy xz yz; f: xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz).
std::vector<std::array<int, 3>> cartesian_monomials(int l);

// Element offsets of each block (nl entries each) and total lengths of the requested tables.
void sphtrninit(std::int64_t* offa, std::int64_t& lena, bool wanta, std::int64_t* offf, std::int64_t& lenf,
                bool wantf, std::int64_t nl);

// Builds the requested tables (arrays sized by the lengths of sphtrninit; unused pointers may be null).
// metric: with inplace the blocks become S T, otherwise the metric tables receive T^T S.
void sphtrn(std::int64_t nl, bool wanta, bool wantf, bool metric, bool inplace, double* taba, double* mtaba,
            const std::int64_t* offa, std::int64_t lena, double* tabf, double* mtabf,
            const std::int64_t* offf, std::int64_t lenf);

// Convenience: the full table for nl angular momenta with its offsets.
std::vector<double> sphtrn_full(std::int64_t nl, std::vector<std::int64_t>& offsets);

// Cartesian metric of degree l: S(u, v) = (a_u+a_v-1)!! (b_u+b_v-1)!! (c_u+c_v-1)!!, 0 for odd sums.
std::vector<double> cartesian_metric(int l);

// Traceless Cartesian functions per degree 0 .. maxl (square blocks at the caller's offsets); option 2
// weights each column by the multinomial count of its monomial.
void buckicoeff(std::int64_t maxl, double* coef, const std::int64_t* offsets, std::int64_t iprint,
                std::int64_t capacity, std::int64_t iopt, std::ostream& out);

} // namespace qx
