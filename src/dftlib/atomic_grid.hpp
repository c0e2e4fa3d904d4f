#pragma once
// The quadrature points of one atom: radial shells, each a copy of a spherical grid scaled to the shell's
// radius, pruned in three zones (26 points near the nucleus, a middle grid, the full grid outside) and
// with the spherical points that the atom's site symmetry maps onto each other merged into one.
#include "dftlib/spherical_grids.hpp"
#include "symlib/symrecords.hpp"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx {

// The molecule as the grid builders see it.
struct grid_molecule {
    const double* xyz = nullptr;    // 3 x nat, bohr
    const double* charge = nullptr; // nat
    std::int64_t nat = 0;
    const double* symop = nullptr; // 9 x ntrans, operation 1 the identity
    std::int64_t ntrans = 1;
};

// Per-class grid sizes and the radial rule (the grid fields of the DFT settings).
struct grid_sizes {
    std::vector<std::int64_t> nrad; // radial points per class
    std::vector<std::int64_t> isph; // spherical size index 0..8 per class
    std::vector<double> rscal;      // radial scale factor per class
    std::int64_t radtyp = 2;        // Chebyshev kind
    std::int64_t radpar = 7;        // radial mapping
    bool fullgrid = false;          // every shell gets the full spherical grid
    bool rscal_override = false;    // class 1 takes rscal_value (kept in rscal)
    double rscal_value = 1.0;
};

// Largest spherical shell: the DFT input refuses a Lobatto grid of more points.
inline constexpr std::int64_t max_shell_points = 2000;

// The 26-point grid placed at atom (1-based): work(1:3,p) = grid(1:3,p) + R_atom.
void shlloc(double* work, const double* grid, std::int64_t n, std::int64_t atom, const double* coordinates);
// Grid of size index 0..8 placed at atom; n receives its point count.
void shlbig(double* work, std::int64_t index, std::int64_t atom, const spherical_grids& sg, std::int64_t& n,
            const double* coordinates);
// Merges the n placed points of work under the nsite operations listed in site (1-based operation
// numbers) and writes the nshell survivors, relative to the atom, into shell.
void shlsym(const double* work, double* shell, std::int64_t& nshell, std::int64_t nsite, std::int64_t n,
            const std::int64_t* site, std::int64_t atom, const double* coordinates, const double* matrices);

// The spherical shell of size index (-1 the 26-point grid, else as shlbig) placed at atom and reduced
// by its site operations into reduced (positions relative to the atom); placed is scratch. Returns the
// number of points left.
std::int64_t reduced_shell(std::int64_t index, std::int64_t atom, const std::vector<std::int64_t>& site,
                           const spherical_grids& sg, const grid_molecule& mol, double* placed,
                           double* reduced);

// A radial shell of radius r and weight w that the grid keeps: a radius whose squares stay finite and a
// finite weight. A shell beyond holds nothing (a huge rmap puts shells there): its points get weight 0.
bool shell_in_reach(double r, double w);

// Radial points the small grid drops, by spherical size index before lowering and by whether the atom
// is hydrogen-like (charge below 1.1).
std::int64_t small_grid_drop(std::int64_t g, bool light);

// Site-symmetry list of atom: the operations k = 2 .. ntrans that map it onto itself.
std::vector<std::int64_t> site_operations(const type_symnuc::symnuc& sn, std::int64_t atom,
                                          std::int64_t ntrans);

// The atomic grid of atom (the representative of class iclass) into buffer (4 x capacity, positions
// relative to the atom). igrid 0 small grid, else big. In one-class mode only zone izone, shells
// ishell1+1 .. ishell2, are built and their count must equal nexpected. debug above 1 prints the count
// to out.
void atgrd(const type_symnuc::symnuc& sn, double* buffer, std::int64_t capacity, std::int64_t iclass,
           std::int64_t atom, const spherical_grids& sg, std::int64_t& npoints, std::int64_t igrid,
           std::int64_t izone, std::int64_t ishell1, std::int64_t ishell2, std::int64_t nexpected,
           std::int64_t debug, const grid_molecule& mol, grid_sizes& sizes, bool oneclass, std::ostream& out);

} // namespace qx
