/*
 * Reads the sites of $point_charges into the record and computes the dipoles induced on them.
 * read_pedata parses one of two layouts, marks the sites by their distance to the molecule, clears
 * those out of range and only then counts the evaluation points. The response runs from
 * static_field (nuclei plus fixed moments) through induced_dipoles to an energy term or to
 * corrected moments. Field and dipole vectors hold three values per point in the order of
 * evaluation_sites, so they fit together only while the marks and polarizabilities of the record
 * stay unchanged.
 */
#include "pelib/pe_read.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <span>

#include "algebralib/lapack.hpp"
#include "pelib/pe_multipoles.hpp"
#include "utilib/constants.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/memory_request.hpp"
#include "utilib/quantity.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx {

using i64 = std::int64_t;

namespace {

// What a column of a site line may hold, and its name in the refusals (none for a column that may hold
// any finite number: the message names the line and the word).
struct column {
    number_domain domain;
    std::string_view name;
};
const column any_finite{number_domain::finite(), ""};
// A polarizability, in bohr^3: a negative one would quietly leave its site unpolarizable.
const column polarizability{number_domain::non_negative(), "polarizability"};
// A site's charge (e, printed in F14.6 with longprint) and its dipole components (e bohr): a site stands
// for an atom or a group of a molecule, far below 1e4 of either (a charge of 1e4 six bohr from water's
// oxygen gives -2810 Eh). Water's SCF energies no longer fit their printed field from a charge of 2.8e6
// and a dipole of 8.7e6 on, and near 1e300 the SCF ends late on infinite residuals (rows pe_charge_huge,
// pe_dipole_huge).
const quantity pe_charge{.name = "charge",
                          .domain = number_domain::finite().narrowed_to_at_least(-1e4).at_most(1e4),
                          .descriptor = "f14.6"};
const quantity pe_dipole{.name = "dipole component",
                          .domain = number_domain::finite().narrowed_to_at_least(-1e4).at_most(1e4)};
// Both columns copy from the two quantities above, which therefore have to be defined earlier in
// this file.
const column site_charge{pe_charge.accepted(), pe_charge.name}, site_dipole{pe_dipole.accepted(), pe_dipole.name};
// The site a multipole or polarizability line names: a whole number, checked against the sites read by
// the caller (a cast of 1e300 or 2.5 to an index would name some other site or none).
const column site_index{number_domain::count(1).below(9.0e15), "site"};

// The first cols.size() numbers of line into v, each in its column's domain (false: too few words, or a
// word that is no number). A number outside its column's domain stops the run with where in the message.
bool numbers(const std::string& line, std::vector<double>& v, std::span<const column> cols, std::string_view where) {
    // Words beyond the last column are ignored, so a line may end in further text; a line with too
    // few words is refused.
    const auto words = blank_words(line);
    v.assign(cols.size(), 0.0);
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (i >= words.size() || !read_real_in(words[i], v[i], cols[i].domain, cols[i].name, where)) return false;
    return true;
}

// The columns of a site line: the position and n values (the charge, the three dipole components, then
// the higher moments), then the extra columns.
std::vector<column> site_columns(std::size_t n, std::initializer_list<column> extra = {}) {
    // With n = 1 and one extra column the line is x, y, z, charge, extra. From the fifth value on
    // (k = 4, the second moments) the columns stay any_finite.
    std::vector<column> c(3 + n, any_finite);
    for (std::size_t k = 0; k < n && k < 4; ++k)
        c[3 + k] = k == 0 ? site_charge : site_dipole;
    c.insert(c.end(), extra);
    return c;
}

// A site count: the sites of one file are kept several times over (positions, moments, polarizabilities,
// the records of the site set), some 400 bytes each, weighed before anything is sized.
const number_domain site_count = number_domain::count(1).costing(400.0);
// A count of lines to follow; the reader stops at the end of the group whatever it says.
const number_domain line_count = number_domain::count(0);

// The first word in upper case, so section names match in either case. A line without a blank is
// taken whole, and one that starts with a blank gives an empty word.
std::string upper_word(const std::string& line) {
    std::string w = line.substr(0, line.find_first_of(" \t"));
    for (char& c : w)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return w;
}

// The sectioned layout; false with the reason on out.
bool read_sections(const std::vector<std::string>& body, pe_data::pe_record& pe, std::ostream& out) {
    // Indexes body directly, so callers must have checked the line number against body.size()
    // first.
    const auto where_of = [&](std::size_t line) { return number_place("$point_charges", pe.inpfile, body[line]); };
    const auto site_numbers = [&](const std::string& text, std::vector<double>& v, std::span<const column> cols,
                                  std::size_t line) { return numbers(text, v, cols, where_of(line)); };
    const std::vector<column> position = site_columns(0);
    const column polarizability_line[] = {site_index, polarizability};
    std::size_t k = 0;
    std::vector<double> v;
    const auto fail = [&](const std::string& why) {
        out << " read_pedata: " << why << '\n';
        return false;
    };
    i64 maxrank = -1;
    // Raw rows per rank, each a site number followed by its components. They are placed only at
    // the end, because the highest rank and the site count fix the layout of pe.moments and are
    // not known before all sections are read.
    std::vector<std::vector<double>> ranks(4);
    while (k < body.size()) {
        const std::string head = upper_word(body[k]);
        if (head == "@COORDINATES") {
            if (++k >= body.size()) return fail("@COORDINATES without a site count");
            const auto words = blank_words(body[k]);
            std::string unit = words.size() > 1 ? std::string(words[1]) : std::string();
            i64 n = 0;
            if (words.empty() || !read_count_in(words[0], n, site_count, "@COORDINATES site count", where_of(k)))
                return fail("@COORDINATES without a site count");
            // the site lines follow the count: a count beyond them is known wrong before anything is sized
            if (static_cast<std::size_t>(n) > body.size() - k - 1) return fail("@COORDINATES ends early");
            for (char& c : unit)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A unit starting with "ang", or "aa", scales the positions to bohr; with any other
            // word or none they are taken as bohr already.
            const double f = unit.rfind("ang", 0) == 0 || unit == "aa" ? angstrom_bohr : 1.0;
            pe.nmul = n;
            pe.xyz.assign(static_cast<std::size_t>(3 * n), 0.0);
            for (i64 i = 0; i < n; ++i) {
                if (++k >= body.size()) return fail("@COORDINATES ends early");
                // Cuts off the first word, the site's label. For a line without a blank the search
                // gives npos, which min turns into the line's length: rest is then empty and the
                // line is refused below, where substr(npos) would throw.
                std::string rest = body[k].substr(std::min(body[k].size(), body[k].find_first_of(" \t")));
                if (!site_numbers(rest, v, position, k)) return fail("unreadable site line \"" + body[k] + "\"");
                for (int d = 0; d < 3; ++d)
                    pe.xyz[static_cast<std::size_t>(3 * i + d)] = f * v[static_cast<std::size_t>(d)];
            }
            // The loop ends on the last site line, so one more step reaches the next section head.
            ++k;
        } else if (head == "@MULTIPOLES") {
            ++k;
            // Each pass takes one ORDER block and leaves k on the line after it; the first line
            // that is not ORDER goes back to the outer loop as a section head.
            while (k < body.size() && upper_word(body[k]) == "ORDER") {
                // The match on ORDER guarantees the five characters skipped here.
                const auto order = blank_words(std::string_view(body[k]).substr(5));
                i64 r = -1, m = 0;
                // any whole number, the ranks this reader knows judged with its own message
                if (order.empty() || !read_count_in(order[0], r, number_domain::integer(), "ORDER", where_of(k)) ||
                    r < 0 || r > 3)
                    return fail("unreadable ORDER line \"" + body[k] + "\"");
                if (++k >= body.size() || !read_count_in(first_word(body[k]), m, line_count, "ORDER line count", where_of(k)))
                    return fail("ORDER without a line count");
                // Components of rank r: 1, 3, 6 and 10 for r = 0 to 3.
                const std::size_t nc = static_cast<std::size_t>((r + 1) * (r + 2) / 2);
                // All columns first get the domain of the rank's values, then the leading one is
                // replaced by the site number: rank 1 reads site, x, y, z.
                std::vector<column> multipole_line(nc + 1, r == 0 ? site_charge : r == 1 ? site_dipole : any_finite);
                multipole_line[0] = site_index;
                auto& blk = ranks[static_cast<std::size_t>(r)];
                for (i64 i = 0; i < m; ++i) {
                    if (++k >= body.size() || !site_numbers(body[k], v, multipole_line, k))
                        return fail("unreadable multipole line");
                    // v holds nc + 1 numbers after a successful read, which is the stride the
                    // placing loop below relies on.
                    blk.insert(blk.end(), v.begin(), v.end());
                }
                maxrank = std::max(maxrank, r);
                ++k;
            }
        } else if (head == "@POLARIZABILITIES") {
            i64 m = 0;
            if (++k >= body.size() ||
                !read_count_in(first_word(body[k]), m, line_count, "@POLARIZABILITIES line count", where_of(k)))
                return fail("@POLARIZABILITIES without a line count");
            // Sized by the sites read so far, so this section must follow @COORDINATES: before it
            // nmul is 0 and the first line is refused as naming an unknown site.
            pe.alpha.assign(static_cast<std::size_t>(pe.nmul), 0.0);
            for (i64 i = 0; i < m; ++i) {
                if (++k >= body.size() || !site_numbers(body[k], v, polarizability_line, k))
                    return fail("unreadable polarizability line");
                const i64 s = static_cast<i64>(v[0]);
                if (s > pe.nmul) return fail("polarizability of an unknown site");
                // Site numbers count from 1. A site named twice keeps its last value, and one not
                // named stays at 0.
                pe.alpha[static_cast<std::size_t>(s - 1)] = v[1];
            }
            ++k;
        } else {
            return fail("unknown line \"" + body[k] + "\"");
        }
    }
    if (pe.nmul < 1) return fail("no @COORDINATES section");
    // Without an ORDER block maxrank is still -1; the sites then get one moment column of zero
    // charges.
    pe.mxrank = std::max<i64>(maxrank, 0);
    pe.nvalues = (pe.mxrank + 1) * (pe.mxrank + 2) * (pe.mxrank + 3) / 6;
    // Ranks the file leaves out below the highest one, and sites a block does not name, keep these
    // zeros.
    pe.moments.assign(static_cast<std::size_t>(pe.nmul * pe.nvalues), 0.0);
    for (i64 r = 0; r <= pe.mxrank; ++r) {
        const auto& blk = ranks[static_cast<std::size_t>(r)];
        const i64 nc = (r + 1) * (r + 2) / 2, first = r * (r + 1) * (r + 2) / 6;
        for (std::size_t p = 0; p < blk.size(); p += static_cast<std::size_t>(nc + 1)) {
            const i64 s = static_cast<i64>(blk[p]);
            // Checked only now, as the multipoles may come before the coordinates in the file.
            if (s < 1 || s > pe.nmul) return fail("multipole of an unknown site");
            // Values are stored with the site fastest: the first dipole component of site 2 among
            // 5 sites goes to (1 + 0) * 5 + 2 - 1 = 6. A later row for the same site and rank
            // replaces the earlier one.
            for (i64 c = 0; c < nc; ++c)
                pe.moments[static_cast<std::size_t>((first + c) * pe.nmul + s - 1)] =
                    blk[p + 1 + static_cast<std::size_t>(c)];
        }
    }
    if (pe.alpha.empty()) pe.alpha.assign(static_cast<std::size_t>(pe.nmul), 0.0);
    return true;
}

// Distance from a site to the nearest nucleus. Without atoms it stays at 1e300, which counts as
// too far under any ordinary rmax.
double min_distance(const double* s, const structure& mol) {
    double best = 1.0e300;
    for (i64 a = 0; a < mol.natoms; ++a) {
        const double* R = mol.xyz.data() + 3 * a;
        best = std::min(best, std::hypot(s[0] - R[0], s[1] - R[1], s[2] - R[2]));
    }
    return best;
}

} // namespace

