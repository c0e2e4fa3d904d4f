#pragma once
// What a run needs of the DFT set-up: the DFT settings record that later stages read, and the refusals
// of the set-up. The Kohn-Sham machinery (functionals, grids, dispersion) is not built yet: a run without
// $dft gets the settings of a Hartree-Fock run, one with $dft is refused.
#include "utilib/virtualcontrol.hpp"

#include <cstdint>

namespace qx {

struct dft_settings {
    bool ldft = false;
    bool lda = false, gga = false, hybrid = false, mgga = false, rangesep = false;
    std::int64_t nfun = 0; // functional number, 0 without DFT
    bool donl = false, doscnl = false;
};

// The DFT input stage of a run: copies $dft into the settings and refuses a restricted open-shell DFT
// run (nshtype 2 or more without $uhf), orbital-dependent functionals (nfun 50 and 60) and, until the
// functionals are built, every DFT run.
void dft_setup(const vcontrol& kw, std::int64_t nshtype, bool luhf, dft_settings& s);

} // namespace qx
