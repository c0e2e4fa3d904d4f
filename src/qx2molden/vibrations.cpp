/*
 * Reads the vibrational spectrum and the normal modes from fixed-column data groups into one
 * vibrations object. rdfrq has to run first, because it sets v.nmodes, which tells rdvib how many
 * modes to expect. The two react differently to bad data: rdfrq mostly prints a message and
 * returns a status, while rdvib stops the run.
 */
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
    // The arrays are sized before any line is read, so a read that fails later leaves v with
    // nmodes set, the earlier modes filled and the rest at their defaults.
    v.nmodes = nmodes;
    v.wavenumber.assign(std::size_t(nmodes), 0.0);
    v.intensity.assign(std::size_t(nmodes), 0.0);
    v.symmetry.assign(std::size_t(nmodes), "    ");
    std::vector<std::string> ir(std::size_t(nmodes), "   "), raman(std::size_t(nmodes), "   ");
    const std::string in = "$vibrational spectrum in " + std::string(trim_right(g.file));
    std::size_t first = 0;
    // Only comment lines at the head of the group are skipped. After them mode i is taken from
    // line first + i, so a comment further down would be read as data.
    while (first < g.body.size()) {
        std::string t = g.body[first];
        wisch(t);
        if (t.empty() || t[0] != '#') break;
        ++first;
    }
    // A closed group without data stops the run even when nmodes is 0. One that is not closed goes
    // on to the loop, where a missing line gives status -1.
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
        // A wave number is any finite number (an imaginary mode's is negative), an intensity is not
        // negative; the mode number is any whole number (one outside the modes only loses its texts).
        const fref number(mode, number_domain::integer(), "mode number", in),
            wave(nu, number_domain::finite(), "wave number", in),
            strength(inten, number_domain::non_negative(), "IR intensity", in);
        // The full form reads the mode number from columns 1-6, symmetry from 15-18, wave number
        // from 25-34, intensity from 35-50 and the two texts from 58-60 and 66-68. The short form
        // ends after the wave number, so its intensities stay 0.
        const int st = nmodes == full
                           ? fread_line(g.body[at], "(I6,8X,A4,6X,F10.2,F16.5,7X,A3,5X,A3)", number, sym, wave,
                                        strength, sir, sraman)
                           : fread_line(g.body[at], "(I6,8X,A4,6X,F10.2)", number, sym, wave);
        if (st != 0) {
            std::cout << fstr("(2A)", st < 0 ? "EOF reading $vibrational spectrum from "
                                             : "Error reading $vibrational spectrum from ",
                              g.file);
            return st;
        }
        // Symmetry, wave number and intensity are stored by line position, whatever mode number
        // the line carries.
        v.symmetry[std::size_t(i)] = pad_to(sym, 4);
        v.wavenumber[std::size_t(i)] = nu;
        if (nmodes == full) {
            // v keeps the intensity divided by intensity_scale, so a user of the file's own value
            // has to multiply it back.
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
    const std::string in = "$vibrational normal modes in " + std::string(trim_right(g.file));
    std::size_t line = 0;
    // The file runs coordinate by coordinate, with up to five modes a line, while v.modes is
    // stored mode by mode. For three atoms and n = 7 each of the 9 rows takes two lines, 18 in
    // all, and no comment lines are skipped.
    for (i64 r = 0; r < rows; ++r)
        for (i64 k = 0; k < n; k += 5) {
            if (line >= g.body.size()) quit(" end of data while reading $vibrational normal modes ");
            double x[5] = {0, 0, 0, 0, 0};
            const std::string& text = g.body[line++];
            // the components go into the file as read (the columns past the last mode are blank)
            const number_domain d = number_domain::finite();
            const char* name = "normal-mode component";
            const int st = fread_line(text, "(5X,5F15.10)", fref(x[0], d, name, in), fref(x[1], d, name, in),
                                      fref(x[2], d, name, in), fref(x[3], d, name, in), fref(x[4], d, name, in));
            if (st > 0) quit(" unreadable line in $vibrational normal modes ");
            // The bound drops the unused fields of a row's last line: with n = 7 and k = 5 only
            // x[0] and x[1] are kept. For rows = 9 and r = 4, x[1] belongs to mode index 6 and
            // goes to element 6 * 9 + 4 = 58.
            for (i64 i = k; i < std::min(n, k + 5); ++i)
                v.modes[std::size_t(i * rows + r)] = x[i - k];
        }
}

} // namespace qx::molden
