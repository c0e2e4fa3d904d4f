#pragma once
#include <iosfwd>
// Symmetry repair after convergence: in groups whose complex-conjugate pairs of one-dimensional
// representations share one real irrep block (label e, degeneracy value 1), the orbitals of such a block
// must come in exact pairs (a, b), (-b, a) with equal energies; redrep aligns, averages and checks them.
#include "orvexlib/scf_blocks.hpp"

namespace qx::scf {

// c: coefficient blocks; e: orbital energies; deg: the point-group record's per-irrep degeneracy value.
void redrep(double* c, double* e, const sao_blocks& b, const i64* deg, std::ostream& out);

} // namespace qx::scf
