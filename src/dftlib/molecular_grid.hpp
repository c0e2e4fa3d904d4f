#pragma once
// The molecular quadrature grid: one atomic grid per class of symmetry-equivalent atoms (built for the
// representative with the fewest points after site-symmetry reduction), the class multiplicity folded
// into the weights, the Becke partition, removal of zero weights, the report lines and the spatial
// ordering. The small grid serves the SCF iterations, the big grid the final one.
#include "dftlib/atomic_grid.hpp"
#include "dftlib/becke.hpp"
#include "dftlib/spherical_grids.hpp"
#include "symlib/symrecords.hpp"
#include "utilmod/type_grdatoms.hpp"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx {

struct dftgrid {
    std::vector<double> xyz;          // 3 x capacity, bohr
    std::vector<double> w;            // capacity
    std::int64_t npts = 0;            // points in use
    std::vector<std::int64_t> nptcls; // points per class, after ordering per atom (nat entries)
    std::int64_t igrid = 0;           // 0 small grid, 1 big grid
    std::int64_t capacity() const { return static_cast<std::int64_t>(w.size()); }
};

struct mgrid_options {
    double partition_threshold = 1.0e-14;
    bool gridorder = true;   // order the points spatially
    bool gridordset = false; // order even a single atom
    double thresdist = 10000.0;
    bool nohint = false;         // suppress the hint that ordering helps
    std::int64_t maxpts_sub = 0; // point limit per subregion of the ordering
    std::int64_t nkk = 3;        // smoothing iterations of the partition
    std::int64_t print = 1;      // print level; verbose at 5
    std::int64_t debug = 0;      // grid debug level
    bool timing = false;
    bool oneatom = false; // one-class mode: one task's share of one class
    std::int64_t iclass = 0, izone = 0, ishell1 = 0, ishell2 = 0, offset = 0;
};

// Grid points atom j would have as the representative of class i after site-symmetry reduction.
void attest(const type_symnuc::symnuc& sn, std::int64_t j, std::int64_t i, const spherical_grids& sg,
            std::int64_t& count, std::int64_t igrid, const grid_molecule& mol, const grid_sizes& sizes);

// The representative of every class: the atom with the fewest points (the first on ties), written into
// sn (iuniq and irepnuc). out receives the "atomic grids" lines when verbose.
void select_representatives(type_symnuc::symnuc& sn, const spherical_grids& sg, std::int64_t start,
                            std::int64_t igrid, const grid_molecule& mol, const grid_sizes& sizes,
                            bool verbose, std::ostream& out);

// Builds grid (selector grid.igrid) with the atomic point buffer (4 x capacity). In one-class mode
// nexpected is the expected count of the task's points and receives the number kept. The report lines go
// to out.
void mgrid(const type_grdatoms::grdatom& ga, const mgrid_options& opt, dftgrid& grid, std::int64_t start,
           double* buffer, std::int64_t capacity, std::int64_t& nexpected, const spherical_grids& sg,
           const grid_molecule& mol, grid_sizes& sizes, double* amat, const becke_molecule& bmol,
           type_symnuc::symnuc& sn, std::ostream& out);

// The entry of the SCF path: allocates the atomic point buffer of maxatpts points, builds the grid and
// prints the distance diagnostic and, for final = -1, the big-grid announcement.
void numini(const type_grdatoms::grdatom& ga, const mgrid_options& opt, dftgrid& grid, std::int64_t maxatpts,
            std::int64_t& nexpected, const spherical_grids& sg, const grid_molecule& mol, grid_sizes& sizes,
            double* amat, const becke_molecule& bmol, type_symnuc::symnuc& sn, std::int64_t final,
            std::ostream& out);

// Start count of the representative search: above every count an atomic grid of these sizes can have.
std::int64_t representative_start(const grid_sizes& sizes, const spherical_grids& sg);

} // namespace qx