point_charges_group read_point_charges_group(const std::string& file) {
    point_charges_group g;
    i64 unit = file_utils::open_seq(trim_right(file), {.form = "formatted", .status = "old"});
    g.line.assign(1024, ' ');
    i64 ipos = 0;
    getstr(unit, 1, ipos, g.line, "$point_charges");
    // A position below 1 means the group was not found; body then stays empty and no further line
    // is read.
    g.found = ipos >= 1;
    if (g.found)
        for (std::string rec; fio::read_line(unit, rec, 1024) == 0;) {
            wisch(rec);
            std::string t(trim_right(rec));
            // Lines starting with # are dropped, while blank lines stay in body for the caller to
            // judge.
            if (!t.empty() && t[0] == '#') continue;
            // The next $ keyword closes the group. When the file ends first, ended keeps its
            // initial value and the lines collected so far are still returned.
            if (!t.empty() && t[0] == '$') {
                g.ended = true;
                break;
            }
            g.body.push_back(std::move(t));
        }
    file_utils::releaseunit(unit);
    g.line = pad_to(g.line, 1024);
    return g;
}

// mxrank and nvalues go both ways: they fix the columns of the one-line layout, and on success
// they return what the record holds, which the sectioned layout decides itself. A refusal sets
// ierr to 1 and returns no records; a number outside its domain stops the run instead.
std::vector<std::vector<double>> read_pedata(pe_data::pe_record& pe, i64& mxrank, i64& nvalues, i64& ierr,
                                             const structure& mol, i64, std::ostream& out) {
    ierr = 0;
    std::vector<std::vector<double>> records;
    if (pe.gaussians && pe.daltoninp) {
        out << " read_pedata: the sectioned layout (daltoninp) holds no Gaussian exponents\n";
        ierr = 1;
        return records;
    }
    // The smeared form has only a charge, so higher ranks would have no field expression in
    // static_field.
    if (pe.gaussians && mxrank > 0) {
        out << " read_pedata: Gaussian sites carry charges only (mxrank 0)\n";
        ierr = 1;
        return records;
    }
    // With crossed limits a site between them would be too close and too far at once.
    if (pe.rmin > pe.rmax) {
        out << " read_pedata: rmin above rmax\n";
        ierr = 1;
        return records;
    }
    std::vector<std::string> body;
    // Blank lines go here, because the one-line layout counts each remaining line as a site.
    for (auto& l : read_point_charges_group(pe.inpfile).body)
        if (!l.empty()) body.push_back(std::move(l));
    // Cleared before reading, so that the order check in read_sections and the test for no sites
    // below do not see a count from an earlier read.
    pe.nmul = 0;
    if (pe.daltoninp) {
        if (!read_sections(body, pe, out)) {
            ierr = 1;
            return records;
        }
    } else {
        pe.mxrank = mxrank;
        pe.nvalues = nvalues;
        pe.nmul = static_cast<i64>(body.size());
        pe.xyz.assign(static_cast<std::size_t>(3 * pe.nmul), 0.0);
        pe.moments.assign(static_cast<std::size_t>(pe.nmul * nvalues), 0.0);
        pe.alpha.assign(static_cast<std::size_t>(pe.nmul), 0.0);
        if (pe.gaussians) pe.exponents.assign(static_cast<std::size_t>(pe.nmul), 0.0);
        // the exponent of a smeared charge is judged below, with the reader's own message
        const std::vector<column> cols =
            pe.gaussians ? site_columns(std::size_t(nvalues), {polarizability, any_finite})
                         : site_columns(std::size_t(nvalues), {polarizability});
        std::vector<double> v;
        for (i64 i = 0; i < pe.nmul; ++i) {
            const std::string& line = body[static_cast<std::size_t>(i)];
            if (!numbers(line, v, cols, number_place("$point_charges", pe.inpfile, line))) {
                out << " read_pedata: unreadable site line \"" << body[static_cast<std::size_t>(i)] << "\"\n";
                ierr = 1;
                return records;
            }
            for (int d = 0; d < 3; ++d)
                pe.xyz[static_cast<std::size_t>(3 * i + d)] = v[static_cast<std::size_t>(d)];
            for (i64 c = 0; c < nvalues; ++c)
                pe.moments[static_cast<std::size_t>(c * pe.nmul + i)] = v[static_cast<std::size_t>(3 + c)];
            // The polarizability follows the position and the moments: with nvalues = 1 it is word
            // 4 counted from 0, and a Gaussian exponent is word 5.
            pe.alpha[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(3 + nvalues)];
            if (pe.gaussians) {
                const double a = v[static_cast<std::size_t>(4 + nvalues)];
                if (!(a > 0.0)) {
                    out << " read_pedata: a Gaussian exponent must be positive: \""
                        << body[static_cast<std::size_t>(i)] << "\"\n";
                    ierr = 1;
                    return records;
                }
                pe.exponents[static_cast<std::size_t>(i)] = a;
            }
        }
    }
    if (pe.nmul < 1) {
        out << " read_pedata: no sites\n";
        ierr = 1;
        return records;
    }

    // distance marks, then the fate of the sites too close to the molecule
    const auto n = static_cast<std::size_t>(pe.nmul);
    // Kept so that pelj can refuse a structure with another number of atoms.
    pe.nqm = mol.natoms;
    pe.polarizable.assign(n, false);
    pe.too_close.assign(n, false);
    pe.too_far.assign(n, false);
    double moved = 0.0;
    i64 kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = min_distance(pe.xyz.data() + 3 * i, mol);
        // Both comparisons are strict: a site exactly at rmin or rmax is kept, and rmin = 0 marks
        // none as too close.
        pe.too_close[i] = d < pe.rmin;
        pe.too_far[i] = d > pe.rmax;
        // Set before alpha is cleared below, so a site out of range can still carry this mark;
        // evaluation_sites leaves it out by its distance marks. The threshold also keeps 1 / alpha
        // finite in induced_dipoles.
        pe.polarizable[i] = pe.alpha[i] > 1.0e-8;
        if (pe.too_close[i] || pe.too_far[i]) {
            // Only the charge (column 0) is collected, and only from sites too close; the charge
            // of a site too far is dropped, as are all higher moments of both kinds.
            if (pe.too_close[i] && pe.iskip == 2) moved += pe.moments[i];
            for (i64 c = 0; c < pe.nvalues; ++c)
                pe.moments[static_cast<std::size_t>(c) * n + i] = 0.0;
            pe.alpha[i] = 0.0;
        } else {
            ++kept;
        }
    }
    // The collected charge is spread evenly, which keeps the sum: 0.6 e over 3 kept sites adds 0.2
    // e to each. It needs a second pass because kept is known only after the first, and with no
    // site kept the charge is lost.
    if (moved != 0.0 && kept > 0)
        for (std::size_t i = 0; i < n; ++i)
            if (!pe.too_close[i] && !pe.too_far[i]) pe.moments[i] += moved / static_cast<double>(kept);
    // Counts from the marks, so it has to come after the distance loop.
    pe.npol = static_cast<i64>(pe_data::evaluation_sites(pe).size());
    pe.active = pe.npol > 0;
    pe.pe_dalton = pe.pe && pe.daltoninp;
    mxrank = pe.mxrank;
    nvalues = pe.nvalues;
    // Uses the final marks, polarizabilities and redistributed charges, hence its place after all
    // of them.
    pe.epol_setup = pe.pe_dalton ? setup_polarisation_term(pe, mol) : 0.0;

    out << fstr("(/,a)", " found following setup for PE calc");
    out << fstr("(a,i8)", "   number of sites             :", pe.nmul);
    out << fstr("(a,i8)", "   highest multipole rank      :", pe.mxrank);
    out << fstr("(a,i8)", "   number of polarizable sites :", pe.npol);
    out << fstr("(a,l2)", "   many-body polarization      :", !pe.nomb);
    out << fstr("(a,l2,/)", "   damped interactions         :", pe.mmdamp);
    // The table shows the charges and polarizabilities after clearing and spreading, not as they
    // stood in the file.
    if (pe.longprint > 0)
        for (std::size_t i = 0; i < n; ++i)
            out << fstr("(i6,3f14.6,2f14.6)", static_cast<i64>(i + 1), pe.xyz[3 * i], pe.xyz[3 * i + 1],
                        pe.xyz[3 * i + 2], pe.moments[i], pe.alpha[i]);

    // One record per site in file order: position, moments, then the exponent for Gaussian sites.
    // Sites out of range stay in the list with zero moments, so record numbers equal site numbers;
    // polarizabilities are not passed on.
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<double> rec = {pe.xyz[3 * i], pe.xyz[3 * i + 1], pe.xyz[3 * i + 2]};
        for (i64 c = 0; c < pe.nvalues; ++c)
            rec.push_back(pe.moments[static_cast<std::size_t>(c) * n + i]);
        if (pe.gaussians) rec.push_back(pe.exponents[i]);
        records.push_back(std::move(rec));
    }
    return records;
}

