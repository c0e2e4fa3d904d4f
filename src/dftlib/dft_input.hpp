#pragma once
// The DFT input step of a run: the $dft reader (grid and threshold keywords with their checks, the
// functional line handed to the catalogue, the local- and custom-hybrid lines), the input driver that
// picks the grid atoms and sizes every atomic grid and prints the "density functional" block, the
// functional lookup the dispersion codes use, and the settings of the task-parallel integration.
#include "dftlib/dftpar.hpp"
#include "pdummylib/mpiparam.hpp"
#include "symlib/symrecords.hpp"
#include "utilmod/basis_set.hpp"
#include "utilmod/type_grdatoms.hpp"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace qx {

struct gridin_input {
    std::int64_t unit = -1;  // the control file, open formatted
    std::string file = "control"; // its name, for the place of a refused number
    std::int64_t scfconv = 6;
    std::string program;     // name of the running program
    std::int64_t selector = 0; // 0 $dft, 1 $senex, 2 $dsenex
    bool parallel = false;
    bool donl = false, doscnl = false; // the VV10 switches of the run
};

// GRIDIN: fills the reader's fields of d (d.dummygrid is an input; d.radtab[2], the default xi set, is
// updated in place). Returns the completion flag, always true on return.
bool gridin(dftpar& d, const gridin_input& in, std::ostream& out);

// The functional text of a $dft line holding "functional": the rest of the line for a libxc or XCFun
// definition, else the first word after the keyword (rest: what follows it). False when there is none.
bool functional_line_text(const std::string& line, std::string& name, std::string& rest);

// GRIDBCAST: the reader's fields from the root to every process of a parallel run.
void gridbcast(dftpar& d, const mpiparam& mpinodes);

struct grinp_input {
    std::int64_t natoms = 0;
    const double* charge = nullptr;           // per atom
    const basis_set::basis* bas = nullptr;    // basis-set name of every atom
    std::int64_t scfconv = 6;
    mpiparam mpinodes;
    std::string control = "control";
    std::string program;
    std::int64_t selector = 0;
    bool donl = false, doscnl = false;
};

// GRINP: reads the DFT input and derives the per-atom grid data into d; sn receives the list of
// symmetry-distinct grid atoms (iuniq, nuniq), their orbit sizes and every atom's representative; ga the
// per-element radius tables.
void grinp(dftpar& d, type_symnuc::symnuc& sn, type_grdatoms::grdatom& ga, const grinp_input& in,
           std::ostream& out);

// GET_FUNCTIONAL: only the functional line of $dft through the catalogue, into d; returns the trimmed
// functional name.
std::string get_functional(dftpar& d, const std::string& control, const mpiparam& mpinodes, bool print,
                           std::ostream& out);

// RPARDF: one integer entry of $pardft; status 0 found, 1 group missing (value unchanged).
void rpardf(const std::string& control, const mpiparam& mpinodes, std::string_view entry, std::int64_t echo,
            std::int64_t& value, std::int64_t& status, std::ostream& out);
// PDFINP: the task size and the storage division of the task-parallel integration.
void pdfinp(const std::string& control, const mpiparam& mpinodes, std::int64_t echo, std::int64_t& memdiv,
            std::int64_t& tasksize, std::ostream& out);

} // namespace qx
