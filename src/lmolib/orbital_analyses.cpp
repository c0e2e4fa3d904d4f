#include "lmolib/orbital_analyses.hpp"

#include <fstream>
#include <ostream>
#include <string>

#include "algebralib/lapack.hpp"
#include "lmolib/corresponding_orbitals.hpp"
#include "lmolib/natural_orbitals.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {
using i64 = std::int64_t;

std::vector<double> plus(std::vector<double> a, const std::vector<double>& b) {
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
        a[k] += b[k];
    return a;
}
} // namespace

void natural_orbitals(const calculation& c, std::ostream& out) {
    const i64 n = c.nbf();
    const std::vector<double> s = one_electron(c, "overlap", integral_basis::ao);
    std::vector<double> d;
    i64 na = 0, nb = 0;
    if (c.occ.uhf) {
        d = plus(density_in_ao(c, c.alpha, c.occ.alpha), density_in_ao(c, c.beta, c.occ.beta));
        na = electron_count(c.occ.alpha);
        nb = electron_count(c.occ.beta);
    } else {
        d = density_in_ao(c, c.alpha, plus(c.occ.alpha, c.occ.beta));
        // a closed shell: the electrons split evenly (the open shells of a restricted run count as alpha)
        na = electron_count(c.occ.alpha);
        nb = c.occ.beta.empty() ? na : electron_count(c.occ.beta);
    }
    const natural_orbitals_result r = nomake(s, d, n, true, out);
    print_natural_s_squared(na, nb, r.sum_sq, out);
}

void corresponding_orbitals(const calculation& c, bool files, std::ostream& out) {
    const i64 n = c.nbf();
    if (c.nsao_total != n) quit("$correspond needs as many orbitals as basis functions");
    const std::vector<double> s = one_electron(c, "overlap", integral_basis::ao);
    const std::vector<double> ca = orbitals_in_ao(c, c.alpha), cb = orbitals_in_ao(c, c.beta);
    std::string options;
    {
        std::ifstream in(c.control);
        for (std::string l; std::getline(in, l);)
            if (l.compare(0, 12, "$correspond ") == 0 || l == "$correspond") {
                options = l.size() > 11 ? l.substr(11, 69) : "";
                break;
            }
    }
    const cso_type type = cso_type_of(options);
    const std::string label = c.irreps.empty() ? "a" : c.irreps.front();
    const cso_result r = crsporbsym(label, type, 0.999, ca, cb, s, c.occ.alpha, c.occ.beta, n, out);
    if (!files) return;
    const i64 ncart = c.ncart();
    const std::vector<double> t = cartesian_to_ao(c);
    for (int spin = 0; spin < 2; ++spin) {
        const std::vector<double>& cso = spin == 0 ? r.ca : r.cb;
        std::vector<double> cart(static_cast<std::size_t>(ncart * n));
        if (n > 0) dgemm('N', 'N', ncart, n, n, 1.0, t.data(), ncart, cso.data(), n, 0.0, cart.data(), ncart);
        const std::string group = spin == 0 ? "$corresponding_alpha_mos" : "$corresponding_beta_mos";
        const std::string name = spin == 0 ? "cso_al" : "cso_be";
        write_cso_file(calculation_file(c, name), group, type, label, cart, r.overlap, ncart, n);
        wrfref(group, name, c.control);
    }
}

} // namespace qx
