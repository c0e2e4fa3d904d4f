// DCOSMO-RS: the sigma-potential file read in two passes, one cubic spline per potential, the spline
// evaluation with clamping, and the term the potentials add to the dielectric energy.
#include "cosmolib/cosmo_results.hpp"
#include "algebralib/lapack.hpp"
#include "cosmolib/coschol2.hpp"
#include "cosmolib/cosmo_quantities.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;

bool has(std::string_view l, std::string_view t) {
    return l.find(t) != std::string_view::npos;
}

// Both passes act on these kinds alike: skipped lines are passed over, and a keyword line that is
// not one of the known keys ends the reading.
enum class line_kind { header, skipped, data, keyword };

// One line of the file, left-justified, and its kind by the first character.
line_kind classify(std::string& line) {
    // The line is changed in place, so the callers go on with the trimmed text and the first
    // character decides the kind.
    adjust_left(line);
    line = std::string(trim_right(line));
    // An empty line counts as a keyword that matches no key, so a blank line ends the reading in
    // both passes.
    const char c = line.empty() ? ' ' : line[0];
    // A '#' or 'S' line opens a new potential only with "Sigma potential" in it; the "Sigma
    // potential coefficients" title holds the same words and has to be ruled out, or it would
    // count as one more potential.
    if (c == '#' || c == 'S')
        return has(line, "Sigma potential") && !has(line, "Sigma potential coefficients") ? line_kind::header
                                                                                          : line_kind::skipped;
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) return line_kind::data;
    return line_kind::keyword;
}

// The first value of text, as list-directed input takes it, as any finite number (the callers judge what
// the quantity allows with their own messages); false when it is no number. where names the file and line.
bool first_value(std::string_view text, double& v, std::string_view field, std::string_view where) {
    return lread(text, fref::at(v, number_domain::finite(), field, where)) == iostat_ok;
}

// The value written after a marker such as "T=" or "Element": leading blanks and one "=" are passed over,
// and the number is read whole. Absent marker: false with ok untouched.
bool value_after(const std::string& line, std::string_view marker, double& v, bool& ok, std::string_view field,
                 std::string_view where) {
    // The result tells whether the marker stands in the line, ok whether a number followed it.
    // "Element = 8" leaves "= 8", then " 8", and gives v = 8; "T= 298.15" has its sign inside the
    // marker and needs no erasing.
    const auto p = line.find(marker);
    if (p == std::string::npos) return false;
    std::string rest = line.substr(p + marker.size());
    adjust_left(rest);
    if (!rest.empty() && rest[0] == '=') rest.erase(0, 1);
    ok = first_value(rest, v, field, where);
    return true;
}

// One open potential file, read line by line by either pass. The unit is released by the
// destructor too, so a return or an exception on the way does not keep it open.
struct potfile {
    i64 unit = -1;
    std::string name, in; // in: the file a refused value stands in
    explicit potfile(std::string_view file) : name(trim_right(file)), in("the pot. file " + name) {
        if (name.size() > 200) quit("COSMO: cannot open pot. file for DCOSMO-RS");
        unit = file_utils::open_seq(name, {.form = "formatted", .status = "old", .cont = true});
        if (unit < 0) quit("COSMO: cannot open pot. file for DCOSMO-RS");
    }
    // false at the end of the file; a read error stops the run.
    bool next(std::string& line) {
        const int st = fio::read_line(unit, line, 200);
        if (st < 0) return false;
        if (st > 0) quit("COSMO: ERROR reading sig. pot. file I");
        return true;
    }
    // The place of a value of line, for the refusals.
    std::string where(std::string_view line) const {
        // A blank line gives npos here; clipping it to the length keeps remove_prefix within the
        // view.
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        return in + ", line \"" + std::string(trim_right(line)) + "\"";
    }
    void close() { file_utils::releaseunit(unit); }
    ~potfile() {
        if (unit >= 0) file_utils::releaseunit(unit);
    }
};

// The solvent's temperature (K) and the solute's mole fraction of a header, neither of them negative.
// The results carry the temperature in F8.2, which bounds it.
const quantity solvent_temperature{"T", number_domain::non_negative(), "f8.2"};
const quantity mole_fraction{"X", number_domain::non_negative()};

