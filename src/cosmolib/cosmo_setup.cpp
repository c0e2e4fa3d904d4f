// The COSMO steps of orvex before the SCF.
#include "calculation/calculation.hpp"
#include "cosmolib/cosmo_module.hpp"
#include "cosmolib/cosmo_surfamat.hpp"
#include "cosmolib/iso_cavity.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

#include <ostream>

namespace qx::cosmo_module {

void cosmo_setup(const vcontrol& kw, const calculation& calc, const mpiparam& mpinodes, bool dft,
                 cosmo_data& s, cosmo_arrays& a, std::ostream& out, bool timing, std::int64_t irest) {
    if (!kw.cosmo.value) return;
    s.out = &out;
    cosmo_on = true;
    std::string method = dft ? "DFT" : "SCF";
    const std::int64_t n = calc.mol.natoms;
    cosmo::cavity_molecule mol;
    mol.natoms = n;
    mol.xyz.assign(calc.mol.xyz.begin(), calc.mol.xyz.begin() + std::ptrdiff_t(3 * n));
    mol.symbols.assign(calc.mol.symbol.begin(), calc.mol.symbol.begin() + std::ptrdiff_t(n));
    cosmo::cavity_symmetry sym;
    sym.nsymop = std::max<std::int64_t>(calc.group.ntrans, 1);
    if (sym.nsymop > 1) {
        sym.symop.assign(calc.group.symop.begin(), calc.group.symop.begin() + std::ptrdiff_t(9 * sym.nsymop));
        sym.symnuc.resize(std::size_t(n * sym.nsymop));
        for (std::int64_t k = 1; k <= sym.nsymop; ++k)
            for (std::int64_t at = 1; at <= n; ++at) sym.symnuc[std::size_t((k - 1) * n + at - 1)] = calc.symnuc.image(at, k);
    }
    init_cosmo_data(calc.control, mpinodes, n, sym.nsymop, mol.symbols, s, false);
    if (s.read_cosmo_data) {
        if (s.isodens) quit("Combination of the isodensity approach and frozen charges not implemented");
        cosmo::read_cosmo_data(s, a, mpinodes);
        if (s.new_output && s.frozen_charges) {
            out << lstr("This run uses frozen charges (from previous solvent iteration)")
                << lstr("Work to create reaction field = ", -s.ediel);
            s.ediel_frozen = s.ediel;
        }
        if (mpinodes.master) cosmo_file_io("init", s, std::nullopt, &method);
        return;
    }
    cosmo::cosmo_stati(s, a, mol, sym, mpinodes);
    cosmo_mem_alloc("standard_scf", s, a);
    if (mpinodes.master) cosmo_file_io("init", s, std::nullopt, &method);
    cosmo::cosmo_surfamat(s, a, mol, sym, mpinodes, timing);
    // An isodensity cavity follows the density of the iterations; the orbitals of a restart are not those
    // it was made from. The stop comes before the standard cavity is kept for it.
    if (s.isodens && irest == 1) {
        out << fstr("(2a)", "COSMO: restart not impl. for ", "isodens cavity")
            << fstr("(2a)", "Please increase $scfiter ", "and redo the calculation (with the orig. mos)");
        quit("COSMO: ERROR: no restart for isodens cav.");
    }
    // The standard cavity stays the reference of the outlying-charge correction of a density-based one.
    if ((s.isodens || s.isorad) && mpinodes.master) {
        cosmo_file_io("init", s, s.origcosdat, &method);
        double energy = 0.0;
        dump_cosdat("write", s, a, energy, "origcosdat", s.origcosdat);
        cosmo_file_io_dble("write", a.cosurf, 3 * (a.nps + a.npspher), "origcosurf", s.origcosdat);
        cosmo_file_io_int("write", a.iatsp, 2 * a.nps + a.npspher, "origiatsp", s.origcosdat);
    }
    // an isorad cavity follows the radii only and is built at once; an isodensity cavity is built from the
    // density in the first SCF iteration
    if (s.isorad) cosmo::iso_surfamat(true, s, a, n, mol.xyz, mol.symbols, nullptr, mpinodes);
}

} // namespace qx::cosmo_module
