/*
 * Turns the $moments request into moment tables: the control file is parsed into an order, a form
 * and a list of points, and one table is then built and printed for each point. A table holds the
 * nuclear sum, the electronic moments integrated by gocart and, with embedding sites, their
 * moments shifted to the point; the totals are formed last, once these columns are filled. The
 * traceless form is a linear map applied to a finished table. An order n in the request becomes
 * nord = n + 1 orders, and components are numbered by the shared monomial list throughout.
 */
#include "anelixlib/moments.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "anelixlib/listed_numbers.hpp"
#include "anelixlib/multipole_integrals.hpp"
#include "symlib/sphtrn.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/monom.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
// Index cast; the argument must not be negative.
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}


bool holds(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}
// Plain substring search, so a match anywhere in the record counts.
bool names_an_ordinal(std::string_view s) {
    return holds(s, "1st") || holds(s, "2nd") || holds(s, "3rd") || holds(s, "0th");
}
// The $moments group line: the keyword followed by a blank (a line of 80 characters, so the bare keyword
// counts), or by "=" as the integer reader also accepts.
bool is_moments_line(std::string_view rec) {
    // The character after the keyword is checked so that a longer word beginning with "$moments"
    // is not taken for the group; the size test comes first because rec[8] does not exist for the
    // bare keyword.
    if (rec.substr(0, 8) != "$moments") return false;
    return rec.size() == 8 || rec[8] == ' ' || rec[8] == '=';
}

// sum over the points a of w_a (X_a - Px)^i (Y_a - Py)^j (Z_a - Pz)^l
double momnuc(i64 i, i64 j, i64 l, i64 n, const std::array<double, 3>& P, const double* xyz, const double* w) {
    // std::pow gives 1 for a zero exponent even when the base is 0, so order 0 is the plain sum of
    // the weights, also for a point lying on P. A weight of 8 at z = 0.5 about the origin gives 8
    // * 0.25 = 2 for zz. With n = 0 the sum is 0.
    double s = 0.0;
    for (i64 a = 0; a < n; ++a) {
        const double* r = xyz + 3 * a;
        s += w[z(a)] * std::pow(r[0] - P[0], double(i)) * std::pow(r[1] - P[1], double(j)) *
             std::pow(r[2] - P[2], double(l));
    }
    return s;
}

// 78 one-character items for the "(1x,78a1)" rules
const std::vector<std::string> rule_eq(78, "="), rule_dash(78, "-");

} // namespace

