#pragma once
// The COSMO work after the last SCF iteration: the outlying-charge correction (standard and
// density-based cavities) and the post-SCF step around it.
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/iso_cavity.hpp"
#include "pdummylib/mpiparam.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qx {
struct calculation;
struct grid_shells;
namespace cosmo {
class scf_step;
}

// The electron density of a packed Cartesian AO triangle (element (mu, nu) at rowoff[mu - 1] + nu,
// off-diagonal doubled) at a point, from the basis values on points; dens must outlive the result.
cosmo::density_at_point ao_density_at_point(const grid_shells& shells, const double* dens, const std::int64_t* rowoff);

// The molecule and its density for the density-based outer surface of the outlying-charge correction.
struct outer_surface_density {
    std::int64_t natoms = 0;
    std::vector<double> xyz; // (3, natoms) bohr
    std::vector<std::string> symbols;
    cosmo::density_at_point rho;
};

// The solute's total potential (nuclei, electrons and, where they take part, external charges) at m points
// (3, m), bohr, overwriting w. reps: per point the segment that represents its symmetry-equivalent set,
// used when use_symmetry is set. The SCF binds its density, basis and structure into it.
using solute_potential = std::function<void(std::span<const double> points, std::int64_t m,
                                            std::span<const std::int64_t> reps, bool use_symmetry, std::span<double> w)>;

// Outlying-charge correction of the standard cavity from a3mat.tmp, a2mat.tmp and amat.tmp: qcos and phi
// become the corrected charges and potentials of the nps cavity segments.
void cosmow(double& oc_corr_energy, double& oc_corr_charge, std::span<double> qcos, std::span<double> phi, double ediel,
            const solute_potential& potential, std::int64_t nsym, bool timing, cosmo_module::cosmo_data& cosmo,
            cosmo_module::cosmo_arrays& arrays, double fepsi, const type_mpiparam::mpiparam& mpinodes, std::int64_t nps,
            std::int64_t npspher);

// The same for an isodensity or isorad cavity, with the outer layer of the standard cavity saved before
// the first density-based cavity; each outer charge is spread over all cavity segments. a1mat holds the
// factor of the cavity's A-matrix again on return.
// The outer surface is the isodensity surface of dens_oc_val when dens_oc is set (density needed), else the
// outer layer of the standard cavity.
void iso_cosmow(const solute_potential& potential, bool timing, cosmo_module::cosmo_data& cosmo,
                cosmo_module::cosmo_arrays& arrays, const type_mpiparam::mpiparam& mpinodes,
                const outer_surface_density* density = nullptr);

// The post-SCF step: transfer-file data sets, correction, DCOSMO-RS energy and the result file. labels:
// element labels (first two characters the symbol), coord (3, natoms) bohr.
void cosmow_wrap(double etot, const solute_potential& potential, std::int64_t nsym, std::span<const std::string> labels,
                 std::span<const double> coord, std::string_view progname, std::string_view control, bool timing,
                 cosmo_module::cosmo_data& cosmo, cosmo_module::cosmo_arrays& arrays,
                 const type_mpiparam::mpiparam& mpinodes, const outer_surface_density* density = nullptr);

// The end of a converged COSMO SCF run: the post-SCF step (outlying-charge correction and result files) on
// the potential of the final SAO density dens through the SCF's own COSMO step.
void cosmo_scf_result(const calculation& c, cosmo::scf_step& step, const double* dens, double etot,
                      cosmo_module::cosmo_data& cosmo, cosmo_module::cosmo_arrays& arrays, bool timing);
// The result block of the protocol of every COSMO SCF run, after the run's orbitals are printed.
void cosmo_scf_report(const calculation& c, double etot, const cosmo_module::cosmo_data& cosmo,
                      const cosmo_module::cosmo_arrays& arrays);

} // namespace qx
