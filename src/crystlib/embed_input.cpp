/*
 * Turns the text of the $embed group into checked numbers, stopping the run with a message when
 * the input cannot be used. The lines are first gathered from the file that holds the group, then
 * parsed in one pass, and the conditions on the group as a whole are tested last. Both public
 * functions go through this same path, so the group is read twice: rdembdim reports the counts,
 * and rdembed returns the data after comparing its own counts with them. Charge neutrality is
 * tested only in that second read.
 */
#include "crystlib/embed_input.hpp"

#include <cmath>
#include <ostream>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

[[noreturn]] void unreadable(const std::string& line) {
    quit("$embed: cannot read the line \"" + std::string(trim_right(line)) + "\"");
}

// The body of $embed, wherever "file=" puts it: the lines after the group line up to the next group,
// left-justified, comments and blank lines dropped; holder is set to the file that holds them.
std::vector<std::string> embed_body(std::string_view control, std::string& holder) {
    const std::string ctl(trim_right(control));
    // namfil works on a fixed-length, blank-padded name, so the buffer is sized beforehand and
    // trimmed before each use.
    std::string file(80, ' ');
    i64 unit = file_utils::getunit(ctl);
    i64 ifile = 0, iback = 0;
    namfil(unit, ctl, file, "$embed ", 7, "file", 4, 1, ifile, 1, iback);
    file_utils::releaseunit(unit);
    if (iback != 0) quit("$embed: the group is missing");
    unit = file_utils::open_seq(trim_right(file), {.form = "formatted", .status = "old"});
    std::string line(256, ' ');
    i64 ipos = 0;
    // Leaves the unit just behind the group line, so the first read below returns the first line
    // of the body. ipos below 1 means that the line was not found.
    getstr(unit, 1, ipos, line, "$embed ");
    std::vector<std::string> body;
    if (ipos >= 1)
        for (std::string rec; fio::read_line(unit, rec) == 0;) {
            const auto first = rec.find_first_not_of(" \t");
            if (first == std::string::npos) continue;
            // Trimming comes before the tests on the first character, so an indented '$' or '#'
            // counts as well.
            rec = std::string(trim_right(rec.substr(first)));
            if (rec[0] == '$') break;
            if (rec[0] == '#') continue;
            body.push_back(rec);
        }
    file_utils::releaseunit(unit);
    // Tested after the unit is released, so that it is given back on this path too.
    if (ipos < 1) quit("$embed: the group is missing");
    holder = trim_right(file);
    return body;
}

// The word ends at a blank, a tab or '=', so "Periodic=3" gives "periodic". The cast is needed
// because tolower is undefined for negative char values.
std::string keyword_of(const std::string& rec) {
    std::string w = rec.substr(0, rec.find_first_of(" \t="));
    for (char& ch : w) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return w;
}

// The label word and the rest of a site line.
std::string split_label(const std::string& rec, std::string& rest) {
    // A line of a single word has no separator: the label takes all of it and rest is empty, so no
    // numbers are left for the caller to read.
    const auto end = rec.find_first_of(" \t");
    rest = end == std::string::npos ? std::string() : rec.substr(end);
    std::string label = rec.substr(0, end);
    if (label.size() > 10) unreadable(rec);
    return pad_to(label, 10);
}

