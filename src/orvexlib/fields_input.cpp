/*
 * Turns two groups of the control file into one numbered list of field vectors in the caller's
 * field_options, whose array must be allocated first. rdfld sets the order: fldinp reads switches
 * and step, flddef fills the derivative fields from slot 1, fldopt counts on from there with the
 * explicit fields, echeck tests the list against the symmetry operations, and fldpr prints it. The
 * slot numbers carry meaning, since the response analysis picks its energies by them. A list that
 * outgrows mxfield ends in quit.
 */
#include "orvexlib/fields_input.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx {

using i64 = std::int64_t;

void allocate_field_opt(field_options& f, i64 capacity) {
    f.mxfield = capacity;
    f.efield.assign(static_cast<std::size_t>(3 * std::max<i64>(capacity, 0)), 0.0);
}

void deallocate_field_opt(field_options& f) { f.efield.clear(); }

namespace {

// A field strength in atomic units: at most what the field list's f10.6 prints. A field of one atomic unit
// already tears a molecule apart, and one of 1e300 leaves nothing finite in the SCF.
const number_domain field_size = number_domain::positive().at_most(999.999999);

// A name that is empty or starts with a blank counts as no control file. With several parallel
// processes the master alone reads; on the others fldinp leaves its defaults and fldopt returns
// without touching f.
bool reads_control(const std::string& control, const type_mpiparam::mpiparam& p) {
    return !control.empty() && control[0] != ' ' && (p.master || !p.parallel || p.nprocs == 1);
}

// The words of one line, in order, as NEXTWD splits them (blanks, '=' and NUL), each with the column
// behind it.
struct word {
    std::string text;
    // The 1-based column of the last character, which is also the 0-based index just behind the
    // word: for edelt in columns 1 to 5 it is 5, and line.substr(5) starts with what follows.
    i64 end = 0;
};
std::vector<word> words_of(const std::string& line, i64 start) {
    std::vector<word> w;
    i64 ibeg = 0, iend = 0;
    for (;;) {
        nextwd(line, start, ibeg, iend);
        if (ibeg == 0) break;
        w.push_back({line.substr(static_cast<std::size_t>(ibeg - 1), static_cast<std::size_t>(iend - ibeg + 1)),
                     iend});
        start = iend;
    }
    return w;
}

// The group line (found: count 1) and every line after it to the end of the file, 80 characters each;
// the file is closed before anything is interpreted.
std::vector<std::string> group_and_rest(const std::string& control, std::string_view group) {
    i64 unit = file_utils::open_seq(trim_right(control), {.form = "formatted", .status = "old"});
    std::string line(80, ' ');
    i64 count = 0;
    getgrp(unit, 1, 1, count, line, group);
    std::vector<std::string> lines;
    // Any other count gives an empty vector, which both callers take as an absent group. The lines
    // run past the group's end, so the callers must stop at the next $.
    if (count == 1) {
        lines.push_back(pad_to(line, 80));
        for (std::string rec; fio::read_line(unit, rec, 80) == 0;)
            lines.push_back(pad_to(rec, 80));
    }
    file_utils::releaseunit(unit);
    return lines;
}

} // namespace

