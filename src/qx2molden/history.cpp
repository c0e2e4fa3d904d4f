#include "qx2molden/history.hpp"
#include "qx2molden/writer.hpp"

#include <fstream>
#include <iostream>

#include "utilib/constants.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx::molden {

using i64 = std::int64_t;

group_lines read_group(const std::string& control, const std::string& key, bool report) {
    group_lines g;
    std::string found;
    i64 unit = file_utils::getunit(control), ifile = 0, iback = 0;
    namfil(unit, control, found, key, i64(key.size()), "file", 4, 1, ifile, report ? 1 : 0, iback);
    file_utils::releaseunit(unit);
    g.located = iback == 0;
    g.file = std::string(trim_right(found));
    std::ifstream in(g.file);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!inside) {
            // the group line: the key at column 1 of the left-justified line (the key's own trailing blank
            // compared, so "$grad " does not find "$gradient")
            std::string probe = line;
            wisch(probe);
            if (probe.compare(0, 4, "$end") == 0) break; // the search does not look past the end of the file's groups
            probe += " ";
            if (probe.compare(0, key.size(), key) == 0) inside = g.found = true;
            continue;
        }
        std::string t = line;
        wisch(t);
        if (!t.empty() && t[0] == '$') {
            g.closed = true;
            break;
        }
        g.body.push_back(line);
    }
    return g;
}

namespace {
bool skipped(std::string t) {
    wisch(t);
    const std::string r(trim_right(t));
    return r.empty() || r[0] == '#';
}
// The number after the word key on line (blanks and "=" skipped); false when the key is absent or no number
// follows. The number must lie in d (where names the line when it does not).
template <class T>
bool value_after(const std::string& line, std::string_view key, T& v, const number_domain& d,
                 const std::string& where) {
    const auto at = line.find(key);
    if (at == std::string::npos) return false;
    const auto from = line.find_first_not_of(" =", at + key.size());
    if (from == std::string::npos) return false;
    const std::string word = line.substr(from, line.find(' ', from) - from);
    std::string text = pad_to(word, 32);
    std::int64_t nlen = 0;
    if constexpr (std::is_same_v<T, double>)
        rdreal(text, v, -1, nlen, d, key, where);
    else
        rdintg(text, v, -1, nlen, d, key, where);
    return nlen > 0;
}
} // namespace

grad_scan getgrd(const std::string& control, i64 nlines, const std::string& key) {
    grad_scan r;
    const group_lines g = read_group(control, key);
    if (!g.found) {
        std::cout << fstr("(/,' <getgrd> : data group ',a,' is missing ',/)", key);
        return r;
    }
    i64 n = 0, last = 0;
    for (const std::string& whole : g.body) {
        // the check reads a line into 1024 characters; what lies beyond takes no part
        const std::string raw = whole.substr(0, std::min<std::size_t>(whole.size(), 1024));
        if (skipped(raw)) continue;
        std::string t = raw;
        wisch(t);
        if (t.find("cycle") != std::string::npos) {
            if (r.ncycles > 0 && n < nlines) {
                std::cout << fstr("(/,' <getgrd> : expected exactly ',i4,' lines ',/,' of input for data group ',a,/)",
                                  nlines, key);
                return r;
            }
            // any whole number: the order check below judges it and skips the data of a bad one
            i64 num = 0;
            value_after(t, "cycle", num, number_domain::integer(), number_place(trim_right(key), g.file, raw));
            r.lastcycle = num;
            n = 0;
            if (num > 0 && num > last) {
                last = num;
                ++r.ncycles;
            } else {
                std::cout << fstr("(/,' <getgrd> : error in data group ',a,/,' cycle indices are not in ascending "
                                  "order ',/,' => data will be skipped ! ',/)",
                                  key);
            }
            continue;
        }
        if (++n > nlines) {
            std::cout << fstr("(/,' <getgrd> : expected no more than ',i4,' lines ',/,' of input for data group ',a,/)",
                              nlines, key);
            return r;
        }
    }
    if (!g.closed) {
        std::cout << fstr("(/,' <getgrd> : $end is missing after ',a,/)", key);
        return r;
    }
    if (r.ncycles > 0 && n < nlines) {
        std::cout << fstr("(/,' <getgrd> : expected exactly ',i4,' lines ',/,' of input for data group ',a,/)",
                          nlines, key);
        return r;
    }
    r.ierr = 0;
    return r;
}

