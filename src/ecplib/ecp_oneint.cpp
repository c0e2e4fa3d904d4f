/*
 * Adds the scalar ECP matrix elements to the packed Hamiltonian of the one-electron driver. Shell
 * pairs are screened and reduced by symmetry first, then rewritten as a plain pair list. The
 * shared integral routine walks that list and hands each finished block to a callback, which folds
 * it into h through the symmetry layer.
 */
#include "ecplib/ecp_oneint.hpp"

#include <algorithm>
#include <cmath>

#include "ecplib/kwx_ecp_int.hpp"
#include "intlib/shellpairs.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

struct tripat_context {
    const sao_layer* sym;
    std::vector<double> orb;
};

// When the layer returns false, rep falls back to the identity 1, 2, 3, ..., so each atom stands
// for itself.
void layer_tripat(std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep, void* ctx) {
    auto* c = static_cast<tripat_context*>(ctx);
    c->orb.assign(rep.size(), 1.0);
    if (!c->sym->tripat(ia, ib, rep, c->orb))
        for (std::size_t e = 0; e < rep.size(); ++e) rep[e] = static_cast<std::int64_t>(e + 1);
}

} // namespace

void ecp_oneint_services::kwx_ecp_int(std::vector<double>& h) {
    const double thr = std::max(34.538776394910684, thr_);
    if (static_cast<std::int64_t>(h.size()) < sym_.packed_size())
        quit("kwx_ecp_int: Hamiltonian array too small");
    // Symmetry-unique shell pairs that some ECP centre can couple.
    shellpair_ecp_view view;
    for (std::int64_t c = 1; c <= par_.necp; ++c) {
        view.iatecp.push_back(ecp_centre_atom(par_, c));
        view.idistc.push_back(ecp_centre_block_start(par_, c));
        const std::int64_t f = ecp_first(par_, 1, c), l = ecp_last(par_, 1, c);
        // The local range counts as empty when it is one single term with a zero coefficient.
        view.first_range_empty.push_back(f == l && par_.coef[f - 1] == 0.0);
    }
    tripat_context ctx{&sym_, {}};
    type_shellpairs sp =
        screened_shellpairs(basis_, mol_, thr, sym_.shell_pair_table(), &view, layer_tripat, &ctx);
    ecp_pairlist pl;
    for (std::int64_t b = 0; b < sp.nineqv; ++b) {
        pl.ish.push_back(sp.ishineq[b]);
        pl.ptr.push_back(sp.ipfirst[b]);
    }
    // The closing entry ends the last row's range; without pairs it is 1, an empty list.
    pl.ptr.push_back(sp.nineqv > 0 ? sp.ipfirst[sp.nineqv] : 1);
    pl.jsh.assign(sp.jshpr.begin(), sp.jshpr.begin() + sp.nprs);
    pl.nw.assign(sp.mulpr.begin(), sp.mulpr.begin() + sp.nprs);
    type_shellpairs_ops::deallocate_shellpairs(sp);

    ecp_sao_add add = [&](const double* blk, std::int64_t i1, std::int64_t i2, std::int64_t j1, std::int64_t j2,
                          bool same, double scale, double) { sym_.saoijsh(h, blk, i1, i2, j1, j2, same, scale); };
    // The qualified name is needed because this member hides the free routine of the same name.
    qx::kwx_ecp_int(add, pl, mol_.xyz.data(), basis_, mol_.natoms, sym_.group_order(), thr, par_,
                    [&](std::int64_t ia, std::int64_t ib, std::vector<std::int64_t>& rep,
                        std::vector<double>& orb) { return sym_.tripat(ia, ib, rep, orb); });
}

} // namespace qx
