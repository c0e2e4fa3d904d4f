#pragma once
// Finite-field runs: the field energy of the nuclei added to each run's nuclear repulsion, and the dipole
// moment and static polarizability from the run energies by central differences, with the field table.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "orvexlib/fields_input.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// -sum_a Z_a (R_a . F); 0 without atoms.
double repfld(std::int64_t natoms, const double* charges, const double* xyz, double fx, double fy, double fz);

// What the analysis finds. The run energies include the nuclei's field energy, so minus the energy
// gradient is the total dipole; the electronic part is that minus the nuclear dipole.
struct field_response {
    bool derivatives = false;                   // deriv1 or deriv2: dipole and polarizability made
    double elec[3]{}, nuc[3]{}, total[3]{};
    double axx = 0, ayy = 0, azz = 0, axy = 0, axz = 0, ayz = 0;
    bool full = false;                           // deriv2: the whole tensor
    std::int64_t first_explicit = 1;             // first field of $electrostatic field in the list
};
// energies: slots 0 .. nfield (slot 0 the zero-field run).
field_response finite_field_response(const field_options& f, const std::vector<double>& energies,
                                     const structure& mol);

// The dipole block and the field table, then $dipole and $polarizability (and $energy when energy is set)
// rewritten. made: slot i is true when run i was made; nothing is printed or written unless every run the
// analysis needs was made. The note of the $polarizability rewrite goes to notes, apart from the table.
void prtfld(const field_options& f, const std::vector<double>& energies, const std::vector<bool>& made,
            const structure& mol, bool energy, const std::string& control, const std::string& program,
            std::ostream& out, std::ostream& notes);

} // namespace qx
