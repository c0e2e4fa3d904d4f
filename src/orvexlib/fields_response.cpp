/*
 * Turns the energies of the separate field runs into a dipole moment and a polarizability, and
 * prints them with a table of the explicit fields. Energies are found by slot: 0 is the zero-field
 * run and i the field i of the list, in the order flddef and fldopt filled it. prtfld first makes
 * sure the needed runs exist, then calls finite_field_response and passes its results on to the
 * data groups.
 */
#include "orvexlib/fields_response.hpp"

#include <cmath>
#include <ostream>

#include "utilib/fortran_format.hpp"
#include "utilmod/result_groups.hpp"

namespace qx {

using i64 = std::int64_t;

double repfld(i64 natoms, const double* charges, const double* xyz, double fx, double fy, double fz) {
    double e = 0.0;
    for (i64 a = 0; a < natoms; ++a)
        e -= charges[a] * (xyz[3 * a] * fx + xyz[3 * a + 1] * fy + xyz[3 * a + 2] * fz);
    return e;
}

field_response finite_field_response(const field_options& f, const std::vector<double>& E, const structure& mol) {
    field_response r;
    // The derivative fields fill the first 18 or 6 slots. This is set before the early return
    // because the table of prtfld needs it without derivatives too.
    r.first_explicit = f.deriv2 ? 19 : (f.deriv1 ? 7 : 1);
    if (!f.deriv1 && !f.deriv2) return r;
    r.derivatives = true;
    const double d = f.edelt;
    const auto e = [&](std::size_t i) { return E.at(i); };
    // Odd slots hold the + step, even ones the - step. With d = 0.005 and e(1) - e(2) = -0.0004
    // the gradient is -0.04 and the total dipole along x is 0.04.
    const double g[3] = {(e(1) - e(2)) / (2 * d), (e(3) - e(4)) / (2 * d), (e(5) - e(6)) / (2 * d)};
    for (int c = 0; c < 3; ++c) {
        r.nuc[c] = 0.0;
        for (i64 a = 0; a < mol.natoms; ++a)
            r.nuc[c] += mol.charge[static_cast<std::size_t>(a)] * mol.xyz[static_cast<std::size_t>(3 * a + c)];
        r.total[c] = -g[c];
        r.elec[c] = -g[c] - r.nuc[c];
    }
    const double d2 = d * d;
    // Minus the second derivative, which needs the zero-field energy: with d = 0.005 and both
    // field energies 0.000125 below e(0), the result is 0.00025 / 0.000025 = 10. Dividing by d2
    // magnifies errors in the energies 40000 times at this step.
    r.axx = (2 * e(0) - e(1) - e(2)) / d2;
    r.ayy = (2 * e(0) - e(3) - e(4)) / d2;
    r.azz = (2 * e(0) - e(5) - e(6)) / d2;
    if (f.deriv2) {
        r.full = true;
        // Minus the mixed derivative: the slots of unlike signs (8, 9) less those of like signs
        // (7, 10). Without deriv2 these three elements stay 0.
        r.axy = ((e(8) + e(9)) - (e(7) + e(10))) / (4 * d2);
        r.axz = ((e(12) + e(13)) - (e(11) + e(14))) / (4 * d2);
        r.ayz = ((e(16) + e(17)) - (e(15) + e(18))) / (4 * d2);
    }
    return r;
}

void prtfld(const field_options& f, const std::vector<double>& energies, const std::vector<bool>& made,
            const structure& mol, bool energy, const std::string& control, const std::string& program,
            std::ostream& out, std::ostream& notes) {
    // the runs the analysis reads: the reference (unless geofield) and every field
    for (i64 i = f.geofld ? 1 : 0; i <= f.nfield; ++i)
        if (static_cast<std::size_t>(i) >= made.size() || !made[static_cast<std::size_t>(i)]) return;
    const field_response r = finite_field_response(f, energies, mol);
    const std::string stars = "  " + std::string(76, '*');
    if (r.derivatives) {
        out << "\n\n" << stars << "\n       Dipole moment :\n"
            << "                 elec          nuc         total   (a.u.)\n";
        static const char* label[3] = {"      x   ", "      y   ", "      z   "};
        for (int c = 0; c < 3; ++c)
            out << fstr("(a,3f13.6)", label[c], r.elec[c], r.nuc[c], r.total[c]);
        const double norm = std::sqrt(r.total[0] * r.total[0] + r.total[1] * r.total[1] + r.total[2] * r.total[2]);
        // the debye factor of this printout (the $dipole group carries its own)
        constexpr double debye_fldprint = 2.5417464511340113;
        out << fstr("(7x,a,f10.4,a,f10.4,a)", "|dipole moment| = ", norm, " a.u. = ", norm * debye_fldprint, " debye")
            << stars << "\n\n";
        // $dipole, then the tensor block and $polarizability, all before the table of the field energies
        out.flush();
        wrtdip(r.total, control, program);
        wrtens(r.axx, r.ayy, r.azz, r.axy, r.axz, r.ayz, r.full ? 1 : 0, control, "$polarizability", 1,
               energy, notes);
    }
    if (f.fields) {
        out << "\n\n" << stars << "\n       Finite fields :\n"
            << "       efield-x        efield-y        efield-z           energy\n";
        const auto row = [&](double x, double y, double z, double e) {
            out << fstr("(5x,3(f9.5,7x),g20.14)", x, y, z, e);
        };
        if (!f.geofld) row(0, 0, 0, energies.at(0));
        // Derivative fields are left out: with deriv1 and two explicit fields nfield is 8 and the
        // rows are slots 7 and 8.
        for (i64 i = r.first_explicit; i <= f.nfield; ++i)
            row(f.e(1, i), f.e(2, i), f.e(3, i), energies.at(static_cast<std::size_t>(i)));
        out << stars << "\n\n";
    }
}

} // namespace qx