// These words have to cover each key of the first pass ("sum_x_" stands for both sums). A key
// known to that pass alone would end the second one at its line, and the potentials after it would
// be missed.
bool is_second_pass_keyword(const std::string& l) {
    return has(l, "epsilon") || has(l, "sum_x_") || has(l, "lambda_3") || has(l, "c0");
}

void refuse_early_data() {
    quit("COSMO: ERROR: pot. data before the first Sigma potential header in pot. file");
}

} // namespace

// First pass: counts the potentials and their points, which fit_rspot needs as npot and npoint,
// and collects the scalar values. epsilon and c0 are not reset here, so they keep the caller's
// values when the file gives none.
void fit_rspot_stati(std::string_view file, i64& npot, i64& npoint, double& epsilon, double& molfrac,
                     double& temperature, double& sum_x_vol, double& sum_x_area, double& lambda_3, double& c0,
                     std::ostream& out) {
    lambda_3 = sum_x_vol = sum_x_area = 0.0;
    // Accepted values of T and X are not negative, so -1 marks "not given" for the checks after
    // the loop.
    molfrac = temperature = -1.0;
    npoint = -1;
    npot = 0;
    potfile f(file);
    bool units = false;
    i64 count = 0;
    std::string line;
    while (f.next(line)) {
        const line_kind kind = classify(line);
        // Tested before the skipped lines are dropped, since the unit string may stand in a
        // comment line; both parts must be on the same line.
        if (has(line, "kcal/mol") && has(line, "A^2")) units = true;
        if (kind == line_kind::skipped) continue;
        if (kind == line_kind::data) {
            ++count;
            continue;
        }
        // A header closes the potential before it. With two potentials of 61 points, the first
        // header sets npoint to 0, the second sets it to 61, and the check after the loop compares
        // the last count of 61 with it. From the third header on, the comparison is made here,
        // while npot is still the number of the potential just ended.
        if (kind == line_kind::header) {
            if (npot == 0 && count > 0) refuse_early_data();
            if (npoint > 0 && count != npoint)
                quit(fstr("(a,i3)", "ERROR: COSMO: cannot read all points of pot number: ", npot));
            npoint = count;
            ++npot;
            bool ok = true;
            double v = 0.0;
            // Each header that gives T or X replaces the value of an earlier one, so the last one
            // in the file stands.
            if (value_after(line, "T=", v, ok, solvent_temperature.name, f.where(line))) {
                if (!ok) quit("COSMO: cannot read temperature from file " + f.name);
                temperature = solvent_temperature.checked(v, "", f.where(line));
            }
            if (value_after(line, "X=", v, ok, mole_fraction.name, f.where(line))) {
                if (!ok) quit("COSMO: cannot read mole fraction from file " + f.name);
                molfrac = mole_fraction.checked(v, "", f.where(line));
            }
            count = 0;
            continue;
        }
        struct keyword {
            const char* key;
            double* value;
        } keys[] = {{"epsilon", &epsilon},
                    {"lambda_3", &lambda_3},
                    {"sum_x_vol", &sum_x_vol},
                    {"sum_x_area", &sum_x_area},
                    {"c0", &c0}};
        bool matched = false;
        // The keys are searched as substrings in table order and the first hit ends the search, so
        // a line sets one value at most: the number after its first "=".
        for (const auto& k : keys) {
            if (!has(line, k.key)) continue;
            matched = true;
            const auto eq = line.find('=');
            double v = 0.0;
            if (eq != std::string::npos && first_value(std::string_view(line).substr(eq + 1), v, k.key, f.where(line))) {
                // The file's permittivity stands for the solvent's when $cosmo gives none; 0 or less is no
                // permittivity given, and a positive one is held to what $cosmo takes.
                if (k.value == &epsilon && v > 0.0) cosmo::epsilon.checked(v, "", f.where(line));
                *k.value = v;
            } else {
                // An unreadable value is only reported; the variable keeps what it had, and the
                // reading goes on.
                out << fstr("(3a)", "COSMO: cannot read ", k.key, " from file" + f.name);
            }
            break;
        }
        // An unknown keyword ends the pass, and nothing after it is looked at.
        if (!matched) break;
    }
    // With a single potential no second header has set npoint, which is still 0 from the first.
    if (npot == 1) npoint = count;
    // A T or X that was read has passed its check above: these stops are for a file that gives none.
    if (temperature < 0.0) quit("ERROR: COSMO: cannot read T=... from pot. file");
    if (molfrac < 0.0) quit("ERROR: COSMO: cannot read X=... from pot. file");
    // No header follows the last potential, so its count is compared here.
    if (count != npoint) quit(fstr("(a,i3)", "ERROR: COSMO: cannot get all points of pot number: ", npot));
    f.close();
    // A lone header without data passes the comparison above as 0 against 0 and is stopped here.
    if (npoint <= 0) quit("COSMO: ERROR: cannot detect number of points in pot. file");
    if (!units) {
        out << fstr("(3a)", " The potential file ", f.name,
                    " does not contain correct units (kcal/mol and A^2)")
            << fstr("(a)", " Please provide data in kcal/mol and A^2 or include the right unit string");
        quit("COSMO ERROR: cannot find unit definition");
    }
}

