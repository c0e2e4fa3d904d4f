#include "utilmod/shells.hpp"

#include <algorithm>
#include <string>

#include "utilib/quit.hpp"

namespace qx {

namespace {

void stop(std::int64_t s, const std::string& what) {
    quit("make_basis_view: shell " + std::to_string(s) + " " + what);
}

} // namespace

basis_view make_basis_view(std::vector<shell> shells, std::vector<std::int64_t> shell2atom,
                           std::int64_t natoms) {
    if (shell2atom.size() != shells.size()) quit("make_basis_view: one atom per shell is needed");
    basis_view v;
    v.natoms = natoms;
    v.pure = !shells.empty() && shells.front().pure;
    const auto ns = shells.size();
    v.shell2cart.reserve(ns);
    v.shell2bf.reserve(ns);
    v.min_alpha.reserve(ns);
    std::int64_t ncart = 0, nbf = 0;
    for (std::size_t k = 0; k < ns; ++k) {
        const shell& g = shells[k];
        const auto s = std::int64_t(k + 1);
        if (shell2atom[k] < 1 || shell2atom[k] > natoms)
            stop(s, "sits on an atom the structure does not have");
        if (g.alpha.empty() || g.contr.size() != g.alpha.size()) stop(s, "has no primitives");
        if (g.pure != v.pure) stop(s, "is presented over other functions than the first shell");
        v.max_l = std::max(v.max_l, g.l);
        v.max_nprim = std::max(v.max_nprim, g.nprim());
        v.min_alpha.push_back(*std::min_element(g.alpha.begin(), g.alpha.end()));
        v.shell2cart.push_back(ncart + 1);
        v.shell2bf.push_back(nbf + 1);
        ncart += g.cartesian_size();
        nbf += g.size();
    }
    v.ncart = ncart;
    v.nbf = nbf;
    v.shells = std::move(shells);
    v.shell2atom = std::move(shell2atom);
    return v;
}

basis_view make_basis_view(const basis& b, const structure& st) {
    const auto ns = std::size_t(std::max<std::int64_t>(b.nshell, 0));
    std::vector<shell> shells;
    std::vector<std::int64_t> atoms;
    shells.reserve(ns);
    atoms.reserve(ns);
    for (std::int64_t s = 1; s <= b.nshell; ++s) {
        const auto k = std::size_t(s);
        const std::int64_t at = b.iatsh[k], l1 = b.lsh[k], p0 = b.iptsh[k], np = b.nprsh[k];
        if (at < 1 || at > st.natoms || std::int64_t(st.xyz.size()) < 3 * at)
            stop(s, "sits on atom " + std::to_string(at) + ", which the structure does not have");
        if (l1 < 1) stop(s, "has no angular momentum");
        if (np < 1 || p0 < 1 || std::size_t(p0 + np) > b.ex.size() || std::size_t(p0 + np) > b.cs.size())
            stop(s, "has no primitives in the record");
        shell g;
        g.l = int(l1 - 1);
        g.pure = b.spherical;
        g.O = {st.x(1, at), st.x(2, at), st.x(3, at)};
        g.alpha.assign(b.ex.begin() + p0, b.ex.begin() + p0 + np);
        g.contr.assign(b.cs.begin() + p0, b.cs.begin() + p0 + np);
        shells.push_back(std::move(g));
        atoms.push_back(at);
    }
    basis_view v = make_basis_view(std::move(shells), std::move(atoms), st.natoms);
    // an empty record still says how it is presented
    v.pure = b.spherical;
    return v;
}

} // namespace qx
