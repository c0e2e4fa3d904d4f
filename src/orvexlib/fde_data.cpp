/*
 * Turns the control file's lines into a mode, an atom number and two file names, then sizes and
 * updates the matrices that mode needs. fde_read hands its results back through references, and
 * allocate_fde and fde_jxc branch on the ifde stored in the record, so the mode has to be there
 * before either is called. Allocation comes before the first fde_jxc, which indexes the arrays
 * without checking their size.
 */
#include "orvexlib/fde_data.hpp"

#include <algorithm>
#include <ostream>

#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx::fde_data {

using i64 = std::int64_t;

namespace {

// The free-format integer after position pos; keeps value when none can be read. Any whole number is
// taken: fde_read judges the atom against the molecule with its own message.
void integer_after(const std::string& line, std::size_t pos, i64& value, std::string_view in) {
    i64 v = 0;
    if (pos < line.size() && lread(line.substr(pos), fref(v, number_domain::integer(), "ifde_atom", in)) == 0)
        value = v;
}

std::vector<std::string> control_lines(const std::string& control) {
    std::vector<std::string> lines;
    i64 unit = file_utils::open_seq(trim_right(control), {.form = "formatted", .status = "old"});
    for (std::string rec; fio::read_line(unit, rec, 80) == 0;) {
        // Padding lets a bare "$end" or "$fde" match the five-character comparisons with a
        // trailing blank.
        rec = pad_to(rec, 80);
        if (rec.compare(0, 5, "$end ") == 0) break;
        lines.push_back(rec);
    }
    file_utils::releaseunit(unit);
    return lines;
}

// The name runs from behind "file=" to the next blank: "kxc file=a.mat zj" gives "a.mat".
std::string file_after(const std::string& line, std::size_t pos) {
    const auto f = line.find("file=", pos);
    if (f == std::string::npos) return {};
    const std::size_t b = f + 5;
    const auto e = line.find(' ', b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

} // namespace

void fde_read(const std::string& control, const type_mpiparam::mpiparam& p, i64 natoms, i64& ifde,
              i64& ifde_atom, std::string& kxcfile, std::string& jzfile, std::ostream& out) {
    kxcfile = "fde_KXC.mat";
    jzfile = "fde_ZJ.mat";
    ifde = 0;
    ifde_atom = 0;
    // On a process that does not read, lines stays empty and the results keep the defaults set
    // above.
    const bool reader = p.master || !p.parallel || p.nprocs == 1;
    std::vector<std::string> lines;
    if (reader) lines = control_lines(control);
    const std::string in = "$fde in " + std::string(trim_right(control));
    for (const auto& l : lines) {
        if (l.compare(0, 5, "$fde ") != 0) continue;
        if (l.find("read") != std::string::npos) ifde = 1;
        if (l.find("rw") != std::string::npos) {
            ifde = 2;
            // The number is looked for behind the last r or w of the line: in "$fde rw 12" the w
            // is at index 6, so parsing starts at 7.
            integer_after(l, l.find_last_of("rw") + 1, ifde_atom, in);
        }
        if (l.find("write") != std::string::npos) {
            ifde = 3;
            integer_after(l, l.find_last_of("write") + 1, ifde_atom, in);
        }
    }
    // A missing number leaves ifde_atom at 0, so it is refused here too.
    if (ifde >= 2 && (ifde_atom < 1 || ifde_atom > natoms)) {
        out << " ifde_atom out of range\n must be: 0 < ifde_atom <= natoms\n";
        quit("Abnormal termination in <fde_read>");
    }
    for (const auto& l : lines) {
        if (l.compare(0, 11, "$fde-input ") != 0) continue;
        // a part without "file=" names no file: the blank name makes the KXC read report it missing
        if (const auto k = l.find("kxc"); k != std::string::npos) kxcfile = file_after(l, k + 3);
        if (const auto z = l.find("zj"); z != std::string::npos) jzfile = file_after(l, z + 2);
    }
    if (ifde == 1) {
        out << " $fde keyword detected: read mode\n";
    } else if (ifde == 2) {
        out << " $fde keyword detected: read/write mode\n" << fstr("(a,i3)", "    First atom: ", ifde_atom);
    } else if (ifde == 3) {
        out << " $fde keyword detected: write mode\n" << fstr("(a,i3)", "    First atom: ", ifde_atom);
    }
    if (ifde == 1 || ifde == 2)
        out << "    KXC input file: " << trim_right(kxcfile) << "\n    JZ input file: " << trim_right(jzfile)
            << '\n';
}

void allocate_fde(fde_record& f, i64 n, i64 nmat) {
    const auto nn = static_cast<std::size_t>(std::max<i64>(n * nmat, 0));
    f.vjxc.assign(f.ifde >= 2 ? nn : 0, 0.0);
    f.vkxc.assign(f.ifde == 1 || f.ifde == 2 ? nn : 0, 0.0);
    f.vkin.assign(f.kinfun >= 1 ? nn : 0, 0.0);
    // vzj gets one block whatever nmat is: n = 6 and nmat = 2 give 6 elements here and 12 in vjxc.
    f.vzj.assign(f.ifde >= 2 ? static_cast<std::size_t>(std::max<i64>(n, 0)) : 0, 0.0);
}

void deallocate_fde(fde_record& f) {
    f.vjxc.clear();
    f.vzj.clear();
    f.vkxc.clear();
    f.vkin.clear();
}

void fde_jxc(fde_record& f, bool p, std::vector<double>& f1, std::vector<double>& f2, bool s,
             const std::vector<double>& x, i64 n, i64 nmat) {
    const auto nn = static_cast<std::size_t>(n * nmat);
    // This copy precedes the addition below, so in mode 2 vjxc does not contain vkxc. Each call
    // overwrites it, leaving the last iteration's matrix. With p false x is subtracted whatever s
    // says, so x needs n * nmat elements then as well.
    if (f.ifde >= 2)
        for (std::size_t i = 0; i < nn; ++i)
            f.vjxc[i] = p ? (s ? f1[i] - x[i] : f1[i]) : f2[i] - x[i];
    if (f.ifde == 1 || f.ifde == 2) {
        std::vector<double>& t = p ? f1 : f2;
        for (std::size_t i = 0; i < nn; ++i)
            t[i] += f.vkxc[i];
    }
}

} // namespace qx::fde_data
