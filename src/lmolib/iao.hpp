#pragma once
// Intrinsic atomic orbitals (IAOs): a minimal basis of atomic orbitals from the library, polarised by the
// occupied orbitals, as orthonormal combinations of the orbital basis's SAOs, per irrep and orbital set:
//   A = (1 - O - Ot + 2 O Ot) S1^-1 S12,  O = C C^T S1,  Ot = Ct Ct^T S1,  Ct = orth(S1^-1 S12 S2^-1 S21 C),
// followed by symmetric orthonormalisation of A in the metric S1 (1 the orbital, 2 the minimal basis).
#include <cstdint>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"
#include "definelib/ehtinp.hpp"

namespace qx {

// The IAO data of a calculation: the minimal-basis bookkeeping, the minimal SAO composition and, per orbital
// set, the IAO coefficients and their covariant form S1 * IAO.
struct iao_data {
    std::int64_t nirrep = 0, nsets = 0, natoms = 0;
    std::vector<std::string> irreps;
    std::vector<std::int64_t> nsao_orb, nsao_min, deg;
    std::int64_t nshell = 0, nsbf = 0, ncoeff = 0, nmat = 0;
    std::vector<std::int64_t> shell_size, shell_atom, shell_type, nsbfat; // minimal shells, atoms
    std::vector<std::int64_t> aocomp, aoindex;                            // per minimal SAO, per component
    std::vector<double> aocoeff;
    std::vector<double> iao, coiao; // nmat x nsets: per irrep nsao_orb x nsao_min blocks
    std::vector<double> values;     // per IAO (sum of nsao_min): the EHT energy of its first AO
};

// The label of real spherical component m (from 1) of angular momentum l (0 to 6) of the minimal basis:
// s; px, py, pz; dz2, dxz, dyz, dxy, dx2-y2; f0, fc1, fs1, ...
std::string iao_component_label(std::int64_t l, std::int64_t m);

// Builds the IAOs of the calculation for the orbital sets (1: closed shell, 2: alpha, beta) with nocc
// occupied orbitals per irrep and set (nirrep x nsets, the first ones of each irrep). libdir: directory of
// the element files; empty takes the library of the installation.
iao_data mkiao(const calculation& c, const std::vector<const mo_set*>& sets, const std::vector<std::int64_t>& nocc,
               bool covariant, std::string libdir, const eht_dialogue& io);

} // namespace qx
