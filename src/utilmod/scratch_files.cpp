#include "utilmod/scratch_files.hpp"

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr i64 out_unit = 6;
constexpr std::size_t path_width = 80;
// Lines of the control file are read into buffers this long, so that an over-long path is seen whole.
constexpr std::size_t line_width = 1024;

// The two placeholders keep the numbering of orvex's keys; holding blanks, they never match a word.
constexpr std::string_view unused = "/no longer used/ ";

const std::array<std::string_view, 9> program_names = {"orvex",  "grad",   "force",    "relax",   "anelix",
                                                       "verant", "doriel", "corslope", "shieldex"};

const std::vector<std::string_view>& default_keys(i64 prog) {
    static const std::array<std::vector<std::string_view>, 9> keys = {{
        {"dens", "fock", "dfock", "ddens", unused, unused, "statistics", "errvec", "oldfock", "oneint",
         "nucdens", "nucfock", "nucdfock", "nucddens", "nucerrvec", "nucoldfock", "mixefock", "mixnfock"},
        {"ddens", "restartg", "restarte"},
        {"ddens"},
        {"ftmp"},
        {"ddens"},
        {"idvds1", "idvds2", "idvds3", "idvds4", "idvds5", "idvds6", "fxisao", "statistics", "dens", "fock",
         "dfock", "cold", "storax", "oneint"},
        {"idvds1", "idvds2", "idvds3", "jdvds1", "jdvds2", "jdvds3", "dens", "fock", "dfock", "csusmat",
         "csdgsmat", "csssmat", "cshsmat", "cshmmat"},
        {"ddens", "mdens", "quasy", "GRD", "DIPOL", "restartg", "restarte", "restart.corslope", "recstr",
         "recstb", "indices"},
        {"idvds1", "idvds2",   "idvds3",   "jdvds1",   "jdvds2",   "jdvds3",           "dens",   "fock",
         "dfock",  "csusmat",  "csdgsmat", "csssmat",  "cshsmat",  "cshmmat",          "ddens",  "mdens",
         "quasy",  "GRD",      "DIPOL",    "restartg", "restarte", "restart.shieldex", "recstr", "indices",
         "dfdb",   "mdens.B1", "mdens.B2", "mdens.B3", "dudb",     "mp2dcdb",          "csdgs",  "ddens.B123",
         "fivesy"},
    }};
    return keys[static_cast<std::size_t>(prog - 1)];
}

struct files_state {
    i64 prog = 0;
    std::vector<std::string> paths; // 80 characters each, one per key of prog
};
files_state& fst() {
    static files_state s;
    return s;
}

std::string word_of(std::string_view line, i64 start, i64& end) {
    i64 b = 0, e = 0;
    nextwd(line, start, b, e);
    end = e;
    if (b == 0) return {};
    return std::string(line.substr(static_cast<std::size_t>(b - 1), static_cast<std::size_t>(e - b + 1)));
}

// Positions unit on the line that begins (after left-justification) with group; occurrences elsewhere
// in a line are read past. False when there is none.
bool find_group_line(i64 unit, std::string_view group, std::string& line) {
    line.assign(line_width, ' ');
    i64 ipos = 0;
    getstr(unit, 1, ipos, line, group);
    while (ipos > 1)
        getstr(unit, 0, ipos, line, group);
    return ipos == 1;
}

// Next line of a group body: false at the end of the file or at a line beginning with '$'. Empty and
// comment lines are skipped.
enum class body { line, end_of_group, end_of_file };
body next_body_line(i64 unit, std::string& line, std::size_t width) {
    for (;;) {
        std::string buf;
        if (fio::read_line(unit, buf, width) != 0) return body::end_of_file;
        line = pad_to(buf, width);
        adjust_left(line);
        if (line[0] == ' ' || line[0] == '#') continue;
        if (line[0] == '$') return body::end_of_group;
        return body::line;
    }
}

