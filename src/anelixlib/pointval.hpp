#pragma once
// $pointval: densities, their derivatives, the localization function and MO amplitudes on a line, plane,
// box or list of points, written as plot files (td.plt, t1.plt, 1a1_a.plt, ... and coord.xyz).
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "anelixlib/analysis_density.hpp"
#include "anelixlib/pointval_grid.hpp"
#include "calculation/calculation.hpp"

namespace qx {

struct pointval_request {
    std::array<int, 51> flags{}; // flags[k] for quantity k (1 density ... 21 MO amplitudes), 0/1
    plot_grid grid;
    std::string format; // three letters
    double scale = 1.0;
    bool electronic_only = false;
    int integration = -1;           // -1 none, 1 integrate, -2 average along the third direction
    std::array<double, 3> centre{}; // of the integration sphere
    double radius = 1e10, threshold = 0.0;
    std::vector<std::int64_t> mo_mask; // by orbital number over both spins
    std::int64_t mo_count = 0;
};

// Reads the $pointval group of the control file and prints what will be calculated and the grid.
// energies: spin 1 then (unrestricted) spin 2, one per MO slot. Stops the run on unreadable values
// and on formats that cannot be written.
pointval_request read_pointval_request(const std::string& control, const structure& mol, std::int64_t nspin,
                                       const std::vector<double>& energies, std::ostream& out);

// The rank-to-number map of an orbital selection made by energy rank over all orbitals of both spins:
// returns the mask by orbital number; equal energies keep no particular order.
std::vector<std::int64_t> selection_by_number(const std::vector<double>& energies,
                                              const std::vector<std::int64_t>& mask_by_rank);

// Carries out the request in the working directory: the density-type plots, the MO amplitudes, the
// integration report and coord.xyz.
void pointval_plots(const calculation& c, const density_sets& densities, const pointval_request& r,
                    std::ostream& out);
// Reads the request from the calculation's control file and carries it out.
void pointval_plots(const calculation& c, const density_sets& densities, std::ostream& out);

// coord.xyz: the atoms in Angstrom for plot viewers.
void write_coord_xyz(const structure& mol, const std::string& name = "coord.xyz");

} // namespace qx
