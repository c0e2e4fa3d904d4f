#include "orvexlib/embedding_input.hpp"

#include "calculation/calculation.hpp"
#include "calculation/point_group_layer.hpp"
#include "intlib/stv.hpp"
#include "intlib/symoneint.hpp"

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

void add_site_potential(const calculation& c, const type_multmom::multmom& sites, std::vector<double>& h) {
    if (sites.nsites == 0) return;
    const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    const auto pairs = screened_shellpairs(c.view, c.mol, one_electron_threshold, layer.shell_pair_table());
    symhpcs(h, pairs, one_electron_threshold, c.view, to_multmom_set(sites), layer);
}

} // namespace qx