void fldinp(const std::string& control, const type_mpiparam::mpiparam& p, double& edelt, bool& deriv1,
            bool& deriv2, bool& fields, bool& geofld) {
    // Set before the test on the control file, so that a process that reads nothing still leaves
    // with defined values.
    edelt = 0.005;
    deriv1 = deriv2 = fields = geofld = false;
    if (!reads_control(control, p)) return;
    const auto lines = group_and_rest(control, "$fldopt");
    if (!lines.empty()) {
        // The scan starts behind $fldopt and its separator, so options on the group line count.
        // From 0 the first word would be $fldopt itself, whose $ ends the loop.
        i64 start = 8;
        std::size_t next = 0;
        std::string line = lines[0];
        for (bool done = false; !done;) {
            const auto w = words_of(line, start);
            // A switch takes the word behind it: none leaves the switch on and goes to the next line.
            const auto toggle = [&](std::size_t& k, bool& sw) {
                if (k + 1 >= w.size()) {
                    sw = true;
                    k = w.size();
                    return;
                }
                // The word behind is consumed whatever it is, and anything but off means on:
                // "fields geofield" sets fields and leaves geofld as it was.
                sw = w[++k].text != "off";
            };
            for (std::size_t k = 0; k < w.size(); ++k) {
                const std::string& t = w[k].text;
                if (t[0] == '$') {
                    done = true;
                    break;
                }
                if (t[0] == '#') break;
                if (t == "1st" || t == "2nd") {
                    bool& sw = t == "1st" ? deriv1 : deriv2;
                    if (k + 1 >= w.size()) break;
                    if (w[++k].text == "derivative") toggle(k, sw);
                } else if (t == "edelt") {
                    // a word that is no number leaves the default step; one that is no finite number stops
                    std::string rest = line.substr(static_cast<std::size_t>(w[k].end));
                    double v = 0.0;
                    if (next_real_in(rest, v, number_domain::finite(), "edelt", number_place("$fldopt", control, line)) >
                        0) {
                        // a step of either sign gives the same derivatives; zero gives none
                        checked_real(std::fabs(v), first_word(line.substr(static_cast<std::size_t>(w[k].end))),
                                     field_size, "|edelt|", number_place("$fldopt", control, line));
                        // The sign of the step is kept. The number comes up again as the next word
                        // of the loop, where it matches no option.
                        edelt = v;
                    }
                } else if (t == "fields") {
                    toggle(k, fields);
                } else if (t == "geofield") {
                    toggle(k, geofld);
                }
            }
            if (done || ++next == lines.size()) break;
            line = lines[next];
            start = 0;
        }
    }
}

void flddef(field_options& f) {
    static const int dir[18][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},  {0, -1, 0}, {0, 0, 1},   {0, 0, -1},
                                   {1, 1, 0},  {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, 0, 1},  {1, 0, -1},
                                   {-1, 0, 1}, {-1, 0, -1}, {0, 1, 1}, {0, 1, -1}, {0, -1, 1}, {0, -1, -1}};
    const i64 m = f.deriv2 ? 18 : (f.deriv1 ? 6 : 0);
    if (m == 0) return;
    if (m > f.mxfield) quit(" too many fields !");
    for (i64 i = 1; i <= m; ++i)
        for (i64 c = 1; c <= 3; ++c)
            f.e(c, i) = f.edelt * dir[i - 1][c - 1];
    // Assigned, not added: the slots are filled from 1, so this must run before fldopt, which then
    // goes on at 7 or 19.
    f.nfield = m;
}

void fldopt(const std::string& control, const type_mpiparam::mpiparam& p, field_options& f, std::ostream& out) {
    if (!reads_control(control, p)) return;
    const auto lines = group_and_rest(control, "$electrostatic field");
    if (!lines.empty()) {
        out << "\n  option $electrostatic field found \n\n";
        for (std::size_t k = 1; k < lines.size(); ++k) {
            std::string rec = lines[k];
            wisch(rec);
            const std::string t(trim_right(rec));
            if (t.empty() || t[0] == '#') continue;
            if (t[0] == '$') break;
            if (++f.nfield > f.mxfield) quit(" too many fields !");
            const std::string where = number_place("$electrostatic field", control, rec);
            double v[3] = {0, 0, 0};
            static const char* what[3] = {" x-component of E is undefined ", " y-component of E is undefined ",
                                          " z-component of E is undefined "};
            static const char* name[3] = {"Ex", "Ey", "Ez"};
            const number_domain component = number_domain::finite().narrowed_to_at_least(-field_size.hi).at_most(field_size.hi);
            for (int c = 0; c < 3; ++c)
                if (next_real_in(rec, v[c], component, name[c], where) <= 0) quit(what[c]);
            double s = 0.0, scale = 1.0;
            if (next_real_in(rec, s, component, "strength", where) > 0) {
                const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                // The optional fourth number sets the length: 0 0 3 with strength 0.01 gives scale
                // 0.01/3 and the field (0, 0, 0.01), and a negative strength reverses the vector.
                // A vector of zero length gets scale 0 instead of a division by zero.
                scale = std::fabs(norm) < 1.0e-12 ? 0.0 : s / norm;
            }
            for (int c = 0; c < 3; ++c)
                f.e(c + 1, f.nfield) = scale * v[c];
        }
    } else {
        out << "\n lack of data group $electrostatic field !!! \n\n";
    }
}

