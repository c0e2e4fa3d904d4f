/*
 * Writes computed results into data groups of the control file, or of the file a group is
 * redirected to, and reads back the stored $energy history. The writers first refuse non-finite
 * numbers, then call plisch to position the scratch unit, write their text and let plumm finish
 * the rewrite. ergwrt depends on geterg: the last stored line gives it the cycle number and the
 * old energies, from which the new line and the energy-change group follow. wrtens can go on into
 * ergwrt, so one polarizability may touch both its own group and $energy.
 */
#include "utilmod/result_groups.hpp"

#include <cmath>
#include <initializer_list>
#include <iostream>
#include <utility>

#include "utilib/constants.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/mo_groups.hpp"

namespace qx {

namespace {

// A result group never holds NaN or an infinity: such a value stops the run, naming the group and the
// quantity, before the file is touched.
void finite_results(std::string_view group, std::string_view file,
                    std::initializer_list<std::pair<std::string_view, double>> values) {
    for (const auto& [quantity, v] : values)
        checked_real(v, std::isnan(v) ? "NaN" : v > 0 ? "Infinity" : "-Infinity", number_domain::finite(), quantity,
                     std::string(group) + " in " + std::string(trim_right(file)));
}

const char* energy_head = "$energy      SCF               SCFKIN            ";

// The mode picks the fourth-quantity title, and mode 0 has none. energy_head ends in blanks that
// place the titles over the columns, so its width matters. No line end is included; ergwrt adds
// it.
std::string header_line(std::int64_t mode, std::string_view label) {
    std::string h = energy_head;
    switch (mode) {
    case 0:
        return h + "SCFPOT";
    case 1:
        return h + "SCFPOT            MP2";
    case 2:
        return h + "SCFPOT       -1/3 Tr(alpha)";
    default:
        return h + "SCFPOT            " + std::string(trim_right(label));
    }
}

// In mode 0 the size of e alone picks the format for all three energies. The tests run from the
// largest limit to the smallest and each match overwrites the one before, so their order matters:
// e = -76.02 passes only the first and gets f18.11, while e = -0.5 passes all three and ends with
// f18.13. From about 100 upwards the g19.13 form stays. The other modes use one fixed format that
// adds e4.
std::string data_line(std::int64_t mode, std::int64_t cycle, double e, double ekin, double epot, double e4) {
    if (mode == 0) {
        const double a = std::abs(e);
        std::string f = "(i6,1x,g19.13,1x,g19.13,1x,g19.13,1x,g19.13)";
        if (a < 99.99999999) f = "(i6,4f18.11)";
        if (a < 9.99999999) f = "(i6,4f18.12)";
        if (a < 0.99999999) f = "(i6,4f18.13)";
        return fstr(f, cycle, e, ekin, epot);
    }
    return fstr("(i6,1x,g19.13,1x,g15.9,1x,g15.9,1x,g19.13)", cycle, e, ekin, epot, e4);
}

// Replaces the first occurrence of group key (or adds it before $end) in file by text.
void replace_group(std::string_view file, std::string_view key, const std::string& text) {
    // Both units come from the pool and go back only after plumm has finished with them. The text
    // has to be written between plisch and plumm.
    std::int64_t ic = file_utils::getunit("control");
    std::int64_t it = file_utils::getunit("tmp.output");
    std::int64_t count = 1;
    plisch(ic, it, 0, count, file, key);
    fio::write_text(it, text);
    plumm(ic, it);
    file_utils::releaseunit(ic);
    file_utils::releaseunit(it);
}

} // namespace

void geterg(std::string_view control, const mpiparam& mpinodes, geterg_result& r, std::int64_t iprint,
            std::ostream& out) {
    // The reset gives istat 1, so every early return below reports failure without setting
    // anything. In a parallel run the other processes leave with these defaults and missing still
    // false, which looks the same as a group that cannot be read.
    r = geterg_result{};
    if (mpinodes.parallel && !mpinodes.master) return;
    std::string file(80, ' ');
    std::int64_t ifile = 0, iback = 0;
    std::int64_t u = file_utils::getunit("energy");
    namfil(u, control, file, "$energy", 7, "file", 4, 1, ifile, 0, iback);
    r.file = std::string(trim_right(file));
    // Once the unit is taken, each return goes through finish so that the unit returns to the
    // pool.
    auto finish = [&] { file_utils::releaseunit(u); };
    fio::open_spec spec;
    spec.file = r.file;
    // The file must already exist; a failed open counts as a missing group, not as a damaged one.
    spec.status = fio::file_status::old_file;
    if (fio::open(u, spec) != 0) {
        r.missing = true;
        out << fstr("(/,a,/)", " <geterg> : there is no data group $energy ");
        return finish();
    }
    if (iprint == 1) out << fstr("(2a)", "scanning $energy in file ", r.file);
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, "$energy");
    if (ipos < 1) {
        r.missing = true;
        out << fstr("(/,a,/)", " <geterg> : there is no data group $energy ");
        return finish();
    }
    std::int64_t previous = 0;
    bool complete = false;
    for (;;) {
        std::string l;
        if (fio::read_line(u, l, 1024) != 0) {
            out << fstr("(/,a,/)", " <geterg> : $end is missing after $energy !");
            return finish();
        }
        wisch(l);
        if (iprint == 1) out << std::string(trim_right(l)) + "\n";
        // The blank test comes first, so l[0] is never read from an empty line.
        if (len_trim(l) == 0 || l[0] == '#') continue;
        if (l[0] == '$') {
            if (complete)
                r.istat = 0;
            else
                out << fstr("(/,a,/)", " <geterg> : cannot decipher last entry in $energy");
            return finish();
        }
        std::int64_t cyc = 0, n1 = 0, n2 = 0, n3 = 0, n4 = 0, n5 = 0;
        double e = 0, k = 0, p = 0, f = 0;
        // The program's own history: a cycle out of order is said below; every energy is finite, as
        // it was when written.
        const std::string where = number_place("$energy", r.file, l);
        const number_domain energy = number_domain::finite();
        rdintg(l, cyc, 1, n1, number_domain::integer(), "cycle", where);
        rdreal(l, e, 1, n2, energy, "total SCF energy", where);
        rdreal(l, k, 1, n3, energy, "kinetic energy", where);
        rdreal(l, p, 1, n4, energy, "potential energy", where);
        rdreal(l, f, 1, n5, energy, "fourth energy", where);
        // Cycles must rise strictly and start at 1 or more, since previous starts at 0. With
        // cycles 1, 2, 2 the third line ends the read with istat 1, and r keeps the values of the
        // second.
        if (n1 >= 1 && cyc <= previous) {
            out << fstr("(/,a,/,a,/)", " <geterg> : error in data group $energy ",
                        " cycle indices are not in ascending order ");
            return finish();
        }
        // Only the last data line decides: complete is set anew for each one, so a damaged line in
        // the middle is forgiven once a full one follows. The fourth energy is optional. A group
        // without data lines stays incomplete and therefore counts as unreadable.
        complete = n1 >= 1 && n2 >= 1 && n3 >= 1 && n4 >= 1;
        if (n1 >= 1) previous = cyc;
        r.cycle = cyc;
        r.e = e;
        r.ekin = k;
        r.epot = p;
        // e4 is carried forward: a line without a fourth value, or with one of 1e-9 or less in
        // size, keeps the value of an earlier cycle. It need not belong to the cycle in r.cycle.
        if (n5 >= 1 && std::abs(f) > 1e-9) r.e4 = f;
    }
}

