/*
 * Moves the IAO data between an iao_data object and text groups on disk. Writing builds each group
 * as text, cuts the older copy out of its target file, puts the new one before $end and rewrites
 * the whole file. Reading follows file= references to the group and then cuts its lines into fixed
 * columns with a cursor that passes from block to block. The dimensions have to be in the object
 * before rdisaos runs, because they decide how many values each block must yield. One table,
 * int_fields, gives both directions the order of the integer blocks.
 */
#include "lmolib/isaos.hpp"

#include <cmath>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "utilib/durable_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/timex.hpp"
#include "utilmod/mo_groups.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

namespace fs = std::filesystem;
using i64 = std::int64_t;
using sz = std::size_t;
// Turns the signed counts into container indices. The value must not be negative, since the cast
// would make it a huge index.
constexpr sz uz(i64 v) { return static_cast<sz>(v); }

// A file that cannot be opened gives an empty list, so to the callers a missing file looks like
// one without groups. A trailing carriage return is dropped so that it cannot end up in a word or
// a number field.
std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// Joins everything first and hands it over in one call, so a file is replaced as a whole and not
// line by line. Every line gets a newline, the last one too.
void write_lines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    replace_file_or_stop(path, text, "wrisaos");
}

// Gives an empty string for a blank line, which matches no group name. Leading blanks are ignored,
// so callers that need the "$" in column one test that themselves.
std::string first_word(const std::string& l) {
    const std::vector<std::string_view> w = blank_words(l);
    return w.empty() ? std::string() : std::string(w[0]);
}

// The first word of text (after blanks) as a whole number in d: false when it is none.
bool leading_count(std::string_view text, i64& v, const number_domain& d, std::string_view field,
                   std::string_view where) {
    const std::vector<std::string_view> w = blank_words(text);
    return !w.empty() && read_count_in(w[0], v, d, field, where);
}

// The file named by the file= reference on the group line of name in control; empty without one.
std::string referenced_file(const std::string& control, const std::string& name) {
    // The first line with this name decides. If it has no file=, the group stands in the control
    // file itself, and the empty result makes wrisaos move it to the default file.
    for (const std::string& l : read_lines(control)) {
        if (first_word(l) != name) continue;
        const sz p = l.find("file=");
        if (p == std::string::npos) return {};
        std::string f = first_word(l.substr(p + 5));
        // A relative name counts from the directory of the control file, not from the working
        // directory; an absolute name replaces that directory.
        return (fs::path(control).parent_path() / f).string();
    }
    return {};
}

// Removes group name from lines (its line up to the next line starting with "$").
void remove_group(std::vector<std::string>& lines, const std::string& name) {
    // After an erase the index stays where it is, because the next group has moved into that
    // place. Repeated copies of the group therefore go as well.
    for (sz i = 0; i < lines.size();) {
        if (first_word(lines[i]) != name || lines[i].empty() || lines[i][0] != '$') {
            ++i;
            continue;
        }
        sz j = i + 1;
        while (j < lines.size() && (lines[j].empty() || lines[j][0] != '$'))
            ++j;
        lines.erase(lines.begin() + std::ptrdiff_t(i), lines.begin() + std::ptrdiff_t(j));
    }
}

// Puts text (lines) before the $end of lines, adding $end when there is none.
void insert_before_end(std::vector<std::string>& lines, const std::string& text) {
    // The first line that begins with $end is the insertion point. If there is none, end already
    // equals the index that the appended $end will get, so the text still lands before it.
    sz end = lines.size();
    for (sz i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("$end", 0) == 0) {
            end = i;
            break;
        }
    if (end == lines.size()) lines.push_back("$end");
    std::vector<std::string> add;
    // Cuts the text at newlines. A final newline adds no extra line, while empty lines inside the
    // text are kept, as the readers count on them for empty blocks: "a\n\nb\n" becomes three
    // lines.
    for (sz b = 0; b < text.size();) {
        const sz e = std::min(text.find('\n', b), text.size());
        add.push_back(text.substr(b, e - b));
        b = e + 1;
    }
    lines.insert(lines.begin() + std::ptrdiff_t(end), add.begin(), add.end());
}

