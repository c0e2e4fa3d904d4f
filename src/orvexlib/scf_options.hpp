#pragma once
// Options of the SCF iteration, read once per run from the control file ($scfiterlimit, $scfdenapproxl,
// $firstorder, $mo output format, $moprint, $scfdiis, $prediag, $lastdiag, $scforbitalorder, $extol,
// $scfdebug) and reported in the protocol, and the difference-density settings that the main routine,
// the SCF iteration and its restart data share.
#include "pdummylib/mpiparam.hpp"
#include "utilib/quantity.hpp"
#include "utilib/virtualcontrol.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// $extol x: the screening threshold of exact exchange changes by the factor 10^-x (lowered for x > 0,
// raised for x < 0), and the option keeps x ln 10. The factor must be a number: from x = -309 on it
// overflows (the protocol's "changed by factor:  Infinity"), past 323 it is zero, and at 1e308 x ln 10
// itself is infinite ("extol =  Infinity").
inline const quantity scf_extol{"extol", number_domain::finite().narrowed_to_at_least(-308.0).at_most(308.0)};

// Difference-density settings of one SCF (electrons, or the quantum nuclei of a nuclear-electronic run):
// the default maximum of linear combinations, the count in force, and the history of stored difference
// densities that the restart group $restartd saves and restores.
struct diffden_settings {
    std::int64_t maxlin = 20; // default maximal number of linear combinations
    std::int64_t nlin = 0;    // linear combinations in force; 0 switches difference densities off
    std::int64_t n = 0;       // difference densities stored
    std::array<double, 3> d{};
    std::vector<double> weights;  // n weight factors of the combination of earlier density matrices
    std::vector<double> triangle; // n(n+1)/2: packed coefficients for the minimum of the difference density
    std::vector<double> third;    // n+1 values of the third list
};

// The process-wide records: electronic and nuclear.
diffden_settings& electronic_diffden();
diffden_settings& nuclear_diffden();

// What scfopt returns. Every value starts at its default on each call, except mofmtout, which the caller
// sets beforehand and which changes only through $mo output format.
struct scf_options {
    std::int64_t maxscfit = 30;  // maximal number of SCF iterations ($scfiterlimit of the keyword table)
    std::int64_t firstorder = 0; // 0 off, 1 on, -1 on with iteration
    std::string mofmtout;        // MO output format, 32 characters significant
    bool moprint = false;
    std::int64_t errvec = -1; // DIIS error vector: -1 FDS-SDF, 0 none (DIIS off), 1 sFDs
    std::int64_t maxiter = 5; // DIIS vectors (4 in a DFT run)
    std::int64_t diisdebug = 0;
    double thrd = 0.0;  // threshold for the scaling factor
    double qscal = 1.2; // scaling of the diagonal of the DIIS matrix
    bool prediag = false;
    bool lastdiag = false;
    double extol = 0.0; // ln of the factor by which the exact-exchange screening threshold is lowered
    std::int64_t modebug = 0, dendebug = 0, debug = 0; // $scfdebug vectors, density, debug
    bool startvec_waiver = true; // lifts the basis-size limit of runs without start vectors
};

// Reads the options (master only; broadcast when several processes run) and prints the difference-density,
// DIIS and convergence-criterion lines. dd.maxlin is the default maximum (in); dd.nlin receives the count
// in force. iscfconv is the exponent of the energy criterion, used only for the printout; mofmt the
// default MO format. Stops the run on "errvec" with a Pulay dF request.
void scfopt(std::string_view control, std::int64_t iscfconv, bool ldft, std::string_view mofmt,
            const vcontrol& keywords, const mpiparam& mpinodes, diffden_settings& dd, scf_options& opt);

// The SCF's side of frozen-density embedding, after scfopt, when the FDE mode ifde is 1 or more: a run on
// several processes and a meta-GGA functional stop the run; Hartree-Fock warns that the kinetic component
// is left out and goes on; a hybrid functional runs with one linear combination of difference densities
// (dd.nlin = 1, whatever $scfdenapproxl asked). Nothing happens without FDE.
void fde_scf_check(std::int64_t ifde, bool parallel, bool ldft, bool mgga, bool hybrid, diffden_settings& dd);

// The next blank-separated word of a data group whose words may continue over further lines of unit.
// On entry iend is the column after which the search begins (9 after an eight-character group name); the
// word found is line(ibeg:iend) and line holds the line it stands in. iend below 1 means the group has
// no further word: 0 when the next line holding a word begins with '$' or '#'; at the end of the file
// -1 when not one further line could be read, else 0. istart receives the column the search started from;
// debug 1 echoes each line read and each word found.
void bonmot(std::string& line, std::int64_t& istart, std::int64_t& ibeg, std::int64_t& iend,
            std::int64_t unit, std::int64_t debug);

} // namespace qx