// Cubic spline through nspline + 1 evenly spaced knots, solved for the second derivatives at the n
// inner knots. x and y hold nspline + 1 values, coef 5 * nspline, and nspline must be at least 2.
void fit_cr_spline(std::span<const double> x, std::span<const double> y, i64 nspline, std::span<double> coef) {
    const i64 n = nspline - 1;
    const double h = x[1] - x[0];
    std::vector<double> a(static_cast<std::size_t>(n * n), 0.0), s(static_cast<std::size_t>(n));
    for (i64 r = 0; r < n; ++r) {
        a[std::size_t(r * n + r)] = 4.0;
        if (r > 0) a[std::size_t((r - 1) * n + r)] = a[std::size_t(r * n + r - 1)] = 1.0;
        // Continuity of the slope at an inner knot gives m[r] + 4 m[r+1] + m[r+2] = 6/h^2 times
        // the second difference of y. For y = 0, 1, 4 at h = 1 the right side is 12, which the
        // second derivative 2 of x^2 meets as 2 + 8 + 2.
        s[std::size_t(r)] = 6.0 / (h * h) * (y[std::size_t(r)] - 2.0 * y[std::size_t(r + 1)] + y[std::size_t(r + 2)]);
    }
    // The first equation has the end value m0, set equal to m1, so m0 + 4 m1 + m2 becomes 5 m1 +
    // m2. The last row is treated the same way at the other end.
    a[0] = 5.0;
    a[std::size_t(n * n - 1)] = 5.0;
    std::int64_t info = 0;
    // The matrix is symmetric, so its storage order does not matter to dgesv. The solution
    // replaces s, and a is overwritten by its factors.
    dgesv(n, 1, a.data(), n, s.data(), n, info);
    if (info != 0) quit("COSMO ERROR: DGESV problems with spline fit");
    // Second derivatives at the knots; the end values repeat their neighbours.
    std::vector<double> m(static_cast<std::size_t>(nspline + 1));
    m[0] = s[0];
    for (i64 j = 0; j < n; ++j)
        m[std::size_t(j + 1)] = s[std::size_t(j)];
    m[std::size_t(nspline)] = s[std::size_t(n - 1)];
    for (i64 j = 0; j < nspline; ++j) {
        const auto u = std::size_t(j);
        const double hj = x[u + 1] - x[u];
        double* c = &coef[5 * u];
        // Within a segment the spline is ((c0 t + c1) t + c2) t + c3 with t = sigma - c4.
        // eval_spline relies on this order and takes both the range and the step from the knots in
        // the fifth places.
        c[0] = (m[u + 1] - m[u]) / (6.0 * hj);
        c[1] = m[u] / 2.0;
        c[2] = (y[u + 1] - y[u]) / hj - hj * (2.0 * m[u] + m[u + 1]) / 6.0;
        c[3] = y[u];
        c[4] = x[u];
    }
}

// An upper bound, not the maximum, of |value| and |slope| over all segments: each power of t is
// replaced by that of h and each coefficient by its size. For c = 1, -1, 0, 0 and h = 1 the value
// bound is 2, the slope bound 5, and 5 is returned.
double spline_magnitude(std::span<const double> coef, i64 nspline) {
    if (nspline < 1) return 0.0;
    const double h = nspline >= 2 ? std::abs(coef[9] - coef[4]) : 0.0;
    double most = 0.0;
    for (i64 k = 0; k < nspline; ++k) {
        const double* c = &coef[std::size_t(5 * k)];
        const double a = std::abs(c[0]), b = std::abs(c[1]), cc = std::abs(c[2]), d = std::abs(c[3]);
        const double value = ((a * h + b) * h + cc) * h + d, slope = (3.0 * a * h + 2.0 * b) * h + cc;
        // a not-a-number coefficient is as far out of range as an infinite one
        if (!(value <= most) || !(slope <= most))
            most = std::isnan(value + slope) ? INFINITY : std::max(value, slope);
    }
    return most;
}

