/*
 * Generates the exponent triples degree by degree from ordered partitions a >= b >= c and hands
 * each distinct permutation to putxyz, which appends it and, on request, records its position for
 * lookup by exponents.
 */
#include "utilmod/monom.hpp"

#include "utilib/quit.hpp"

namespace qx {

void putxyz(std::int64_t jx, std::int64_t jy, std::int64_t jz, std::int64_t& nft, std::int64_t* ix,
            std::int64_t* iy, std::int64_t* iz, std::int64_t* lookup, std::int64_t maxnft, std::int64_t m,
            std::int64_t iflag) {
    ++nft;
    // nft is raised before this test and the arrays are written after it, so a full list stops
    // with nothing stored past its end.
    if (nft > maxnft) quit("nft out of range in putxyz!");
    ix[nft - 1] = jx;
    iy[nft - 1] = jy;
    iz[nft - 1] = jz;
    if (iflag != 1) return;
    // An exponent beyond the caller's bound would write outside its table.
    if (lookup == nullptr || m < 0 || jx > m || jy > m || jz > m)
        quit("lookup index out of range in putxyz!");
    const std::int64_t n = m + 1;
    // With m = 2 the triple (1, 0, 2) goes to element 1 + 3 * (0 + 3 * 2) = 19.
    lookup[jx + n * (jy + n * jz)] = nft - 1;
}

void monom(std::int64_t nl, std::int64_t& nft, std::int64_t* ix, std::int64_t* iy, std::int64_t* iz,
           std::int64_t* lookup, std::int64_t maxnft, std::int64_t m, std::int64_t iflag) {
    nft = 0;
    auto put = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        putxyz(x, y, z, nft, ix, iy, iz, lookup, maxnft, m, iflag);
    };
    for (std::int64_t l = 0; l < nl; ++l) {
        // trunc(l/3 + 1/2) and trunc((l-a)/2 + 1/2), in integers
        for (std::int64_t a = l; a >= (2 * l + 3) / 6; --a) {
            for (std::int64_t b = l - a; b >= (l - a + 1) / 2; --b) {
                const std::int64_t c = l - a - b;
                // b starts at l - a and can exceed a: l = 4, a = 1 gives (1, 3, 0), which a = 3
                // has already listed as a permutation of (3, 1, 0).
                if (a < b || b < c) continue;
                if (a > b && b > c) {
                    put(a, b, c);
                    put(a, c, b);
                    put(b, a, c);
                    put(c, a, b);
                    put(b, c, a);
                    put(c, b, a);
                } else if (a == b && b > c) {
                    put(a, a, c);
                    put(a, c, a);
                    put(c, a, a);
                } else if (a > b) { // b == c
                    put(a, b, b);
                    put(b, a, b);
                    put(b, b, a);
                } else {
                    put(a, a, a);
                }
            }
        }
    }
}

} // namespace qx
