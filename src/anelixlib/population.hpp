#pragma once
// Mulliken and Loewdin populations of the $pop group: the option set, the populations per atom, angular
// momentum and component, the atom-pair (overlap) populations, the tables, and the driver that runs the
// bond indices, the Mulliken, orbital-resolved and Loewdin steps in their fixed order.
//
// Everything works over one set of functions: the Cartesian functions of the basis (the default) or, with
// the AO switch, the functions the run presents (real spherical ones). Matrices are square, column-major,
// plain (no doubled off-diagonal elements); the densities come in as the analysis driver builds them
// (packed over the Cartesian functions, off-diagonal elements doubled) and are carried over here.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "anelixlib/analysis_density.hpp"
#include "calculation/calculation.hpp"
#include "lmolib/orbital_order.hpp"
#include "utilib/quantity.hpp"

namespace qx {

// ---- options ----

// The energy window of "moene" (hartree): any two ends; an upper end below the lower one selects no
// orbital.
inline const quantity moene_lower_end{"moene", number_domain::finite()};
inline const quantity moene_upper_end{"moene upper end", number_domain::finite()};

struct pop_options {
    bool mulliken = false, loewdin = false, netto = false, brutto = false, nbo = false, overlap = false;
    bool ri = false, mo = false, mosum = false, dos = false, lall = false, ao = false;
    double thrpl = 0.01;
    std::vector<std::int64_t> mo_selection;   // per orbital in storage order (spin set, irrep, orbital)
    std::vector<std::int64_t> atom_selection; // per atom, 1 = shown
    std::int64_t idbgl = 0;
    double tw = 1.0e-6;
    bool ab = false, short_output = false;
    std::string option_text; // the last $pop line, up to its last non-blank character
    bool paboon = false, wiberg = false, asym = false;
    bool moene = false; // an energy window was read (it implies mo)
};

// The orbital energies the MO lists are read against: per spin set, the energies of all MO slots in
// storage order (irrep after irrep).
struct pop_orbitals {
    std::int64_t nmo = 0;   // MO slots per spin set
    std::int64_t nspin = 1; // 1 or 2
    std::vector<double> energy_alpha, energy_beta;
};

// Marks the indices 1..hi of the list text in flags. The list reader reports a faulty entry (an index
// outside 1..hi, a broken range) with its own message; the flags keep what it marked and the analysis goes
// on with them.
void mark_listed(std::string text, std::int64_t hi, std::vector<std::int64_t>& flags);

// Whether a $pop line of the control file carries the word asym. It reads the same 512 characters
// of the line as popop, so the answer agrees with the option set's asym.
bool lasop(const std::string& control);

// The lines of the control file up to "$end "; a file without one stops the run, as a read past its end.
std::vector<std::string> analysis_control_lines(const std::string& control);

// Evaluates one $pop line into the option set (later words override earlier ones, as the line is read).
void popop0(const std::string& line, pop_options& o, const pop_orbitals& orb, std::int64_t natoms,
            std::ostream& out);

// Reads the control file: every $pop line before $end through popop0; a $prop line switches on Mulliken
// gross populations. A file without "$end " stops the run.
pop_options popop(const std::string& control, const pop_orbitals& orb, std::int64_t natoms,
                  std::ostream& out);

// The orbital energies of a loaded calculation.
pop_orbitals pop_orbitals_of(const calculation& c);

// The energy ordering of the MO lists: the storage index (from 0) of the k-th orbital by ascending energy
// over both spin sets.
std::vector<std::int64_t> energy_order(const pop_orbitals& orb);

// ---- layout of the populations ----

struct pop_layout {
    bool ao = false;    // presented (spherical) functions, else Cartesian ones
    std::int64_t n = 0; // functions of the analysis
    std::int64_t natoms = 0;
    std::vector<std::int64_t> nl;     // per atom: number of angular momenta (largest L = l+1, at least 1)
    std::vector<std::int64_t> offset; // per atom (natoms + 1 entries): first slot of the atom, from 0
    std::int64_t lmax = 1;
    std::int64_t ncomp = 0;          // slots of one population block
    std::vector<std::int64_t> fatom; // per function: atom (from 1)
    std::vector<std::int64_t> fslot; // per function: slot in a population block (from 0)
    std::vector<std::int64_t> fl;    // per function: L = l+1
    std::vector<std::int64_t> shell_atom, shell_l, shell_first; // per shell: atom, L, first function (from 0)
    std::int64_t components(std::int64_t l) const { return ao ? 2 * l - 1 : l * (l + 1) / 2; }
    std::int64_t l_offset(std::int64_t l) const { return ao ? (l - 1) * (l - 1) : (l - 1) * l * (l + 1) / 6; }
};

// The layout over the Cartesian functions or (ao) over the presented ones. The AO analysis of a basis
// with Cartesian d or higher functions stops the run; a shell above i does too.
pop_layout make_pop_layout(const calculation& c, bool ao);

// The overlap matrix over the functions of the layout.
std::vector<double> pop_overlap(const calculation& c, const pop_layout& lay);

// Density set k of the analysis driver over the functions of the layout (square, plain).
std::vector<double> pop_density(const calculation& c, const pop_layout& lay, const density_sets& d,
                                std::int64_t k);

// Packed doubled Cartesian density (the driver's storage) over the functions of the layout.
std::vector<double> pop_density_from_packed(const calculation& c, const pop_layout& lay,
                                            const double* packed);

// ---- populations ----

struct populations {
    std::vector<double> shell; // ncomp slots
    std::vector<double> pair;  // packed over atoms, (A, B) with A >= B at A(A-1)/2 + B - 1
};

// Mulliken populations of a plain density: gross (netto false) or net ones per slot, and the pair
// populations (the diagonal the net population of an atom, off the diagonal the overlap population). A is
// the antisymmetric part of a non-symmetric density (square, plain; null for none), which the slots of an
// analysis over the Cartesian functions take in; the pair populations do not see it.
populations mkqmul(const pop_layout& lay, const std::vector<double>& S, const std::vector<double>& D,
                   bool netto, const std::vector<double>* A = nullptr);

// S^1/2 of the overlap. Eigenvalues that are not clearly positive stop the run: their square root would
// make a table of meaningless numbers.
std::vector<double> overlap_sqrt(const std::vector<double>& S, std::int64_t n);

// Loewdin populations (T P T)(mu, mu) per slot, T = S^1/2, P = D + A (A the antisymmetric part as for
// mkqmul, null for none).
std::vector<double> mkqlow(const pop_layout& lay, const std::vector<double>& T, const std::vector<double>& D,
                           const std::vector<double>* A = nullptr);

// ---- tables ----

struct popout_input {
    const pop_layout* lay = nullptr;
    std::vector<const std::vector<double>*> shell; // block 1, then spin blocks
    std::vector<const std::vector<double>*> pair;  // pair blocks (for the overlap matrix)
    std::int64_t ndens = 1;                        // 2: a spin table follows in mode 1
    const structure* mol = nullptr;
    int mode = 1; // 1: total density (charges, moments, spin part)
    double threshold = 0.0;
    const std::array<double, 35>* density_moments = nullptr;
    bool lall = false, explain = true;
    std::vector<std::int64_t> atom_selection; // empty: every atom
    std::int64_t npc = 0;                     // embedding point charges
    bool full = true;    // the printed tables; false: one compact line per listed atom (mode other than 1)
    double value = 0.0;  // shown on the compact lines (an LMO's diagonal Fock element)
};

// Prints one population table; overlap and first are the caller's switches, cleared once used.
void popout(const popout_input& in, bool& overlap, bool& first, std::ostream& out);

// ---- driver ----

struct dos_grid;

// The populations of each selected MO (mo; with dos also the densities of states) and of their sum
// (mosum), each MO counted with 2 electrons for one spin set and 1 for two. first is the driver's
// first-call switch of the table printer: when no table came before, the threshold line opens the first
// orbital table.
void orbital_populations(const calculation& c, pop_options& o, const pop_layout& lay,
                         const std::vector<double>& S, const dos_grid& grid, bool& first, std::ostream& out);

struct mullow_result {
    std::vector<double> mulliken_charges, loewdin_charges; // per atom (empty when the step did not run)
    std::vector<double> mulliken_spin, loewdin_spin;       // per atom, unpaired electrons (two spin sets)
    std::vector<double> wiberg;                            // packed over atoms (empty without the step)
    double wiberg_electrons = 0.0;
};

// The Mulliken and Loewdin step of the population analysis. kind is the density-kind code of the run
// (magnitude 1 for a density that is a sum over orbitals of one constant occupation, the only kind with
// bond indices); moments the 35 moments of the total density. antisym holds the antisymmetric parts of
// the density sets (packed over the Cartesian functions, lower triangle, off-diagonal elements doubled),
// which asym takes in; without them asym sees zero parts.
mullow_result mullow(const calculation& c, pop_options& o, const density_sets& d, int kind,
                     const std::array<double, 35>& moments, std::int64_t npc, std::ostream& out,
                     const std::vector<std::vector<double>>& antisym = {});

// Charges and atomic dipoles that an earlier step left in chargs.ripop (four numbers per atom: electron
// population, dipole x, y, z), printed as the auxiliary partial-wave decomposition; nothing without the
// file. The file is removed once it has been read whole, unless use_up is false (a check of its numbers
// before the run that leaves it for the analysis).
void ripop(const structure& mol, std::ostream& out, bool use_up = true);

// The $pop step of the analysis driver on the densities it built (density-kind code 1: SCF orbitals with
// one occupation each) with its moments of the total density (charge, dipole, second and third moments).
// "nbo" runs the natural population analysis (anelixlib/npa.hpp).
void population_analysis(const calculation& c, const density_sets& d, const std::array<double, 20>& moments,
                         std::int64_t npc, std::ostream& out);

} // namespace qx
