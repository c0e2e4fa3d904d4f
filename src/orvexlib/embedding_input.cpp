#include "orvexlib/embedding_input.hpp"

#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "intlib/stv.hpp"
#include "intlib/symoneint.hpp"
#include "utilib/file_utils.hpp"

namespace qx {

multmom_set to_multmom_set(const type_multmom::multmom& sites) {
    multmom_set set;
    set.nsites = sites.nsites;
    set.lmax = sites.mxrank;
    set.ncomp = sites.nvalues;
    set.gaussian = sites.gaussian;
    set.xyz = sites.xyz;
    set.moments = sites.moments;
    set.exponents = sites.exponents;
    return set;
}

multmom_set site_potential_set(const type_multmom::multmom& sites) {
    multmom_set set = to_multmom_set(sites);
    // A smeared quadrupole acts on the electrons through its traceless part, as it does on the nuclei and
    // as point quadrupoles do: its trace would otherwise enter the operator in a form that depends on
    // whether the basis is spherical or Cartesian, and would be missing from the sites' energy with the
    // nuclei.
    if (set.gaussian && set.lmax >= 2)
        for (std::int64_t k = 0; k < set.nsites; ++k) {
            const auto at = [&](std::int64_t col) -> double& {
                return set.moments[static_cast<std::size_t>(col * set.nsites + k)];
            };
            const double third = (at(4) + at(5) + at(6)) / 3.0;
            for (std::int64_t col = 4; col <= 6; ++col)
                at(col) -= third;
        }
    return set;
}

void add_site_potential(const calculation& c, const type_multmom::multmom& sites, std::vector<double>& h) {
    if (sites.nsites == 0) return;
    const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    const auto pairs = screened_shellpairs(c.view, c.mol, one_electron_threshold, layer.shell_pair_table());
    // the symmetry-unique shell pairs fill the two partner blocks of a complex-pair irrep unevenly: the
    // potential comes right only when they are merged, as for the one-electron Hamiltonian itself
    std::vector<double> v(h.size(), 0.0);
    symhpcs(v, pairs, one_electron_threshold, c.view, site_potential_set(sites), layer);
    if (layer.group_order() > 1) layer.syredu(v.data());
    for (std::size_t k = 0; k < h.size(); ++k)
        h[k] += v[k];
}

std::vector<double> field_dipole_integrals(const calculation& c) {
    const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    const auto pairs = screened_shellpairs(c.view, c.mol, one_electron_threshold, layer.shell_pair_table());
    const std::int64_t n = layer.packed_size();
    std::vector<double> d(static_cast<std::size_t>(3 * n), 0.0);
    sympaloop("diplen  ", 3, pairs, one_electron_threshold, c.view, layer, d, layer.group_order() > 1);
    return d;
}

} // namespace qx
