#pragma once
// Reading basis sets in the block format (nickname line, free text, '*', shells and "->" references,
// '*'): the block reader, the nickname-line search, the counting and reading passes over a basis data
// group, the $global scale factor and the shell list.
#include "utilib/quantity.hpp"
#include "utilmod/basis_set.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace qx {

inline constexpr std::string_view lletters = "spdfghiklmnoqrtuvwxyz";

// The exponent of a primitive Gaussian, as the block reader takes it and as the integrals see it after
// the scale factors, by angular momentum l; the basis writer gives it in g18.11, which holds every finite
// value to 11 digits (so the values taken end where that rounding would write one past the upper bound:
// below 4503599627350). It may be any positive number but for two faults of double precision:
// - An exponent e puts about e hartree on the diagonal of the one-electron matrix, and its rounding,
//   e * DBL_EPSILON, falls on every orbital energy. Beyond 1e-3 / DBL_EPSILON (4.5e12) that is more than
//   a millihartree (water with an s exponent of 1e15 converges 1.5 hartree off its energy, from 1e10 on
//   it no longer converges). The tightest primitives of the libraries are near 2e7.
// - A very diffuse function no longer gives a positive definite overlap matrix: water (def2-SVP) with one
//   such function on oxygen stops in the Cholesky factorisation of its start orbitals ("Fatal error in
//   cholesky") for an s exponent of 1e-220, p 1e-22, d 1e-12, f 1e-8, g 1e-6, h 1e-5 and i 5e-5, while it
//   ends at the energy without the function (to 1e-11 hartree) for s 1e-200, p 1e-21, d 1e-11, f 3e-8,
//   g 3e-6, h 2e-5 and i 1e-4: each bound is the last of these. Rydberg-type shells lie near 1e-5 and
//   run (water with an s and a p function there agrees with psi4 to 1e-11 hartree). The s bound lies
//   where the primitive's self-overlap (pi / 2e)^(3/2) overflows (below 5e-206).
// Shells beyond i are refused when the basis is set up; they are held to the bound of i until then.
inline constexpr double largest_basis_exponent = 1e-3 / std::numeric_limits<double>::epsilon();
inline const std::array<quantity, 7> basis_exponents{{
    {"s exponent", number_domain::finite().narrowed_to_at_least(1e-200).at_most(largest_basis_exponent), "g18.11"},
    {"p exponent", number_domain::finite().narrowed_to_at_least(1e-21).at_most(largest_basis_exponent), "g18.11"},
    {"d exponent", number_domain::finite().narrowed_to_at_least(1e-11).at_most(largest_basis_exponent), "g18.11"},
    {"f exponent", number_domain::finite().narrowed_to_at_least(3e-8).at_most(largest_basis_exponent), "g18.11"},
    {"g exponent", number_domain::finite().narrowed_to_at_least(3e-6).at_most(largest_basis_exponent), "g18.11"},
    {"h exponent", number_domain::finite().narrowed_to_at_least(2e-5).at_most(largest_basis_exponent), "g18.11"},
    {"i exponent", number_domain::finite().narrowed_to_at_least(1e-4).at_most(largest_basis_exponent), "g18.11"},
}};
inline const quantity& basis_exponent(std::int64_t l) {
    return basis_exponents[std::size_t(std::clamp<std::int64_t>(l, 0, 6))];
}

// References to further blocks: 3 levels of at most 10 names each.
struct basis_refs {
    std::array<std::array<std::string, 10>, 3> names;
    std::array<std::int64_t, 3> count{};
    std::array<std::int64_t, 3> cursor{};
    void clear() {
        count = {};
        cursor = {};
    }
};

// How rdbas reads one block.
struct rdbas_args {
    std::int64_t iprint = 0;                // > 1: echo the shells read
    std::int64_t unit = 0;                  // positioned after the block's '*' line
    double scale = 1.0;                     // factor on the exponents when normalising
    bool normalise = false;                 // normalise the contractions as they are stored
    bool restrict_l = false;                // skip shells above lmax_limit
    std::int64_t lmax_limit = 0;            // largest l + 1 kept when restrict_l
    std::span<const std::int64_t> ftable{}; // ftable[l + 1]: spherical functions of a shell type (1..21)
    bool count_only = false;                // count only, store nothing
};
// Running counts of a reading pass, carried from block to block: primitives and contractions stored
// so far, Cartesian and spherical functions, and the reference level reached.
struct rdbas_counts {
    std::int64_t nprim = 0, ncont = 0, ncart = 0, nsph = 0, level = 0;
};

// Reads one block into b, adding to the counts. status 1 read, 0 error (message printed).
void rdbas(const rdbas_args& args, basis& b, rdbas_counts& counts, basis_refs& refs, std::int64_t& status,
           std::ostream& out);

// Positions unit on the line matching search (runs of blanks count as one); found 1 or -1.
void getline(std::int64_t unit, std::int64_t mode, std::int64_t& found, std::string& line,
             std::string& universal, std::string_view search, bool prefix, std::ostream& out);

void dimchk(std::string_view message, std::string_view routine, std::string_view needed_name,
            std::string_view available_name, std::int64_t needed, std::int64_t available, std::ostream& out);

// Debug listing of a shell list (with debug != 0): per atom its shells with their ten columns, then
// each shell's exponents and coefficients. The per-shell arrays hold shell k at element k, the
// exponents and coefficients primitive q at element q (element 0 unused, as in the basis record).
struct basdbg_shells {
    std::span<const std::int64_t> atom, lp1, deg, kmin, kmax, nprim, kprim, kbfn, krbfn;
    std::span<const double> zetm;
};
void basdbg(std::int64_t lmaxp1, std::int64_t allowed, std::int64_t natoms, std::int64_t nshell,
            const basdbg_shells& shells, std::span<const double> ex, std::span<const double> cs,
            std::int64_t iorder, std::int64_t debug, std::ostream& out);

// The $global scale factor of the control file (1.0 without one).
double klobal(std::int64_t unit, std::string_view cntrl, std::ostream& out);

struct bascount_result {
    std::int64_t nbas = 0, ncons = 0, nprim = 0, maxprim = 0, ncart = 0, nsph = 0, nshell = 0, lmaxp1 = 0;
};
// The counting pass; returns the status (0 success, the $atoms reader's or NAMFIL's status, 5 for a
// nickname missing from the file). Messages of the $atoms reader go to logunit.
std::int64_t bascount(std::string_view cntrl, std::string_view kind, bool use_aux, std::int64_t natoms,
                      std::span<const std::string> symbols, bascount_result& r, std::int64_t logunit,
                      std::ostream& out);

// The reading pass into b (basnam, iatbas, nbastyp, litmax already set); status 0 or 1.
void basget(std::string_view group, std::int64_t& debug, basis& b, std::span<const std::string> symbols,
            std::int64_t natoms, std::int64_t unit, std::string_view cntrl, std::int64_t& ncont,
            std::span<const std::int64_t> nsfl, bool normalise, std::int64_t& status, bool aux,
            bool count_only, std::ostream& out);

// The shell list of b from its types and contractions; npass 1 keeps the shells of an atom together,
// lmaxp1 groups them by angular momentum. nshl, nbf, nsmbf are running counts (start at 0).
void shlunz(basis& b, std::int64_t npass, std::int64_t& nshl, std::int64_t& nbf, std::int64_t& nsmbf,
            bool print, std::ostream& out);

} // namespace qx