moment_request read_moment_request(std::string_view control) {
    moment_request r;
    const std::string ctl(trim_right(control));
    i64 unit = file_utils::getunit(ctl);
    std::string line;
    i64 st = -1;
    gtlopt("$prop ", line, ctl, i64(ctl.size()), unit, st);
    // $prop raises the default from 2 to 3; this value stands on the early returns below, while a
    // usable $moments line replaces it further down.
    if (st == 0) r.order = 3;
    gtlopt("$moments", line, ctl, i64(ctl.size()), unit, st);
    if (st != 0) {
        file_utils::releaseunit(unit);
        return r;
    }
    // The group line and its body, each record cut to 80 characters, from the file that holds the group
    // (the control file, or the one its group line names with "file=").
    std::string file(80, ' ');
    {
        // The unit is released on every path out of this function, so a new early return has to do
        // the same.
        i64 ifile = 0, iback = 0;
        namfil(unit, ctl, file, "$moments", 8, "file", 4, 1, ifile, 1, iback);
        if (iback != 0) { // a reference to nothing: the defaults stand
            file_utils::releaseunit(unit);
            return r;
        }
    }
    const std::string gfile(trim_right(file));
    std::vector<std::string> body;
    std::string head;
    {
        i64 u = file_utils::open_seq(gfile, {.form = "formatted", .status = "old"});
        std::string rec;
        bool found = false;
        while (fio::read_line(u, rec, 80) == 0) {
            rec = std::string(trim_right(rec));
            if (!found) {
                if (is_moments_line(rec)) {
                    found = true;
                    head = rec;
                }
                continue;
            }
            // Any record starting with "$" ends the group; this is tested only after the group
            // line was found, as that line starts with "$" itself.
            if (!rec.empty() && rec[0] == '$') break;
            body.push_back(rec);
        }
        file_utils::releaseunit(u);
        if (!found) { // only the form $moments=n names the group: the defaults stand
            file_utils::releaseunit(unit);
            return r;
        }
    }
    if (names_an_ordinal(head)) {
        file_utils::releaseunit(unit);
        return r;
    }
    i64 n = 0;
    // An order of 10 or more is left to the table, which names its own limit.
    gtiopt("$moments", n, gfile, i64(gfile.size()), unit, st, number_domain::count(0), "order");
    // A $moments line without a readable order thus means 3, not the structure's default of 2.
    r.order = st == 0 ? n : 3;
    r.buckingham = holds(head, "Buckingham");
    // This count is an upper bound: a record naming an ordinal is counted if it holds "point", but
    // the second pass skips it. Without such records the default single origin stays in place.
    i64 npoint = 0;
    for (const auto& rec : body)
        if ((rec.empty() || rec[0] != '#') && holds(rec, "point")) ++npoint;
    if (npoint > 0) {
        r.points.assign(z(npoint), {0.0, 0.0, 0.0});
        // The second pass stays inside the group body and fills at most the points counted above; a record
        // naming an ordinal is replaced by the record after it, as far as the body goes.
        i64 k = 0;
        for (std::size_t q = 0; q < body.size() && k < npoint; ++q) {
            std::string rec = body[q];
            if (!rec.empty() && rec[0] == '#') continue;
            // Advancing q here also consumes the following record, so it is not read a second
            // time. With "1st point" followed by "point 0 0 1" two records are counted and one
            // point is stored.
            if (names_an_ordinal(rec)) {
                if (++q >= body.size()) break;
                rec = body[q];
            }
            const auto at = rec.find("point");
            if (at == std::string::npos) continue;
            // Blanks the word and the one character after it, such as a blank or "=", so that the
            // number reader meets the coordinates; the minimum covers a record that ends right
            // after the word.
            rec.replace(at, std::min<std::size_t>(6, rec.size() - at), std::min<std::size_t>(6, rec.size() - at), ' ');
            double x = 0, y = 0, zc = 0;
            const std::string where = number_place("$moments", gfile, body[q]);
            // Moments about a point that is no point would be NaN in every table and result group.
            if (!read_listed<double, 3>(rec, {&x, &y, &zc}, {{{"point x"}, {"point y"}, {"point z"}}}, where))
                quit(where + ": cannot read the three coordinates of the point");
            r.points[z(k++)] = {x, y, zc};
        }
        // Drops the slots that were counted but not filled. If none was filled the origin returns,
        // because mkmom0 needs at least one point to produce a result.
        r.points.resize(z(k));
        if (r.points.empty()) r.points.push_back({0.0, 0.0, 0.0});
    }
    file_utils::releaseunit(unit);
    return r;
}

std::vector<double> quantum_nuclear_moments(const calculation& nuc, bool density, i64 nord,
                                            const std::array<double, 3>& P) {
    const i64 nc = moment_components(nord);
    std::vector<double> m(z(nc), 0.0);
    if (density && !nuc.alpha.empty()) {
        const density_sets d = analysis_densities(nuc);
        // gocart puts the first density set into column 2, so two columns are allotted and the
        // second one is copied out.
        std::vector<double> t(z(2 * nc), 0.0);
        gocart(nullptr, d.d.data(), t.data(), 1, gocart_mode::density, d.ntri, nord, nc, P, nuc.view);
        std::copy(t.begin() + nc, t.end(), m.begin());
        return m;
    }
    // shell2atom counts atoms from 1 and names an atom once per shell; seen lets each atom in
    // once, so an atom with three nuclear shells still contributes a single unit charge.
    std::vector<double> xyz, q;
    std::vector<bool> seen(z(nuc.mol.natoms), false);
    for (const i64 a : nuc.view.shell2atom) {
        if (a < 1 || a > nuc.mol.natoms || seen[z(a - 1)]) continue;
        seen[z(a - 1)] = true;
        xyz.insert(xyz.end(), nuc.mol.xyz.begin() + 3 * (a - 1), nuc.mol.xyz.begin() + 3 * a);
        q.push_back(1.0);
    }
    const auto& e = moment_monomial_list();
    for (i64 k = 0; k < nc; ++k)
        m[z(k)] = momnuc(e.ix[z(k)], e.iy[z(k)], e.iz[z(k)], i64(q.size()), P, xyz.data(), q.data());
    return m;
}

