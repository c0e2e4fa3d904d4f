#pragma once
// The start of one calculation of a finite-field run: the field banner, the one-electron Hamiltonian of
// field n rebuilt from the field-free one and the three field operators on the one-electron integral
// file, and (unless the geometry-field option is set) the start orbitals read again from the MO groups.
#include "orvexlib/scf_blocks.hpp"
#include "pdummylib/mpiparam.hpp"

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx::scf {

struct symmoffel_args {
    i64 ifield = 1;
    std::array<double, 3> field{};
    bool geofield = false;
    const sao_blocks* blocks = nullptr;
    std::string oneint = "oneint", control = "control";
    bool uhf = false, unform = false;
    bool reducible_pairs = false;
    std::vector<i64> nocc; // per irrep, for the MO reader
    // false: h stays the field-free Hamiltonian (the SCF's field term adds the field operator)
    bool add_field = true;
};
// h: the SCF's one-electron Hamiltonian (ntri); s the overlap; the orbitals of both spins (beta with uhf).
void symmoffel(const symmoffel_args& a, std::vector<double>& h, const std::vector<double>& s,
               std::vector<double>& ca, std::vector<double>& ea, std::vector<double>& cb,
               std::vector<double>& eb, const mpiparam& mpinodes, std::ostream& out);

} // namespace qx::scf
