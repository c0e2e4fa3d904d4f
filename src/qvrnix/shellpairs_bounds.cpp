// The screening data of an orvex run: recursion index tables, monomial lists and one bound per shell
// pair, with the integral statistics run that ends after them.
#include "qvrnix/stages.hpp"

#include "intlib/bound.hpp"
#include "intlib/indgen.hpp"
#include "orvexlib/integral_statistics.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/timex.hpp"
#include "utilmod/monom.hpp"

#include <cstdlib>
#include <iostream>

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
    if (r.kw.cosmo.value && !r.flags.lproper) {
        if (r.flags.lprofile) timex("init", "cosmo.init");
        // the transfer file names the program that made it: "DFT" only for the semi-direct RI program
        cosmo_module::cosmo_setup(r.kw, r.calc, r.mpinodes, r.kw.halvern.value, r.cosmo, r.cosmo_arrays,
                                  std::cout, r.flags.lprofile, r.irest);
        if (r.flags.lprofile) timex("measure", "cosmo.init");
    }

    // Bounds of every pair: the bound driver gets each pair as its own representative, so the values do
    // not depend on how the symmetry table orders the pairs. They serve the integral statistics and the
    // SCF; an analysis of orbitals read from file uses neither, and its run leaves them zero.
    const std::int64_t np = z.nshpair;
    r.bounds.assign(std::size_t(std::max<std::int64_t>(np, 0)), 0.0);
    if (np > 0 && (!r.flags.lproper || std::abs(r.flags.statrun) == 1)) {
        const bound_sympairs sym = bound_sympairs_none(z.nshell);
        std::vector<char> sel(std::size_t(z.nshell + 1), 0);
        std::size_t nprim = 0;
        for (const auto& sh : r.calc.view.shells) nprim += sh.nprim();
        std::vector<double> primfac(nprim + 1, 1.0);
        lcginfo lcg;
        lcg.corfacn = "xxx";
        const bool* none = reinterpret_cast<const bool*>(sel.data());
        bound_args a{.basis = &r.calc.view, .sympr = &sym, .kw = &r.kw, .thrint = r.scftol, .lprint = false,
                     .iout = 6, .lshsel1 = none, .lshsel2 = none, .lshsel3 = none, .primfac = primfac.data(),
                     .mpinodes = &r.mpinodes, .intyp = 0, .lcg = &lcg};
        bound_results res;
        res.axmax = r.bounds.data();
        bound(a, res);
        r.allmax = res.allmax;
    }

    if (std::abs(r.flags.statrun) == 1) {
        // The count walks the Cartesian functions the Fock build works in.
        const basis_view& v = r.calc.view;
        std::vector<county_shell> shells;
        for (std::int64_t k = 1; k <= v.nshell(); ++k)
            shells.push_back({.lqsh = v[k].l + 1, .npsh = std::int64_t(v[k].nprim()),
                              .nbfsh = v[k].cartesian_size(), .ibfsh = v.shell2cart[std::size_t(k - 1)]});
        county(shells, r.bounds, r.allmax, r.flags.statrun, r.thresholds.rec, r.thresholds.thrlog, r.control,
               std::cout, r.flags.iosys, r.mpinodes, &r.calc.symshell);
        r.bounds.clear();
        return false;
    }
    return true;
}

} // namespace qx::orvex
