#pragma once
// The VV10 nonlocal correlation on its own grid (the NL grid, stored atom by atom): the energy of the
// current density with its local and kernel parts and, on request, the atom-pair analysis; in the
// self-consistent mode also the potential, added to the Kohn-Sham matrix. The double sum over the grid
// runs atom block against atom block (each pair of different atoms once) in the energy mode, and over
// the whole grid from every point in the self-consistent mode.
#include "dftlib/dft_setup.hpp"
#include "dftlib/scf_dft.hpp"
#include "dftlib/xc_batch.hpp"
#include "dftlib/xc_drivers.hpp"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx {

struct nl_driver_args {
    const dftpar* par = nullptr; // nlb, atijnl and the grid thresholds
    const grid_shells* shells = nullptr;
    const double* dens1 = nullptr; // packed Cartesian density matrices, off-diagonal doubled
    const double* dens2 = nullptr; // the second set (nspin 2); the correction does not depend on it
    std::int64_t nspin = 1;
    std::int64_t idens = 1; // density convention flag of the grid routines
    double dmax1 = 0.0;     // largest |element| of dens1
    xc_grid_view grid;      // the NL grid: one block per atom
    std::int64_t batch = 128;
    double screen_x = 0.0;   // integral neglect exponent of the SCF
    std::int64_t matrix = 0; // 1: also the potential into fmat
    double* fmat = nullptr;  // ntri x nspin
    bool timing = false;
    bool debug = false; // per-point reports of the self-consistent sums
    double report1 = 0.0, report2 = 0.0;
    std::ostream* out = nullptr; // protocol (standard output when null)
    // results
    double exc = 0.0; // in/out: E_NL is added
    double enl = 0.0, ebeta = 0.0, ephi = 0.0;
    std::vector<double> pairs; // energy mode: the pair matrix M, natoms x natoms (column a, row k)
};

// XCRHF_NL1: the nonlocal correlation of the current density.
void xcrhf_nl1(nl_driver_args& a);

// The atom-pair analysis of the pair matrix M (natoms x natoms); returns the sum of the pair values.
double print_nl_pairs(const std::vector<double>& m, std::int64_t natoms, std::ostream& out);

// The NL grid of the molecule of g: the same molecule with the per-atom nonlocal grid sizes of s,
// built at those full sizes; the builder's lines go to out.
void build_nl_grid(dft_grid_data& nl, const dft_grid_data& g, dft_state& s, std::ostream& out);

// File names of the per-point reports of the self-consistent sums (units 25 and 27 of the system).
inline constexpr const char* nl_debug_file_25 = "nl_scf_debug.25";
inline constexpr const char* nl_debug_file_27 = "nl_scf_debug.27";

} // namespace qx
