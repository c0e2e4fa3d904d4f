#pragma once
// The LDA (xcurhf), GGA (xcrhf) and meta-GGA (xcmrhf) exchange-correlation drivers: one pass over the molecular grid, block
// by block (one block per grid atom) and batch by batch, with the significant basis functions of each
// batch, its densities, the functional dispatcher and the packed XC matrix. They return the XC energy
// with its exchange and correlation parts, the electron numbers and the integral of density times
// potential. The batches are shared out over the run's threads, in fixed shares added in a fixed
// order, so that the sums do not depend on the thread count; one thread takes them in grid order.
//
// Density matrices are packed lower triangles over the Cartesian functions, off-diagonal elements doubled
// (idens 1: the closed-shell matrix is the total density, the open-shell pair is total and spin density);
// the open-shell XC matrix is two triangles, the alpha and the beta matrix.
#include "dftlib/dftpar.hpp"
#include "dftlib/xc_batch.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

namespace qx {

// Spread factor of the tail cut of the density and matrix routines (mean plus this many deviations).
inline constexpr double xc_tail_factor = 2.0;

struct xc_grid_view {
    const double* xyz = nullptr;       // 3 x ntotal
    const double* w = nullptr;         // ntotal
    std::int64_t nblocks = 0;          // grid atoms
    const std::int64_t* nptcls = nullptr; // points of each block
    std::int64_t ntotal = 0;
};

struct xc_driver_args {
    const dftpar* par = nullptr;
    const grid_shells* shells = nullptr;
    const double* dens1 = nullptr;     // first (closed shell: the) density matrix
    const double* dens2 = nullptr;     // second, nspin 2
    double* fmat = nullptr;            // ntri x nspin
    // operator terms: with a matrix build, the cross-product operator (3 x ntri, added to) of the first
    // spin's potential is formed in place of fmat
    double* cross = nullptr;
    xc_grid_view grid;
    std::int64_t nspin = 1;
    std::int64_t potential = 1;        // 1: energy, potential and matrix; other values energy only
    std::int64_t print = 1;
    std::int64_t idens = 1;            // density scaling marker
    double dmax1 = 0.0, dmax2 = 0.0;   // largest |element| of the density matrices
    double screen_x = 0.0;             // screening exponent
    double dgrenze = 1e-12, qgrenze = 1e-12, fgrenze = 1e-10; // threshold bases
    double tail_dens = xc_tail_factor, tail_oper = xc_tail_factor;
    std::int64_t batch = 128;          // largest batch
    bool task_mode = false;            // one task: one block of task_npts points after task_offset
    std::int64_t task_offset = 0, task_npts = 0;
    bool incremental = false, accumulate = false;
    std::int64_t unit_dens = 43, unit_oper = 44, icount = 1;
    const double* weights = nullptr;   // weight of each stored step
    // functional settings of the dispatchers
    std::int64_t nfun = 0, hybc = -1, hybx = -1, igwmode = 0;
    double hybhfx = 0.0, hfscal = 0.2, bscal = 1.0, hybnlc = 1.0, hybnlx = 1.0;
    bool debug = false;
    std::int64_t tag = 0;
    std::ostream* out = nullptr;       // protocol (standard output when null)
    // results
    double exc = 0.0, rhov = 0.0, elec_a = 0.0, elec_b = 0.0, ex = 0.0, ec = 0.0;
    double tkin = 0.0, tkin_spin = 0.0; // meta-GGA: integrated kinetic terms (total, difference)
};

// File names of the debug records of a pass (units 25 and 27 of the system): the debug output appends one
// free-format line with the electron number and the tag to the first and one with the XC energy and the
// tag to the second.
inline constexpr const char* xc_debug_file_25 = "xc_debug.25";
inline constexpr const char* xc_debug_file_27 = "xc_debug.27";

// The screening thresholds of one pass over the grid (basis functions, densities, operator) from
// s = min(0.03 N_bf exp(-screen_x), 1e-10), and the largest density-matrix elements the basis threshold is
// divided by (halved in the closed-shell convention).
struct xc_screening {
    double thrbas = 0.0, thrden = 0.0, throp = 0.0, da = 0.0, db = 0.0;
};
xc_screening screening_of(const xc_driver_args& a, std::int64_t nbf);
// The factor s above, shared with the passes that build their thresholds themselves.
double screening_factor(std::int64_t nbf, double screen_x);

// The incremental mode's two histories of one pass, densities and potentials of nrec values on units
// unit_dens and unit_oper, icount steps stored with their weights: read back on construction (the
// potentials negated), updated batch by batch, written back by save(). Idle unless incremental.
class xc_increments {
public:
    xc_increments(const xc_driver_args& a, std::int64_t nrec);
    xc_increments(bool incremental, std::int64_t icount, const double* weights, std::int64_t unit_dens,
                  std::int64_t unit_oper, std::int64_t nrec);
    // dens (q values at offset off) is this step's change: it is stored, and the stored total added to it
    void density(std::int64_t off, std::int64_t q, double* dens);
    // the same with the caller's work space: batches on several threads, each its own copy
    void density(std::int64_t off, std::int64_t q, double* dens, std::vector<double>& copy);
    // oper receives the potential of the earlier steps subtracted; the new total is stored
    void potential(std::int64_t off, std::int64_t q, double* oper);
    void save();
    // the two halves of save(), for callers that time them apart
    void save_density();
    void save_potential();

private:
    std::int64_t icount_;
    const double* weights_;
    std::int64_t unit_dens_, unit_oper_, nrec_;
    std::vector<double> dens_, oper_, copy_;
};

// One batch of a pass: its first point, the offset of its values in the increment history, its size and
// its grid block.
struct xc_batch_task {
    std::int64_t ipt = 0, doff = 0, p = 0, block = 0;
};

// The batches of a pass in grid order (block mode: every block; task mode: the task's points), at most bmax
// points each, nrec history values per point.
std::vector<xc_batch_task> grid_batches(const xc_driver_args& a, std::int64_t bmax, std::int64_t nrec);

// The batches of a pass go to this many shares, batch k to share k mod xc_shares; each share is summed in
// batch order on one thread and the shares are added in share order, so the result is the same for every
// thread count above one. A multiple of the usual core counts keeps the threads evenly loaded.
inline constexpr std::int64_t xc_shares = 48;

// The threads of a pass over nbatch batches: the run's count, at most xc_shares and half the batches.
std::int64_t xc_thread_count(std::int64_t nbatch);

// Runs batch(k, thread) for the batches 0..nbatch-1 on nt threads, share by share; clear(thread) before a
// share and reduce(thread) after it, the reductions one at a time in share order. A fatal stop inside a
// batch ends the pass and is thrown again on the calling thread.
void xc_run_shares(std::int64_t nbatch, std::int64_t nt, const std::function<void(std::int64_t)>& clear,
                   const std::function<void(std::int64_t, std::int64_t)>& batch,
                   const std::function<void(std::int64_t)>& reduce);

// The functional settings of par copied into the driver arguments.
void set_functional(xc_driver_args& a, const dftpar& par);

void xcurhf(xc_driver_args& a);
void xcrhf(xc_driver_args& a);
// The meta-GGA driver: the kinetic-energy density joins the density and its gradient; a closed-shell call
// returns N and the kinetic term doubled; print level 2 adds the per-atom lines and the summary.
void xcmrhf(xc_driver_args& a);

// Batches of a block of m points with at most b per batch: count, and the size of all but the last.
void block_batches(std::int64_t m, std::int64_t b, std::int64_t& count, std::int64_t& size);

} // namespace qx
