#include "utilmod/shells.hpp"

#include <algorithm>
#include <string>

#include "utilib/quit.hpp"

namespace qx {

basis_view make_basis_view(const basis& b, const structure& st) {
    basis_view v;
    v.pure = b.spherical;
    v.natoms = st.natoms;
    v.ncart = b.nbfao;
    const auto ns = std::size_t(b.nshell);
    v.shells.reserve(ns);
    v.shell2atom.reserve(ns);
    v.shell2cart.reserve(ns);
    v.shell2bf.reserve(ns);
    v.min_alpha.reserve(ns);
    std::int64_t nbf = 0;
    for (std::int64_t s = 1; s <= b.nshell; ++s) {
        const auto k = std::size_t(s);
        const std::int64_t at = b.iatsh[k], l1 = b.lsh[k], p0 = b.iptsh[k], np = b.nprsh[k];
        if (at < 1 || at > st.natoms || std::int64_t(st.xyz.size()) < 3 * at)
            quit("make_basis_view: shell " + std::to_string(s) + " sits on atom " + std::to_string(at) +
                 ", which the structure does not have");
        if (l1 < 1) quit("make_basis_view: shell " + std::to_string(s) + " has no angular momentum");
        if (np < 1 || p0 < 1 || std::size_t(p0 + np) > b.ex.size() || std::size_t(p0 + np) > b.cs.size())
            quit("make_basis_view: shell " + std::to_string(s) + " has no primitives in the record");
        shell g;
        g.l = int(l1 - 1);
        g.pure = b.spherical;
        g.O = {st.x(1, at), st.x(2, at), st.x(3, at)};
        g.alpha.assign(b.ex.begin() + p0, b.ex.begin() + p0 + np);
        g.contr.assign(b.cs.begin() + p0, b.cs.begin() + p0 + np);
        v.max_l = std::max(v.max_l, g.l);
        v.max_nprim = std::max(v.max_nprim, g.nprim());
        v.min_alpha.push_back(*std::min_element(g.alpha.begin(), g.alpha.end()));
        v.shell2atom.push_back(at);
        v.shell2cart.push_back(b.ibfsh[k]);
        v.shell2bf.push_back(nbf + 1);
        nbf += g.size();
        v.shells.push_back(std::move(g));
    }
    v.nbf = nbf;
    return v;
}

} // namespace qx
