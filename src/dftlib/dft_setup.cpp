#include "dftlib/dft_setup.hpp"

#include "utilib/quit.hpp"

#include <algorithm>

namespace qx {

void dft_setup(const dft_setup_input& in, dft_state& s, std::ostream& out) {
    s = dft_state{};
    s.par.dft = in.kw->dft.value;
    if (!s.par.dft) return;
    if (in.nshtype >= 2 && !in.luhf) quit(">>>open shell dft only unrestricted<<<");
    s.symnuc = *in.symnuc;
    grinp_input g = in.grinp;
    // The nonlocal correction is on whenever its line is present ("$donl off" included), as usenl decides;
    // the grid input must see the same switches, or the correction runs on an NL grid without points.
    g.donl = in.kw->donl.isread;
    g.doscnl = in.kw->doscnl.isread;
    grinp(s.par, s.symnuc, s.grdatom, g, out);
    if (s.par.nfun == 50 || s.par.nfun == 60) quit("Use omfun to run orbital-dependent DFT functionals");
    if (g.mpinodes.parallel) pdfinp(g.control, g.mpinodes, 0, s.memdiv, s.tasksize, out);

    const dftpar& d = s.par;
    grid_molecule mol;
    mol.xyz = in.xyz;
    mol.charge = g.charge;
    mol.nat = g.natoms;
    mol.symop = in.group->symop.data();
    mol.ntrans = std::max<std::int64_t>(in.group->ntrans, 1);
    grid_sizes sizes;
    const std::size_t nc = std::size_t(d.ngrdat);
    sizes.nrad.assign(d.nrad.begin(), d.nrad.begin() + std::ptrdiff_t(nc));
    sizes.isph.assign(d.isph.begin(), d.isph.begin() + std::ptrdiff_t(nc));
    sizes.rscal.assign(d.rscal.begin(), d.rscal.begin() + std::ptrdiff_t(nc));
    sizes.radtyp = d.radtyp;
    sizes.radpar = d.radpar;
    sizes.fullgrid = d.fullshell == 1;
    dftdat(s.sg, d.lobatto ? d.ntheta : 0, d.nphi, in.group->symbol, *g.bas, mol, s.symnuc,
           s.grdatom.bsradii.data(), sizes, s.data, out);
}

} // namespace qx