// The index k is shared by the loop and its branches, which move it over the lines they consume.
// Keywords may come in any order; a second cell replaces the first, while further content or
// cluster blocks append to what is there.
embed_data parse(std::string_view control) {
    std::string holder;
    const auto body = embed_body(control, holder);
    embed_data e;
    bool have_nper = false, have_cell = false;
    for (std::size_t k = 0; k < body.size(); ++k) {
        const std::string& rec = body[k];
        const std::string key = keyword_of(rec);
        if (key == "periodic") {
            // 8 is the length of "periodic". Turning '=' into a blank makes "periodic=3" and
            // "periodic 3" read alike.
            std::string rest = rec.substr(8);
            for (char& ch : rest)
                if (ch == '=') ch = ' ';
            // any whole number here: the count of periodic directions is judged below with its message
            if (lread(rest, fref::at(e.nper, number_domain::integer(), "periodic", number_place("$embed", holder, rec))) !=
                0)
                unreadable(rec);
            have_nper = true;
        } else if (key == "cell") {
            // The parameters stand on the next line, so k moves on before the test; what follows
            // "cell" on its own line is not read.
            if (++k >= body.size()) quit("$embed: cell parameters missing");
            // edges in bohr up to what the f10.4 of the periodic charges written from them can hold;
            // angles strictly between 0 and 180 degrees
            static constexpr std::string_view name[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
            // 99999.9999 fills the ten characters of f10.4 exactly.
            const number_domain edge = number_domain::positive().at_most(99999.9999);
            const number_domain angle = number_domain::finite().above(0.0).below(180.0);
            const std::string where = number_place("$embed", holder, body[k]);
            auto& c = e.cell;
            if (lread(body[k], fref::at(c[0], edge, name[0], where), fref::at(c[1], edge, name[1], where),
                      fref::at(c[2], edge, name[2], where), fref::at(c[3], angle, name[3], where),
                      fref::at(c[4], angle, name[4], where), fref::at(c[5], angle, name[5], where)) != 0)
                unreadable(body[k]);
            // a null value ("10,,10 90 90 90") leaves its parameter at 0, which is no edge and no angle
            for (std::size_t i = 0; i < 6; ++i)
                checked_real(c[i], "", i < 3 ? edge : angle, name[i], where);
            have_cell = true;
        } else if (key == "content" || key == "cluster") {
            const bool content = key == "content";
            // Starts behind the keyword line. On leaving, k stands on the "end" line, which the
            // step of the outer loop then passes.
            for (++k;; ++k) {
                if (k >= body.size()) quit("$embed: \"" + key + "\" without its \"end\" line");
                // Checked before the label is split off, so a site cannot be labelled "end" in
                // either case of letters.
                if (keyword_of(body[k]) == "end") break;
                std::string rest;
                const std::string label = split_label(body[k], rest);
                const std::string where = number_place("$embed", holder, body[k]);
                // Zeroed for each line, so that a null value reads as 0 and not as the number of
                // the site before.
                double v[4] = {};
                // any finite number: the message names the line and the word
                const number_domain any = number_domain::finite();
                const int st = content ? lread(rest, fref::at(v[0], any, "", where), fref::at(v[1], any, "", where),
                                               fref::at(v[2], any, "", where), fref::at(v[3], any, "", where))
                                       : lread(rest, fref::at(v[0], any, "", where), fref::at(v[1], any, "", where),
                                               fref::at(v[2], any, "", where));
                if (st != 0) unreadable(body[k]);
                if (content) {
                    // Labels, charges and content grow together: site s has its position at
                    // content[3s] to content[3s + 2]. The labels of cluster atoms are read but not
                    // kept.
                    e.labels.push_back(label);
                    e.charges.push_back(v[3]);
                    e.content.insert(e.content.end(), {v[0], v[1], v[2]});
                } else {
                    e.cluster.insert(e.cluster.end(), {v[0], v[1], v[2]});
                }
            }
        } else
            unreadable(rec);
    }
    if (!have_nper || e.nper < 1 || e.nper > 3) quit("Invalid periodicity");
    if (e.charges.empty()) quit("Number of point charges = 0");
    if (!have_cell) quit("$embed: cell parameters missing");
    const auto& c = e.cell;
    const double deg = std::acos(-1.0) / 180.0;
    const double ca = std::cos(c[3] * deg), cb = std::cos(c[4] * deg), cg = std::cos(c[5] * deg);
    // The squared volume of a cell with these angles and unit edges. Three angles of 90 give 1;
    // three of 120 give 1 - 0.75 - 0.25 = 0, a flat cell; angles that cannot close give a negative
    // value.
    const double v2 = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
    // Written as a negated comparison so that a NaN also counts as bad.
    bool bad = !(v2 > 1e-12);
    for (int i = 0; i < 3; ++i) bad = bad || !(c[i] > 0) || !(c[3 + i] > 0 && c[3 + i] < 180);
    if (bad) quit("$embed: invalid cell parameters");
    return e;
}

} // namespace

// Parsing finishes before the first output, so a rejected group prints no summary. The counts come
// from the array lengths, with three cluster values to an atom.
embed_dims rdembdim(std::string_view control, std::ostream& out) {
    const embed_data e = parse(control);
    embed_dims d{e.nper, i64(e.charges.size()), i64(e.cluster.size() / 3)};
    const auto& c = e.cell;
    out << "\n Periodic point-charge embedding ($embed)\n"
        << fstr("(a,i6)", "   periodic directions       ", d.nper)
        << fstr("(a,3f14.6)", "   cell a, b, c      (bohr)  ", c[0], c[1], c[2])
        << fstr("(a,3f14.6)", "   alpha, beta, gamma (deg)  ", c[3], c[4], c[5])
        << fstr("(a,i6)", "   point charges in the cell ", d.ncontent)
        << fstr("(a,i6)", "   cluster atoms             ", d.ncluster) << "\n";
    return d;
}

embed_data rdembed(std::string_view control, const embed_dims& dims) {
    embed_data e = parse(control);
    // Only the counts are compared, which is what arrays sized from the first read depend on.
    if (e.nper != dims.nper || i64(e.charges.size()) != dims.ncontent || i64(e.cluster.size() / 3) != dims.ncluster)
        quit("$embed changed between its two reads");
    double sum = 0.0;
    for (double q : e.charges) sum += q;
    // The tolerance absorbs rounded input: three charges of 0.6666667 against -2 leave 1.0e-7 and
    // pass.
    if (std::abs(sum) > 1.0e-6) quit("The system is not charge neutral");
    return e;
}

} // namespace qx