void ergwrt(double& e, double ekin, double epot, double e4, std::int64_t mode, std::int64_t& istat,
            std::string_view label, std::string_view control, bool doit, std::ostream& out) {
    if (!doit) return;
    // A local record with parallel off makes geterg read on whichever process calls, instead of
    // returning early.
    mpiparam local;
    local.parallel = false;
    geterg_result g;
    geterg(control, local, g, 0, out);
    istat = g.istat;
    if (g.istat == 1 && !g.missing) {
        // A history that cannot be read is kept as it is rather than replaced by a fresh one.
        out << fstr("(/,a,/,a,/)", " <ergwrt> : $energy could not be read and is left unchanged",
                    " the energy of this run is not recorded ");
        return;
    }
    // Past the check above, istat 1 can only mean a missing group, so the history starts from
    // cycle 0.
    const std::int64_t n = g.istat == 1 ? 0 : g.cycle;
    // Only values new to the file are checked. In modes 1 to 3 the three SCF energies are copied
    // from the history, where geterg has already read them as finite.
    if (mode == 0)
        finite_results("$energy", g.file, {{"SCF", e}, {"SCFKIN", ekin}, {"SCFPOT", epot}});
    else if (mode == 4)
        finite_results("$energy", g.file, {{"SCF", e}, {"SCFKIN", ekin}, {"SCFPOT", epot}, {trim_right(label), e4}});
    else
        finite_results("$energy", g.file,
                       {{mode == 1 ? "MP2" : mode == 2 ? "-1/3 Tr(alpha)" : trim_right(label), e4}});

    std::int64_t ic = file_utils::getunit("control");
    std::int64_t it = file_utils::getunit("tmp.output");
    std::int64_t count = -1;
    plisch(ic, it, 0, count, g.file, "$energy");
    std::string text = header_line(mode, label) + "\n";
    fio::write_text(it, text);
    std::int64_t nend = 0;
    skperg(ic, it, mode == 0 ? n + 1 : n, nend, false, out);
    double olde = g.e;
    std::string dl;
    if (mode == 0) {
        dl = data_line(0, n + 1, e, ekin, epot, 0.0);
    } else if (mode == 4) {
        dl = data_line(4, std::max<std::int64_t>(n, 1), e, ekin, epot, e4);
    } else {
        dl = data_line(mode, std::max<std::int64_t>(n, 1), g.e, g.ekin, g.epot, e4);
        e = g.e;
    }
    fio::write_text(it, dl);
    plumm(ic, it);
    file_utils::releaseunit(ic);
    file_utils::releaseunit(it);

    // olde and g.e4 are zero when there was no history, so the first change equals the full value.
    // In modes 1 and 3 e was set to the stored energy, which leaves only the e4 difference. Mode 4
    // counts both: -76.0 to -76.1 and -0.20 to -0.25 give -0.15.
    double change = 0.0;
    if (mode == 0)
        change = e - olde;
    else if (mode == 2)
        change = e4 - g.e4;
    else
        change = (e - olde) + (e4 - g.e4);
    std::string key, line;
    if (mode == 0) {
        key = "$last SCF energy change";
        line = fstr("(a,g14.8)", "$last SCF energy change = ", change);
    } else if (mode == 1) {
        key = "$last MP2 energy change";
        line = fstr("(a,g14.8)", "$last MP2 energy change = ", change);
    } else if (mode == 2) {
        key = "$last polarizability change";
        line = fstr("(a,g14.8)", "$last polarizability change = ", change);
    } else {
        key = "$last " + std::string(trim_right(label)) + " energy change";
        line = fstr("(a,g14.8)", key + "= ", change);
    }
    // The change goes into the control file itself, even when $energy lives in a file of its own.
    replace_group(trim_right(control), key, line);
    istat = 0;
}

