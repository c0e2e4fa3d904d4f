#pragma once
// Per-spin set-up of the LHF potential: the HOMOs (left out of the correction term) and the size and
// layout of the A matrix of correction-term elements between occupied orbitals of one irrep.
// Orbitals of a spin are ordered irrep by irrep (nmopi(i) in irrep i), the occupied ones first; orbital
// numbers count from 1 within their irrep.
#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "anelixlib/lhf_input.hpp"

namespace qx {

// TYPE_LHFSPIN: one per spin channel (alpha or closed shell first).
struct type_lhfspin {
    std::array<std::int64_t, 30> irrepoff{}; // A elements before the block of irrep i
    std::int64_t ihomomany = 0;
    std::array<std::int64_t, 6> homoirrep{-1, -1, -1, -1, -1, -1};
    std::array<std::int64_t, 6> homoorb{-1, -1, -1, -1, -1, -1};
    std::int64_t needama = 0;
    std::int64_t nocc = 0; // occupied orbitals, degenerate partners counted
};

// The HOMO energies of the spin searched last and its label (7 characters), shared by the searches.
struct lhf_homo_state {
    std::array<double, 6> homoeng{};
    std::string spinlabel = "       ";
};
lhf_homo_state& lhf_homos();

// The orbital data of the LHF set-up. nocc is (nirrep, nspin) column-major; energies and occupations are
// per spin, nmo values each, in orbital order.
struct lhf_orbitals {
    std::span<const std::string> labels;
    std::span<const std::int64_t> nmopi, ndeg, nocc;
    std::span<const double> eps_alpha, eps_beta; // beta: only with two spin channels
    std::span<const double> occ;                 // nmo per spin
    std::int64_t nspin = 1;
};

struct lhf_atoms {
    std::span<const double> charges; // natoms
    std::span<const double> coords;  // 3 x natoms
};

// LHFINIT without the optional report: fills the records (one, or two with two spin channels) and
// lhf.chargecentre, lhf.netcharge; prints the method, the HOMOs, the A-matrix sizes and the charges at print
// level 0 or more.
void lhfinit(type_lhf& lhf, const lhf_orbitals& orb, const lhf_atoms& atoms, std::span<type_lhfspin> spins,
             std::int64_t print, std::ostream& out);

// LHFASIZE: one spin (code 0 closed shell, 1 alpha, 2 beta).
void lhfasize(bool offdiag, std::span<const double> eps, std::span<const std::int64_t> nocc_s,
              std::int64_t spincode, const type_lhf& lhf, std::int64_t print, type_lhfspin& rec,
              std::span<const std::string> labels, std::span<const std::int64_t> nmopi, std::ostream& out);

// FINDHOMO: the highest occupied orbital and its partners of equal energy (within 1.0e-5) in its irrep.
void findhomo(std::span<const double> eps, std::span<const std::int64_t> nmopi,
              std::span<const std::int64_t> nocc_s, type_lhfspin& rec);

// ISHOMO: whether orbital iorb of irrep irrep is among the first n HOMO entries.
bool ishomo(std::int64_t iorb, std::int64_t irrep, std::int64_t n, std::span<const std::int64_t> orbs,
            std::span<const std::int64_t> irreps);

// GETASIZE: irrepoff and needama of the record from the HOMOs in it.
void getasize(std::span<const std::int64_t> nmopi, std::span<const std::string> labels,
              std::span<const std::int64_t> nocc_s, type_lhfspin& rec, bool offdiag, std::int64_t print,
              std::ostream& out);

} // namespace qx
