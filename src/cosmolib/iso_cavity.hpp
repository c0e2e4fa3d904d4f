#pragma once
// The isodensity and isorad cavities: the box frame of the grid (get_bvec), the cavity function (the
// radius-based function and, for the isodensity cavity, the clamped logarithm of the density over the
// blended isodensity value), the triangulated zero surface by marching tetrahedra (caviso), its
// segments (iso_consts), the A-matrix of those segments (iso_setamat) and the driver that builds the
// whole cavity with its factor (iso_surfamat). Lengths bohr.
#include "cosmolib/cosmo_module.hpp"
#include "pdummylib/mpiparam.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace qx::cosmo {

// ---- box frame ----
struct bvec_result {
    std::vector<double> bvec = std::vector<double>(9, 0.0); // column k: axis k
    std::int64_t idx_hi[3] = {0, 0, 0}, idx_lo[3] = {0, 0, 0};
    double dist_hi[3] = {0, 0, 0}, dist_lo[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};
    std::vector<double> dbvec; // (3, natoms, 3, 3): d(e_k)_i / d(R_a)_j at i + 3 (a + N (j + 3 k))
};
// Stops with a message when two or more atoms all sit at one point (no first axis); a frame that comes
// out not orthonormal is reported on out (null: unit 6's stream) before the stop.
bvec_result get_bvec(const std::vector<double>& xyz, std::int64_t natoms, std::ostream* out = nullptr);

// ---- cavity function ----
// rho(p): the electron density of the current density matrix at one point.
using density_at_point = std::function<double(const double* p)>;

struct cavity_function_input {
    const std::vector<double>* xyz = nullptr;
    const std::vector<double>* srad = nullptr;   // radius plus rsolv
    double rsolv = 0.0;
    const std::vector<double>* deniso = nullptr; // isodensity value per atom
    bool isorad = false;
    density_at_point rho;                        // the isodensity cavity near its surface
    std::int64_t natoms = 0;
    std::ostream* out = nullptr; // the run's output stream (null: unit 6's stream)
};

// The radius-based function ln S at p and its derivatives dpos (3, natoms) with respect to the atoms.
double calc_rad_based_func(const cavity_function_input& in, const double* p, std::vector<double>& dpos);
// The cavity function: mode 2 the full function, any other mode the radius-based function only.
double calc_pseudodens(const cavity_function_input& in, const double* p, std::int64_t mode, std::vector<double>& dpos);

// ---- surface ----
struct caviso_result {
    double volume = 0.0, area = 0.0;
    std::int64_t nvert = 0, ntri = 0;
};
// Writes basis_points_itr.tmp on unit iunit (open, unformatted sequential) and, for the isorad cavity,
// cube_vertices_for_derivative.tmp.
caviso_result caviso(const cavity_function_input& f, double isofac, double dx, std::int64_t iunit, bool refine,
                     const mpiparam& mpinodes);

// ---- segments ----
struct iso_consts_input {
    bool stati = false;
    std::int64_t idim = 0;
    std::int64_t natoms = 0;
    const std::vector<double>* xyz = nullptr;
    const std::vector<std::string>* elem = nullptr; // "h" marks a hydrogen
    const std::vector<double>* srad = nullptr;
    double rsolv = 0.0;
    std::int64_t nvert = 0, ntri = 0, iunit = -1;
    std::int64_t nspa = 92, nsph = 32;
    bool isorad = false;
    double dx = 0.5;
    std::string cosdat;
    std::ostream* out = nullptr; // the run's output stream (null: unit 6's stream)
};
struct iso_consts_result {
    std::int64_t nps = 0, npsmax = 0, nbas = 0;
    std::vector<double> cosurf, ar;
    std::vector<std::int64_t> iatsp, nset, nsetf, nar;
    std::vector<double> cbas; // (4, nvert)
};
iso_consts_result iso_consts(const iso_consts_input& in, const mpiparam& mpinodes);

// The packed A-matrix of segments made of surface cells (nps (nps + 1)/2 values).
void iso_setamat(std::int64_t nps, std::vector<double>& amat, const std::vector<double>& cosurf,
                 const std::vector<double>& ar, const std::vector<double>& cbas, const std::vector<std::int64_t>& nar,
                 const std::vector<std::int64_t>& nset, const std::vector<std::int64_t>& nsetf, double disex);

// Builds the isodensity (rho given) or isorad cavity into the arrays, with the factor of its A-matrix;
// write_amat: also amat.tmp. natoms, xyz (3, natoms) and symbols describe the molecule.
void iso_surfamat(bool write_amat, cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a, std::int64_t natoms,
                  const std::vector<double>& xyz, const std::vector<std::string>& symbols, const density_at_point& rho,
                  const mpiparam& mpinodes);

} // namespace qx::cosmo
