#pragma once
// Gathering the density elements of one shell pair or one shell into small dense blocks before the quartets
// of that pair are contracted, and adding the Fock blocks back into the packed Fock-type matrices after.
// The packed matrices are addressed through a row-offset table ipq (n + 1 entries, element (p, q) of the
// matrix at word ipq[p - 1] + q, counted from 1), either the plain triangle or the shell-blocked form that
// keeps every diagonal shell block whole. A shell is given by its offset o (functions before it) and its
// count n.
//
// Coulomb blocks of the pair (i, j): nj x ni, column-major, element (b, a) for functions oi + a, oj + b.
// Exchange rows of a shell for the row length m: m x n, column-major, element (q, a) for function
// p = o + a and column q; the columns up to the end of the shell's own packed row are read from row p, the
// rest through the mirror element (row q, column p) times the mirror factor a.
#include <cstdint>

namespace qx {

// The Coulomb factor of the one-matrix sets, put on the density at the gather and on the block at the add.
inline constexpr double coulomb_block_factor = 4.0;

void setdj0(const double* d, double* dj, double* fj, const std::int64_t* ipq, std::int64_t oi,
            std::int64_t oj, std::int64_t ni, std::int64_t nj);
// Two matrices per set; with twospin the second density block and Fock block are left alone (the
// second Fock matrix receives the first one's Coulomb block at the add).
void setdj1(const double* d1, const double* d2, double* dj1, double* dj2, double* fj1, double* fj2,
            const std::int64_t* ipq, double c2, bool twospin, std::int64_t oi, std::int64_t oj,
            std::int64_t ni, std::int64_t nj);
void adddj0(double* f, const double* fj, const std::int64_t* ipq, std::int64_t oi, std::int64_t oj,
            std::int64_t ni, std::int64_t nj);
void adddj1(double* f1, double* f2, const double* fj1, const double* fj2, const std::int64_t* ipq, double c2,
            bool twospin, std::int64_t oi, std::int64_t oj, std::int64_t ni, std::int64_t nj);

void setdk0(const double* d, double* dk, double* fk, std::int64_t o, std::int64_t n, std::int64_t m, double a,
            const std::int64_t* ipq);
// Two matrices per set: twospin off, the second rows carry b D2; on, the rows carry D1 + D2 and D1 - D2
// (twice the two spin densities for a total density D1 and a spin density D2).
void setdk1(const double* d1, const double* d2, double* dk1, double* dk2, double* fk1, double* fk2,
            std::int64_t o, std::int64_t n, std::int64_t m, double a, const std::int64_t* ipq, bool twospin,
            double b);
void adddk0(double* f, const double* fk, std::int64_t o, std::int64_t n, std::int64_t m,
            const std::int64_t* ipq, double a, double xf);
void adddk1(double* f1, double* f2, const double* fk1, const double* fk2, std::int64_t o, std::int64_t n,
            std::int64_t m, const std::int64_t* ipq, double a, double xf);

} // namespace qx