moment_table mkdipo(const density_sets& dens, i64 nord, const std::array<double, 3>& P, const structure& mol,
                    const basis_view& view, const embedding_sites& sites, const calculation* quantum_nuclei,
                    bool nuclear_density) {
    // Checked before anything is allocated; mkmom0 relies on this stop for orders that are too
    // high.
    if (nord > max_moment_orders) quit("Error in mkdipo: mxmom>ndilmx");
    moment_table t;
    t.nord = nord;
    t.ncomp = moment_components(nord);
    t.point = P;
    t.table.assign(z(5 * t.ncomp), 0.0);
    t.total.assign(z(t.ncomp), 0.0);
    const auto& e = moment_monomial_list();
    const bool with_sites = sites.nsites > 0;
    // binomial coefficients of the shift of the sites' moments to P
    const i64 h = with_sites ? sites.lmax : 0, nb = std::max(nord, h) + 1;
    // With row and column 0 equal to 1, the recurrence gives B(a, b) = (a + b)! / (a! b!): B(1, 1)
    // = 2 and B(2, 1) = 2 + 1 = 3. The call binom(i2, i - i2) is therefore "i over i2". With
    // charges only (h = 0) just i2 = 0 occurs and the factor is 1.
    std::vector<double> B(z(nb * nb), 1.0);
    if (with_sites && h > 0)
        for (i64 a = 1; a < nb; ++a)
            for (i64 b = 1; b < nb; ++b)
                B[z(a * nb + b)] = B[z((a - 1) * nb + b)] + B[z(a * nb + b - 1)];
    const auto binom = [&](i64 a, i64 b) { return h > 0 ? B[z(a * nb + b)] : 1.0; };
    std::vector<double> w(z(with_sites ? sites.nsites : 0));
    for (i64 k = 0; k < t.ncomp; ++k) {
        const i64 i = e.ix[z(k)], j = e.iy[z(k)], l = e.iz[z(k)];
        t.table[z(k)] = momnuc(i, j, l, mol.natoms, P, mol.xyz.data(), mol.charge.data());
        if (!with_sites) continue;
        double s = 0.0;
        // Expands the moment about P in the sites' own moments. For xx and a site at distance d
        // along x with charge q, dipole m and second moment Q this gives q d^2 + 2 d m + Q.
        for (i64 m = 0; m < std::min(sites.ncomp, moment_components(sites.lmax + 1)); ++m) {
            const i64 i2 = e.ix[z(m)], j2 = e.iy[z(m)], l2 = e.iz[z(m)];
            // A site moment with a higher power in any direction has no term in this component,
            // and would give a negative exponent.
            if (i2 > i || j2 > j || l2 > l) continue;
            for (i64 a = 0; a < sites.nsites; ++a)
                w[z(a)] = sites.moments[z(m * sites.nsites + a)];
            s += binom(i2, i - i2) * binom(j2, j - j2) * binom(l2, l - l2) *
                 momnuc(i - i2, j - j2, l - l2, sites.nsites, P, sites.xyz.data(), w.data());
        }
        t.table[z(4 * t.ncomp + k)] = s;
    }
    // Added to column 1 before the totals are formed, so the quantum nuclei count as positive
    // charge there.
    if (quantum_nuclei != nullptr) {
        const std::vector<double> q = quantum_nuclear_moments(*quantum_nuclei, nuclear_density, nord, P);
        for (i64 k = 0; k < t.ncomp; ++k)
            t.table[z(k)] += q[z(k)];
    }
    // Up to three density sets fit between the nuclear column and the site column.
    gocart(nullptr, dens.d.data(), t.table.data(), dens.nsets, gocart_mode::density, dens.ntri, nord, t.ncomp, P,
           view);
    t.sites = with_sites;
    // Only the first density set enters the total; further sets are carried along for printing.
    for (i64 k = 0; k < t.ncomp; ++k)
        t.total[z(k)] = t.table[z(k)] - t.table[z(t.ncomp + k)] + (with_sites ? t.table[z(4 * t.ncomp + k)] : 0.0);
    return t;
}

