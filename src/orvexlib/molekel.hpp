#pragma once
// The Molekel file soc.mkl: the closed-shell orbitals of a run with the molecule and the orbital basis, for
// an outside orbital viewer; and the order maps that put the program's spherical functions into the order and
// sign convention of such files.
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "traflib/orbital_transfer.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// Order maps of getmklorder, all counted from 1 (element k - 1 holds entry k).
struct mkl_order {
    std::int64_t nbf = 0;                 // spherical functions of the basis, the sum of 2l+1 over its shells
    std::vector<std::int64_t> position;   // per own AO index q: the signed output position it goes to
    std::vector<std::int64_t> source;     // per output position p: the signed own AO index written there
    std::vector<std::int64_t> shell_type; // per output position p: l+1 of its shell
};

// Output order of the spherical functions: the shells grouped by atom (within an atom in record order),
// the functions of a shell reordered and sign-changed by table bforder (1 or 2). A negative map entry means
// the function is written with its sign changed. The own AO index counts 2l+1 functions per shell in record
// order. shell_atom (from 1) and shell_lp1 (l+1) have one entry per shell; the position and source maps are
// maplen long (cleared first). Stops for a bforder other than 1 or 2 and for shells of l 5 or more.
mkl_order getmklorder(std::int64_t bforder, std::span<const std::int64_t> shell_atom,
                      std::span<const std::int64_t> shell_lp1, std::int64_t natoms, std::int64_t maplen);

// offsets(s) = spherical functions before shell s (from 0), for each shell; returns their total.
std::int64_t get_bfoff(std::span<const std::int64_t> shell_lp1, std::vector<std::int64_t>& offsets);

// What the Molekel writer reads. The orbitals are in the SAO basis: per irrep a square block (SAOs by
// orbitals), column by column; energies per irrep in the same order. The SAO-AO expansion (the run's SAO
// orientation record over the basis functions) goes unchanged to tsucao.
struct mkl_out_args {
    const structure* mol = nullptr;      // coordinates (bohr), charges (reduced where an ECP sits), symbols
    std::span<const std::int64_t> ncore; // core electrons an ECP removed, per atom (empty: no ECP)
    const basis_view* bas = nullptr;     // the basis the orbitals are expanded in (cobas under cofock)
    sao_expansion saoao;
    const double* coef = nullptr;
    const double* eig = nullptr;
    std::vector<std::int64_t> nmo;  // orbitals (= SAOs) per irrep
    std::vector<std::int64_t> nocc; // doubly occupied orbitals per irrep
    std::vector<std::int64_t> ndim; // partner functions per irrep
    std::int64_t charge = 0, multiplicity = 1;
    std::int64_t nbeta = 0; // beta coefficients of the run: positive only warns (UHF not written)
    std::string file = "soc.mkl";
};

// Writes the Molekel file with its three console lines. Orbitals are sorted by energy and carry their own
// occupations (2 for the doubly occupied ones). A degenerate irrep gives one column per partner function,
// each with the orbital's energy. A Cartesian basis with d or higher shells has no form in this file: it is
// refused with a warning and no file is written. Shells of h or i functions stop the run.
void mkl_out(const mkl_out_args& a, std::ostream& out);

} // namespace qx
