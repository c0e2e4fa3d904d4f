// Drivers of the ECP integrals over the orbital basis: the scalar ECP integrals added into the
// one-electron Hamiltonian in the SAO basis, and the three spin-orbit ECP matrices.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ecplib/ecp_param.hpp"
#include "utilmod/shells.hpp"

namespace qx {

// Adds one AO block of a shell pair (row AO outer, column AO inner; for a shell with itself only the
// lower triangle, compacted) into the SAO triangles, as SAOIJSH does: AO ranges ifirst..ilast and
// jfirst..jlast, the same-shell flag, the scale and the factor for contributions mirrored to the
// lower triangle.
using ecp_sao_add = std::function<void(const double* blk, std::int64_t ifirst, std::int64_t ilast,
                                       std::int64_t jfirst, std::int64_t jlast, bool same, double scale,
                                       double transfac)>;

// Symmetry-unique shell pairs: entry k (1-based) has leading shell ish[k-1] and pairs
// ptr[k-1]..ptr[k]-1 (1-based), each with partner jsh and symmetry count nw.
struct ecp_pairlist {
    std::vector<std::int64_t> ish, ptr, jsh, nw;
};

// Every pair i >= j once, count 1: the list without point-group symmetry.
ecp_pairlist ecp_c1_pairs(std::int64_t nshell);

// The SAO adder without point-group symmetry: one packed lower AO triangle, element (m, n), m >= n,
// at m(m-1)/2 + n (1-based).
ecp_sao_add ecp_c1_sink(std::vector<double>& packed);

// Scalar ECP integrals of all pairs of the list added through `add`, over the Cartesian functions of basis
// (blocks placed at the shells' first Cartesian functions). coord (3, natoms); img(ldimg,
// nops) the atom images of the symmetry operations (operation 1 the identity); thr the integral
// threshold as a natural-logarithm cut-off.
void kwx_ecp_int(const ecp_sao_add& add, const ecp_pairlist& pairs, const double* coord,
                 const basis_view& basis, std::int64_t natoms, const std::int64_t* img, std::int64_t ldimg,
                 std::int64_t nops, double thr, const type_ecp::ecpparam& par);

// The same with the atom representatives and orbit weights of the stabiliser of an atom pair supplied
// by the point-group layer: tripat(ia, ib, rep, orb) returns false when it cannot tell, and the
// centres are then all integrated.
using ecp_tripat = std::function<bool(std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep,
                                      std::vector<double>& orb)>;
void kwx_ecp_int(const ecp_sao_add& add, const ecp_pairlist& pairs, const double* coord,
                 const basis_view& basis, std::int64_t natoms, std::int64_t nops, double thr,
                 const type_ecp::ecpparam& par, const ecp_tripat& tripat);

// Spin-orbit ECP integrals X_x, X_y, X_z (real antisymmetric; the operator is -i X) of row shells
// ishfirst..ishlast against all column shells up to the row shell. AO mode assigns packed AO
// triangles; SAO mode adds through `add` (one adder per component) and needs nirrep == 1.
void kwx_ecp_so(std::vector<double>& outx, std::vector<double>& outy, std::vector<double>& outz,
                const ecp_sao_add* add, const double* coord, const basis_view& basis,
                std::span<const std::int64_t> ncore, const type_ecp::ecpparam& so, std::int64_t natoms,
                std::int64_t nirrep, std::int64_t ishfirst, std::int64_t ishlast, double t0, bool aomode);

} // namespace qx