// Second pass: fits one spline per potential and assigns a potential to each atom. npot and npoint
// must come from fit_rspot_stati on the same file, and spotc must hold 5 * nspline * npot values.
// The entries of iatpot count potentials from 1.
void fit_rspot(std::string_view file, std::span<double> spotc, i64 nspline, i64 npoint, i64 npot, i64 natoms,
               std::span<i64> iatpot, std::span<std::string> symbols, std::ostream& out) {
    // One segment has no second knot to take the step from.
    const i64 stride = nspline >= 2 ? i64(std::floor(double(npoint - 1) / double(nspline))) : 0;
    // The stride is 0 when the npoint - 1 intervals are fewer than the segments asked for, as with
    // 61 points and 61 segments.
    if (stride < 1) quit("COSMO ERROR: too many splines or not enough pot. data");
    // With 61 points and 50 segments the stride is 1, the knots are the first 51 points and 10 are
    // left over. With a stride above 1, the points between the knots do not shape the spline
    // either, though they are not counted here.
    const i64 skip = npoint - (1 + nspline * stride);
    if (skip > 0) out << fstr("(a,i2,a)", "COSMO: skiping the last ", skip, " pot. data points in the fit");
    std::vector<double> sig(static_cast<std::size_t>(npoint)), mu(static_cast<std::size_t>(npoint)), xk(static_cast<std::size_t>(nspline + 1)),
        yk(static_cast<std::size_t>(nspline + 1));
    std::vector<i64> element(static_cast<std::size_t>(npot), 0);
    potfile f(file);
    i64 k = 0, count = 0, idefault = 0;
    // largest_line: the line of the potential's largest |mu|, named if the potential's spline is refused
    std::string line, largest_line;
    // Starting below 0 lets the first point set largest_line even when its mu is 0.
    double largest = -1.0;
    while (f.next(line)) {
        const line_kind kind = classify(line);
        if (kind == line_kind::skipped) continue;
        if (kind == line_kind::keyword) {
            if (is_second_pass_keyword(line)) continue;
            break;
        }
        if (kind == line_kind::header) {
            ++k;
            if (k > npot) quit("COSMO: ERROR cannot read all potential from  pot. file");
            double v = 0.0;
            bool ok = true;
            i64 z = 0;
            if (value_after(line, "Element", v, ok, "Element", f.where(line))) {
                if (!ok || v != std::trunc(v)) quit("COSMO: ERROR reading element number from pot. file.");
                z = i64(v);
            }
            element[std::size_t(k - 1)] = z;
            // A header without "Element" has z = 0 and is the default potential. Numbers start at
            // 1, so idefault = 0 after the loop means that none was found.
            if (z == 0) idefault = k;
            count = 0;
            largest = -1.0;
            continue;
        }
        if (k == 0) refuse_early_data();
        // Checked before the values are stored, because sig and mu have room for npoint values
        // only.
        if (++count > npoint) quit("COSMO: ERROR: while reading pot. file");
        double s = 0.0, m = 0.0;
        if (lread(line, fref(s, number_domain::finite(), "sigma", f.in), fref(m, number_domain::finite(), "mu", f.in)) != 0)
            quit("COSMO: ERROR reading pot.");
        sig[std::size_t(count - 1)] = s;
        mu[std::size_t(count - 1)] = m;
        if (std::abs(m) > largest) {
            largest = std::abs(m);
            largest_line = line;
        }
        // The fit is made as soon as the last point is in, so one pair of sig and mu serves the
        // potentials in turn.
        if (count == npoint) {
            // The splines and their evaluation take a single step for the whole sigma range.
            const double h = sig[1] - sig[0];
            // The first turn compares h with itself and so tests only its sign; the negated form
            // also stops a not-a-number step. For h = 0.001 a later step may differ by 1e-9. With
            // uneven steps eval_spline would pick the wrong segment.
            for (i64 i = 1; i < npoint; ++i)
                if (!(h > 0.0) || std::abs(sig[std::size_t(i)] - sig[std::size_t(i - 1)] - h) > 1e-6 * h)
                    quit("COSMO ERROR: sigma values of the pot. file are not evenly spaced");
            for (i64 j = 0; j <= nspline; ++j) {
                xk[std::size_t(j)] = sig[std::size_t(j * stride)];
                yk[std::size_t(j)] = mu[std::size_t(j * stride)];
            }
            // Potential k has its own block: with 50 segments the third starts at 5 * 50 * 2 =
            // 500. cosmo_rs finds it by the same formula.
            const std::span<double> coef =
                spotc.subspan(std::size_t(5 * nspline * (k - 1)), std::size_t(5 * nspline));
            fit_cr_spline(xk, yk, nspline, coef);
            if (!(spline_magnitude(coef, nspline) <= cosmo::sigma_potential_most)) {
                const std::vector<std::string> words = list_words(largest_line, 2);
                quit(f.where(largest_line) + ": mu \"" + (words.size() > 1 ? words[1] : std::string()) +
                     "\" takes the spline of its sigma potential beyond " + cosmo::sigma_potential_most_text);
            }
        }
    }
    if (k != npot) quit("COSMO: ERROR cannot read all potential from  pot. file");
    f.close();
    if (count != npoint) quit("COSMO: ERROR: suspicious number of pot. values in pot. file");
    if (idefault == 0) quit("COSMO error: cannot get default potential from pot file");
    // This also catches two potentials without an element, since both carry 0.
    for (i64 p = 0; p < npot; ++p)
        for (i64 q = p + 1; q < npot; ++q)
            if (element[std::size_t(p)] == element[std::size_t(q)]) {
                out << fstr("(a,i3,a)", "DCOSMO-RS potential file error: the element ",
                            element[std::size_t(p)], " has been defined twice");
                quit("DCOSMO-RS potential file error");
            }
    for (i64 a = 0; a < natoms; ++a) {
        std::string& sym = symbols[std::size_t(a)];
        if (sym.size() < 2) sym = pad_to(sym, 2);
        i64 z = 0;
        nugrep(sym, z);
        if (z <= 0) quit("COSMO: Cannot get atom number of " + sym.substr(0, 2));
        // The default holds unless a potential names the atom's element; no element occurs twice
        // by now, so at most one matches.
        i64 pot = idefault;
        for (i64 p = 0; p < npot; ++p)
            if (element[std::size_t(p)] == z) pot = p + 1;
        iatpot[std::size_t(a)] = pot;
    }
}

