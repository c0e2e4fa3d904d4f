#pragma once
// The WFN interface file for programs of the atoms-in-molecules kind: orbitals expanded over plain
// Cartesian Gaussian primitives x^a y^b z^c exp(-alpha r^2), each primitive with its centre, type and
// exponent, one coefficient per primitive and orbital, the nuclei and the total energy.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"

namespace qx {

struct wfn_primitives {
    std::int64_t nprim = 0, norb = 0;
    std::vector<double> exponent;          // per primitive
    std::vector<std::int64_t> centre, type; // per primitive (from 1)
    std::vector<double> coef;               // nprim x norb, column k = orbital k
};

struct wfn_labels {
    std::string title, orbital_label = "MO";
    std::string energy_label = " THE RHF ENERGY =", virial_label = "THE VIRIAL(-V/T)=";
    double energy = 0.0, virial = 0.0;
};

// The primitive expansion of norb orbitals given over the Cartesian functions of the view (corb: ncart x
// norb, column-major). Primitives run shell by shell, component by component, primitive by primitive; the
// sixth and seventh components of an f shell exchange their coefficients, so that type 16 carries yyz and
// type 17 xyy. Stops the run when the counts do not add up.
wfn_primitives wfnprep(const basis_view& view, const double* corb, std::int64_t norb, std::int64_t nprim);

// Energy and virial ratio of the last $energy line of the control file (0 when it cannot be read).
void wfn_energy(const std::string& control, wfn_labels& labels, std::ostream& out);

// Writes the file: the orbitals whose occupation exceeds 1e-9 in magnitude, numbered by their position in
// the list. A failed open or write prints the error lines and stops the run.
void wrwfn(const std::string& file, const wfn_labels& labels, const structure& mol, const wfn_primitives& p,
           const std::vector<double>& occupations, const std::vector<double>& energies, std::ostream& out);

// $wfn: the density (packed over the Cartesian functions, off-diagonals doubled) as natural orbitals in the
// file "wfn" of the calculation directory, with the overlap and occupation analyses on out. code names the
// density's source: 0 a density file (its name the title), 1 SCF/DFT, 2 MP2, 3 TDSCF/TDDFT, 4 a density
// read from a file.
void fanalwfn(int code, const std::string& density_file, const double* density, const calculation& c,
              std::ostream& out);

} // namespace qx