void wrtdip(const double dip[3], std::string_view control, std::string_view program) {
    finite_results("$dipole", control, {{"dipole x", dip[0]}, {"dipole y", dip[1]}, {"dipole z", dip[2]}});
    const double len = std::sqrt(dip[0] * dip[0] + dip[1] * dip[1] + dip[2] * dip[2]);
    std::string t = fstr("(2a)", "$dipole from ", pad_to(program, 60));
    t += fstr("(3(2x,a,f20.14,2x),a)", "x ", dip[0], "y ", dip[1], "z ", dip[2], "  a.u.");
    t += fstr("(a,f15.10,a)", "   | dipole | = ", len * debye_per_au, "  debye");
    replace_group(trim_right(control), "$dipole", t);
}

void wrtens(double a11, double a22, double a33, double a21, double a31, double a32, std::int64_t form,
            std::string_view control, std::string_view key, std::int64_t ienergy, bool doit,
            std::ostream& out) {
    finite_results(trim_right(key), control,
                   {{"xx", a11}, {"yy", a22}, {"zz", a33}, {"yx", a21}, {"zx", a31}, {"zy", a32}});
    const double mean = (a11 + a22 + a33) / 3.0;
    // For a diagonal 1, 1, 4 the mean is 2 and the root is that of 27 - 18 = 9, so the anisotropy
    // is 3, the difference between the axis and the plane. For equal diagonals the terms cancel,
    // and abs keeps a tiny negative rounding rest out of the square root.
    const double aniso = std::sqrt(std::abs(1.5 * (a11 * a11 + a22 * a22 + a33 * a33) - 4.5 * mean * mean +
                                            3.0 * (a21 * a21 + a31 * a31 + a32 * a32)));
    std::string tri;
    if (form != 0) {
        tri =
            fstr("(3x,f20.8)", a11) + fstr("(2(3x,f20.8))", a21, a22) + fstr("(3(3x,f20.8))", a31, a32, a33);
    } else {
        // Each column is 3 + 20 = 23 characters wide, so skipping 23 and 46 puts yy and zz where
        // the full triangle has them.
        tri = fstr("(3x,f20.8)", a11) + fstr("(23x,3x,f20.8)", a22) + fstr("(46x,3x,f20.8)", a33);
    }
    std::string p = "\n\n  " + std::string(76, '-') + "\n";
    p += "       " + std::string(key.substr(std::min<std::size_t>(1, key.size()))) + " :\n";
    p += tri;
    if (form != 0) {
        p += fstr("(7x,a,f11.5)", "1/3 Tr(alpha) =", mean);
        p += fstr("(7x,a,f11.5)", "Anisotropy    =", aniso);
    } else {
        p += fstr("(7x,a,f10.4)", "1/3 Tr(alpha) =", mean);
    }
    p += "  " + std::string(76, '-') + "\n\n";
    out << p;

    std::string file(80, ' ');
    std::int64_t ifile = 0, iback = 0;
    std::int64_t u = file_utils::getunit("control");
    const std::string k(trim_right(key));
    namfil(u, control, file, k, std::int64_t(k.size()), "file", 4, 1, ifile, 1, iback);
    file_utils::releaseunit(u);
    // When namfil reports no usable file, the group goes into the control file. An empty name ends
    // the routine, and the $energy update is then skipped too.
    if (iback != 0) file = pad_to(trim_right(control), 80);
    const std::string fname(trim_right(file));
    if (fname.empty()) return;
    std::string g = std::string(key) + fstr("(a,f10.4)", "  1/3 Tr(alpha) =", mean);
    // fstr ends its record with a line end, so the anisotropy goes in before that last character.
    // The 24 characters kept are the 14 of the label and the 10 of the number, without a second
    // line end.
    if (form != 0) g.insert(g.size() - 1, fstr("(a,f10.4)", "  Anisotropy =", aniso).substr(0, 24));
    g += tri;
    replace_group(fname, k, g);
    out << fstr("(/,2a,/,3a,/)", "  ***  polarizabilities written onto data group ", key, "       file = <",
                fname, ">  *** ");
    if (ienergy != 0) {
        double e = 0.0;
        std::int64_t st = 0;
        // Mode 2 takes only the fourth value; e just receives the stored SCF energy and is
        // dropped. doit governs this step alone, as the tensor group has been written by now.
        ergwrt(e, 0.0, 0.0, -mean, 2, st, "", control, doit, out);
    }
}

namespace {
void wrt_value_group(std::string_view group, std::string_view quantity, double value, std::int64_t itmp,
                     std::int64_t icntrl, std::string_view control, std::string_view program) {
    finite_results(group, control, {{quantity, value}});
    std::int64_t count = 1;
    plisch(icntrl, itmp, 0, count, trim_right(control), group);
    std::string t = fstr("(3a)", group, " from ", pad_to(program, 60));
    t += fstr("(f15.3,a)", value, " (not to be modified here)");
    // plisch and plumm get itmp with its sign, whereas the text needs the plain unit number. Both
    // units belong to the caller and are not released here.
    fio::write_text(std::abs(itmp), t);
    plumm(icntrl, itmp);
}
} // namespace

void wrtssquare(double value, std::int64_t itmp, std::int64_t icntrl, std::string_view control,
                std::string_view program) {
    wrt_value_group("$ssquare", "<S**2>", value, itmp, icntrl, control, program);
}

void wrtchrg(double value, std::int64_t itmp, std::int64_t icntrl, std::string_view control,
             std::string_view program) {
    wrt_value_group("$charge", "charge", value, itmp, icntrl, control, program);
}

} // namespace qx