// Value and slope of one potential at sigma. status is 0 inside the range, -1 above and -2 below
// it, where the end value is held with slope 0, and -3 when no segment is found, with both results
// 0. The step is read from the second segment, so nspline must be at least 2.
void eval_spline(double sigma, double& value, double& slope, std::span<const double> coef, i64 nspline,
                 i64& status, std::ostream& out) {
    const double xfirst = coef[4];
    const double h = std::abs(coef[9] - coef[4]);
    // This is the left knot of the last segment; the range itself ends one step later, at xlast +
    // h.
    const double xlast = coef[std::size_t(5 * (nspline - 1) + 4)];
    status = 0;
    auto segment = [&](i64 k, double t) {
        const double* c = &coef[std::size_t(5 * (k - 1))];
        value = ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
        slope = (3.0 * c[0] * t + 2.0 * c[1]) * t + c[2];
    };
    if (sigma > xlast + h) {
        out << fstr("(a,f14.7,a,f14.7,a)", "   warning: cosmo sigma out of range ", sigma, "(max. ",
                    xlast + h, ")");
        segment(nspline, h);
        // The held value is constant beyond the end, so its derivative is 0 and not the slope of
        // the last segment.
        slope = 0.0;
        status = -1;
        return;
    }
    if (sigma < xfirst) {
        out << fstr("(a,2f14.7)", "   warning: cosmo sigma out of range ", sigma, xfirst);
        value = coef[3];
        slope = 0.0;
        status = -2;
        return;
    }
    // With xfirst = 0, h = 0.5 and sigma = 1.2 this gives floor(2.4) + 1 = 3, and the segment is
    // taken at t = 1.2 - 1.0 = 0.2.
    i64 k = i64(std::floor((sigma - xfirst) / h)) + 1;
    // A sigma at the upper end falls one past the last segment: with four segments of 0.5 from 0,
    // sigma = 2.0 gives k = 5 and is evaluated in segment 4 at t = 0.5.
    if (k > nspline) {
        if (std::abs(sigma - xlast - h) < 1e-6) {
            k = nspline;
        } else {
            out << fstr("(a,f14.7)", "COSMO PROBLEM: cannot calculate spline number of x= ", sigma);
            value = slope = 0.0;
            status = -3;
            return;
        }
    }
    segment(k, sigma - coef[std::size_t(5 * (k - 1) + 4)]);
}

