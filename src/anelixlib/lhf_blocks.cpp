/*
 * Multiplies and inverts block-diagonal matrices one diagonal block at a time, so elements between
 * two blocks are never formed. The public products hand a lambda to for_blocks, which supplies the
 * order of the block and its offsets in the square and the packed arrays. Packed operands are
 * first unfolded into full scratch squares, then multiplied by dgemm through gemm, and the product
 * is either left square or folded back by one of the two packing helpers. The inverses work on a
 * single packed matrix, and blkeiginv applies inverse to each block.
 */
#include "anelixlib/lhf_blocks.hpp"

#include <cmath>
#include <vector>

#include "algebralib/dense_solvers.hpp"
#include "algebralib/lapack.hpp"
#include "algebralib/vector_kernels.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

std::int64_t packed_len(std::int64_t n) {
    return n * (n + 1) / 2;
}

// Walks the non-empty blocks with their square and packed offsets.
template <class F> void for_blocks(block_orders d, F&& f) {
    // Both offsets advance only past blocks that take storage: orders {2, 0, 3} lead to the calls
    // f(2, 0, 0) and f(3, 4, 3).
    std::int64_t sq = 0, pk = 0;
    for (const std::int64_t n : d) {
        if (n <= 0) {
            continue;
        }
        f(n, sq, pk);
        sq += n * n;
        pk += packed_len(n);
    }
}

// The buffer is resized to the present block, so a caller can reuse one vector over blocks of
// different order.
void expand(std::int64_t n, const double* packed, std::vector<double>& sq) {
    sq.resize(static_cast<std::size_t>(n * n));
    htosq(n, sq.data(), packed);
}

// Lower triangle of the square c (order n) into packed storage, scaled.
void pack_lower(std::int64_t n, const double* c, double* res, double scale) {
    for (std::int64_t j = 1; j <= n; ++j) {
        for (std::int64_t k = 1; k <= j; ++k) {
            // Column-major c holds row j, column k at (k-1)n + j-1: with n = 3, element (3, 2) is
            // read from c[5] and stored in res[4].
            res[j * (j - 1) / 2 + k - 1] = scale * c[(k - 1) * n + (j - 1)];
        }
    }
}

// (c + c^T)/2 of the square c (order n) into packed storage, scaled.
void pack_symmetrised(std::int64_t n, const double* c, double* res, double scale) {
    for (std::int64_t j = 1; j <= n; ++j) {
        for (std::int64_t k = 1; k <= j; ++k) {
            // Mirrored elements 2 and 4 give 3 times scale; on the diagonal both terms are the
            // same element, so the half cancels.
            res[j * (j - 1) / 2 + k - 1] =
                0.5 * scale * (c[(k - 1) * n + (j - 1)] + c[(j - 1) * n + (k - 1)]);
        }
    }
}

// The zero factor on c makes dgemm overwrite it without using its old content, so buffers left
// from an earlier block can be passed in.
void gemm(char ta, char tb, std::int64_t n, const double* a, const double* b, double* c) {
    dgemm(ta, tb, n, n, n, 1.0, a, n, b, n, 0.0, c, n);
}

} // namespace

// Orders {2, 0, 3} need 4 + 9 = 13 square elements but 3 + 6 = 9 packed ones; a negative order
// counts as empty, as in for_blocks.
std::int64_t block_square_size(block_orders d) {
    std::int64_t s = 0;
    for (const std::int64_t n : d) {
        s += n > 0 ? n * n : 0;
    }
    return s;
}

std::int64_t block_packed_size(block_orders d) {
    std::int64_t s = 0;
    for (const std::int64_t n : d) {
        s += n > 0 ? packed_len(n) : 0;
    }
    return s;
}

void block_prod(block_orders d, const double* a, const double* b, double* res) {
    for_blocks(d, [&](std::int64_t n, std::int64_t sq, std::int64_t) {
        gemm('N', 'N', n, a + sq, b + sq, res + sq);
    });
}

void block_prodt(block_orders d, const double* a, const double* b, double* res) {
    for_blocks(d, [&](std::int64_t n, std::int64_t sq, std::int64_t) {
        gemm('N', 'T', n, a + sq, b + sq, res + sq);
    });
}

void block_sprod(block_orders d, const double* s, const double* a, double* res) {
    std::vector<double> ss;
    for_blocks(d, [&](std::int64_t n, std::int64_t sq, std::int64_t pk) {
        expand(n, s + pk, ss);
        gemm('N', 'N', n, ss.data(), a + sq, res + sq);
    });
}

void block_sprodt(block_orders d, const double* s, const double* a, double* res) {
    std::vector<double> ss;
    for_blocks(d, [&](std::int64_t n, std::int64_t sq, std::int64_t pk) {
        expand(n, s + pk, ss);
        gemm('N', 'T', n, ss.data(), a + sq, res + sq);
    });
}

