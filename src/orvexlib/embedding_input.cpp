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

void add_site_potential(const calculation& c, const type_multmom::multmom& sites, std::vector<double>& h) {
    if (sites.nsites == 0) return;
    const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    const auto pairs = screened_shellpairs(c.view, c.mol, one_electron_threshold, layer.shell_pair_table());
    symhpcs(h, pairs, one_electron_threshold, c.view, to_multmom_set(sites), layer);
}

std::vector<double> field_dipole_integrals(const calculation& c) {
    const point_group_layer layer(c.group, c.sao, c.symshell, &c.symnuc, c.ncart(), c.spherical);
    const auto pairs = screened_shellpairs(c.view, c.mol, one_electron_threshold, layer.shell_pair_table());
    const std::int64_t n = layer.packed_size();
    std::vector<double> d(static_cast<std::size_t>(3 * n), 0.0);
    sympaloop("diplen  ", 3, pairs, one_electron_threshold, c.view, layer, d, layer.group_order() > 1);
    return d;
}

void write_field_integrals(const std::vector<double>& h, const std::vector<double>& d,
                           const std::string& file) {
    const std::int64_t n = static_cast<std::int64_t>(d.size() / 3);
    std::int64_t u = file_utils::open_seq(file, {.form = "unformatted", .status = "replace"});
    putvec(u, h, n);
    for (int k = 0; k < 3; ++k)
        putvec(u, std::span<const double>(d.data() + k * n, static_cast<std::size_t>(n)), n);
    file_utils::releaseunit(u, "keep");
}

} // namespace qx