// Adds the sigma potentials to the dielectric energy and, unless energy_only is set, derives the
// matching charges. ediel must belong to the charges in qcos, and a1mat is the matrix in the form
// coschol2 takes. qcos changes only when replace is set and energy_only is not.
void cosmo_rs(std::span<const double> a1mat, std::span<const double> ar, std::span<double> qcos, bool replace,
              double ediel, double& ecorr, bool energy_only, double polscal, i64 nps, double f,
              std::span<const double> spotc, std::span<const i64> iatpot, i64 nspline,
              std::span<const i64> iatsp, double c0, std::ostream& out) {
    // the two work arrays of nps values; memory that cannot hold them ends the run with the term's message
    const auto no_memory = [&] {
        out << fstr("(a)", "COSMO: cannot alloc. mem. for DCOSMO-RS");
        quit("COSMO: cannot alloc. mem. fir DCOSMO-RS");
    };
    const auto work = [&] {
        return or_stop(
            [&] { return std::vector<double>(static_cast<std::size_t>(std::max<i64>(nps, 0)), 0.0); },
            no_memory);
    };
    std::vector<double> phi = work(), q = work();
    double sum = 0.0;
    for (i64 i = 0; i < nps; ++i) {
        const auto u = std::size_t(i);
        // The potential file is in kcal/mol and A^2, so the charge density must be formed on that
        // area scale before the spline is looked up.
        const double area = ar[u] * cosmo_bohr2;
        const double sigma = qcos[u] / area;
        // Both lookups count from 1: the segment gives its atom, the atom its potential.
        const i64 pot = iatpot[std::size_t(iatsp[u] - 1)];
        double mu = 0.0, dmu = 0.0;
        i64 status = 0;
        eval_spline(sigma, mu, dmu,
                    spotc.subspan(std::size_t(5 * nspline * (pot - 1)), std::size_t(5 * nspline)), nspline,
                    status, out);
        // Values held at an end of the range (-1 and -2) are used after their warning; only a
        // missing segment stops the run.
        if (status < -2) quit("COSMO: problem during spline evaluation");
        const double u_i = polscal * mu - (1.0 - f) * c0 * sigma * sigma;
        // v_i is the derivative of u_i by sigma. As sigma is the charge over the area, it is also
        // the derivative of area * u_i by the segment's charge, so the two lines must change
        // together. At f = 1 the c0 term drops out of both.
        const double v_i = polscal * dmu - 2.0 * (1.0 - f) * c0 * sigma;
        phi[u] = v_i / cosmo_kcal;
        sum += area * u_i / cosmo_kcal;
    }
    ecorr = f * ediel + sum;
    if (energy_only || nps <= 0) return;
    // The derivatives act as a potential on the segments; the charges answering it come from the
    // same solver and factor -1 as in dophi, and f times the old charges is added to them.
    cosmo::coschol2(a1mat.data(), q.data(), phi.data(), nps, -1.0);
    for (i64 i = 0; i < nps; ++i)
        q[std::size_t(i)] += f * qcos[std::size_t(i)];
    if (replace) std::copy(q.begin(), q.end(), qcos.begin());
}

// s.ediel goes in as the plain dielectric energy and is not changed here; the caller stores the
// returned sum.
double dcosmo_rs_term(cosmo_module::cosmo_data& s, cosmo_module::cosmo_arrays& a) {
    double e = 0.0;
    cosmo_rs(a.a1mat, a.ar, a.qcos, true, s.ediel, e, false, s.polscal, a.nps, s.fcrs, s.spotc, s.iatpot,
             s.nspline, a.iatsp, s.c0, cosmo_module::out_of(s));
    return e;
}

} // namespace qx
