#include "dftlib/dft_setup.hpp"

#include "utilib/quit.hpp"

namespace qx {

void dft_setup(const vcontrol& kw, std::int64_t nshtype, bool luhf, dft_settings& s) {
    s = dft_settings{};
    s.ldft = kw.dft.value;
    if (s.ldft) {
        if (nshtype >= 2 && !luhf) quit(">>>open shell dft only unrestricted<<<");
        quit("density functional theory ($dft) is not available in this build of orvex");
    }
    if (s.nfun == 50 || s.nfun == 60) quit("Use omfun to run orbital-dependent DFT functionals");
}

} // namespace qx
