/*
 * Splits each contracted shell into shells of one primitive and records where each came from.
 * decontract fills the shell list and the index tables in one sequence, so entry e of each of them
 * belongs to the same shell; atom_key later spreads the atom of a shell over its functions.
 */
#include "relhamlib/decontracted_basis.hpp"

#include <cmath>

#include "utilib/quit.hpp"

namespace qx {

double primitive_norm(int l, double alpha) {
    const double t = l + 1;
    return 0.3563527351774951 * std::pow(2.0, t) * std::pow(alpha, 0.5 * t + 0.25);
}

std::vector<std::int64_t> decontracted_basis::atom_key() const {
    std::vector<std::int64_t> key;
    key.reserve(std::size_t(n_s));
    for (std::size_t e = 0; e < view.shells.size(); ++e)
        key.insert(key.end(), std::size_t(view.shells[e].size()), view.shell2atom[e]);
    return key;
}

decontracted_basis decontract(const basis_view& orbital) {
    decontracted_basis d;
    std::vector<shell> shells;
    std::vector<std::int64_t> atoms;
    for (std::int64_t s = 1; s <= orbital.nshell(); ++s) {
        const shell& sh = orbital[s];
        // l = 6 is the highest accepted: 6 + 1 = 7 passes, l = 7 stops.
        if (sh.l + 1 > 7) quit("out of range for ntra!");
        for (std::size_t p = 0; p < sh.nprim(); ++p) {
            shell e;
            e.O = sh.O;
            e.l = sh.l;
            e.pure = sh.pure;
            e.alpha = {sh.alpha[p]};
            e.contr = {primitive_norm(sh.l, sh.alpha[p])};
            shells.push_back(e);
            atoms.push_back(orbital.shell2atom[std::size_t(s - 1)]);
            d.contracted.push_back(s);
            d.primitive.push_back(std::int64_t(p));
        }
    }
    // Running sums from 0: shells of 1, 3 and 1 functions give 0, 1, 4, 5, and the last entry is
    // the total.
    d.first_sph.push_back(0);
    d.first_cart.push_back(0);
    for (const auto& e : shells) {
        d.first_sph.push_back(d.first_sph.back() + e.size());
        d.first_cart.push_back(d.first_cart.back() + ncart(e.l));
    }
    d.n_s = d.first_sph.back();
    d.n_c = d.first_cart.back();
    // shells is moved from here, so the offsets have to be formed before.
    if (!shells.empty()) d.view = make_basis_view(std::move(shells), atoms, orbital.natoms);
    d.view.natoms = orbital.natoms;
    return d;
}

} // namespace qx
