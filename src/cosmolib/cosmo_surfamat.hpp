#pragma once
// Drivers of the standard cavity: the statistics run that sizes the arrays, the construction with its
// report, contiguity check, symmetry map, A-matrix and Cholesky factor, and the restart from the data a
// previous run stored.
#include "cosmolib/cosmo_module.hpp"
#include "pdummylib/mpiparam.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx::cosmo {

// The molecule as the cavity sees it: coordinates (3, natoms) bohr and element symbols ("h" for hydrogen).
struct cavity_molecule {
    std::int64_t natoms = 0;
    std::vector<double> xyz;
    std::vector<std::string> symbols;
};

// Point-group operations: symop (3, 3, nsymop) column-major, symnuc (natoms, nsymop) image atoms from 1.
struct cavity_symmetry {
    std::vector<double> symop = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::int64_t> symnuc;
    std::int64_t nsymop = 1;
};

// Sets nps and npspher of the arrays from allocate_nps or from a counting run of the segment construction.
void cosmo_stati(cosmo_module::cosmo_data& cosmo, cosmo_module::cosmo_arrays& arrays, const cavity_molecule& mol,
                 const cavity_symmetry& sym, const mpiparam& mpinodes);

// Builds the standard cavity into the arrays (sized by cosmo_stati and cosmo_mem_alloc) and, unless an
// isodensity-type cavity follows, replaces the A-matrix by its factor.
void cosmo_surfamat(cosmo_module::cosmo_data& cosmo, cosmo_module::cosmo_arrays& arrays, const cavity_molecule& mol,
                    const cavity_symmetry& sym, const mpiparam& mpinodes, bool timers = false);

// Packed lower Cholesky factor of the packed A-matrix in place, each diagonal position holding 1/L(i,i). A
// matrix that is not positive definite stops the run, the report naming the matrix by context.
void factorise_amat(std::vector<double>& a1mat, std::int64_t nps, const mpiparam& mpinodes,
                    std::string_view context);
// The same for a matrix whose caller goes on without it: false, and nothing printed, when it is not
// positive definite.
bool factorise_amat_if_positive(std::vector<double>& a1mat, std::int64_t nps, const mpiparam& mpinodes);

// The name of a COSMO work file in the process's temporary directory.
std::string local_name(std::string_view name);

// Restart: the cavity, charges and factor of a previous run from the transfer file and a1mat.tmp.
void read_cosmo_data(cosmo_module::cosmo_data& cosmo, cosmo_module::cosmo_arrays& arrays, const mpiparam& mpinodes);

} // namespace qx::cosmo
