/*
 * Copies the density elements of a shell pair or a single shell out of packed matrices into small
 * dense blocks, and adds the Fock blocks back once they are filled. The set functions also zero
 * the Fock blocks, so they come before the contraction and the add functions after it, with the
 * same offsets and counts. Coulomb blocks are runs of packed rows, while exchange rows can go on
 * past the shell through mirrored elements, a split that gather and add share through one loop.
 */
#include "orvexlib/fock_gather.hpp"

#include <algorithm>

namespace qx {

namespace {

// Word (from 0) of element (p, q) of a packed matrix, p and q counted from 1.
inline std::int64_t at(const std::int64_t* ipq, std::int64_t p, std::int64_t q) {
    return ipq[p - 1] + q - 1;
}

// Gathers rows of shell (o, n) into dk (m x n): f(row word, column q) for the direct part and the mirror
// part, in two runs per row so that the test between the parts leaves the inner loops.
template <class F> inline void rows_of_shell(std::int64_t o, std::int64_t n, std::int64_t m, F&& f) {
    // With o = 3, n = 3 and m = 10, c is 6: row 4 takes columns 1 to 6 from its own packed row, 5
    // and 6 beyond the diagonal included, so ipq must keep the diagonal block whole. Columns 7 to
    // 10 come from rows 7 to 10. When m is o + n, the mirror run is empty.
    const std::int64_t c = std::min(m, o + n);
    for (std::int64_t a = 1; a <= n; ++a) {
        const std::int64_t p = o + a;
        for (std::int64_t q = 1; q <= c; ++q)
            f((a - 1) * m + q - 1, p, q, true);
        for (std::int64_t q = c + 1; q <= m; ++q)
            f((a - 1) * m + q - 1, p, q, false);
    }
}

} // namespace

void setdj0(const double* d, double* dj, double* fj, const std::int64_t* ipq, std::int64_t oi,
            std::int64_t oj, std::int64_t ni, std::int64_t nj) {
    for (std::int64_t a = 1; a <= ni; ++a) {
        const double* row = d + at(ipq, oi + a, oj + 1);
        for (std::int64_t b = 0; b < nj; ++b) {
            // The factor here reaches the kl sums; the ij sums in fj are built without it and get
            // it in adddj0.
            dj[(a - 1) * nj + b] = coulomb_block_factor * row[b];
            fj[(a - 1) * nj + b] = 0.0;
        }
    }
}

void setdj1(const double* d1, const double* d2, double* dj1, double* dj2, double* fj1, double* fj2,
            const std::int64_t* ipq, double c2, bool twospin, std::int64_t oi, std::int64_t oj,
            std::int64_t ni, std::int64_t nj) {
    setdj0(d1, dj1, fj1, ipq, oi, oj, ni, nj);
    // The second block stays unset here, so adddj1 must get the same twospin flag, as it then does
    // not read fj2.
    if (twospin) return;
    for (std::int64_t a = 1; a <= ni; ++a) {
        const double* row = d2 + at(ipq, oi + a, oj + 1);
        for (std::int64_t b = 0; b < nj; ++b) {
            dj2[(a - 1) * nj + b] = c2 * row[b];
            fj2[(a - 1) * nj + b] = 0.0;
        }
    }
}

void adddj0(double* f, const double* fj, const std::int64_t* ipq, std::int64_t oi, std::int64_t oj,
            std::int64_t ni, std::int64_t nj) {
    for (std::int64_t a = 1; a <= ni; ++a) {
        double* row = f + at(ipq, oi + a, oj + 1);
        for (std::int64_t b = 0; b < nj; ++b)
            row[b] += coulomb_block_factor * fj[(a - 1) * nj + b];
    }
}

void adddj1(double* f1, double* f2, const double* fj1, const double* fj2, const std::int64_t* ipq, double c2,
            bool twospin, std::int64_t oi, std::int64_t oj, std::int64_t ni, std::int64_t nj) {
    adddj0(f1, fj1, ipq, oi, oj, ni, nj);
    if (twospin) {
        adddj0(f2, fj1, ipq, oi, oj, ni, nj);
        return;
    }
    for (std::int64_t a = 1; a <= ni; ++a) {
        double* row = f2 + at(ipq, oi + a, oj + 1);
        for (std::int64_t b = 0; b < nj; ++b)
            row[b] += c2 * fj2[(a - 1) * nj + b];
    }
}

void setdk0(const double* d, double* dk, double* fk, std::int64_t o, std::int64_t n, std::int64_t m, double a,
            const std::int64_t* ipq) {
    rows_of_shell(o, n, m, [&](std::int64_t w, std::int64_t p, std::int64_t q, bool own) {
        // The exchange kernels step the rows of both shells of a pair by ioff + ni, so m has to be
        // that length for either shell.
        dk[w] = own ? d[at(ipq, p, q)] : a * d[at(ipq, q, p)];
        fk[w] = 0.0;
    });
}

void setdk1(const double* d1, const double* d2, double* dk1, double* dk2, double* fk1, double* fk2,
            std::int64_t o, std::int64_t n, std::int64_t m, double a, const std::int64_t* ipq, bool twospin,
            double b) {
    rows_of_shell(o, n, m, [&](std::int64_t w, std::int64_t p, std::int64_t q, bool own) {
        const std::int64_t x = own ? at(ipq, p, q) : at(ipq, q, p);
        const double s = own ? 1.0 : a;
        if (twospin) {
            // Elements 0.5 and 0.1 give 0.6 and 0.4 here; b has no effect in this branch.
            dk1[w] = s * (d1[x] + d2[x]);
            dk2[w] = s * (d1[x] - d2[x]);
        } else {
            dk1[w] = s * d1[x];
            dk2[w] = s * b * d2[x];
        }
        fk1[w] = 0.0;
        fk2[w] = 0.0;
    });
}

void adddk0(double* f, const double* fk, std::int64_t o, std::int64_t n, std::int64_t m,
            const std::int64_t* ipq, double a, double xf) {
    // Takes the same path as the gather, so each term lands on the word its density came from,
    // with the mirror factor applied again.
    rows_of_shell(o, n, m, [&](std::int64_t w, std::int64_t p, std::int64_t q, bool own) {
        if (own)
            f[at(ipq, p, q)] += xf * fk[w];
        else
            f[at(ipq, q, p)] += a * xf * fk[w];
    });
}

void adddk1(double* f1, double* f2, const double* fk1, const double* fk2, std::int64_t o, std::int64_t n,
            std::int64_t m, const std::int64_t* ipq, double a, double xf) {
    adddk0(f1, fk1, o, n, m, ipq, a, xf);
    adddk0(f2, fk2, o, n, m, ipq, a, xf);
}

} // namespace qx