// The lines of group name (after its group line), following file= references from the control file.
bool group_lines(const std::string& control, const std::string& name, std::string& header,
                 std::vector<std::string>& body, std::string* found = nullptr) {
    std::string file = control;
    // Hop 0 is the control file, so at most eleven files are read before a chain or loop of
    // references stops the run.
    for (int hop = 0; hop <= 10; ++hop) {
        const std::vector<std::string> lines = read_lines(file);
        sz i = 0;
        // The name is compared first, which guarantees that the line is not empty when its first
        // character is read.
        while (i < lines.size() && !(first_word(lines[i]) == name && lines[i][0] == '$'))
            ++i;
        if (i >= lines.size()) return false;
        const sz p = lines[i].find("file=");
        if (p != std::string::npos) {
            // Each reference is resolved against the directory of the file that contains it, so a
            // chain may pass through several directories.
            file = (fs::path(file).parent_path() / first_word(lines[i].substr(p + 5))).string();
            continue;
        }
        // header, body and found are set only from the file that really holds the group; on a
        // false return they are untouched.
        header = lines[i];
        if (found) *found = file;
        body.clear();
        for (sz j = i + 1; j < lines.size() && (lines[j].empty() || lines[j][0] != '$'); ++j)
            body.push_back(lines[j]);
        return true;
    }
    quit(" too many or recursive file references ");
}

// Ten values a line, six columns each: 23 values give lines of ten, ten and three. An empty vector
// still gives one empty line, which read_ints steps over when it expects no values.
std::string int_block(const std::vector<i64>& v) {
    if (v.empty()) return "\n";
    std::string s;
    for (sz i = 0; i < v.size(); i += 10) {
        std::string l;
        for (sz k = i; k < std::min(v.size(), i + 10); ++k)
            l += fstr("(i6)", v[k]).substr(0, 6);
        s += l + "\n";
    }
    return s;
}

// Integers of a block in the writer's layout: ten six-column fields a line, each in d.
std::vector<i64> read_ints(const std::vector<std::string>& body, sz& at, i64 n, const char* what,
                           const number_domain& d, std::string_view file) {
    // at is the caller's cursor into body and ends on the line after the block, where the next
    // label is expected. The count n ends the block, not the text, so n must be known beforehand.
    std::vector<i64> v;
    while (i64(v.size()) < n) {
        if (at >= body.size()) quit(std::string("rdisaos: $isao_info ends inside ") + what);
        const std::string& l = body[at++];
        const std::string where = number_place("$isao_info", file, l);
        // Cutting by column and not by blanks keeps full-width neighbours apart: "100000200000"
        // reads as 100000 and 200000. A blank field ends the line and reading goes on with the
        // next one.
        for (sz p = 0; p < l.size() && i64(v.size()) < n; p += 6) {
            const std::string f = l.substr(p, 6);
            if (f.find_first_not_of(' ') == std::string::npos) break;
            const std::vector<std::string_view> w = blank_words(f);
            i64 x = 0;
            // Two words within one field mean that the columns have shifted, so this stops the run
            // instead of taking the first word.
            if (w.size() != 1 || !read_count_in(w[0], x, d, what, where))
                quit(std::string("rdisaos: unreadable integer in ") + what + " of $isao_info");
            v.push_back(x);
        }
    }
    if (n == 0) ++at; // the empty line of an empty block
    return v;
}

// A number of the writer's fields (d or e exponents, a three-digit one without its letter), finite.
double real_field(std::string_view f, const std::string& what, std::string_view where) {
    const std::vector<std::string_view> w = blank_words(f);
    if (w.empty()) quit("rdisaos: empty number in " + what);
    double v = 0.0;
    if (w.size() != 1 || !read_real_in(w[0], v, number_domain::finite(), what, where))
        quit("rdisaos: unreadable number \"" + std::string(f) + "\" in " + what);
    return v;
}

// Counterpart of read_ints for twenty-column fields. With 14 digits, a point, a four-character
// exponent and a minus sign a number fills its field, so neighbours may touch and only the column
// separates them.
std::vector<double> read_reals(const std::vector<std::string>& body, sz& at, i64 n, const std::string& what,
                               std::string_view group, std::string_view file) {
    std::vector<double> v;
    while (i64(v.size()) < n) {
        if (at >= body.size()) quit("rdisaos: " + what + " ends early");
        const std::string& l = body[at++];
        const std::string where = number_place(group, file, l);
        for (sz p = 0; p + 1 < l.size() + 1 && i64(v.size()) < n; p += 20) {
            if (p >= l.size()) break;
            const std::string f = l.substr(p, 20);
            if (f.find_first_not_of(' ') == std::string::npos) break;
            v.push_back(real_field(f, what, where));
        }
    }
    // An empty block was written as one empty line, which has to be passed here or the next label
    // would be missed.
    if (n == 0) ++at;
    return v;
}

