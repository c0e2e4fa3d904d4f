#pragma once
// The settings of the localized Hartree-Fock (LHF/KLI) exchange potential and their data group $lhf.
#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "dftlib/dftpar.hpp"

namespace qx {

// TYPE_LHF: one record for the whole program. Multipliers are multiples of an atomic radius.
struct type_lhf {
    bool offdiag = true;      // A matrix with off-diagonal elements (LHF, TLHF) or diagonal only (KLI, TKLI)
    bool numslater = false;   // numerical Slater potential on all points
    bool reiter = true;       // iterative conjugate-gradient solution (TLHF, TKLI)
    std::int64_t asymode = 1; // asymptotic treatment: 0 never, 1 dynamic, 2 always
    std::int64_t cgprint = 1;
    std::int64_t cgmaxit = 40;
    std::int64_t potfile = 0; // 1 save, -1 load, 0 neither
    // user HOMOs: (slot 1..3, spin 1..2), irrep number and orbital number within the irrep (0: not given)
    std::array<std::array<std::int64_t, 2>, 3> userhomoirrep{};
    std::array<std::array<std::int64_t, 2>, 3> userhomoorb{};
    std::int64_t debug = 0;
    std::int64_t corrfun = 4;
    std::int64_t cgasy = 0;
    std::int64_t corrshift = 0; // 0 off, 1 auto, 2 all
    double cgconv = 1.0e-6;
    std::array<double, 2> slcentre{7.0, 10.0};
    double asythresh = 0.001;
    double sldtresh = 1.0e-9;
    double multinside = 6.0;
    double crcentre = 10.0;
    std::array<double, 2> slwidth{0.5, 0.5};
    double crwidth = 0.5;
    std::array<double, 2> slbcentre{7.0, 10.0};
    double crbcentre = 10.0;
    std::array<double, 2> slbwidth{0.5, 0.5};
    double crbwidth = 0.5;
    double hf_mult = 1.0;
    double corrcoeff = 0.0;
    double corrshifttol = 0.0;
    std::array<double, 3> chargecentre{}; // set by lhfinit
    double netcharge = 0.0;               // set by lhfinit
};

// READLOGIC: when key occurs in the 80 columns of text, value from the word after it (none, "on..." or
// "yes...": true; "off..." or "no...": false; anything else: unchanged), echoed when echo >= 1.
void readlogic(const std::string& text, const std::string& key, bool& value, std::int64_t echo,
               std::ostream& out);

// READLHF: $lhf of the control file open on unit into lhf (defaults first; the charge centre and net
// charge are kept, they belong to the initialisation). labels are the irrep labels,
// nocc(nirrep, nspin) column-major the occupied orbitals per irrep and spin. A correlation functional
// named with func= adds its type switches to par (its number goes to lhf.corrfun, par.nfun stays).
void readlhf(std::int64_t unit, std::span<const std::string> labels, std::span<const std::int64_t> nocc,
             std::int64_t nspin, type_lhf& lhf, dftpar& par, std::ostream& out);

} // namespace qx