std::vector<double> buckingham_table(const moment_table& t, std::ostream& log) {
    const i64 nc = t.ncomp;
    std::vector<double> out(z(6 * nc), 0.0);
    for (i64 col = 0; col < 6; ++col) {
        const double* x = col < 5 ? t.table.data() + col * nc : t.total.data();
        // Charge and dipole are copied as they are; the minimum covers a table of order 0, which
        // has one component.
        for (i64 k = 0; k < std::min<i64>(nc, 4); ++k)
            out[z(col * nc + k)] = x[z(k)];
    }
    if (t.nord < 3) return out;
    const i64 maxl = t.nord - 1;
    // The square blocks lie one after another: sizes 1, 9 and 36 for l = 0, 1, 2 give the offsets
    // 0, 1 and 10.
    std::vector<i64> off(z(maxl + 1));
    i64 len = 0;
    for (i64 l = 0; l <= maxl; ++l) {
        off[z(l)] = len;
        len += ncart(l) * ncart(l);
    }
    std::vector<double> coef(z(len), 0.0);
    buckicoeff(maxl, coef.data(), off.data(), 0, len, 1, log);
    for (i64 L = 2; L <= maxl; ++L) {
        const i64 nl = ncart(L), first = moment_components(L);
        for (i64 col = 0; col < 6; ++col) {
            const double* x = (col < 5 ? t.table.data() + col * nc : t.total.data()) + first;
            // The transposed block is applied, so each new component is a column of coefficients
            // times the old ones. The same map acts on all six columns, hence the transformed
            // total still equals nuclear minus electronic plus sites.
            dgemv('T', nl, nl, 1.0, coef.data() + off[z(L)], nl, x, 1, 0.0, out.data() + col * nc + first, 1);
        }
    }
    return out;
}

void mkmom0(bool print, const density_sets& dens, i64 spin_count, std::array<double, 20>& result,
            const structure& mol, const basis_view& view, embedding_sites& sites, bool polarizable,
            std::string_view control, bool master, std::string_view program, std::ostream& out,
            const calculation* quantum_nuclei, bool nuclear_density) {
    const moment_request req = read_moment_request(control);
    if (polarizable) {
        out << lstr(std::string(43, ' ')) << lstr("=========== W A R N I N G =================")
            << lstr("    polarizable embdding is switchted on") << lstr("       but PE and MM contributions")
            << lstr("      are ignored in routine mkmom.") << lstr("===========================================");
        // This changes the caller's object; mkdipo then sees no sites and leaves their column at
        // zero.
        sites.nsites = 0;
    }
    // beyond the table's limit the order only has to stay above it (its message follows from mkdipo)
    const i64 nord = std::min<i64>(req.order, max_moment_orders) + 1;
    if (print) out << "\n\n\n" << fstr("(1x,78a1)", rule_eq) << fstr("(27x,a)", "electrostatic moments")
                   << fstr("(1x,78a1)", rule_eq);
    const bool several = req.points.size() > 1;
    for (const auto& P : req.points) {
        // Written even when print is off, unlike the tables.
        out << fstr("(/,a,3f10.5,/)", " reference point for electrostatic moments: ", P[0], P[1], P[2]);
        const moment_table t = mkdipo(dens, nord, P, mol, view, sites, quantum_nuclei, nuclear_density);
        if (print) {
            printmtp(t.table.data(), spin_count, nord, t.ncomp, t.sites, t.total.data(), control, master, program,
                     out);
            if (several || req.buckingham) out << lstr() << fstr("(1x,78a1)", rule_eq);
            if (req.buckingham) {
                // The extra table is for print only; result is taken from the plain totals.
                const auto b = buckingham_table(t, out);
                out << fstr("(/,1x,78a1)", rule_dash)
                    << fstr("(14x,a)", "normalized traceless (Buckingham) multipole moments")
                    << fstr("(1x,78a1)", rule_dash) << lstr();
                printmtp(b.data(), spin_count, nord, t.ncomp, t.sites, b.data() + 5 * t.ncomp, control, master,
                         program, out);
                if (several) out << lstr() << fstr("(1x,78a1)", rule_eq);
            }
        }
        // Compares addresses, not coordinates, so a point listed twice does not match early. At
        // order 2 this fills the first 10 slots.
        if (&P == &req.points.back())
            for (i64 k = 0; k < std::min<i64>(t.ncomp, 20); ++k)
                result[z(k)] = t.total[z(k)];
    }
}

} // namespace qx
