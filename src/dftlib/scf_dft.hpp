#pragma once
// The DFT step of an SCF iteration and its energy bookkeeping: scf_dft makes sure the molecular grid
// exists, picks the exchange-correlation driver by the functional's type and runs it on the Cartesian
// density; dfterg forms the total energy from the one-electron, two-electron and XC parts and keeps the
// short history the convergence test reads. dft_grid_data holds what the grid builder needs of a run.
#include "dftlib/dft_setup.hpp"
#include "dftlib/molecular_grid.hpp"
#include "dftlib/xc_batch.hpp"
#include "dftlib/xc_drivers.hpp"
#include "utilmod/sys_struct.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx {

struct dft_task_table;

// The structure, symmetry and sizes the molecular grid is built from, and the grid itself.
struct dft_grid_data {
    std::vector<double> xyz, charge, ops, rdist, rinv, amat;
    std::vector<std::string> labels;
    std::vector<std::int64_t> ilabel;
    grid_molecule mol;
    becke_molecule bmol;
    spherical_grids sg;
    grid_sizes sizes;
    mgrid_options opt;
    dftgrid grid;
    std::int64_t maxatpts = 0;
};

// Fills g for the atoms of st (labels: the element symbols), the point-group operations ops (9 per
// operation, the identity first) and the group symbol, from the DFT settings of s; the spherical grids'
// line goes to out.
void prepare_dft_grid(dft_grid_data& g, const dft_state& s, const structure& st,
                      const std::vector<double>& ops, const std::string& group_symbol, std::ostream& out);
// Builds grid igrid (0 the small grid of the iterations, 1 the big grid of the final energy); the
// builder's lines go to out.
void build_dft_grid(dft_grid_data& g, dft_state& s, std::int64_t igrid, std::ostream& out);

struct scf_dft_args {
    dft_state* dft = nullptr;
    dft_grid_data* grid = nullptr;
    const grid_shells* shells = nullptr;
    std::int64_t matrix = 1; // 1: the XC matrix is built; 0: energies only
    // keep: the XC matrix is added to what fmat holds (not cleared first)
    bool incremental = false, keep = false, open_shell = false, two_component = false, timing = false;
    std::int64_t print = 1;
    bool donl = false;                     // $donl present
    bool* doscnl = nullptr;                // $doscnl present (in/out)
    dft_grid_data* nl_grid = nullptr;      // the NL grid of the nonlocal correlation, built on first use
    std::int64_t* nl_grid_built = nullptr; // in/out
    std::int64_t* grid_built = nullptr;    // in/out
    std::int64_t igrid = 0;                // which grid a build makes
    const double* dens = nullptr; // packed Cartesian densities, off-diagonal doubled: total (and spin)
    double* fmat = nullptr;       // packed Cartesian XC matrix (alpha and beta for an open shell)
    // two-component run: dens holds P_n and P_z, fmat the pair V_n + V_z, V_n - V_z; dens_xy holds P_x and
    // P_y, fmat_xy receives V_x and V_y (added to)
    const double* dens_xy = nullptr;
    double* fmat_xy = nullptr;
    double screen_x = 0.0; // screening exponent of the drivers
    // local hybrids: the S-junction pair list of the SCF set-up (lochyb_pair_list); formed here when null
    const std::vector<bool>* sjpair = nullptr;
    std::int64_t unit_dens = 43, unit_oper = 44, icount = 1;
    std::int64_t unit_dens_xy = 45, unit_oper_xy = 46; // two-component: histories of m_x and m_y
    const double* weights = nullptr;
    std::ostream* out = nullptr;
    // task-parallel run ($pardft): the task table and its defined flag; the tasks build their own points
    dft_task_table* tasks = nullptr;
    std::int64_t* tasks_defined = nullptr;
    // results
    double exc = 0.0, ex = 0.0, ec = 0.0, elec_a = 0.0, elec_b = 0.0, rhov = 0.0;
    double enl = 0.0;                // the nonlocal correlation energy, included in exc
    double mag[3] = {0.0, 0.0, 0.0}; // two-component: integrated m_x, m_y, m_z
};

void scf_dft(scf_dft_args& a);

// The driver arguments of one pass of the DFT step a over its current grid (matrix: the potential
// switch), and the pass itself with the driver of the functional's family.
xc_driver_args step_driver_args(const scf_dft_args& a, std::int64_t matrix, bool incremental);
void run_xc_driver(const dftpar& par, xc_driver_args& x);

// The S-junction pair list of a local-hybrid step: the caller's, or the one formed at the run's first step.
const std::vector<bool>& lochyb_pairs(scf_dft_args& a);

// The energies of an SCF pass and of the two passes before it, as the convergence test and the damping
// read them: E1 the one-electron, E2 the two-electron energy, E the total; de = previous E minus this one.
struct scf_energy_history {
    double e1 = 0.0, e2 = 0.0, etot = 0.0; // this pass
    double e1_prev = 0.0, e2_prev = 0.0, etot_prev = 0.0;
    double e1_back2 = 0.0, e2_back2 = 0.0, etot_back2 = 0.0;
    double de = 0.0;
};
// The parts of one pass's energy: external the energies that join E1 (dielectric, polarisation), enuc the
// orbital-independent energy, h = tr D H, g = 1/2 tr D G, exc the exchange-correlation energy; an active
// polarisable embedding takes its set-up polarisation term pe_energy off the total.
struct dfterg_parts {
    double external = 0.0, enuc = 0.0, h = 0.0, g = 0.0, exc = 0.0;
    bool pe_active = false;
    double pe_energy = 0.0;
};
// The energy of one pass from its parts, shifting the histories (oldest first): E1 = external + h,
// E2 = g + exc, E = enuc + E1 + E2.
void dfterg(const dfterg_parts& in, scf_energy_history& h);

} // namespace qx
