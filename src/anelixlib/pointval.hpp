#pragma once
// $pointval: densities, their derivatives, the localization function, electrostatic potential, field, field
// gradient and diamagnetic shielding, and the amplitudes of canonical, natural atomic, localised, natural
// and natural transition orbitals on a line, plane, box or list of points, written as plot files (td.plt,
// t1.plt, 1a1_a.plt, lmo_3.plt, ... and coord.xyz); and the selection of intrinsic atomic orbitals as plots.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "anelixlib/analysis_density.hpp"
#include "anelixlib/pointval_grid.hpp"
#include "calculation/calculation.hpp"
#include "lmolib/iao.hpp"

namespace qx {

struct pointval_request {
    std::array<int, 51> flags{}; // flags[k] for quantity k (1 density ... 21 MO, 22 NAO, 23 LMO, 24 natural
                                 // orbital, 25 NTO amplitudes, 28 corresponding orbitals), 0/1
    plot_grid grid;
    std::string format; // three letters
    double scale = 1.0;
    bool electronic_only = false;
    int integration = -1;           // -1 none, 1 integrate, -2 average along the third direction
    std::array<double, 3> centre{}; // of the integration sphere
    double radius = 1e10, threshold = 0.0;
    double minco = 0.0;                // read after "minco" with "mo"
    int amp_flag = 0;                  // "amp" with "mo"
    std::vector<std::int64_t> mo_mask; // by orbital number over both spins
    std::int64_t mo_count = 0;
    std::vector<std::int64_t> nao_mask, nmo_mask;           // over the basis functions
    std::vector<std::int64_t> lmo_mask, nto_mask, cso_mask; // by index over both spins' orbital counts
    std::int64_t lmo_count = 0, nto_count = 0;
    std::string natural_orbital_file;                    // the file that holds $natural orbitals
    std::array<std::array<std::string, 2>, 2> nto_files; // [spin][0 hole, 1 particle]
};

// Reads the $pointval group of the calculation's control file and prints what will be calculated and the
// grid. Stops the run on unreadable values and on formats that cannot be written.
pointval_request read_pointval_request(const calculation& c, std::ostream& out);

// Reads the numbers of the $pointval group (its values, grid and point counts, and the $nbonmb group of
// a plot of natural atomic orbitals) without a word of output
// and stops the run on one the request would refuse: for the check of the analyses' input before the
// first of them writes a result group.
void check_pointval_numbers(const calculation& c);

// The rank-to-number map of an orbital selection made by energy rank over all orbitals of both spins:
// returns the mask by orbital number; equal energies keep no particular order.
std::vector<std::int64_t> selection_by_number(const std::vector<double>& energies,
                                              const std::vector<std::int64_t>& mask_by_rank);

// The run's embedding as far as the potentials on the grid need it: they carry neither the polarizable
// environment nor the sites of a multipole embedding, so either stops a request for potential-type
// quantities (unless only the electronic part is asked for).
struct pointval_embedding {
    bool polarizable = false;
    std::int64_t sites = 0;
};

// Carries out the request in the working directory: the density-type plots, the orbital amplitudes, the
// integration or averaging report and coord.xyz.
void pointval_plots(const calculation& c, const density_sets& densities, const pointval_request& r,
                    std::ostream& out, const pointval_embedding& embedding = {});
// Reads the request from the calculation's control file and carries it out.
void pointval_plots(const calculation& c, const density_sets& densities, std::ostream& out,
                    const pointval_embedding& embedding = {});

// One orbital to be plotted: its coefficients over the functions the amplitudes are evaluated on (the
// Cartesian functions of the orbital basis), its file name and title, and its spin (0 or 1).
struct orbital_plot {
    std::vector<double> coef;
    std::string file, title;
    std::int64_t spin = 0;
};

// iaosel: the intrinsic atomic orbitals of d as orbital plots, the plots of the first set before those of
// the second, each set's in the order of the minimal basis. flags holds one entry per IAO in that order
// (shell after shell, the components of a shell in order); a positive entry selects the IAO and on return
// holds its plot number. sao_map is the orbital basis's SAO map over the plot functions (rows x all SAOs,
// as sao_ao_map(c, true) with c.ncart() rows), atom_labels the atoms' labels. With print the table of the
// plots goes to out. Stops with "To many IAOs selected!" when a set would get more than max_plots plots.
std::vector<orbital_plot> iaosel(const iao_data& d, const std::vector<double>& sao_map, std::int64_t rows,
                                 const std::vector<std::string>& atom_labels,
                                 std::vector<std::int64_t>& flags, const std::string& format, bool print,
                                 std::int64_t max_plots, std::ostream& out);

// coord.xyz: the atoms in Angstrom for plot viewers.
void write_coord_xyz(const structure& mol, const std::string& name = "coord.xyz");

} // namespace qx
