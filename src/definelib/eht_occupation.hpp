#pragma once
// The terminal dialogue that decides, after an extended-Hueckel calculation in a minimal basis, which
// orbitals are occupied and how (closed shell, restricted open shell, unrestricted), and the spin state
// and Roothaan coupling parameters of a restricted open shell. Questions go to standard output, answers
// come from standard input (rzeile: "stop" and "qq" end the run); an empty answer takes the default.
//
// MO shells: one shell is one orbital of an irrep standing for degeneracy(j) degenerate orbitals; shells are
// numbered irrep by irrep (nshellirr(j) in irrep j). The dialogue addresses them by their position k in
// ascending energy: order(k) is the shell number, shellirrep(k) its irrep, shellindex(k) its index within
// the irrep (all 1-based values, arrays indexed from 0). occupation(nshell, ncolumns) is column-major by
// shell number with two values per orbital: column 1 closed-shell (2/0) or alpha, column 2 open-shell
// (0..2) or beta.
#include <cstdint>
#include <span>
#include <string>

namespace qx {

// The MO shells of the EHT calculation and the dialogue's state.
struct eht_shells {
    std::int64_t nshell = 0, nirrep = 0, ncolumns = 2;
    std::span<const double> energies;      // per shell number, hartree
    std::span<const std::int64_t> nshellirr, degeneracy;
    std::span<const std::string> labels;   // per irrep, 4 characters
    std::span<const double> coefficients;  // per irrep a square nshellirr(j) block, column per MO
    double threshold = 1e-6;
    // energy order and occupations
    std::span<std::int64_t> order, shellirrep, shellindex;
    std::span<double> occupation;
};

// Electrons of the molecule (ghost atoms and atoms of charge not above threshold skipped, core electrons
// subtracted), then asks for the molecular charge and subtracts it.
void nelli(std::int64_t natoms, std::span<const std::string> atomlabels, std::span<const double> charges,
           std::span<const std::int64_t> corecounts, double threshold, std::int64_t& nelectrons);

// The energy order (equal energies keep the lower shell number first); rank is work.
void irror(std::span<const double> energies, std::int64_t nshell, std::span<std::int64_t> order,
           std::span<std::int64_t> shellirrep, std::span<std::int64_t> shellindex, std::int64_t nirrep,
           std::span<const std::int64_t> nshellirr, std::span<std::int64_t> rank);

// Automatic assignment with confirmation, the manual dialogue when declined or impossible. status: -2 no
// assignment possible, -1 repeat the EHT calculation, 0 closed shell, 1 open shell; spinmode 0 none, -1 RHF
// shells, +1 UHF shells. noccupied must come in cleared.
void hoccey(std::int64_t nelectrons, eht_shells& s, std::span<std::int64_t> rank, std::span<std::int64_t> noccupied,
            std::int64_t& status, std::int64_t& spinmode);

// The command-driven manual assignment (selected: one flag per position, work).
void befehl(std::int64_t nelectrons, eht_shells& s, std::span<std::int64_t> selected, std::int64_t& status,
            std::int64_t& spinmode);

// The menu with the electron counts in its title.
void occomd(std::int64_t nelectrons, const eht_shells& s, std::int64_t spinmode);
// Electrons of one occupation column (1-based).
double counte(const eht_shells& s, std::int64_t column);
// Reads an index list from line (its first nskip characters blanked) into flags 1..nshell; ierror < 0 when
// the list could not be read (messages printed, the user asked to press return).
void rdmoli(std::string line, std::int64_t nskip, std::int64_t nshell, std::span<std::int64_t> selected,
            std::int64_t& ierror);
// Occupation numbers from the 80 columns of line: integers or quotients, "-" flipping the sign. ierror 1
// when the line cannot be read or holds another count than nvalues (which returns the count read); at most
// ten values are stored, an eleventh stops the run.
void occup(std::string_view line, std::int64_t& ierror, std::int64_t& nvalues, std::span<double> values);
// The EHT energy of the current occupation.
void ehterg(const eht_shells& s);
// Advice for complicated electronic structures.
void furthr();

// Spin state and Roothaan parameters of the restricted open shell in column 2: couplinga = 1 - A,
// couplingb = 1 - B; ierror -1 when the occupation has to be assigned again. openlist is work (nshell).
void opush(const eht_shells& s, std::span<std::int64_t> openlist, double& couplinga, double& couplingb,
           std::int64_t grouporder, std::int64_t& ierror);

} // namespace qx