// The integer blocks of $isao_info in their order, with their labels and what their values may be: the
// counts and sizes are not negative; atoms and AO indices are judged against the molecule after the read.
struct int_field {
    // Written on a line of its own before the block, and demanded by rdisaos as the first word of
    // that line.
    const char* label;
    std::vector<i64> iao_data::*member;
    number_domain domain;
};
// The row order is the order in the file and also the order of the counts array in rdisaos, so a
// new or moved row needs the same change there. The values under "shellstart:" are sizes, not
// offsets: rdisaos requires their sum to be nsbf.
const int_field int_fields[] = {{"saos:", &iao_data::nsao_min, number_domain::count(0)},
                                {"nsbfat:", &iao_data::nsbfat, number_domain::count(0)},
                                {"shellstart:", &iao_data::shell_size, number_domain::count(0)},
                                {"shellatom:", &iao_data::shell_atom, number_domain::integer()},
                                {"shelltype:", &iao_data::shell_type, number_domain::integer()},
                                {"aocomp:", &iao_data::aocomp, number_domain::count(0)},
                                {"aoindex:", &iao_data::aoindex, number_domain::integer()}};

} // namespace

std::string isao_info_text(const iao_data& d) {
    std::string s = "$isao_info";
    const auto item = [&](const char* k, i64 v) { s += std::string("   ") + k + std::to_string(v); };
    item("nshell=", d.nshell);
    item("nsbf=", d.nsbf);
    item("ncoeff=", d.ncoeff);
    item("nmat=", d.nmat);
    s += "\n";
    for (const int_field& f : int_fields) {
        // Six columns hold at most 999999 or -99999. A wider value would not survive the
        // fixed-width layout, so the run stops before any text of the block is made.
        for (i64 v : d.*f.member)
            if (v < -99999 || v > 999999) quit("wrisaos: a value does not fit the six columns of $isao_info");
        s += std::string(f.label) + "\n" + int_block(d.*f.member);
    }
    s += "aocoeff:\n";
    if (d.aocoeff.empty()) s += "\n";
    else
        s += fstr("(4e20.14)", d.aocoeff);
    return s;
}

// With a single set the index is not looked at. Otherwise 0 is alpha and every other index is
// beta.
std::pair<std::string, std::string> isao_group_names(i64 nsets, i64 set) {
    if (nsets == 1) return {"$isaos_rhf", "$coisaos_rhf"};
    return set == 0 ? std::pair<std::string, std::string>{"$isaos_alpha", "$coisaos_alpha"}
                    : std::pair<std::string, std::string>{"$isaos_beta", "$coisaos_beta"};
}

std::string isao_group_text(const iao_data& d, const std::vector<double>& coef, i64 set, const std::string& name) {
    // the MO-group layout of the orbital files: per irrep nsao_min vectors of nsao_orb coefficients, all present
    mo_irreps irr;
    irr.nsao = d.nsao_orb;
    for (const std::string& l : d.irreps)
        irr.labels.push_back(l);
    mo_lists lists;
    // coef holds the sets one after the other, nmat numbers each; within a set every irrep takes n
    // * m numbers, vector by vector.
    i64 off = set * d.nmat, count = 0;
    for (i64 i = 0; i < d.nirrep; ++i) {
        const i64 n = d.nsao_orb[uz(i)], m = d.nsao_min[uz(i)];
        // All n slots of the irrep are listed, but only the first m have data. With n = 5 and m =
        // 2 in the first irrep of set 0, the vectors start at 0 and 5, slots 3 to 5 are marked
        // absent, and the next irrep starts at offset 10 with count 2.
        for (i64 k = 1; k <= n; ++k) {
            const bool present = k <= m;
            lists.iwosu.push_back(present ? off + (k - 1) * n : -n);
            lists.iwomo.push_back(present ? count + k : -1);
            lists.iwelch.push_back(present ? 1 : 0);
        }
        off += n * m;
        count += m;
    }
    std::ostringstream s;
    // The vector headers made here must keep the keys eigenvalue= and nsaos=, which rdisaos
    // searches for.
    wrmo(6, name + " ", irr, lists, "(4d20.14)", {""}, {false}, {0}, {true}, {"eigenvalue"}, d.values, count, coef,
         false, "", "", false, s);
    return s.str();
}