// Sums Z d / |d|^3 over the nuclei, d pointing from nucleus to site. A point must not coincide
// with a nucleus.
std::vector<double> nuclear_field(const pe_data::pe_record& pe, const structure& mol) {
    const auto pts = pe_data::evaluation_sites(pe);
    std::vector<double> F(3 * pts.size(), 0.0);
    for (std::size_t p = 0; p < pts.size(); ++p) {
        const double* r = pe.xyz.data() + 3 * pts[p];
        for (i64 a = 0; a < mol.natoms; ++a) {
            const double* R = mol.xyz.data() + 3 * a;
            const double d[3] = {r[0] - R[0], r[1] - R[1], r[2] - R[2]};
            const double rr = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int c = 0; c < 3; ++c)
                F[3 * p + static_cast<std::size_t>(c)] +=
                    mol.charge[static_cast<std::size_t>(a)] * d[c] / (rr * rr * rr);
        }
    }
    return F;
}

std::vector<double> static_field(const pe_data::pe_record& pe, const structure& mol) {
    const auto pts = pe_data::evaluation_sites(pe);
    const std::vector<double> y = traceless_moments(pe.mxrank, pe.nmul, pe.moments);
    // Starts from the nuclear part; the loop adds the moments of the sites to it. The electrons
    // are not included.
    std::vector<double> F = nuclear_field(pe, mol);
    const bool smeared = pe.gaussians && pe.exponents.size() == static_cast<std::size_t>(pe.nmul);
    for (std::size_t p = 0; p < pts.size(); ++p) {
        const double* r = pe.xyz.data() + 3 * pts[p];
        // Runs over all sites, not only the polarizable ones; those out of range add nothing
        // because their moments were zeroed.
        for (i64 j = 0; j < pe.nmul; ++j) {
            // A site does not act on itself, and at its own position the point-multipole form
            // would divide by zero.
            if (j == pts[p]) continue;
            double phi = 0.0, e[3];
            if (smeared) {
                // The first of a site's transformed moments is its plain charge, since the rank 0
                // table is a unit.
                gaussian_charge_potential_field(y[static_cast<std::size_t>(j * pe.nvalues)],
                                                pe.exponents[static_cast<std::size_t>(j)],
                                                pe.xyz.data() + 3 * j, r, phi, e);
            } else {
                multipole_potential_field(pe.mxrank, y.data() + j * pe.nvalues, pe.xyz.data() + 3 * j, r, phi,
                                          e);
            }
            for (int c = 0; c < 3; ++c)
                F[3 * p + static_cast<std::size_t>(c)] += e[c];
        }
    }
    return F;
}

