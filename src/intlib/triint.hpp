#pragma once
// Three-centre Coulomb integrals (a b | c) of a pair of Cartesian shells with one Gaussian charge
// distribution g_c(r) = (x-Cx)^i (y-Cy)^j (z-Cz)^k sum_k d_k exp(-gamma_k |r - C|^2): the potential integrals
// of Gaussian-smeared embedding sites.
//
// The block holds na nb nc values, the charge component fastest, then the second shell's, then the
// first's, each in the MONOM order: element ic + nc (ib - 1) + nc nb (ia - 1). With the spherical-basis
// switch on, charges of rank 2 or more leave out the terms that lower the charge's angular momentum (the
// charge components become the Hermite form (2 gamma)^-l d^l/dC^l of an s charge, which agrees with the
// Cartesian form after contraction with traceless moments); with the switch off the block is the plain
// Cartesian one. Ranks 0 and 1 are the same either way.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

// Primitive-pair data of one shell pair, the first shell's primitive outer: p = a + b, P, K = c_a c_b
// exp(-ab|A-B|^2/p)/p, 1/p, p(P-B) = a(A-B) and p(P-A) = b(B-A) (three per pair), and A - B. Pairs with
// ab|A-B|^2/p above thr are left out.
struct triint_pairs {
    std::vector<double> p, px, py, pz, K, rp, ppb, ppa;
    double ab[3] = {0, 0, 0};
    std::int64_t npair() const { return static_cast<std::int64_t>(p.size()); }
};
triint_pairs triint_pairs_of(const shell& a, const shell& b, double thr);

// One charge distribution: centre, rank and primitives (coefficients as the caller passes them).
struct triint_charge {
    double C[3] = {0, 0, 0};
    int lc = 0;
    std::vector<double> exponents, coefficients;
};

// The routine TRIINT hands the block to: one of "S000M", "S100M", "S200M", "S210M", "S001M", "S101M",
// "S111M", "S211M", "S002M", "S102M", "S202M", "S112M", "S0034M", "S103M", or "ASRAM".
std::string_view triint_route(int la, int lb, int lc, bool spherical);

// The block of the pair (la >= lb) with the charge; f is the prefactor (2 pi^(5/2) for Coulomb integrals).
void triint(double* block, double f, bool spherical, int la, int lb, const triint_pairs& pairs,
            const triint_charge& charge);

// Length of the general engine's transfer and high-l work space for l+1 values lit, ljt, lkt; any of them
// below 1 stops with "l-qun in <asrstat> messy".
std::int64_t asrstat(std::int64_t lit, std::int64_t ljt, std::int64_t lkt);

// The general engine: the charge-lowering terms are left out when selector is 0, lc <= 5 and the switch
// is on. work_length is the work space the caller sized with asrstat (refused with "out of memory in
// asram" when short). selector != 0 asks for integrals over a correlation factor named by opname ("R12",
// "LCG"), which this build refuses.
void asram(double* block, double f, bool spherical, int la, int lb, const triint_pairs& pairs,
           const triint_charge& charge, std::int64_t work_length, int selector = 0,
           std::string_view opname = "   ");

// The site-potential form used by the one-electron Hamiltonian: adds to out (na x nb, b fastest) the sum
// over the components c of one rank (<= 2) of coef[c] times (a b | N_l (r - C)^c exp(-eta |r - C|^2)),
// N_0 = (eta/pi)^(3/2), N_1 = 2 eta N_0, N_2 = 4 eta^2 N_0, through TRIINT with the spherical switch of the
// shells. Primitive pairs with mu |A - B|^2 above cutoff are left out.
void gaussian_site_triint(const shell& a, const shell& b, const std::array<double, 3>& c, double eta, int rank,
                          const double* coef, double* out, double cutoff);

} // namespace qx
