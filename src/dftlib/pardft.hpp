#pragma once
// The exchange-correlation step by tasks: the molecular grid cut into runs of consecutive radial shells
// of one grid atom at one angular level, sorted by cost; each task builds its own grid points and runs
// the driver of the functional type over them, adding into the common sums and matrix (a local hybrid
// keeps one S-junction pair list and one set of its kernels' sums over the tasks of a call). The run is one
// process: the tasks are taken in order, and later calls of the regular mode rerun the same tasks on
// the points they built.
#include "dftlib/scf_dft.hpp"

#include <cstdint>
#include <vector>

namespace qx {

inline constexpr std::int64_t dft_task_capacity = 50000;

struct dft_task_table {
    std::int64_t capacity = 0;   // 0 until the arrays exist
    std::int64_t ntask = 0;
    std::int64_t tasksize = 1000;
    std::vector<std::int64_t> atom, cost, type, prev, last; // per task; shells prev+1 .. last
    std::vector<std::int64_t> own;                          // tasks this process ran, in order
    std::int64_t nown = 0;
};

// Appends the tasks of grid atom a (standing for molecule atom u) to t, counting in ntask. nored: the
// full radial and angular sizes (the big grid); otherwise those of the small grid. Stops the run when
// the table would exceed its capacity.
void tskdef(dft_task_table& t, std::int64_t a, std::int64_t u, bool nored, std::int64_t& ntask,
            const dft_state& s, const dft_grid_data& g);
// The whole task table (arrays allocated on first use); returns the number of tasks.
std::int64_t dftask(dft_task_table& t, bool nored, const dft_state& s, const dft_grid_data& g);
// Orders the tasks by non-increasing cost (pairwise exchanges).
void dftsrt(dft_task_table& t);

struct pardft_args {
    scf_dft_args* step = nullptr;    // densities, matrix, grid, settings of the DFT step
    dft_task_table* tasks = nullptr;
    std::int64_t mode = 1;           // 1 regular iteration, 0 final evaluation on the big grid
    std::int64_t* defined = nullptr; // tasks defined (in/out)
    std::int64_t dynamic_every = 0;  // 1: redistribute in every call
    std::int64_t fullgrid = 0;       // 1: the iterations run on the big grid
    bool skip = false;               // keep the matrix, take the density maxima as they stand
    // results
    double exc = 0.0, rhov = 0.0, elec_a = 0.0, elec_b = 0.0;
};

void pardft(pardft_args& a);

} // namespace qx
