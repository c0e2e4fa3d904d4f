#pragma once
// The run of ffgeom: set-up, topology, optimisation cycles, run files and post-processing.
#include "ufflib/atom_types.hpp"
#include "ufflib/forcefield.hpp"
#include "ufflib/symmetry_atoms.hpp"
#include "ufflib/topology.hpp"
#include "ufflib/uff_input.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::uff {

// Everything one run holds, filled stage by stage.
struct ffgeom_run {
    uff_input in;
    ff_switches sw;
    atom_types types;
    std::int64_t natoms = 0, ncart = 0, nfree = 0, nafix = 0, debug = 0;
    bool interactive = false;
    std::vector<double> xyz, charge, mass, q;
    std::vector<std::string> labels;
    std::vector<std::int64_t> undosort;
    symmetry_atoms sym;
    topology top;
    std::int64_t ncycle_before = 0;
};

// The whole program; returns the exit status (0 only for "UFF ended normally").
int ffgeom_main(int argc, char** argv);

// Standard output carries the results of the run: when it could not be written, says so on standard
// error (with the system's reason) and stops the run.
void check_output();

// The optimisation cycles, their run files and the post-processing (after the term parameters).
void optimise(ffgeom_run& r);

} // namespace qx::uff
