// The screening data of an orvex run: recursion index tables, monomial lists and one bound per shell
// pair, with the integral statistics run that ends after them.
#include "qvrnix/stages.hpp"

#include "intlib/bound.hpp"
#include "intlib/indgen.hpp"
#include "utilmod/monom.hpp"

#include <cstdlib>

namespace qx::orvex {

bool shellpairs_bounds(run_context& r) {
    const run_sizes& z = r.sizes;
    // The calculation record keeps the symmetry-distinct pair table in every run: the one-electron passes
    // walk it. A molecule whose shells are all their own images gets the trivial table from the same call.
    indgen(std::max<std::int64_t>(2 * z.nlval - 2, 0));
    constexpr std::int64_t capacity = 286;
    r.monomial_x.assign(capacity, 0);
    r.monomial_y.assign(capacity, 0);
    r.monomial_z.assign(capacity, 0);
    monom(z.nlval, r.nmonomials, r.monomial_x.data(), r.monomial_y.data(), r.monomial_z.data(), nullptr,
          capacity, 10, 0);

    cosmo_module::cosmo_dummy_alloc(r.cosmo, r.cosmo_arrays);
    if (r.kw.cosmo.value && !r.flags.lproper) cosmo_module::cosmo_setup(r.kw, r.cosmo, r.cosmo_arrays);

    // Bounds of every pair: the bound driver gets each pair as its own representative, so the values do
    // not depend on how the symmetry table orders the pairs.
    const std::int64_t np = z.nshpair;
    r.bounds.assign(std::size_t(std::max<std::int64_t>(np, 0)), 0.0);
    if (np > 0) {
        const bound_basis bb = bound_basis_of(r.calc.bas);
        const bound_sympairs sym = bound_sympairs_none(z.nshell);
        std::vector<double> unused(std::size_t(np), 0.0);
        std::vector<char> sel(std::size_t(z.nshell + 1), 0);
        std::vector<double> primfac(bb.expbas.size(), 1.0);
        lcginfo lcg;
        lcg.corfacn = "xxx";
        double d1max = 0, dbmax = 0, d2max = 0;
        const bool* none = reinterpret_cast<const bool*>(sel.data());
        bound(r.scftol, false, 6, r.kw, np, r.allmax, r.bounds.data(), 0, d1max, unused.data(), unused.data(),
              0, dbmax, unused.data(), unused.data(), 0, d2max, unused.data(), unused.data(), unused.data(),
              none, none, none, primfac.data(), bb, r.calc.mol.xyz.data(), sym, r.mpinodes, 0, lcg);
    }

    if (std::abs(r.flags.statrun) == 1) {
        county(np, r.allmax, r.scftol);
        r.bounds.clear();
        return false;
    }
    return true;
}

} // namespace qx::orvex