void read_scratch_group(i64 unit, std::string_view control) {
    files_state& s = fst();
    const auto& keys = default_keys(s.prog);
    const std::string_view name = program_names[static_cast<std::size_t>(s.prog - 1)];
    std::string line;
    if (!find_group_line(unit, "$scratch files", line) && !find_group_line(unit, "$scratchfiles", line))
        return;
    for (;;) {
        const body b = next_body_line(unit, line, line_width);
        if (b == body::end_of_group) return;
        if (b == body::end_of_file) {
            fio::write(out_unit, "(/,2a,/)", " <files> : $end is missing in file ", trim_right(control));
            return;
        }
        i64 end = 0;
        if (word_of(line, 0, end) != name) continue;
        const std::string key = word_of(line, end, end);
        const auto it = std::find(keys.begin(), keys.end(), std::string_view(key));
        if (key.empty() || it == keys.end()) continue;
        const std::string path = word_of(line, end, end);
        if (path.empty()) continue;
        if (path.size() >= path_width) {
            fio::write(out_unit, "(/,a,/,a,/)",
                       " error in <files> : too long non-default file name chosen :", path);
            quit("fatal error in routine files.");
        }
        s.paths[static_cast<std::size_t>(it - keys.begin())] = pad_to(path, path_width);
    }
}

} // namespace

void files(i64 unit, std::string_view control, const mpiparam& proc, std::string_view key, std::string& path,
           i64 prog, i64& status) {
    files_state& s = fst();
    if (unit > 0 && prog != 0) {
        if (prog < 1 || prog > 9) {
            fio::write(out_unit, "(/,a,i8,/)", " error in <files> : unknown program index ", prog);
            quit("fatal error in routine files.");
        }
        s.prog = prog;
        const auto& keys = default_keys(prog);
        s.paths.clear();
        for (auto k : keys)
            s.paths.push_back(pad_to(k, path_width));
        status = static_cast<i64>(keys.size());
        if (!proc.master) return; // the several-process form receives the table from the master
        fio::open_spec spec;
        spec.file = std::string(trim_right(control));
        spec.status = fio::file_status::old_file;
        spec.read_only = true;
        // Without a readable control file the defaults stay.
        if (fio::open(unit, spec) != 0) return;
        read_scratch_group(unit, control);
        fio::close(unit);
        return;
    }
    status = 1;
    if (s.prog == 0) return;
    const auto& keys = default_keys(s.prog);
    const std::string_view k = trim_right(key);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != k) continue;
        path = pad_to(s.paths[i], path.empty() ? path_width : path.size());
        status = 0;
        return;
    }
}

