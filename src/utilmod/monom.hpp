#pragma once
// The Cartesian order of the whole system: monomials x^a y^b z^c of the degrees 0 .. nl-1, degree
// after degree, numbered from 1. Within degree l the partitions a >= b >= c of l come with the largest
// part falling and then the middle part falling; each partition gives its distinct permutations as
// (x, y, z) exponents in the order (a,b,c), (a,c,b), (b,a,c), (c,a,b), (b,c,a), (c,b,a). So
// d: xx yy zz xy xz yz; f: xxx yyy zzz xxy xxz xyy yyz xzz yzz xyz.
#include <cstdint>

namespace qx {

// Stores one monomial at position nft + 1 of ix, iy, iz (arrays of maxnft entries, index 0 holding
// position 1); with iflag = 1 also lookup(jx, jy, jz) = nft - 1 after the increment. The lookup is
// column-major with every index running 0 .. m: element (a, b, c) at a + (m+1) b + (m+1)^2 c.
// Stops with "nft out of range in putxyz!" when nft would exceed maxnft, and with
// "lookup index out of range in putxyz!" when an exponent exceeds m or no lookup was given.
void putxyz(std::int64_t jx, std::int64_t jy, std::int64_t jz, std::int64_t& nft, std::int64_t* ix,
            std::int64_t* iy, std::int64_t* iz, std::int64_t* lookup, std::int64_t maxnft, std::int64_t m,
            std::int64_t iflag);

// Lists the monomials of the degrees 0 .. nl-1 (nl <= 0: none); nft = their number. lookup is used
// only with iflag = 1 (it may be null otherwise) and then receives, for each exponent triple, the
// position of its monomial counted from 0 over all degrees.
void monom(std::int64_t nl, std::int64_t& nft, std::int64_t* ix, std::int64_t* iy, std::int64_t* iz,
           std::int64_t* lookup, std::int64_t maxnft, std::int64_t m, std::int64_t iflag);

} // namespace qx
