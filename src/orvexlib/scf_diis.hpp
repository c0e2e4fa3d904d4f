#pragma once
// The history steps of the SCF iteration: DIIS extrapolation of the Fock matrix (newcnv, with the error
// blocks ml3dgm/ml4dgm and the overlap eigenvalues of prep_diis), the minimal difference density that the
// Fock build works on (ddmat) and the Fock matrix rebuilt from the stored increments (dfmat), and the RMS
// density change between iterations (rmsdd_old).
#include "orvexlib/scf_blocks.hpp"
#include "orvexlib/scf_options.hpp"
#include "pdummylib/mpiparam.hpp"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace qx::scf {

i64 iqlim(i64 j, i64 p);

// E += the antisymmetric part of F D S (lower triangle of S D F - F D S); packed blocks of order n.
void ml3dgm(double* e, const double* f, const double* d, const double* s, i64 n);
// The same in the orthonormal basis of the overlap eigenvectors u (columns) and eigenvalues sv.
void ml4dgm(double* e, const double* f, const double* d, const double* u, const double* sv, i64 n);

// The overlap eigenvectors (nsq) and eigenvalues (nmo) of every irrep, with the printed range.
void prep_diis(const double* s, const sao_blocks& b, std::vector<double>& u, std::vector<double>& sv,
               const mpiparam& mpinodes, std::ostream& out);

// The caller's DIIS history: the inner products of the window and its energies.
struct diis_history {
    std::vector<double> bmat; // packed, order m
    std::vector<double> energy;
};
struct newcnv_input {
    const sao_blocks* blocks = nullptr;
    i64 nshls = 1; // Fock and density matrices
    bool uhf = false;
    i64 k = 1; // pass counter
    i64 m = 5; // DIIS vectors
    const double* overlap = nullptr;
    const double* dens = nullptr;
    double energy = 0.0;
    double pivot = 1e-15;
    double scale = 1.0; // two-electron scale factor of the pass
    double thrd = 0.0, qscal = 1.2;
    const double* u = nullptr; // overlap eigenvectors: nullptr selects the FDS - SDF error
    const double* sv = nullptr;
    i64 print = 0;
    std::string errvec = "errvec", oldfock = "oldfock";
};
// Replaces the nshls Fock matrices by their DIIS extrapolation; returns the coefficients used (empty in
// the first pass of the window).
std::vector<double> newcnv(const newcnv_input& in, double* fock, diis_history& h, std::ostream& out);

// The difference-density record of one SCF run is the run's diffden_settings: maxlin the capacity L,
// nlin the mode P (passes on difference densities before the history restarts; 1 the simple difference,
// 0 the full density), n the count k, d the accuracy value with its lower and upper bound, triangle the
// packed inner products G of the stored differences (order L + 1), weights the combination w (L) and
// third the accuracy weights z (L + 1). init_diffden sets it up at the start of an SCF.
void init_diffden(diffden_settings& r);
// After a restart read the history back: its values kept, its arrays the room of a fresh history (the
// weight and third-list value of the density beyond the last combination included).
void restore_diffden_room(diffden_settings& r);
// Minimal difference density of the density set d (n = ntri nshls values) into dd; norm receives its norm
// (unchanged in a restart pass). unit: the open history file. Returns true in a restart pass.
bool ddmat(double* dd, const double* d, i64 n, diffden_settings& r, double& norm, i64 unit,
           std::ostream& out);
// The Fock set from the increment f of this pass and the stored increments; the increment is parked in
// the scratch file (created and deleted within the call) while they are summed.
void dfmat(double* f, i64 n, diffden_settings& r, i64 unit, std::string_view scratch);
// The same with the stored increments of a history of count densities (the count the increment's
// difference density was formed with), leaving the history's count as it is; an empty scratch name
// holds the increment in memory.
void dfmat_stored(double* f, i64 n, const diffden_settings& r, i64 count, i64 unit, std::string_view scratch = {});
// The matrix print of the two history steps ($scfdebug density 3): each of the nsets packed matrices of x
// under the heading, seven values a line. The headings of the difference density (ddmat, not in a
// restart pass) and of the combined Fock set (dfmat) follow.
std::string history_matrix_lines(const char* heading, const double* x, i64 ntri, i64 nsets);
inline constexpr const char* ddmat_heading = "         differential density matrix :";
inline constexpr const char* dfmat_heading = "                 fock matrix :";

// Largest per-irrep RMS change of the density against the one stored in file (stored anew); iteration 1
// only stores and leaves change as it was, or, from_no_density (the core start), measures the density
// against none (the whole density is its change). A failed rewind, read (a missing or short record included) or
// write names itself on out and stops the run with "I/O error in <rmsdd>".
void rmsdd_old(const double* d, const sao_blocks& b, i64 iter, double& change, const std::string& file,
               std::ostream& out, bool from_no_density = false);

} // namespace qx::scf
