#pragma once
// The DFT input stage of a run: with $dft, the settings record filled by the DFT input driver (grid
// atoms, grid sizes, functional and its route, the "density functional" block); without it, the settings
// of a Hartree-Fock run. Refuses a restricted open-shell DFT run and the orbital-dependent functionals.
#include "dftlib/dft_input.hpp"
#include "dftlib/dftpar.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <iosfwd>

namespace qx {

// What the DFT stage keeps of a run: the settings, the symmetry-distinct grid atoms (a copy of the run's
// nuclear exchange table with the grid atoms' classes) and the per-element radius tables.
struct dft_state {
    dftpar par;
    type_symnuc::symnuc symnuc;
    type_grdatoms::grdatom grdatom;
};

struct dft_setup_input {
    const vcontrol* kw = nullptr;
    std::int64_t nshtype = 1;
    bool luhf = false;
    grinp_input grinp; // the run's atoms, basis names, scfconv, processes, control file and program
    const type_symnuc::symnuc* symnuc = nullptr;
};

void dft_setup(const dft_setup_input& in, dft_state& s, std::ostream& out);

} // namespace qx
