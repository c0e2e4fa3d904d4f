#pragma once
// The COSMO step of an SCF iteration: from the density the solute potential on the segments, the
// screening charges through the stored factor and the dielectric energy (dophi); and the step as the SCF
// driver calls it, between its SAO blocks and the Cartesian AO triangles the COSMO routines work on,
// with the operator of the charges for the Fock matrices.
#include "cosmolib/calcphi.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "utilmod/shells.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qx {
struct calculation;
struct grid_shells;
}

namespace qx::cosmo {

// The DCOSMO-RS term: replaces the charges in place and returns its dielectric energy.
using cosmo_rs_term = std::function<double(cosmo_module::cosmo_data&, cosmo_module::cosmo_arrays&)>;
// Rebuilds a density-based cavity from the AO density (arrays freed and filled anew).
using iso_rebuild = std::function<void(cosmo_module::cosmo_data&, cosmo_module::cosmo_arrays&, const double*)>;

struct dophi_input {
    const double* density = nullptr;       // total density, packed Cartesian AO triangle, off-diagonal doubled
    const std::int64_t* rowoff = nullptr;  // row offsets of that triangle
    const basis_view* basis = nullptr;
    const std::vector<double>* nuclei = nullptr;   // (x, y, z, Z) per atom
    const std::vector<double>* external = nullptr; // (x, y, z, q) external point charges
    bool symmetry = false;                 // more than one irrep: potential at the representatives only
    bool timing = false;
    double screening = 30.0;               // screening exponent of the potential (limit 2.3 + s)
    cosmo_rs_term rs;                      // required when dcosmo_rs is set
    iso_rebuild rebuild;                   // required when an isodensity cavity is to be rebuilt
};

// The driver's input for the total potential of density (the solute of in, with its external charges
// when point_charges is set) at the n points into phi; without symmetry (rep and symmetry are the
// caller's).
calcphi_wrap_input solute_potential_input(const dophi_input& in, const double* density, bool point_charges,
                                          const double* points, std::int64_t n, double* phi);

// Fills phi and qcos of the arrays and ediel of the settings. Non-finite charges or energy stop the run.
void dophi(const dophi_input& in, cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a);

// The COSMO step as the SCF driver sees it: densities and operators in per-irrep packed SAO triangles
// (one partner's block in a degenerate irrep).
class scf_step {
  public:
    scf_step(const calculation& c, cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a, bool timing);
    // dens: the total SAO density (first set of the driver). Returns ediel; v the SAO operator of the
    // charges to add to every Fock matrix.
    double step(const double* dens, std::vector<double>& v);
    // The pieces, for callers that hold Cartesian AO data themselves.
    std::vector<double> cartesian_density(const double* dens) const; // packed, off-diagonal doubled
    std::vector<double> sao_operator(const std::vector<double>& hq) const; // packed Cartesian to SAO
    const std::vector<std::int64_t>& rowoff() const { return rowoff_; }
    // The external point charges (x, y, z, q) that the potential includes when point_charges is set.
    void set_external(std::vector<double> charges) {
        external_ = std::move(charges);
        in_.external = &external_;
    }
    dophi_input& input() { return in_; }

  private:
    const calculation& c_;
    cosmo_module::cosmo_data& s_;
    cosmo_module::cosmo_arrays& a_;
    std::vector<double> u_, nuclei_, external_;
    std::vector<std::int64_t> rowoff_;
    dophi_input in_;
    std::int64_t nc_ = 0;
    std::shared_ptr<grid_shells> shells_; // the basis on points, for the isodensity cavity
};

} // namespace qx::cosmo
