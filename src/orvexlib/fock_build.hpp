#pragma once
// The two-electron part of Fock-type matrices from screened shell quartets: the loop over bra shell pairs
// (i, j), i >= j, and third shells k <= i, and for each (ij, k) the loop over the fourth shell l of the
// canonical quartet (ij|kl). Every quartet is screened with the logarithmic pair bounds and density maxima,
// computed (or, in the in-core mode, taken from the store of the first build) and contracted into all
// density sets at once.
//
// Matrices are over the Cartesian functions of the basis, in the shell-blocked packed storage of
// shell_blocked_ipq (every diagonal shell block whole). The packed result W of one matrix stands for the
// symmetric matrix W + W^T (a word missing from the storage counts as zero); with one matrix per set and
// exchange factor xf that is 2 J[D] - xf K[D] of the density D given (see unpack_fock).
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "orvexlib/integral_thresholds.hpp"
#include "utilmod/shells.hpp"

namespace qx {

// Row-offset table (nbf + 1 entries) of the shell-blocked storage over the Cartesian functions of basis.
std::vector<std::int64_t> shell_blocked_ipq(const basis_view& basis);
// A symmetric n x n matrix (column-major) into the shell-blocked storage, and a packed result back into
// the symmetric matrix it stands for, W + W^T.
std::vector<double> pack_blocked(const std::vector<double>& a, const std::vector<std::int64_t>& ipq);
std::vector<double> unpack_fock(const double* w, const std::vector<std::int64_t>& ipq);

// Logarithmic pair bounds qpair(i(i-1)/2 + j) = ln sqrt(max |(ab|ab)|) over the plain Cartesian functions
// of the pair, from the pair's own diagonal quartet, and their largest value.
std::vector<double> cartesian_pair_bounds(const basis_view& basis, double& qpmax);

// The counters of one build.
struct fock_counters {
    std::int64_t npairs = 0;  // bra pairs treated
    std::int64_t nbatch = 0;  // integral batches contracted
    std::int64_t nbread = 0;  // batches read from the integral files
    std::int64_t nbextra = 0; // stored batches not needed
    std::int64_t npextra = 0; // pairs treated only because their batches are stored
    std::int64_t nincore = 0; // integral words kept in core
};

struct shloop_args {
    const basis_view* basis = nullptr;
    const std::int64_t* ipq = nullptr; // shell-blocked row offsets, nbf + 1 entries
    std::int64_t ntri = 0, ncomp = 1, ndens = 1;
    const double* dens = nullptr; // (ntri, ncomp, ndens)
    double* fock = nullptr;       // (ntri, ncomp, ndens)
    double* fock2 = nullptr;      // second set for the exchange part (isplit), same shape
    double* dpmax = nullptr;      // per pair: ln of the largest |2 D| element; written in a new build
    const double* qpair = nullptr;
    double qpmax = 0.0;
    double thrlog = 0.0; // -ln(neglect threshold) - start offset
    thrrec* rec = nullptr;
    std::int64_t ishlo = 1, ishhi = -1, jshlo = 1; // ishhi < 0: the last shell
    bool newfck = true;
    bool sore = false, onlyk = false, noj = false, asym = false;
    bool dft = false, hybrid = false, islhf = false, isplit = false;
    bool twospin = false;
    double c2 = 1.0, b = 1.0; // second-set factors of the two-matrix gathers
    bool lbasx = false;       // one-centre rule
    double* corbuf = nullptr; // in-core store (lcorbuf words; 0: no in-core mode)
    std::int64_t lcorbuf = 0;
    std::int64_t nthreads = 1;   // the in-core mode needs one thread
    bool dpt = false;            // every quartet is the pgp batch of direct perturbation theory (no in-core mode)
    std::ostream* out = nullptr; // build protocol; null: none (the in-core lines always go to stdout)
    double tcpu0 = 0.0;
};

// One build; adds into fock (after clearing it when newfck).
void shloop(shloop_args& a, fock_counters& cnt);

// The start of a new build, as shloop does it with newfck: fock (and fock2 with islhf or isplit) cleared,
// every batch direct (the integral files are not set up in this build), the cpu-time lines of a later
// build, the pair density maxima and, in the first build, their largest value kept in the record.
// label completes " last ... matrix construction" of the cpu-time line. Returns the largest dpmax.
double start_fock_build(shloop_args& a, const char* label);

// How the build is run: the thread count of the run, the parallel-run flag of the process record and the
// global parallel-run flag, the caller's wish for the threaded loop, and the shells of the per-task mode.
struct shloop_variant {
    std::int64_t nthreads = 1;
    bool parallel_run = false, parrun = false, usenew = false, ltask = false;
    std::vector<std::int64_t> tasks;         // shell numbers
    std::vector<double>* tasktime = nullptr; // per shell number (from 1), wall-clock seconds
};
// The entry of the SCF: picks the single call, the shell-by-shell calls (several threads) or the per-task
// calls; the threaded and dynamic-task loops are not available and stop the run, after the refusals that
// the threaded loop makes.
void shloop_omp(shloop_args& a, const shloop_variant& v, fock_counters& cnt);

// The Fock build of a run split over processes: the message layer it needs is a stub in this one-process
// system, so it stops the run as that layer's send does.
void shlupf(shloop_args& a, fock_counters& cnt);

// The exact-exchange factor of a hybrid functional (not available: stops the run).
double exchfac(std::int64_t nfun, double xfac);

} // namespace qx