// Minus half the product of dipole and field: mu = 0.2 in a field of 0.1 gives -0.01. The shorter
// vector sets the range.
double polarisation_energy(const std::vector<double>& mu, const std::vector<double>& field) {
    double e = 0.0;
    for (std::size_t k = 0; k < mu.size() && k < field.size(); ++k)
        e -= 0.5 * mu[k] * field[k];
    return e;
}

double setup_polarisation_term(const pe_data::pe_record& pe, const structure& mol) {
    // Without dipole columns correct_pmoment changes nothing, so there is no shift to take off.
    if (pe.nvalues < 4) return 0.0;
    const auto mu = induced_dipoles(pe, static_field(pe, mol));
    const auto fn = nuclear_field(pe, mol);
    double t = 0.0;
    // The nuclei meet -mu in correct_pmoment's moments. A dipole mu in the field F has the energy
    // -mu F, so -mu gives the plus sign here.
    for (std::size_t k = 0; k < mu.size(); ++k)
        t += mu[k] * fn[k];
    return t;
}

// Solves for the dipoles in the given field, which must hold three values per evaluation point in
// the same order.
std::vector<double> induced_dipoles(const pe_data::pe_record& pe, const std::vector<double>& field) {
    const auto pts = pe_data::evaluation_sites(pe);
    const std::size_t n = pts.size();
    std::vector<double> mu(3 * n, 0.0);
    if (n == 0) return mu;
    const auto alpha = [&](std::size_t p) { return pe.alpha[static_cast<std::size_t>(pts[p])]; };
    // With many-body terms off each dipole answers the field alone, and no matrix is needed.
    if (pe.nomb) {
        for (std::size_t p = 0; p < n; ++p)
            for (int c = 0; c < 3; ++c)
                mu[3 * p + static_cast<std::size_t>(c)] = alpha(p) * field[3 * p + static_cast<std::size_t>(c)];
        return mu;
    }
    // (alpha^-1 - T) mu = F, T_pq the dipole field tensor between two sites (Thole-damped with mmdamp)
    const std::size_t m = 3 * n;
    // the response matrix and its eigenvectors: (3 n)^2 values, with the work arrays beside them
    require_memory("the response matrix of " + std::to_string(n) + " polarizable sites",
                   8.0 * (static_cast<double>(m) * static_cast<double>(m) + 5.0 * static_cast<double>(m)));
    std::vector<double> A(m * m, 0.0);
    for (std::size_t p = 0; p < n; ++p) {
        // Diagonal elements of a column-major matrix lie m + 1 apart, so each site fills three of
        // them with its inverse polarizability.
        for (int c = 0; c < 3; ++c)
            A[(3 * p + static_cast<std::size_t>(c)) * (m + 1)] = 1.0 / alpha(p);
        for (std::size_t q = 0; q < n; ++q) {
            if (q == p) continue;
            const double* a = pe.xyz.data() + 3 * pts[p];
            const double* b = pe.xyz.data() + 3 * pts[q];
            const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r = std::sqrt(r2);
            double l3 = 1.0, l5 = 1.0;
            // The damping factors fall to 0 at short range and tend to 1 far away. Two sites with
            // alpha = 8 at r = 4 have a sixth root of 64 = 2, so v = 4.2608, l3 is about 0.798 and
            // l5 about 0.616.
            if (pe.mmdamp) {
                const double v = 2.1304 * r / std::pow(alpha(p) * alpha(q), 1.0 / 6.0);
                const double ev = std::exp(-v);
                l3 = 1.0 - (1.0 + v + 0.5 * v * v) * ev;
                l5 = 1.0 - (1.0 + v + 0.5 * v * v + v * v * v / 6.0) * ev;
            }
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    // Undamped sites 2 bohr apart along x give t = 3 * 4 / 32 - 1 / 8 = 0.25 for
                    // xx and -0.125 for yy and zz. The matrix takes the negative, as the field of
                    // the other dipoles moves to the left side.
                    const double t = l5 * 3.0 * d[i] * d[j] / (r2 * r2 * r) - (i == j ? l3 / (r2 * r) : 0.0);
                    A[(3 * q + static_cast<std::size_t>(j)) * m + 3 * p + static_cast<std::size_t>(i)] = -t;
                }
        }
    }
    std::vector<double> w(m);
    std::int64_t info = 0;
    std::vector<double> work(std::max<std::size_t>(1, 3 * m));
    // Overwrites A with the eigenvectors, one per column, and puts the eigenvalues in w; the
    // matrix itself is gone afterwards. 3 m work values satisfy the minimum of 3 m - 1.
    dsyev('V', 'U', static_cast<i64>(m), A.data(), static_cast<i64>(m), w.data(), work.data(),
          static_cast<i64>(work.size()), info);
    if (info != 0) quit("induced dipoles: the response matrix could not be diagonalised");
    std::vector<double> t(m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        // Has to come before the division below, which would blow up the component along this
        // eigenvector.
        if (std::fabs(w[k]) < 1.0e-12) quit("induced dipoles: the response matrix is singular");
        // Projects the field on eigenvector k and divides by its eigenvalue; the product with all
        // eigenvectors below turns t back into site dipoles.
        t[k] = ddot(static_cast<i64>(m), A.data() + k * m, 1, field.data(), 1) / w[k];
    }
    dgemv('N', static_cast<i64>(m), static_cast<i64>(m), 1.0, A.data(), static_cast<i64>(m), t.data(), 1, 0.0,
          mu.data(), 1);
    return mu;
}

