// Angular tables shared by the scalar and spin-orbit ECP integrals: real harmonics as polynomial
// terms, the Cartesian monomials of shells 0..6, binomials, Bessel-series coefficients, double
// factorials and the orbital angular-momentum list of the spin-orbit projectors.
#pragma once

#include <cstdint>

namespace qx {

namespace ecp_dim {
inline constexpr std::int64_t lfdim = 15;    // harmonic shells l = 0..14
inline constexpr std::int64_t lmfdim = 225;  // harmonics of those shells
inline constexpr std::int64_t lmxdim = 1716; // polynomial terms of all harmonics
inline constexpr std::int64_t nftmax = 84;   // Cartesian monomials of shells 0..6
inline constexpr std::int64_t mxproj = 5;    // projector slots of the spin-orbit list
inline constexpr std::int64_t mxsoent = 25;  // spin-orbit entries per Cartesian component
// The double-factorial tables hold more than the 32 values the radial and angular sums need for
// ordinary data, so that large term powers and high shells still index inside them; the drivers
// check the largest index they will use against this size.
inline constexpr std::int64_t ndfac = 64;
} // namespace ecp_dim

// Every array is indexed from 1 (element 0 unused), BESSC as (k+1, λ+1), so the recurrences keep their
// own indices.
struct ecp_angtab_t {
    std::int64_t lmoff[ecp_dim::lfdim + 1];
    std::int64_t lmfirst[ecp_dim::lmfdim + 1];
    std::int64_t lmlast[ecp_dim::lmfdim + 1];
    std::int64_t lmpar[ecp_dim::lmfdim + 1];
    std::int64_t termx[ecp_dim::lmxdim + 1];
    std::int64_t termy[ecp_dim::lmxdim + 1];
    std::int64_t termz[ecp_dim::lmxdim + 1];
    double termc[ecp_dim::lmxdim + 1];
    std::int64_t cartx[ecp_dim::nftmax + 1];
    std::int64_t carty[ecp_dim::nftmax + 1];
    std::int64_t cartz[ecp_dim::nftmax + 1];
    double binom[121];
    double bessc[16][16];
    double dfac[ecp_dim::ndfac + 1];
    double rdfac[ecp_dim::ndfac + 1];
    std::int64_t sofirst[ecp_dim::mxproj + 1];
    std::int64_t solast[ecp_dim::mxproj + 1];
    std::int64_t soia[ecp_dim::mxsoent + 1][4];
    std::int64_t soib[ecp_dim::mxsoent + 1][4];
    double soc[ecp_dim::mxsoent + 1][4];

    double bc(std::int64_t n, std::int64_t k) const { return binom[n * (n + 1) / 2 + k + 1]; }
};

// The process-wide table; written by the two fill routines only, read by the integral routines.
extern ecp_angtab_t ecp_angtab;

void kwx_ecptab();
void kwx_ecp_tabso();

} // namespace qx
