/*
 * Builds a basis_view, either from a basis record placed on a structure or from shells handed over
 * in code. Both overloads check one shell after another, stop the run at the first bad one and
 * pass each good one to append, which extends the per-shell lists and the presented function
 * count. Function numbers come from the counts reached so far, so shells must arrive in their
 * final order.
 */
#include "utilmod/shells.hpp"

#include <algorithm>
#include <string>

#include "utilib/quit.hpp"

namespace qx {

namespace {

// Appends shell g on atom at with its first Cartesian function, keeping the derived fields of v current.
void append(basis_view& v, shell&& g, std::int64_t at, std::int64_t first_cart) {
    v.max_l = std::max(v.max_l, g.l);
    v.max_nprim = std::max(v.max_nprim, g.nprim());
    // The exponent list must not be empty here, since the result of min_element is dereferenced;
    // both callers stop on a shell without primitives first.
    v.min_alpha.push_back(*std::min_element(g.alpha.begin(), g.alpha.end()));
    v.shell2atom.push_back(at);
    v.shell2cart.push_back(first_cart);
    // Taken before nbf grows, so it is this shell's own first function: pure s, p and d shells
    // start at 1, 2 and 5 and leave nbf at 9.
    v.shell2bf.push_back(v.nbf + 1);
    v.nbf += g.size();
    // The move comes last because it empties g, whose l, size and exponents are read above.
    v.shells.push_back(std::move(g));
}

} // namespace

basis_view make_basis_view(const basis& b, const structure& st) {
    basis_view v;
    v.pure = b.spherical;
    v.natoms = st.natoms;
    v.ncart = b.nbfao;
    const auto ns = std::size_t(std::max<std::int64_t>(b.nshell, 0));
    // The record's lists count from 1 and slot 0 is not read, so ns shells need ns + 1 entries; an
    // empty list stops the run even for zero shells.
    for (const auto* a : {&b.iatsh, &b.lsh, &b.iptsh, &b.nprsh, &b.ibfsh})
        if (a->size() <= ns) quit("make_basis_view: the basis record holds no shell list");
    v.shells.reserve(ns);
    v.shell2atom.reserve(ns);
    v.shell2cart.reserve(ns);
    v.shell2bf.reserve(ns);
    v.min_alpha.reserve(ns);
    for (std::int64_t s = 1; s <= b.nshell; ++s) {
        const auto k = std::size_t(s);
        const std::int64_t at = b.iatsh[k], l1 = b.lsh[k], p0 = b.iptsh[k], np = b.nprsh[k];
        if (at < 1 || at > st.natoms || std::int64_t(st.xyz.size()) < 3 * at)
            quit("make_basis_view: shell " + std::to_string(s) + " sits on atom " + std::to_string(at) +
                 ", which the structure does not have");
        if (l1 < 1) quit("make_basis_view: shell " + std::to_string(s) + " has no angular momentum");
        // The primitives are entries p0 to p0 + np - 1: p0 = 4 and np = 3 take 4 to 6, so both
        // lists need at least 7 entries.
        if (np < 1 || p0 < 1 || std::size_t(p0 + np) > b.ex.size() || std::size_t(p0 + np) > b.cs.size())
            quit("make_basis_view: shell " + std::to_string(s) + " has no primitives in the record");
        shell g;
        // The record stores l + 1: an s shell arrives as 1, and anything lower was refused above.
        g.l = int(l1 - 1);
        g.pure = b.spherical;
        g.O = {st.x(1, at), st.x(2, at), st.x(3, at)};
        g.alpha.assign(b.ex.begin() + p0, b.ex.begin() + p0 + np);
        g.contr.assign(b.cs.begin() + p0, b.cs.begin() + p0 + np);
        append(v, std::move(g), at, b.ibfsh[k]);
    }
    return v;
}

basis_view make_basis_view(std::vector<shell> shells, const std::vector<std::int64_t>& shell2atom,
                           std::int64_t natoms) {
    if (shells.size() != shell2atom.size())
        quit("make_basis_view: " + std::to_string(shells.size()) + " shells but " +
             std::to_string(shell2atom.size()) + " atom numbers");
    basis_view v;
    v.natoms = natoms;
    // The first shell sets the flag that the others are held to; with no shells the view is
    // Cartesian.
    v.pure = !shells.empty() && shells.front().pure;
    for (std::size_t k = 0; k < shells.size(); ++k) {
        shell& g = shells[k];
        const std::string name = "make_basis_view: shell " + std::to_string(k + 1);
        if (shell2atom[k] < 1 || shell2atom[k] > natoms) quit(name + " sits on an atom out of range");
        if (g.l < 0) quit(name + " has a negative angular momentum");
        if (g.alpha.empty() || g.alpha.size() != g.contr.size())
            quit(name + " has no primitives or unequal exponent and coefficient lists");
        if (g.pure != v.pure) quit(name + " disagrees with the first on pure functions");
        const std::int64_t first = v.ncart + 1;
        v.ncart += g.cartesian_size();
        append(v, std::move(g), shell2atom[k], first);
    }
    return v;
}

} // namespace qx