void geowrt(std::string& out, i64 natoms, const std::string& control) {
    const grad_scan scan = getgrd(control, 2 * natoms);
    if (scan.ierr != 0 || scan.ncycles == 0) return;
    // the group line is found as the check found it, the key at the start of the line: a title or comment
    // that names the group is not taken for it
    const group_lines g = read_group(control, "$grad ");
    const std::string read_error = lstr("Error reading $grad from <" + g.file + ">");
    if (!g.found) {
        std::cout << read_error;
        return;
    }
    // only the first 80 characters of a line take part in the searches and reads of both passes
    std::vector<std::string> lines;
    for (const std::string& raw : g.body) {
        std::string t = raw.substr(0, std::min<std::size_t>(raw.size(), 80));
        if (skipped(t)) continue;
        wisch(t);
        lines.push_back(std::move(t));
    }
    const bool open_end = !g.closed; // the file ended before the line that closes the group

    // first pass: energy and gradient norm of every cycle line, nothing written unless all of them read
    std::vector<double> gener, ggrad;
    for (const std::string& t : lines) {
        if (t.find("cycle ") == std::string::npos) continue;
        const i64 k = i64(gener.size()) + 1;
        double e = 0, gn = 0;
        bool fail = k > scan.ncycles;
        // the energy and the gradient norm go into the file as they are read: a norm is not negative
        const std::string where = number_place("$grad", g.file, t);
        if (!fail && (!value_after(t, "energy", e, number_domain::finite(), where) ||
                      !value_after(t, "|dE/dxyz|", gn, number_domain::non_negative(), where))) {
            std::cout << lstr("Data group $grad is incomplete");
            fail = true;
        }
        if (fail) {
            if (k != scan.ncycles) std::cout << lstr("Wrong number of cycles in $grad");
            std::cout << read_error;
            return;
        }
        gener.push_back(e);
        ggrad.push_back(gn);
    }
    if (open_end || i64(gener.size()) != scan.ncycles) {
        if (i64(gener.size()) != scan.ncycles) std::cout << lstr("Wrong number of cycles in $grad");
        std::cout << read_error;
        return;
    }
    out += "[GEOCONV]\nenergy\n";
    for (double e : gener)
        out += fstr("(a)", molden_number.written(e));
    out += "max-force\n";
    for (double e : ggrad)
        out += fstr("(a)", molden_number.written(e));
    out += "[GEOMETRIES] XYZ\n";

    // second pass: one XYZ block per cycle, written as it is read, so a broken cycle leaves the blocks before it
    i64 count = 0;
    i64 m = -1; // body line of the current cycle; -1 while looking for the next cycle line
    for (const std::string& line : lines) {
        std::string t = line;
        if (t.find("cycle ") != std::string::npos) {
            if (++count > scan.ncycles) {
                std::cout << read_error;
                return;
            }
            out += fstr("(i6,/)", natoms);
            m = 0;
            continue;
        }
        // "cycle" without a blank after it ("cycle=3") ends the block; the lines up to the next cycle line
        // belong to a cycle the check did not count and stay out
        if (t.find("cycle") != std::string::npos) {
            m = -1;
            continue;
        }
        if (m < 0) continue;
        if (++m > 2 * natoms) {
            std::cout << lstr("Too many entries in $grad") << lstr("Wrong number of atoms in $grad") << read_error;
            return;
        }
        if (m > natoms) continue;
        double x[3];
        const std::string where = number_place("$grad", g.file, line);
        for (double& v : x) {
            if (next_real_in(t, v, number_domain::finite(), "coordinate", where) <= 0) {
                std::cout << lstr(" illegal coordinate specification ") << lstr("Wrong number of atoms in $grad")
                          << read_error;
                return;
            }
        }
        wisch(t);
        out += fstr("(1x,a2,3(1x,a))", pad_to(t, 2).substr(0, 2),
                    molden_number.written(x[0] * bohr_angstrom_2014),
                    molden_number.written(x[1] * bohr_angstrom_2014),
                    molden_number.written(x[2] * bohr_angstrom_2014));
    }
    if (open_end) {
        if (m >= 0 && m < 2 * natoms) std::cout << lstr("Wrong number of atoms in $grad");
        std::cout << read_error;
    }
}

} // namespace qx::molden
