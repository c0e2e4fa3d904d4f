#include "dftlib/dft_setup.hpp"

#include "utilib/quit.hpp"

namespace qx {

void dft_setup(const dft_setup_input& in, dft_state& s, std::ostream& out) {
    s = dft_state{};
    s.par.dft = in.kw->dft.value;
    if (!s.par.dft) return;
    if (in.nshtype >= 2 && !in.luhf) quit(">>>open shell dft only unrestricted<<<");
    s.symnuc = *in.symnuc;
    grinp_input g = in.grinp;
    g.donl = in.kw->donl.value;
    g.doscnl = in.kw->doscnl.value;
    grinp(s.par, s.symnuc, s.grdatom, g, out);
    if (s.par.nfun == 50 || s.par.nfun == 60) quit("Use omfun to run orbital-dependent DFT functionals");
}

} // namespace qx
