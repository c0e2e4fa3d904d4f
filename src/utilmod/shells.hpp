#pragma once
// The one view of an orbital or auxiliary basis that every integral engine is fed from: the contracted
// shells of a basis-set record placed on the atoms of a structure, with their function offsets and the
// shell-to-atom map. It is built once per basis and structure; an engine that wants packed per-pair or
// per-quartet data derives it from this view inside the engine.
//
// Numbering follows the system: shells, atoms and functions count from 1 (element k - 1 of each vector
// belongs to shell k). Cartesian components within a shell are in our Cartesian order (see utilmod/monom.hpp);
// real spherical components are ordered 0, 1a, 1b, 2a, 2b, ...
#include <array>
#include <cstdint>
#include <vector>

#include "utilmod/basis_set.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// Functions of a shell of angular momentum l: Cartesian (l+1)(l+2)/2, real spherical 2l+1.
inline constexpr std::int64_t ncart(std::int64_t l) {
    return (l + 1) * (l + 2) / 2;
}
inline constexpr std::int64_t nsph(std::int64_t l) {
    return 2 * l + 1;
}

// One contracted Gaussian shell.
struct shell {
    std::array<double, 3> O{};  // centre (bohr)
    int l = 0;                  // angular momentum
    bool pure = false;          // the basis is presented over 2l+1 real spherical functions
    std::vector<double> alpha;  // primitive exponents
    std::vector<double> contr;  // contraction coefficients, primitive normalisation included

    std::size_t nprim() const { return alpha.size(); }
    std::int64_t cartesian_size() const { return ncart(l); }
    // Functions the caller sees: 2l+1 when pure, (l+1)(l+2)/2 otherwise.
    std::int64_t size() const { return pure ? nsph(l) : ncart(l); }
};

// The shells of one basis on one structure.
struct basis_view {
    std::vector<shell> shells;                 // in the record's order
    std::vector<std::int64_t> shell2atom;      // atom of each shell (from 1)
    std::vector<std::int64_t> shell2cart;      // first Cartesian function of each shell (from 1)
    std::vector<std::int64_t> shell2bf;        // first function of each shell in the presented (pure or
                                               // Cartesian) numbering (from 1)
    std::vector<double> min_alpha;             // smallest exponent of each shell
    std::int64_t ncart = 0;                    // Cartesian functions of the basis
    std::int64_t nbf = 0;                      // presented functions of the basis
    std::int64_t natoms = 0;                   // atoms of the structure the shells sit on
    int max_l = -1;                            // highest angular momentum (-1 for no shells)
    std::size_t max_nprim = 0;                 // largest primitive count of a shell
    bool pure = false;                         // presented over real spherical functions

    std::int64_t nshell() const { return std::int64_t(shells.size()); }
    // Shell k (from 1).
    const shell& operator[](std::int64_t k) const { return shells[std::size_t(k - 1)]; }
};

// The view of basis record b on structure st. Stops the run when the record holds no shell list, a shell
// sits on an atom the structure does not have, or a shell has no primitives.
basis_view make_basis_view(const basis& b, const structure& st);

// The view of shells given in code (a basis built without a record, as tests and model systems do):
// shell2atom[k - 1] is the atom of shells[k - 1] out of natoms; function offsets follow the shells' order.
// Stops the run when the lists differ in length, a shell has no primitives or unequal exponent and
// coefficient lists, an atom is out of range, or the shells disagree on the pure flag.
basis_view make_basis_view(std::vector<shell> shells, const std::vector<std::int64_t>& shell2atom,
                           std::int64_t natoms);

} // namespace qx
