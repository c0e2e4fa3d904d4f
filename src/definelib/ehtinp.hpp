#pragma once
// The minimal basis of the intrinsic atomic orbitals from the element files of the basis-set library: the
// definitions group that names an atom's minimal orbitals (ehtdef), the element basis they are expressed
// in, the atomic-orbital sets, the count of the shells an atom needs (nnspdf), the question about an empty
// outer s shell of a transition metal (noelig) and the degeneracy of E-type irreps (reddy).
//
// A run that is not talking to a terminal never waits on standard input: where a question would be asked,
// it stops with a message that names the missing library data.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// The chosen entry of a definitions group.
struct eht_definition {
    std::string filename;  // library directory followed by the element symbol
    std::string state;     // first word of the entry (at most 32 characters)
    std::string basisline; // the text after "basis=": element symbol and basis name
    std::int64_t ncoreread = 0, ndebug = 0;
    std::int64_t ndef = 0; // definition lines declared; 0 after a failure
};

// Where questions go and answers come from; interactive false (standard input is not a terminal) turns
// every question into a stop naming what is missing.
struct eht_dialogue {
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
    bool interactive = false;
};
// The dialogue of the running program: answers from std::cin, questions to the run's output, interactive
// when standard input is a terminal.
eht_dialogue console_dialogue(std::ostream& out);

// Finds the definition entry of element (two characters, lower case, blank-padded) for ncore core
// electrons in group ("$ibodef") of the file libdir + element. On failure ndef is 0 and the problem block
// has been printed.
eht_definition ehtdef(std::string_view group, std::string_view element, std::string_view libdir,
                      std::int64_t ncore, bool noask, const eht_dialogue& io);

// Valence shells per angular momentum s, p, d, f for nelectrons with ncorel core electrons per l; lastl the
// angular momentum (1 to 4) of the last shell filled, -1 without electrons, 0 beyond 120 electrons.
void nnspdf(std::int64_t nelectrons, const std::int64_t ncorel[4], std::int64_t nvalence[4],
            std::int64_t& lastl);

// Whether an empty or partly filled outer s shell of a d- or f-block element may be used (1) or not (0).
// Another letter than s for such an element stops the run.
std::int64_t noelig(std::int64_t z, std::string_view elementname, char lletter, const eht_dialogue& io);

// The question whether the all-electron atomic orbitals of element may serve an atom with an ECP core;
// true for an answer beginning with "y" (the default is no).
bool all_electron_aos(std::string_view element, const eht_dialogue& io);

// A label that marks a point charge or a ghost centre: "q" as its first or its third character. Such
// centres carry no electrons and no minimal basis.
bool point_charge_label(std::string_view label);

// Degeneracy 2 for every irrep whose label begins with "e".
void reddy(const std::vector<std::string>& labels, std::vector<std::int64_t>& degeneracy);

// The minimal basis of a molecule: shells atom by atom (atoms in order), each with its EHT orbital energy.
struct eht_minimal_basis {
    std::vector<shell> shells;
    std::vector<std::int64_t> shell2atom;
    std::vector<double> energy;       // per shell
    std::vector<std::int64_t> ntypes; // per atom: minimal basis type (0 none)
};

// What the builder needs of the run.
struct ehtinp_args {
    std::string_view defgroup = "$ibodef", aogroup = "$iboao", kind = "IAO";
    std::string_view libdir;              // library directory with a trailing '/'
    const structure* mol = nullptr;       // labels, nuclear charges (ECP-reduced) and coordinates
    std::vector<std::int64_t> basis_type; // per atom the orbital-basis entry (0 none)
    std::vector<std::int64_t> ncore;      // per atom the ECP core electrons
    bool spherical = true;                // the orbital basis is presented over spherical functions
    std::int64_t npt0 = 0;                // primitives of the orbital basis (the minimal ones follow)
    bool noask = true, verbose = false;
    eht_dialogue io;
};

// Builds the minimal basis; status 0 on success, -1 when it could not be built (messages printed). Verbose
// adds the atom-type headers, the requirement lines and the all-electron question; the "?" on the
// definitions line of an element set its debug level (1: requirement lines, 3: the element basis and the
// minimal contractions as tables and listings).
std::int64_t ehtinp(const ehtinp_args& args, eht_minimal_basis& out);

} // namespace qx
