#pragma once
// The solute potential on the COSMO segments: the electronic part shell pair by shell pair from packed
// Cartesian AO densities (calcphi, ijphi_sim), the driver that adds nuclei and external charges and takes
// the symmetry shortcut (calcphi_wrap), and the nuclear sum (potnuc). Positions bohr, potentials hartree
// per unit charge; electrons lower the potential.
#include "utilmod/shells.hpp"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace qx::cosmo {

struct calcphi_input {
    const double* density = nullptr; // packed Cartesian AO triangles, element (mu, nu) at rowoff[mu - 1] + nu
    double* phi = nullptr;           // npts x ndens, added to
    const double* points = nullptr;  // (3, npts) bohr
    std::int64_t npts = 0;
    std::int64_t ld = 0;             // distance between consecutive densities
    double s = 0.0;                  // screening exponent: limit 2.3 + s
    const std::int64_t* rowoff = nullptr;
    std::int64_t weight_code = 3;    // 0: f 4 halve; 1: f 4; 2: f 2 halve; other: f 1
    std::int64_t ndens = 1;
    const basis_view* basis = nullptr;
    std::int64_t nsets = 1;             // 2: density2 into phi2 as well
    const double* density2 = nullptr;
    double* phi2 = nullptr;
};

// Adds the electronic potential of the densities at the points.
void calcphi(const calcphi_input& in);

// One shell pair (outer w, inner u, from 1) for several densities or two density sets: the integrals of
// the pair's block at a point serve every density.
void ijphi_sim(const calcphi_input& in, std::int64_t w, std::int64_t u, double factor, bool halve, double lambda);

// Adds sum_A Z_A / |s - R_A| at every point; a point closer than 1e-6 bohr to a charge gets nothing from
// it. charges: (x, y, z, q) rows.
void potnuc(const double* points, std::int64_t npts, const double* charges, std::int64_t ncharges, double* phi);

struct calcphi_wrap_input {
    calcphi_input el;                  // el.phi is overwritten with the total potential
    const std::int64_t* rep = nullptr; // representative of each point (from 1), read with symmetry
    bool add_nuclei = true;
    bool symmetry = false;
    const std::vector<double>* nuclei = nullptr;   // (x, y, z, Z) per atom
    bool point_charges = false;
    const std::vector<double>* external = nullptr; // (x, y, z, q) per external charge
    std::ostream* out = nullptr; // the run's output stream, for the note on symmetry (null: unit 6's stream)
};

// The total potential at the points (column k of N: electrons of density k plus the nuclear terms).
void calcphi_wrap(const calcphi_wrap_input& in);

} // namespace qx::cosmo
