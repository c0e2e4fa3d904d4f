// Symmetrisation of a Hessian over 3 x 3 atom blocks: every block is carried by every operation onto
// the block of the image atoms and the sum divided by the group order.
#include "hagalib/hessian_symmetry.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qx {

namespace {

// Offset of the first element of block (a, b), for atoms counted from 1 with a >= b. Block (3, 2)
// is number 3 + 2 = 5, so it starts at 9 * 4 = 36.
std::size_t block_of(std::int64_t a, std::int64_t b) {
    return static_cast<std::size_t>(9 * (a * (a - 1) / 2 + b - 1));
}
// Lower triangle stored row by row, counted from 1 with p >= q: element (5, 2) lies at 10 + 1 =
// 11.
std::size_t packed(std::int64_t p, std::int64_t q) {
    return static_cast<std::size_t>(p * (p - 1) / 2 + q - 1);
}

} // namespace

void lmultr(const double* r, const double* b, double* t) {
    // c = x y for column-major 3 x 3 matrices
    const auto product = [](const double* x, const double* y, double* c) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                c[i + 3 * j] = x[i] * y[3 * j] + x[i + 3] * y[1 + 3 * j] + x[i + 6] * y[2 + 3 * j];
    };
    const double rt[9] = {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
    double rb[9];
    // rb holds the whole first product before t is written, so t may be the same array as b.
    product(r, b, rb);
    product(rb, rt, t);
}

void hsssym(double* blocks, std::int64_t natoms, std::int64_t ntrans, std::int64_t ldict,
            const std::int64_t* ict, const double* symop) {
    const std::size_t nblock = static_cast<std::size_t>(9 * natoms * (natoms + 1) / 2);
    if (ntrans >= 2) {
        // The sums need an array of their own, because later pairs and operations still read the
        // original blocks.
        std::vector<double> acc(nblock, 0.0);
        for (std::int64_t a = 1; a <= natoms; ++a)
            for (std::int64_t b = 1; b <= a; ++b)
                for (std::int64_t t = 0; t < ntrans; ++t) {
                    double tb[9];
                    lmultr(symop + 9 * t, blocks + block_of(a, b), tb);
                    const std::int64_t u = ict[t * ldict + a - 1], v = ict[t * ldict + b - 1];
                    if (u >= v) {
                        double* d = &acc[block_of(u, v)];
                        for (int k = 0; k < 9; ++k)
                            d[k] += tb[k];
                    } else {
                        // Only blocks with a >= b are stored, so an image pair in the other order
                        // is added transposed to its mirror: atoms (2, 1) carried onto (1, 3) go
                        // to block (3, 1).
                        double* d = &acc[block_of(v, u)];
                        for (int k = 0; k < 3; ++k)
                            for (int l = 0; l < 3; ++l)
                                d[k + 3 * l] += tb[l + 3 * k];
                    }
                }
        for (std::size_t k = 0; k < nblock; ++k)
            blocks[k] = acc[k] / static_cast<double>(ntrans);
    }
    for (std::size_t k = 0; k < nblock; ++k)
        if (std::abs(blocks[k]) < 1.0e-15) blocks[k] = 0.0;
}

void symhess(double* work, double* h, std::int64_t ntrans, std::int64_t natoms, const std::int64_t* ict,
             const double* symop) {
    // Pass 0 unpacks h into work and ends with the symmetrisation; pass 1 packs the result back
    // with the same index arithmetic.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int64_t a = 1; a <= natoms; ++a)
            for (std::int64_t b = 1; b <= a; ++b)
                for (std::int64_t k = 1; k <= 3; ++k)
                    for (std::int64_t l = 1; l <= 3; ++l) {
                        const std::int64_t p = 3 * (a - 1) + k, q = 3 * (b - 1) + l;
                        double& blk = work[block_of(a, b) + static_cast<std::size_t>(k - 1 + 3 * (l - 1))];
                        // a diagonal block's upper elements are the transposed lower ones
                        if (pass == 0) {
                            blk = h[packed(std::max(p, q), std::min(p, q))];
                        } else if (q <= p) {
                            // An element above the diagonal, such as p = 1 and q = 3, has no
                            // packed place of its own; its value is stored through (3, 1).
                            h[packed(p, q)] = blk;
                        }
                    }
        if (pass == 0) hsssym(work, natoms, ntrans, natoms, ict, symop);
    }
}

} // namespace qx