// S is the left factor although it comes second in the argument list. Only the lower triangle of
// the product survives, so the result stands for the whole product only where S.A is symmetric.
void block_sprod_l(block_orders d, const double* a, const double* s, double* res, double alpha) {
    std::vector<double> ss, c;
    for_blocks(d, [&](std::int64_t n, std::int64_t sq, std::int64_t pk) {
        expand(n, s + pk, ss);
        c.resize(static_cast<std::size_t>(n * n));
        gemm('N', 'N', n, ss.data(), a + sq, c.data());
        pack_lower(n, c.data(), res + pk, alpha);
    });
}

// Here S is the right factor, unlike in block_sprod_l, and both triangles of the product enter the
// result.
void block_sprod_s(block_orders d, const double* a, const double* s, double* res, double alpha) {
    std::vector<double> ss, c;
    for_blocks(d, [&](std::int64_t n, std::int64_t sq, std::int64_t pk) {
        expand(n, s + pk, ss);
        c.resize(static_cast<std::size_t>(n * n));
        gemm('N', 'N', n, a + sq, ss.data(), c.data());
        pack_symmetrised(n, c.data(), res + pk, alpha);
    });
}

// The product of two symmetric matrices is in general not symmetric, which is why the full square
// is kept here.
void block_ssprod(block_orders d, const double* s1, const double* s2, double* res) {
    std::vector<double> a, b;
    for_blocks(d, [&](std::int64_t n, std::int64_t sq, std::int64_t pk) {
        expand(n, s1 + pk, a);
        expand(n, s2 + pk, b);
        gemm('N', 'N', n, a.data(), b.data(), res + sq);
    });
}

void block_ssprod_l(block_orders d, const double* s1, const double* s2, double* res) {
    std::vector<double> a, b, c;
    for_blocks(d, [&](std::int64_t n, std::int64_t, std::int64_t pk) {
        expand(n, s1 + pk, a);
        expand(n, s2 + pk, b);
        c.resize(static_cast<std::size_t>(n * n));
        gemm('N', 'N', n, a.data(), b.data(), c.data());
        pack_lower(n, c.data(), res + pk, 1.0);
    });
}

void inverse(std::int64_t n, const double* m, double* res) {
    if (n <= 0) {
        return;
    }
    std::vector<double> a, x(static_cast<std::size_t>(n * n), 0.0);
    expand(n, m, a);
    for (std::int64_t i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i * n + i)] = 1.0;
    }
    double det = 0.0;
    lsolv(a.data(), x.data(), det, n, n);
    // Rounding can leave mirrored elements of x slightly different; their mean is stored instead
    // of favouring one triangle.
    pack_symmetrised(n, x.data(), res, 1.0);
}

void blkeiginv(block_orders d, const double* m, double* res) {
    for_blocks(d, [&](std::int64_t n, std::int64_t, std::int64_t pk) { inverse(n, m + pk, res + pk); });
}

void eiginverse(std::int64_t n, const double* m, double* res, std::ostream& out) {
    if (n <= 0) {
        return;
    }
    // dspev destroys its packed input, so it works on a copy; it also requires the 3n work
    // elements.
    std::vector<double> ap(m, m + packed_len(n)), w(static_cast<std::size_t>(n)),
        z(static_cast<std::size_t>(n * n)), work(static_cast<std::size_t>(3 * n));
    std::int64_t info = 0;
    // 'U' fits this storage because, for a symmetric matrix, the upper triangle column by column
    // is the same sequence as the lower triangle row by row.
    dspev('V', 'U', n, ap.data(), w.data(), z.data(), n, work.data(), info);
    if (info != 0) {
        quit("eiginverse: diagonalisation failed");
    }
    // A small eigenvalue is reported and still inverted; only an exactly vanishing one, which would make
    // every element non-finite, has its direction left out.
    std::vector<double> inv(static_cast<std::size_t>(n), 0.0);
    for (std::int64_t i = 0; i < n; ++i) {
        const double lam = w[static_cast<std::size_t>(i)];
        if (std::abs(lam) < 1e-8) {
            out << lstr("  Warning: Eigevalues Too Low !", lam);
        }
        if (lam != 0.0) {
            inv[static_cast<std::size_t>(i)] = 1.0 / lam;
        }
    }
    for (std::int64_t j = 1; j <= n; ++j) {
        for (std::int64_t k = 1; k <= j; ++k) {
            double s = 0.0;
            for (std::int64_t i = 0; i < n; ++i) {
                // Adds z_i z_i^T / lambda_i, with component j of eigenvector i at z[i * n + j -
                // 1]. Eigenvalues 2 and 0 enter with weights 0.5 and 0.
                s += z[i * n + j - 1] * z[i * n + k - 1] * inv[static_cast<std::size_t>(i)];
            }
            res[j * (j - 1) / 2 + k - 1] = s;
        }
    }
}

} // namespace qx
