/*
 * Turns the data of a calculation into the input of two orbital analyses and runs them. For the
 * natural orbitals it gathers the overlap, the total density and the electron counts and hands
 * them to mknatu. For the corresponding orbitals it passes both spin sets to crsporbsym and, on
 * request, writes the results over Cartesian functions and makes the control file refer to them.
 */
#include "lmolib/orbital_analyses.hpp"

#include <cmath>
#include <fstream>
#include <ostream>
#include <string>

#include "algebralib/lapack.hpp"
#include "lmolib/corresponding_orbitals.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;

// The result has the length of a. Where b is shorter the rest of a is kept, so an empty beta set
// leaves the alpha occupations as they are.
std::vector<double> plus(std::vector<double> a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
        a[k] += b[k];
    return a;
}
} // namespace

mknatu_input natural_orbital_input(const calculation& c) {
    mknatu_input in;
    in.n = c.nbf();
    in.s = one_electron(c, "overlap", integral_basis::ao);
    if (c.occ.uhf) {
        in.nsets = 2;
        in.d = plus(density_in_ao(c, c.alpha, c.occ.alpha), density_in_ao(c, c.beta, c.occ.beta));
        in.na = std::llround(c.occ.alpha_electrons());
        in.nb = std::llround(c.occ.beta_electrons());
    } else {
        // the open shells of a restricted run are its further occupation sets
        bool open = false;
        // One nonzero entry past the first nsao_total is enough for nsets = 3, which mknatu
        // answers with its refusal.
        for (std::size_t k = std::size_t(c.nsao_total); k < c.occ.table.size(); ++k)
            open = open || c.occ.table[k] != 0.0;
        in.nsets = open ? 3 : 1;
        in.d = density_in_ao(c, c.alpha, plus(c.occ.alpha, c.occ.beta));
        // a closed shell: the electrons split evenly
        in.na = std::llround(c.occ.alpha_electrons());
        in.nb = c.occ.beta.empty() ? in.na : std::llround(c.occ.beta_electrons());
    }
    // A p shell of three functions adds 2, 2, 2. mknatu passes the list to the printout only if it
    // has n entries.
    for (const shell& sh : c.view.shells)
        in.lplus1.insert(in.lplus1.end(), std::size_t(sh.size()), sh.l + 1);
    // scratch keeps its default of false, so mknatu takes the analysis route; the path naoscr
    // matters only to a caller that switches scratch on.
    in.control = c.control;
    in.natural = calculation_file(c, "natural");
    in.naoscr = calculation_file(c, "naoscr");
    return in;
}

void natural_orbitals(const calculation& c, std::ostream& out) {
    mknatu(natural_orbital_input(c), out);
}

void corresponding_orbitals(const calculation& c, std::string_view options, bool files, std::ostream& out) {
    modtrace("init", "crsporb");
    const i64 n = c.nbf();
    if (c.nsao_total != n) quit("$correspond needs as many orbitals as basis functions");
    const std::vector<double> s = one_electron(c, "overlap", integral_basis::ao);
    const std::vector<double> ca = orbitals_in_ao(c, c.alpha), cb = orbitals_in_ao(c, c.beta);
    const cso_type type = cso_type_of(options);
    const std::string label = c.irreps.empty() ? "a" : c.irreps.front();
    const cso_result r = crsporbsym(label, type, 0.999, ca, cb, s, c.occ.alpha, c.occ.beta, n, out);
    if (!files) {
        modtrace("exit", "crsporb");
        return;
    }
    const i64 ncart = c.ncart();
    const std::vector<double> t = cartesian_to_ao(c);
    for (int spin = 0; spin < 2; ++spin) {
        const std::vector<double>& cso = spin == 0 ? r.ca : r.cb;
        std::vector<double> cart(static_cast<std::size_t>(ncart * n));
        // t is ncart x n and the orbitals are n x n, so cart has one column of ncart coefficients
        // for each orbital.
        if (n > 0) dgemm('N', 'N', ncart, n, n, 1.0, t.data(), ncart, cso.data(), n, 0.0, cart.data(), ncart);
        const std::string group = spin == 0 ? "$corresponding_alpha_mos" : "$corresponding_beta_mos";
        const std::string name = spin == 0 ? "cso_al" : "cso_be";
        write_cso_file(calculation_file(c, name), group, type, label, cart, r.overlap, ncart, n);
        wrfref(group, name, c.control);
    }
    modtrace("exit", "crsporb");
}

} // namespace qx
