#include "qx2molden/vibrations.hpp"

#include <iostream>

#include "qx2molden/history.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx::molden {

using i64 = std::int64_t;

namespace {
// The text of columns from .. from + width - 1 of line (from 0), without blanks: the number as it stands.
std::string field_text(const std::string& line, std::size_t from, std::size_t width) {
    return from < line.size() ? first_word(line.substr(from, width)) : std::string();
}
} // namespace

int rdfrq(vibrations& v, i64 natoms, i64 nmodes, const std::string& control) {
    const i64 full = 3 * natoms;
    if (nmodes > full) quit(" $nvibro is larger than 3 times the number of atoms ");
    if (nmodes < 0) quit(" $nvibro is negative ");
    const group_lines g = read_group(control, "$vibrational spectrum", true);
    if (!g.located) {
        std::cout << fstr("(2A)", "Error reading keyword $vibrational spectrum from ", control);
        return 1;
    }
    if (!g.found) {
        std::cout << fstr("(2A)", "Keyword $vibrational spectrum not found in ", g.file);
        return 1;
    }
    v.nmodes = nmodes;
    v.wavenumber.assign(std::size_t(nmodes), 0.0);
    v.intensity.assign(std::size_t(nmodes), 0.0);
    v.symmetry.assign(std::size_t(nmodes), "    ");
    std::vector<std::string> ir(std::size_t(nmodes), "   "), raman(std::size_t(nmodes), "   ");
    std::size_t first = 0;
    while (first < g.body.size()) {
        std::string t = g.body[first];
        wisch(t);
        if (t.empty() || t[0] != '#') break;
        ++first;
    }
    if (first == g.body.size() && g.closed) {
        std::cout << fstr("(3A)", "Data group $vibrational spectrum in ", g.file, " is empty");
        quit(" abnormal termination");
    }
    for (i64 i = 0; i < nmodes; ++i) {
        const std::size_t at = first + std::size_t(i);
        if (at >= g.body.size()) {
            // the group ends early: its "$" line is no data line (a read error), the file end is end of file
            std::cout << fstr("(2A)", g.closed ? "Error reading $vibrational spectrum from "
                                                : "EOF reading $vibrational spectrum from ",
                              g.file);
            return g.closed ? 1 : -1;
        }
        i64 mode = 0;
        double nu = 0, inten = 0;
        std::string sym, sir, sraman;
        const int st = nmodes == full
                           ? fread_line(g.body[at], "(I6,8X,A4,6X,F10.2,F16.5,7X,A3,5X,A3)", mode, sym, nu, inten, sir,
                                        sraman)
                           : fread_line(g.body[at], "(I6,8X,A4,6X,F10.2)", mode, sym, nu);
        if (st != 0) {
            std::cout << fstr("(2A)", st < 0 ? "EOF reading $vibrational spectrum from "
                                             : "Error reading $vibrational spectrum from ",
                              g.file);
            return st;
        }
        // Both go into the file as read: a wave number is any finite number (an imaginary mode's is
        // negative), an intensity is not negative.
        const std::string& text = g.body[at];
        const std::string where = number_place("$vibrational spectrum", g.file, text);
        v.symmetry[std::size_t(i)] = pad_to(sym, 4);
        v.wavenumber[std::size_t(i)] =
            checked_real(nu, field_text(text, 24, 10), number_domain::finite(), "wave number", where);
        if (nmodes == full) {
            checked_real(inten, field_text(text, 34, 16), number_domain::non_negative(), "IR intensity", where);
            v.intensity[std::size_t(i)] = inten / intensity_scale;
            // the selection texts go under the line's own mode number; numbers outside the modes are dropped
            if (mode >= 1 && mode <= nmodes) {
                ir[std::size_t(mode - 1)] = sir;
                raman[std::size_t(mode - 1)] = sraman;
            }
        }
    }
    std::cout << fstr("(/,3X,2A,/,3A)", "***  vibrational spectroscopic data read from", " $vibrational spectrum",
                      "        file=<", g.file, ">  ***");
    return 0;
}

void rdvib(vibrations& v, i64 natoms, const std::string& control) {
    const group_lines g = read_group(control, "$vibrational normal modes", true);
    if (!g.located || !g.found) quit("$vibrational normal modes not found");
    const i64 rows = 3 * natoms, n = v.nmodes;
    v.modes.assign(std::size_t(rows * n), 0.0);
    std::size_t line = 0;
    for (i64 r = 0; r < rows; ++r)
        for (i64 k = 0; k < n; k += 5) {
            if (line >= g.body.size()) quit(" end of data while reading $vibrational normal modes ");
            double x[5] = {0, 0, 0, 0, 0};
            const std::string& text = g.body[line++];
            const int st = fread_line(text, "(5X,5F15.10)", x[0], x[1], x[2], x[3], x[4]);
            if (st > 0) quit(" unreadable line in $vibrational normal modes ");
            for (i64 i = k; i < std::min(n, k + 5); ++i)
                v.modes[std::size_t(i * rows + r)] =
                    checked_real(x[i - k], field_text(text, std::size_t(5 + 15 * (i - k)), 15),
                                 number_domain::finite(), "normal-mode component",
                                 number_place("$vibrational normal modes", g.file, text));
        }
}

} // namespace qx::molden
