// The post-SCF COSMO step as the SCF driver calls it: the potential of the final density bound from the
// SCF's COSMO step, the step itself and the result block.
#include "calculation/calculation.hpp"
#include "cosmolib/calcphi.hpp"
#include "cosmolib/cosmo_post_scf.hpp"
#include "cosmolib/cosmo_results.hpp"
#include "cosmolib/dophi.hpp"
#include "dftlib/xc_batch.hpp"
#include "utilib/text.hpp"

#include <memory>

#include <vector>

namespace qx {

// The returned callable sums the density at one point from the basis functions funct_1 finds
// significant there. It keeps references to shells, dens and rowoff, so all three must outlive it.
// The work buffer f is shared by every copy of the callable, which saves an allocation per point
// but means that calls must not overlap.
cosmo::density_at_point ao_density_at_point(const grid_shells& shells, const double* dens, const std::int64_t* rowoff) {
    auto f = std::make_shared<batch_functions>();
    return [&shells, dens, rowoff, f](const double* p) {
        funct_1(p, 1.0e-12, 1, shells, *f);
        double r = 0.0;
        for (std::int64_t k = 0; k < f->nsig; ++k) {
            const std::int64_t mu = f->ibf[std::size_t(k)];
            const double fk = f->fval[std::size_t(k)];
            for (std::int64_t l = 0; l < f->nsig; ++l) {
                const std::int64_t nu = f->ibf[std::size_t(l)];
                // Function numbers count from 1 and dens is a packed triangle: with rowoff[2] = 3,
                // the pair mu = 3, nu = 2 reads dens[4]. The test on the numbers, not on k and l,
                // takes each pair once whatever the order in ibf. The sum is therefore the full
                // density only if dens carries its off-diagonal elements doubled.
                if (nu <= mu) r += dens[rowoff[mu - 1] + nu - 1] * fk * f->fval[std::size_t(l)];
            }
        }
        return r;
    };
}

// Converts dens to the Cartesian basis once; the potential callback and the outer-surface density
// both point into that copy, so it has to live until cosmow_wrap returns.
void cosmo_scf_result(const calculation& c, cosmo::scf_step& step, const double* dens, double etot,
                      cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a, bool timing) {
    const std::vector<double> density = step.cartesian_density(dens);
    const cosmo::dophi_input& in = step.input();
    const solute_potential potential = [&](std::span<const double> points, std::int64_t m,
                                           std::span<const std::int64_t> reps, bool use_symmetry, std::span<double> w) {
        cosmo::calcphi_wrap_input p =
            cosmo::solute_potential_input(in, density.data(), s.point_charges, points.data(), m, w.data());
        // Without representatives there is nothing to copy symmetry-equivalent values from, so an
        // empty reps switches symmetry off even when the caller asks for it.
        p.rep = reps.empty() ? nullptr : reps.data();
        p.symmetry = use_symmetry && !reps.empty();
        p.out = &cosmo_module::out_of(s);
        cosmo::calcphi_wrap(p);
    };
    const std::int64_t natoms = c.mol.natoms;
    std::vector<std::string> labels(c.mol.symbol.begin(), c.mol.symbol.begin() + natoms);
    const std::vector<double> coord(c.mol.xyz.begin(), c.mol.xyz.begin() + 3 * natoms);
    // The density-based outer surface of an isodensity cavity's correction follows the final density.
    outer_surface_density outer;
    // Declared outside the branch because outer.rho refers to it during cosmow_wrap.
    grid_shells shells;
    if (s.dens_oc) {
        outer.natoms = natoms;
        outer.xyz = coord;
        for (const std::string& l : labels)
            outer.symbols.push_back(std::string(trim_right(l)));
        shells = make_grid_shells(c.view, coord);
        fg1dstmax(shells.shldst, shells);
        outer.rho = ao_density_at_point(shells, density.data(), step.rowoff().data());
    }
    cosmow_wrap(etot, potential, std::int64_t(c.nsao.size()), labels, coord, "orvex", c.control, timing, s, a,
                type_mpiparam::mpiparam{}, s.dens_oc ? &outer : nullptr);
}

// Prints what s and a already hold and computes no energy itself, so it belongs after the step
// that fills them.
void cosmo_scf_report(const calculation& c, double etot, const cosmo_module::cosmo_data& s,
                      const cosmo_module::cosmo_arrays& a) {
    const std::int64_t natoms = c.mol.natoms;
    const std::vector<std::string> labels(c.mol.symbol.begin(), c.mol.symbol.begin() + natoms);
    const std::vector<double> coord(c.mol.xyz.begin(), c.mol.xyz.begin() + 3 * natoms);
    wrt_cos_res(etot, s.ediel, s.oc_energy, s.oc_energy_rs, s.screening_charge, s.screening_charge_corr, labels, coord,
                "no", true, true, s, a);
}

} // namespace qx
