#pragma once
// MO output of the SCF iteration and its restart data: dmpnam decides whether restart data are dumped and
// into which file, modump writes the orbitals back into their MO groups and writes, replaces or removes
// the restart group $restartd, and restd_nc reads that group back so that a later run continues the
// iteration of an unconverged one.
//
// $restartd, formatted (the lists in the MO output format, each list one write, so an empty list is an
// empty line):
//   "$restartd "
//   (5i5)      status, iterations, 0, n, errvec
//   (4f20.12)  e1 two iterations back, e2 two iterations back, total energy, e1 previous
//   (4f20.12)  e2 previous, dampstart, dampmin, dampstep
//   (3f20.12)  de2_bound, scftol, thresh_real
//   format     thresh12, d(1), d(2), d(3)
//   format     the n weights, the n(n+1)/2 triangle, the n+1 values of the third list
//   "$end"     only where the group ends a separate MO file
// Unformatted (a ".bin" MO file): the same values as records, the group name and "$end" each as a pair of
// records (the length as an 8-byte integer, then the characters).
#include "orvexlib/scf_options.hpp"
#include "utilib/quantity.hpp"
#include "utilib/virtualcontrol.hpp"
#include "utilmod/mo_groups.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The SCF state values that $restartd carries.
struct scf_restart_state {
    std::int64_t status = 0;               // convergence status of the iteration at the time of the dump
    std::int64_t iterations = 0;           // iterations done
    std::int64_t i3 = 0;                   // always 0
    std::int64_t errvec = -1;              // DIIS error-vector kind: -1 FDS-SDF, 0 none, 1 sFDs
    double e1_back2 = 0.0, e2_back2 = 0.0; // one- and two-electron energies two iterations back
    double etot = 0.0;                     // total energy
    double e1_prev = 0.0, e2_prev = 0.0;   // one- and two-electron energies of the previous iteration
    double dampstart = 0.0, dampmin = 0.0, dampstep = 0.0;
    double de2_bound = 0.0; // the damping rule's bound on the change of the two-particle energy
    double scftol = 0.0;      // integral neglect threshold
    double thresh_real = 0.0; // the real of the run's integral-threshold record
    double thresh12 = 0.0;    // SCF threshold, 2e5 * 10^(-2n) for the convergence exponent n
};

// The state values $restartd carries besides the damping (whose quantities stand with $scfdamp), as both
// layouts of the group write and read them. The text layout writes its state reals in f20.12 fields
// where they fit and as es20.12e3 where they do not (the 20 columns a reader of f20.12 takes hold either).
// The energies of the stored passes: finite, as every energy of the iteration.
inline const quantity restart_energy{.name = "energy", .domain = number_domain::finite(), .descriptor = "f20.12",
                                     .wider = "es20.12e3"};
// The damping rule's bound on the change of the two-particle energy: a fresh run starts from 0.5.
inline const quantity restart_de2_bound{.name = "energy change bound", .domain = number_domain::non_negative(),
                                        .descriptor = "f20.12", .wider = "es20.12e3", .fallback = 0.5};
// The integral neglect threshold of the pass, as t = -ln(threshold): a loose start (a $scfstart below the
// $scfconv exponent) gives a negative t, so t may have either sign, as far as exp(-t) stays a finite
// positive threshold.
inline const quantity restart_threshold_log{
    .name = "integral threshold", .domain = number_domain::finite().narrowed_to_at_least(-709.0).at_most(745.0),
    .descriptor = "f20.12", .wider = "es20.12e3"};
// The real of the threshold record, stored with the other state reals.
inline const quantity restart_state_value{.name = "restart value", .domain = number_domain::finite(),
                                          .descriptor = "f20.12", .wider = "es20.12e3"};
// Values only stored with the restart data (the SCF threshold), the three reals of the difference-density
// record and its history lists, written in the MO format of the run: any finite number.
inline const quantity restart_value{"restart value", number_domain::finite()};

// Dump modes: 0 no restart data; 1 into the control file (any other positive value: into dumpfile, as a
// group of it); 2 into the separate file holding the MO group, behind the orbitals.
// $scfdump off gives 0; otherwise the file named by output= (else file=) of the MO group ($uhfmo_alpha
// with luhf, else $scfmo), or the control file itself, and mode 2 when that is another file.
void dmpnam(std::string_view control, std::string& dumpfile, std::int64_t& idump, const vcontrol& keywords,
            bool luhf);

struct modump_args {
    std::int64_t nmo = 0;       // orbitals of one spin
    std::int64_t nmocoef = 0;   // MO coefficients of one spin
    std::int64_t converged = 0; // SCF convergence status: 1 converged, 0 dump of an unconverged iteration
    std::int64_t iscfconv = 0;  // convergence exponent, noted on converged orbitals
    double virial = 0.0;        // virial ratio for the energy comment of converged orbitals
    std::string mofmtout = "(4d20.14)";
    bool luhf = false;
    bool unform = false; // MO files are ".bin"
    std::string control = "control";
    std::int64_t idump = 0;
    std::string dumpfile = "control";
};

// Writes the orbitals ($scfmo, or $uhfmo_alpha and $uhfmo_beta) and, with a positive dump mode, the
// restart data of an unconverged iteration in place of any earlier $restartd, or removes $restartd
// after convergence. The beta arrays are read only with luhf.
void modump(const modump_args& a, const mo_irreps& irreps, const std::vector<double>& coef_alpha,
            const std::vector<double>& eig_alpha, const std::vector<double>& coef_beta,
            const std::vector<double>& eig_beta, const scf_restart_state& state, const diffden_settings& dd,
            std::ostream& out);

struct restd_args {
    std::int64_t errvec = -1; // DIIS error-vector kind of this run
    std::string mofmt = "(4d20.14)";
    std::string dumpfile = "control";
    bool unform = false;
    std::int64_t idens = 0, ifock = 0; // units of the open dens and fock work files
    std::int64_t matrix_length = 0;    // reals of one matrix
    std::int64_t nsets = 1;            // density sets per iteration
    std::int64_t debug = 0;            // general $scfdebug level; above 1 prints the matrices read
    bool drop_short_history = true;    // work files shorter than the history: drop it and go on
};

// What the earlier run leaves beside the state values.
struct restd_earlier {
    std::int64_t iterations = 0;
    std::int64_t errvec = 0;
};

// Reads $restartd from dumpfile (or dumpfile.bin) into state (all but iterations and errvec, which go to
// earlier) and the history of dd (the lists only while dd.nlin > 0), advances iter and maxit by the
// earlier iterations and positions the dens and fock work files behind the stored iterations. Without
// usable restart data it says so, sets irest to 0 and leaves everything else as it was.
void restd_nc(const restd_args& a, std::int64_t& iter, std::int64_t& maxit, std::int64_t& irest,
              scf_restart_state& state, diffden_settings& dd, restd_earlier& earlier);

} // namespace qx