void wrisaos(const std::string& control, const iao_data& d, bool covariant, std::ostream& out) {
    const std::string dir = fs::path(control).parent_path().string();
    const std::string def = (fs::path(dir) / "isaos").string();
    struct group {
        std::string name;
        const std::vector<double>* coef; // null: $isao_info
        i64 set;
    };
    std::vector<group> groups{{"$isao_info", nullptr, 0}};
    for (i64 s = 0; s < d.nsets; ++s) {
        const auto [iao, co] = isao_group_names(d.nsets, s);
        groups.push_back({iao, &d.iao, s});
        if (covariant) groups.push_back({co, &d.coiao, s});
    }
    // The control file is edited in this copy and written once, after the loop, so a new reference
    // reaches the disk only when the file it names has been written.
    std::vector<std::string> ctl = read_lines(control);
    bool ctl_changed = false;
    double cpu0 = 0.0, wall0 = 0.0;
    atim(cpu0, wall0);
    for (const auto& [name, coef, set] : groups) {
        const std::string text = coef ? isao_group_text(d, *coef, set, name) : isao_info_text(d);
        std::string file = referenced_file(control, name);
        if (file.empty()) {
            file = def;
            // Drops a copy of the group that stands in the control file itself, so that only the
            // reference line remains.
            remove_group(ctl, name);
            insert_before_end(ctl, name + " file=isaos");
            ctl_changed = true;
        }
        // A file that does not exist yet reads as no lines; insert_before_end then supplies the
        // $end. Removing before inserting leaves one copy of the group.
        std::vector<std::string> lines = read_lines(file);
        remove_group(lines, name);
        insert_before_end(lines, text);
        write_lines(file, lines);
        // every group's write is timed from the end of the one before
        double cpu1 = 0.0, wall1 = 0.0;
        atim(cpu1, wall1);
        out << print_time_all(coef ? "I/O " + name : "I/O isao_info", cpu1 - cpu0, wall1 - wall0, false, 0.0);
        cpu0 = cpu1;
        wall0 = wall1;
    }
    if (ctl_changed) write_lines(control, ctl);
}

isao_dims rdisaodim(const std::string& control, i64 nirrep) {
    isao_dims r;
    std::string header;
    std::vector<std::string> body;
    std::string file;
    if (!group_lines(control, "$isao_info", header, body, &file)) return r;
    r.found = true;
    const std::string where = number_place("$isao_info", file, header);
    const auto opt = [&](const char* k, i64& v, const number_domain& d) {
        const sz p = header.find(k);
        if (p == std::string::npos) return;
        leading_count(std::string_view(header).substr(p + std::string(k).size()), v, d, k, where);
    };
    // the matrix of the orbitals is allocated from nmat before its groups are read
    opt("nshell=", r.nshell, number_domain::count(0));
    opt("nsbf=", r.nsbf, number_domain::count(0));
    opt("ncoeff=", r.ncoeff, number_domain::count(0));
    opt("nmat=", r.nmat, number_domain::count(0).costing(2.0 * sizeof(double)));
    // "saos:" and then nirrep values, free form (a word that is no integer ends its line)
    sz at = 0;
    // Steps over the label line without checking it; rdisaos does check it.
    if (at < body.size()) ++at;
    i64 got = 0;
    // The values may run over several lines: with twelve irreps the writer puts ten on the first
    // and two on the second. The sum leaves out the irreps' degeneracies, unlike the total in
    // rdisaos.
    while (got < nirrep && at < body.size()) {
        const std::string& l = body[at++];
        const std::string in = number_place("$isao_info", file, l);
        for (const std::string_view w : blank_words(l)) {
            i64 v = 0;
            if (got >= nirrep || !read_count_in(w, v, number_domain::count(0), "saos", in)) break;
            r.nsao_min_total += v;
            ++got;
        }
    }
    if (got < nirrep) quit("rdisaodim: $isao_info holds fewer saos: values than irreps");
    return r;
}

