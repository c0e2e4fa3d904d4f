#pragma once
// Homogeneous electric fields of a finite-field run: the options of $fldopt, the derivative fields, the
// explicit fields of $electrostatic field, their check against the point group, and the printout.
//
// $fldopt words: "1st derivative [off]", "2nd derivative [off]" (numerical first / second derivatives of
// the energy with respect to the field), "edelt r" (field step, default 0.005), "fields [off]" (SCF runs in
// the fields of $electrostatic field), "geofield [off]" (the one field run only, without the zero-field
// reference). $electrostatic field: one field per line, "Ex Ey Ez [strength]" (with a strength the vector
// is scaled to that length).
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "pdummylib/mpiparam.hpp"

namespace qx {

// The field option record: efield holds 3 values per field, capacity mxfield.
struct field_options {
    std::int64_t nfield = 0;
    bool fields = false, geofld = false, deriv1 = false, deriv2 = false;
    double edelt = 0.005;
    std::int64_t mxfield = 0;
    std::vector<double> efield;

    double& e(std::int64_t c, std::int64_t i) { return efield[static_cast<std::size_t>(3 * (i - 1) + c - 1)]; }
    double e(std::int64_t c, std::int64_t i) const {
        return efield[static_cast<std::size_t>(3 * (i - 1) + c - 1)];
    }
};
void allocate_field_opt(field_options& f, std::int64_t capacity);
void deallocate_field_opt(field_options& f);

// The $fldopt switches and step (defaults when the control-file name is blank or the group is absent).
void fldinp(const std::string& control, const type_mpiparam::mpiparam& p, double& edelt, bool& deriv1,
            bool& deriv2, bool& fields, bool& geofld);
// The 6 (deriv1) or 18 (deriv2) standard fields of step edelt from column 1.
void flddef(field_options& f);
// Appends the fields of $electrostatic field.
void fldopt(const std::string& control, const type_mpiparam::mpiparam& p, field_options& f, std::ostream& out);
// Stop flag 1: the first field the group does not leave invariant stops the run (" symmetry breaking ");
// otherwise the flag is set to 1 and the check returns. ops: 9 values per operation, column-major.
void echeck(const field_options& f, std::int64_t nop, const std::vector<double>& ops, std::int64_t& stop,
            std::ostream& out);
void fldpr(const field_options& f, std::ostream& out);

// The whole field input of a run into f (allocated by the caller).
void rdfld(field_options& f, const std::string& control, const type_mpiparam::mpiparam& p,
           const std::vector<double>& ops, std::int64_t nop, std::ostream& out);

} // namespace qx