void correct_pmoment(i64 nsites, i64 nvalues, const std::vector<double>& moments, std::vector<double>& out,
                     const pe_data::pe_record& pe, const structure& mol) {
    // Copied first, so the charges, higher moments and sites without a dipole come out unchanged,
    // also on the early return.
    out = moments;
    if (nvalues < 4) return;
    const auto pts = pe_data::evaluation_sites(pe);
    const auto mu = induced_dipoles(pe, static_field(pe, mol));
    for (std::size_t p = 0; p < pts.size(); ++p) {
        if (pts[p] >= nsites) continue;
        // Columns 1 to 3 hold the dipole, with the site fastest: for 5 sites, the y component of
        // site index 2 is at (1 + 1) * 5 + 2 = 12.
        for (i64 c = 0; c < 3; ++c)
            out[static_cast<std::size_t>((1 + c) * nsites + pts[p])] -= mu[3 * p + static_cast<std::size_t>(c)];
    }
}

void pelj(double& energy, const pe_data::pe_record& pe, i64 nqm, i64 count, bool unfinished, std::ostream& out) {
    if (unfinished || count > 1) quit("unfinished pelj");
    // The caller's atom count must be the one read_pedata saw, because the distance marks belong
    // to that structure.
    if (nqm != pe.nqm) quit("inconsistent nqm");
    const double elj = 0.0;
    out << fstr("(a,f20.12)", "Lennard-Jones interaction energy          = ", elj);
    energy += elj;
}

} // namespace qx