void getusf(std::string_view group, intfil& rec, i64 needfile, i64 needsize, i64 needunit, i64 needtype,
            std::string& options, std::string_view control, const mpiparam& proc) {
    rec.nunit = 0;
    options.assign(80, ' ');
    if (!proc.master) return;
    const std::string_view g = trim_right(group);
    file_utils::open_options opt;
    opt.form = "formatted";
    opt.status = "old";
    opt.cont = true;
    i64 unit = file_utils::open_seq(trim_right(control), opt);
    if (unit < 0) return;
    std::string line;
    int error = 0;
    if (find_group_line(unit, g, line)) {
        options = pad_to(std::string_view(line).substr(std::min(g.size(), line.size())), 80);
        // A body line holds a name of up to 80 characters after its other fields, so it is read whole
        // rather than cut at 80 columns.
        while (error == 0 && next_body_line(unit, line, line_width) == body::line) {
            ++rec.nunit;
            if (rec.nunit > rec.mxunit) {
                fio::write_text(out_unit, lstr(" more than ", rec.mxunit, " units in ", g));
                error = 1;
                break;
            }
            const auto m = static_cast<std::size_t>(rec.nunit - 1);
            i64 ierr = 0;
            rembl(line, "=", 1, ierr);
            struct field {
                std::string_view key, what;
                i64 need;
            };
            const field fields[] = {{"unit=", "unit", needunit},
                                    {"size=", "size", needsize},
                                    {"type=", "type", needtype},
                                    {"file=", "file", needfile}};
            for (const auto& f : fields) {
                const std::size_t p = line.find(f.key);
                if (p == std::string::npos) {
                    if (f.need == 1) {
                        fio::write_text(out_unit,
                                        lstr(" missing " + std::string(f.what) + " specification in ", g));
                        error = 1;
                        break;
                    }
                    continue;
                }
                std::string rest = line.substr(p + f.key.size()) + ' ';
                i64 nlen = 0;
                if (f.what == "unit" || f.what == "size") {
                    // a unit number is not negative; a size in MB is not either, and it is counted in
                    // words later (131072 to the MB), which must stay a number of the program's integers
                    const number_domain d = f.what == "unit"
                                                ? number_domain::count(0)
                                                : number_domain::count(0).at_most(
                                                      double(std::numeric_limits<i64>::max() / 131072));
                    i64 value = 0;
                    rdintg(rest, value, -1, nlen, d, f.what, number_place(g, trim_right(control), line));
                    if (nlen > 0) (f.what == "unit" ? rec.unit : rec.size)[m] = value;
                } else {
                    const std::size_t most = f.what == "type" ? type_intfil::ftype_width : 80;
                    std::string value(most, ' ');
                    rdchar(rest, value, -static_cast<i64>(most), nlen);
                    if (nlen > 0) {
                        if (f.what == "type")
                            rec.ftype[m] = value;
                        else
                            rec.fname[m] = pad_to(trim_right(value), type_intfil::fname_width);
                    }
                }
                if (nlen <= 0) {
                    error = 2;
                    break;
                }
            }
        }
    }
    file_utils::releaseunit(unit, "keep");
    if (error == 2) fio::write(out_unit, "(/,3a,/)", " data group ", g, " is incomprehensible !");
    if (error != 0) rec.nunit = -1;
}

void wrtusf(std::string_view group, std::span<const std::string> names, std::span<const i64> sizes,
            std::span<const i64> units, std::span<const std::string> types, i64 n, i64 wfile, i64 wsize,
            i64 wunit, i64 wtype, std::string_view control, i64 iunit, i64 itmp,
            std::span<const i64> active) {
    // The arrays must hold the n entries of every field written.
    const auto too_short = [n](std::size_t size, i64 flag) {
        return flag == 1 && static_cast<i64>(size) < n;
    };
    if (too_short(names.size(), wfile) || too_short(sizes.size(), wsize) || too_short(units.size(), wunit) ||
        too_short(types.size(), wtype) || static_cast<i64>(active.size()) < n)
        quit("wrtusf: fewer entries than lines to write");
    const i64 tmp = itmp < 0 ? -itmp : itmp;
    i64 count = 1;
    plisch(iunit, -tmp, 0, count, control, group);
    fio::write(tmp, "(a)", group);
    // Each field owns a slot of 14 columns from column 2 on: the words start at columns 2, 16, 30, ...
    for (i64 m = 0; m < n; ++m) {
        const auto k = static_cast<std::size_t>(m);
        std::string line = active[k] == 0 ? "#" : " ";
        // A field that fills its slot to the last column takes the next one as well, so that a blank
        // always stands before the next keyword.
        auto slot = [&line](const std::string& text) {
            line += text;
            line.resize(((line.size() - 1) / 14 + 1) * 14 + 1, ' ');
        };
        if (wtype == 1) slot("type=" + pad_to(trim_right(types[k]), type_intfil::ftype_width));
        // A number wider than its 8 columns widens its slot rather than losing digits.
        const auto left8 = [](i64 v) {
            std::string t = std::to_string(v);
            if (t.size() < 8) t.resize(8, ' ');
            return t;
        };
        if (wunit == 1) slot("unit=" + left8(units[k]));
        if (wsize == 1) slot("size=" + left8(sizes[k]));
        if (wfile == 1) {
            std::string name(trim_right(names[k]));
            adjust_left(name);
            line += "file=" + std::string(trim_right(name));
        }
        fio::write(tmp, "(a)", trim_right(line));
    }
    plumm(iunit, -tmp);
}

} // namespace qx
