#pragma once
// Outputs of a converged atomic run that help to build basis sets and start orbitals: extended-Hueckel
// start data ($make ehtao: $ehtdef and $ehtao entries) and the orbital basis written back as a $basis entry
// with the SCF energy ($dump basis set, which disarms itself by turning into a comment line).
//
// They act for an atom in a group of five irreps that holds every shell type in one of them: group order 60,
// or 24 with at most d functions (the d irrep then follows from the configuration words of the request).
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "utilmod/basis_set.hpp"

namespace qx {

// The orbitals of a converged atomic run, in the SAO basis: per irrep a square block, column by column, and
// the energies per irrep.
struct atomic_orbitals {
    const double* coef = nullptr;
    const double* eig = nullptr;
    std::vector<std::int64_t> nmo, nocc; // orbitals and occupied orbitals per irrep
    std::int64_t group_order = 0;
    std::int64_t lmaxp1 = 0; // angular momenta of the orbital basis (lmax + 1)
};

// The orbitals of the s, p, d and f shells: per letter its irrep (0 none) and, per orbital of that irrep in
// letter order, its coefficient offset (from 0), energy index (from 1) and occupied flag.
struct atomic_shell_lists {
    std::array<std::int64_t, 4> irrep{}, size{};
    std::vector<std::int64_t> offset, energy, occupied;
};

// The irrep of each letter for the group and the request line (the d irrep of order 24 from the words
// "e**2 t2**0", "t2**3 e**0", "e**4 t2**3", "t2**6 e**2", the last found winning); false when the run does
// not qualify or no d irrep is known in order 24 (the last one found earlier in the run is kept; the
// refusal is printed on out).
bool atomic_shell_irreps(const atomic_orbitals& orb, std::string_view request, atomic_shell_lists& lists,
                         std::ostream& out);

struct atomo_input {
    atomic_orbitals orb;
    std::string format = "(4d20.14)"; // number format of the orbital block
    double energy = 0;                // SCF energy
    std::string basis_name;           // basis set of the atom
    std::int64_t ncore = 0;           // core electrons of its ECP
    bool unform = false;              // the MO files are unformatted
    std::string title;
};

// $make ehtao state=...: appends the state to $ehtdef and its occupied s, p, d, f orbitals to $ehtao in the
// file that holds $ehtao. Refusals print their message and leave every file as it was.
void atomo(const atomo_input& in, std::string_view control, std::ostream& out);

struct craus_input {
    atomic_orbitals orb;
    const double* occ_alpha = nullptr; // per orbital, in energy order
    const double* occ_beta = nullptr;
    double energy = 0, virial = 0;
    std::int64_t ncore = 0; // core electrons of the atom's ECP (0 without)
    std::string symbol;     // element symbol of the atom
    std::string title;
};

// $dump ao coefficients: writes the occupied s, p, d, f orbitals (exponents, coefficients, energies and
// occupations) as comment lines into $basis right after the line naming the atom's basis set (b's first
// basis name), and turns the request into "#$dump ao coefficients". Refusals print their message and leave
// every file, the request included, as it was. Its lines go to out.
void craus(const craus_input& in, const basis& b, std::string_view control, std::ostream& out);

// $dump basis set: writes the basis types of b (single-primitive contractions with coefficient 1) into the
// file that holds $basis, with the comment "# SCF energy is ..." (and the virial ratio without ECPs), turns a
// $global group of the control file into a comment (the exponents written are scaled already) and the request
// into
// "#$dump basis set". Without a $basis definition it prints a message and changes nothing. The run's basis
// record is left as it is.
void braus(const basis& b, double energy, double virial, std::int64_t necp, std::string_view control,
           std::ostream& out);

} // namespace qx
