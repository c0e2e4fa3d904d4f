#pragma once
// The decontracted copy of an orbital basis: every primitive of every contracted shell a shell of its own
// (contraction length 1, coefficient the primitive's normalisation), numbered contracted shell by
// contracted shell and, within one, primitive by primitive; no two primitives are merged.
#include <cstdint>
#include <vector>

#include "utilmod/shells.hpp"

namespace qx {

// N = (2 alpha/pi)^(3/4) (4 alpha)^(l/2), the factor of the component x^l of a primitive of angular
// momentum l (0.3563527351774951 = (2/pi)^(3/4)/2, type t = l + 1).
double primitive_norm(int l, double alpha);

struct decontracted_basis {
    basis_view view;                      // the decontracted shells
    std::vector<std::int64_t> contracted; // contracted shell of each decontracted shell (from 1)
    std::vector<std::int64_t> primitive;  // its primitive within that shell (from 0)
    // first function of each shell (from 0), nshell + 1, in the functions the orbital basis presents: real
    // spherical ones, or Cartesian ones for a Cartesian basis
    std::vector<std::int64_t> first_sph;
    std::vector<std::int64_t> first_cart; // first Cartesian function of each shell (from 0), nshell + 1
    std::int64_t n_s = 0, n_c = 0;        // presented and Cartesian functions
    // Atom of the shell of every presented function.
    std::vector<std::int64_t> atom_key() const;
};

// Decontracts the shells of an orbital basis; each decontracted shell keeps the presentation of its
// contracted one (spherical or Cartesian). Stops the run for a shell beyond i functions ("out of range for
// ntra!").
decontracted_basis decontract(const basis_view& orbital);

} // namespace qx
