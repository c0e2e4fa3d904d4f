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
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "orvexlib/intbuf.hpp"
#include "orvexlib/integral_thresholds.hpp"
#include "symlib/symrecords.hpp"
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
    // The task mode of the threaded loop: only these bra shells, in this order, instead of ishhi down to
    // ishlo; task_seconds (indexed by shell number from 1) then receives the wall-clock seconds of each task.
    const std::vector<std::int64_t>* bra_tasks = nullptr;
    std::vector<double>* task_seconds = nullptr;
    bool newfck = true;
    bool sore = false, onlyk = false, noj = false, asym = false;
    // The factor on the exchange part, handed in by the term that wants exchange: 1 for Hartree-Fock and
    // the local-Hartree-Fock part, the functional's exact-exchange share in a hybrid Kohn-Sham run, 0 for
    // none (a pure functional, a Coulomb-only build).
    double exchange_factor = 1.0;
    // islhf: the exchange is the local-Hartree-Fock part and goes to fock2 only; isplit: it goes to fock2
    // as well. Both together keep the exchange apart in fock2 and fock holds the Coulomb part alone, as
    // the SCF's J/K entry asks for it.
    bool islhf = false, isplit = false;
    bool twospin = false;
    double c2 = 1.0, b = 1.0; // second-set factors of the two-matrix gathers, the open-shell weights of fock2
    // Three or more matrices per set (the open-shell operators): fock2 for ncomp 3 with ipar1, else
    // focker with the coupling matrices (ncomp - 1 rows, column-major) of the open blocks.
    bool ipar1 = false;
    const double* acoup = nullptr;
    const double* bcoup = nullptr;
    bool lbasx = false;       // one-centre rule
    double* corbuf = nullptr; // in-core store (lcorbuf words; 0: no in-core mode)
    std::int64_t lcorbuf = 0;
    std::int64_t nthreads = 1; // the in-core mode and the integral files need one thread
    bool dpt = false;          // every quartet is the pgp batch of direct perturbation theory, always direct
    // Integral files of the semi-direct mode (null, or a buffer with maxbuf 0: every batch direct). The
    // first build of the run writes the batches whose bound and cost pass THIZE and THIME, later builds
    // read them back in the same order.
    type_intfil::intfil* intfil = nullptr;
    type_intbuf::intbuf* intbuf = nullptr;
    // Point-group symmetry of the shells (null or one operation: none). With symmetry only the
    // symmetry-unique quartets are treated, each weighted by one over its stabiliser, so that the
    // result summed over the operations, sum_g R_g W R_g^T, is the build without symmetry; the density
    // must be totally symmetric.
    const type_symshell::symshell* sym = nullptr;
    std::ostream* out = nullptr; // build protocol; null: none
    // the notes of the modes (the in-core store, stored integrals refused); null: none
    std::ostream* notes = nullptr;
    double tcpu0 = 0.0;
};

// One build; adds into fock (after clearing it when newfck).
void shloop(shloop_args& a, fock_counters& cnt);

// The build over all shells on nthreads threads: the bra pairs that pass the screening are dealt out in
// turn, each thread adds into Fock accumulators of its own, and these are summed in thread order at the
// end. No in-core store; more than one thread switches the integral files off (direct build). With one
// thread it is shloop.
void shloop_new(shloop_args& a, std::int64_t nthreads, fock_counters& cnt);

// The build with the bra pairs handed out as tasks: every accepted pair takes the next task number (the
// first 2) and is treated by the worker that draws that number from nexttask. parrun (several processes)
// needs the message-passing counter, which this one-process system does not have: the run stops. With
// more than one thread the integral files are switched off for the rest of the run.
void shloop_dynamic(shloop_args& a, bool parrun, fock_counters& cnt);

// The task counter of the dynamic loops, shared by the threads of the process (reset by every loop).
extern std::atomic<std::int64_t> nexttask;

// The start of a new build, as shloop does it with newfck: fock (and fock2 with islhf or isplit) cleared,
// the integral files started (written in the first build, read in later ones; every batch direct without
// them or with more than one thread), the cpu-time lines of a later build, the pair density maxima and,
// in the first build, their largest value kept in the record.
// label completes " last ... matrix construction" of the cpu-time line. Returns the largest dpmax.
double start_fock_build(shloop_args& a, const char* label);

// How the build is run: the thread count of the run, the parallel-run flag of the process record and the
// global parallel-run flag, the caller's wish for the threaded loop, and the shells of the per-task mode.
struct shloop_variant {
    std::int64_t nthreads = 0; // 0: the run's thread count (run_threads)
    bool parallel_run = false, parrun = false, usenew = false, ltask = false;
    // the timer "shloop_omp" around the dynamic-task loop and the shell-by-shell loop (the threaded loop
    // and the single call keep no timer of their own here)
    bool timing = false;
    std::vector<std::int64_t> tasks;         // shell numbers
    std::vector<double>* tasktime = nullptr; // per shell number (from 1), wall-clock seconds
};
// The entry of the SCF: picks the threaded loop (usenew, or several processes with several threads, after
// its refusals), the dynamic-task loop (parrun), the single call, the threaded loop (several threads) or
// the per-task calls. With nthreads 0 the build takes the run's threads, unless it keeps an in-core store
// or reads and writes integral files: those run on one thread, as their stores are filled in pass order.
void shloop_omp(shloop_args& a, const shloop_variant& v, fock_counters& cnt);

// The Fock build of a run split over processes: the message layer it needs is a stub in this one-process
// system, so it stops the run as that layer's send does.
void shlupf(shloop_args& a, fock_counters& cnt);

} // namespace qx
