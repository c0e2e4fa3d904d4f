#pragma once
#include <vector>
// The DFT input stage of a run: with $dft, the settings record filled by the DFT input driver (grid
// atoms, grid sizes, functional and its route, the "density functional" block); without it, the settings
// of a Hartree-Fock run. Refuses a restricted open-shell DFT run and the orbital-dependent functionals.
#include "dftlib/dft_data.hpp"
#include "dftlib/dft_input.hpp"
#include "dftlib/dftpar.hpp"
#include "symlib/point_group.hpp"
#include "utilib/virtualcontrol.hpp"

#include <cstdint>
#include <iosfwd>

namespace qx {

// What the DFT stage keeps of a run: the settings, the symmetry-distinct grid atoms (a copy of the run's
// nuclear exchange table with the grid atoms' classes and representatives), the per-element radius
// tables, the spherical grids and the geometry data of the grids.
struct dft_state {
    dftpar par;
    type_symnuc::symnuc symnuc;
    type_grdatoms::grdatom grdatom;
    spherical_grids sg;
    dft_data data;
    std::int64_t tasksize = 1000, memdiv = 0; // task-parallel integration ($pardft, parallel runs only)
    // local hybrids: the S-junction pair list, formed at the first DFT step of the run and kept
    std::vector<bool> sjpair;
    bool sjpair_set = false;
};

struct dft_setup_input {
    const vcontrol* kw = nullptr;
    std::int64_t nshtype = 1;
    bool luhf = false;
    grinp_input grinp; // the run's atoms, basis names, scfconv, processes, control file and program
    const type_symnuc::symnuc* symnuc = nullptr;
    const double* xyz = nullptr;         // 3 x natoms, bohr
    const point_group* group = nullptr;  // symbol and operations
};

// The settings (GRINP), in a parallel run the task-parallel settings (PDFINP), then the grid data
// (DFTDAT).
void dft_setup(const dft_setup_input& in, dft_state& s, std::ostream& out);

} // namespace qx