void rdisaos(const std::string& control, iao_data& d, bool& info, bool& read_iao, bool& read_co) {
    std::string header, file;
    std::vector<std::string> body;
    if (info) {
        if (!group_lines(control, "$isao_info", header, body, &file)) {
            info = false;
        } else {
            // rdisaodim leaves -1 for an option it did not find, which would make a useless block
            // length here.
            if (d.nshell < 0 || d.nsbf < 0 || d.ncoeff < 0 || d.nmat < 0)
                quit("rdisaos: the dimensions of $isao_info are missing");
            sz at = 0;
            const auto label = [&](const char* l) {
                if (at >= body.size() || first_word(body[at]) != l)
                    quit(std::string("rdisaos: $isao_info lacks the line ") + l);
                ++at;
            };
            // Expected lengths, row by row for int_fields: one value per irrep, one per atom,
            // three blocks per shell, one per minimal AO and one per coefficient.
            const i64 counts[] = {d.nirrep, d.natoms, d.nshell, d.nshell, d.nshell, d.nsbf, d.ncoeff};
            for (sz f = 0; f < std::size(int_fields); ++f) {
                label(int_fields[f].label);
                d.*int_fields[f].member =
                    read_ints(body, at, counts[f], int_fields[f].label, int_fields[f].domain, file);
            }
            label("aocoeff:");
            d.aocoeff = read_reals(body, at, d.ncoeff, "aocoeff of $isao_info", "$isao_info", file);
            i64 total = 0, nmat = 0, sbf = 0;
            for (i64 i = 0; i < d.nirrep; ++i) {
                // Each minimal SAO counts once per partner of its irrep, and once where no
                // degeneracy is given. For nsao_orb {5, 3}, nsao_min {2, 1} and deg {1, 2}, nmat
                // must be 13 and nsbf 4.
                total += d.nsao_min[uz(i)] * (uz(i) < d.deg.size() ? d.deg[uz(i)] : 1);
                nmat += d.nsao_orb[uz(i)] * d.nsao_min[uz(i)];
            }
            for (i64 v : d.shell_size)
                sbf += v;
            i64 comps = 0;
            for (i64 v : d.aocomp)
                comps += v;
            // Atoms and AO indices are numbered from 1 in the file and stay so in d.
            for (i64 a : d.shell_atom)
                if (a < 1 || a > d.natoms) quit("rdisaos: a shell atom of $isao_info lies outside the molecule");
            for (i64 a : d.aoindex)
                if (a < 1 || a > d.nsbf) quit("rdisaos: an AO index of $isao_info lies outside the minimal basis");
            if (nmat != d.nmat || sbf != d.nsbf || comps != d.ncoeff || total != d.nsbf)
                quit("rdisaos: the counts of $isao_info do not fit together or do not fit the orbital basis");
        }
    }
    // Without the bookkeeping group this uses the nsao_min already in d, which must then have an
    // entry for every irrep if groups are to be read.
    i64 nval = 0;
    for (i64 v : d.nsao_min)
        nval += v;
    const auto read_group = [&](const std::string& name, std::vector<double>& coef, i64 set, bool values) {
        std::string h, f;
        std::vector<std::string> b;
        if (!group_lines(control, name, h, b, &f)) return false;
        // Room for all sets is made at once. When the size is already right, resize keeps the
        // contents, so the second set does not wipe the first.
        coef.resize(uz(d.nmat * d.nsets), 0.0);
        if (values) d.values.assign(uz(nval), 0.0);
        sz at = 0;
        i64 off = set * d.nmat, v = 0;
        for (i64 i = 0; i < d.nirrep; ++i) {
            const i64 n = d.nsao_orb[uz(i)], m = d.nsao_min[uz(i)];
            // k restarts with each irrep and gives the place in coef, while v runs on through the
            // irreps and numbers the eigenvalues.
            for (i64 k = 0; k < m; ++k, ++v) {
                while (at < b.size() && b[at].find_first_not_of(' ') == std::string::npos)
                    ++at;
                if (at >= b.size()) quit("rdisaos: " + name + " ends before its last vector");
                const std::string& hl = b[at++];
                const sz e = hl.find("eigenvalue="), ns = hl.find("nsaos=");
                if (e == std::string::npos || ns == std::string::npos) quit("rdisaos: faulty vector header in " + name);
                const std::string where = number_place(name, f, hl);
                i64 length = 0;
                if (!leading_count(std::string_view(hl).substr(ns + 6), length, number_domain::integer(), "nsaos",
                                   where))
                    quit("rdisaos: faulty vector header in " + name);
                // The length in the header must be the SAO count of the irrep in the orbital
                // basis; otherwise the vector belongs to another basis and the columns of coef
                // would not line up.
                if (length != n) quit("rdisaos: a vector of " + name + " has the wrong length");
                const double ev = real_field(first_word(hl.substr(e + 11)), name, where);
                if (values) d.values[uz(v)] = ev;
                const std::vector<double> c = read_reals(b, at, n, name, name, f);
                // Same layout as isao_group_text writes from: vector k of this irrep begins k * n
                // behind the irrep's offset.
                std::copy(c.begin(), c.end(), coef.begin() + off + k * n);
            }
            off += n * m;
        }
        return true;
    };
    for (i64 s = 0; s < d.nsets; ++s) {
        const auto [iao, co] = isao_group_names(d.nsets, s);
        // Once a set's group is missing the flag is false and later sets are not tried.
        // Coefficients read for an earlier set stay in d, so the caller has to go by the flag and
        // not by the size of the vector.
        if (read_iao && !read_group(iao, d.iao, s, true)) read_iao = false;
        if (read_co && !read_group(co, d.coiao, s, false)) read_co = false;
    }
}

} // namespace qx
