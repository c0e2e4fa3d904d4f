// The post-SCF COSMO step as the SCF driver calls it: the potential of the final density bound from the
// SCF's COSMO step, the step itself and the result block.
#include "calculation/calculation.hpp"
#include "cosmolib/calcphi.hpp"
#include "cosmolib/cosmo_post_scf.hpp"
#include "cosmolib/cosmo_results.hpp"
#include "cosmolib/dophi.hpp"

#include <vector>

namespace qx {

void cosmo_scf_result(const calculation& c, cosmo::scf_step& step, const double* dens, double etot,
                      cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a, bool timing) {
    const std::vector<double> density = step.cartesian_density(dens);
    const cosmo::dophi_input& in = step.input();
    const solute_potential potential = [&](std::span<const double> points, std::int64_t m,
                                           std::span<const std::int64_t> reps, bool use_symmetry, std::span<double> w) {
        cosmo::calcphi_wrap_input p;
        p.el.density = density.data();
        p.el.phi = w.data();
        p.el.points = points.data();
        p.el.npts = m;
        p.el.s = in.screening;
        p.el.rowoff = step.rowoff().data();
        p.el.weight_code = 3;
        p.el.basis = in.basis;
        p.rep = reps.empty() ? nullptr : reps.data();
        p.symmetry = use_symmetry && !reps.empty();
        p.nuclei = in.nuclei;
        p.point_charges = s.point_charges;
        p.external = in.external;
        cosmo::calcphi_wrap(p);
    };
    const std::int64_t natoms = c.mol.natoms;
    std::vector<std::string> labels(c.mol.symbol.begin(), c.mol.symbol.begin() + natoms);
    const std::vector<double> coord(c.mol.xyz.begin(), c.mol.xyz.begin() + 3 * natoms);
    cosmow_wrap(etot, potential, std::int64_t(c.nsao.size()), labels, coord, "orvex", c.control, timing, s, a,
                type_mpiparam::mpiparam{});
    wrt_cos_res(etot, s.ediel, s.oc_energy, s.oc_energy_rs, s.screening_charge, s.screening_charge_corr, labels, coord,
                "no", true, true, s, a);
}

} // namespace qx