// Averages the field over the operations, which leaves its totally symmetric part; an invariant
// field equals that average. Under a mirror z to -z the field (0, 0, 0.01) averages to zero and
// fails, while a rotation about z leaves it unchanged. nop divides the sum and must be at least 1.
void echeck(const field_options& f, i64 nop, const std::vector<double>& ops, i64& stop, std::ostream& out) {
    out << "\n checking symmetry of electric field vector(s) \n\n";
    for (i64 i = 1; i <= f.nfield; ++i) {
        const double E[3] = {f.e(1, i), f.e(2, i), f.e(3, i)};
        double avg[3] = {0, 0, 0};
        for (i64 k = 0; k < nop; ++k) {
            const double* R = ops.data() + 9 * k;
            for (int r = 0; r < 3; ++r)
                avg[r] += R[r] * E[0] + R[3 + r] * E[1] + R[6 + r] * E[2];
        }
        double d = 0.0;
        for (int r = 0; r < 3; ++r) {
            avg[r] /= static_cast<double>(nop);
            d += (E[r] - avg[r]) * (E[r] - avg[r]);
        }
        if (std::sqrt(d) >= 1.0e-5) {
            out << fstr("(/,a,i3,a,f10.6,a,f10.6,a,f10.6,/,a,/)", " vector ", i, " with components x = ", E[0],
                        " y = ", E[1], " z = ", E[2], " is not totally symmetric under this group ");
            if (stop == 1) quit(" symmetry breaking ");
            stop = 1;
            return;
        }
    }
    stop = 0;
}

void fldpr(const field_options& f, std::ostream& out) {
    if (!f.deriv1 && !f.deriv2 && !f.fields) return;
    out << "\n ELECTROSTATIC FIELD OPTIONS read in from data group $fldopt :\n\n";
    if (f.deriv1) out << " 1st. numerical derivatives of electrostatic field\n";
    if (f.deriv2) out << " 2nd. numerical derivatives of electrostatic field\n";
    if (f.deriv1 || f.deriv2) out << fstr("(a,g12.4)", " incremental field strength is : delta = ", f.edelt);
    if (f.fields) out << " SCF calculations for non-zero electrostatic fields\n";
    out << '\n';
    if (f.nfield > 0) {
        out << "\n electrostatic field parameters : \n\n";
        for (i64 i = 1; i <= f.nfield; ++i)
            out << fstr("(2x,i3,a,f10.6,a,f10.6,a,f10.6)", i, " :  Ex = ", f.e(1, i), " Ey = ", f.e(2, i),
                        " Ez = ", f.e(3, i));
    }
}

void rdfld(field_options& f, const std::string& control, const type_mpiparam::mpiparam& p,
           const std::vector<double>& ops, i64 nop, std::ostream& out) {
    f.nfield = 0;
    fldinp(control, p, f.edelt, f.deriv1, f.deriv2, f.fields, f.geofld);
    if (f.deriv1 || f.deriv2) flddef(f);
    if (f.fields || f.geofld) fldopt(control, p, f, out);
    if (f.nfield > 0) {
        // With 1 on entry the first unsymmetric field ends the run. Derivative fields of the
        // default step, pointing along x, y and z, pass only if the group holds nothing but the
        // identity.
        i64 stop = 1;
        echeck(f, nop, ops, stop, out);
    }
    // The count includes derivative fields, so geofield together with a derivative switch stops
    // here with at least 6 fields.
    if (f.geofld && f.nfield != 1) quit("geofld.and.nfield.ne.1");
    fldpr(f, out);
}

} // namespace qx
