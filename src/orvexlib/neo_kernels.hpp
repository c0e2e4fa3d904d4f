#pragma once
// Contraction of one block of mixed electron-nucleus integrals (mu nu|P Q) into Fock-type matrices: the
// quantum nuclei acting on an electron pair (neofock0) and the electrons acting on the nuclei (nucfock0,
// nucfock1 for two nuclear spin channels). Electrons and nuclei are distinguishable, so there is Coulomb
// coupling only, and the opposite charges give every contribution a minus sign. The caller has scaled the
// block and gathers / scatters the electron pair with its own factors.
//
// Block layout: I(p, k) at (p - 1) + (k - 1) ld, k = 1 .. m1 m2 over the electron pair, p = (j - 1) nb + i
// over the nuclear pair (j-th function of P, i-th of Q), ld = na nb. A nuclear matrix element (r, c) sits
// at 1-based position tab[r - 1] + c of its array; ia and ib are the functions before P and before Q.
// Every block, whatever its shape, goes through the one general contraction.
#include <cstdint>

namespace qx {

// G(k) -= sum_{j,i} I((j-1) nb + i, k) Dn(tab(ia + j) + ib + i), k = 1 .. m1 m2.
void neofock0(const double* gint, const double* dn, double* g, const std::int64_t* tab, std::int64_t lclass,
              std::int64_t ia, std::int64_t ib, std::int64_t m1, std::int64_t m2, std::int64_t na, std::int64_t nb,
              std::int64_t ld);
// Fn(tab(ia + j) + ib + i) -= sum_k I((j-1) nb + i, k) g(k).
void nucfock0(const double* gint, const double* g, double* fn, const std::int64_t* tab, std::int64_t lclass,
              std::int64_t ia, std::int64_t ib, std::int64_t m1, std::int64_t m2, std::int64_t na, std::int64_t nb,
              std::int64_t ld);
// As nucfock0, the same sum taken from Fn and from Fn'.
void nucfock1(const double* gint, const double* g, double* fn, double* fn2, const std::int64_t* tab,
              std::int64_t lclass, std::int64_t ia, std::int64_t ib, std::int64_t m1, std::int64_t m2,
              std::int64_t na, std::int64_t nb, std::int64_t ld);

} // namespace qx
