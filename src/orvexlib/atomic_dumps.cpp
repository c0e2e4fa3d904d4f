#include "orvexlib/atomic_dumps.hpp"

#include <iostream>
#include <string>

#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/basis_print.hpp"

namespace qx {

namespace {

// The position of keyword in the first line of file that holds it (-1 when none); line receives that line.
std::int64_t find_line(std::string_view file, std::string_view keyword, std::string& line) {
    std::int64_t u = file_utils::open_seq(file, {.form = "formatted"});
    line.assign(80, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, keyword);
    file_utils::releaseunit(u);
    return ipos;
}

// The file that holds $basis (following file= references); empty when there is none.
std::string basis_file(std::string_view control) {
    std::string file;
    std::int64_t ifile = 0, iback = 0;
    std::int64_t u = file_utils::getunit(control);
    namfil(u, control, file, "$basis", 6, "file", 4, 1, ifile, 0, iback);
    file_utils::releaseunit(u);
    if (iback != 0) {
        std::cout << fstr("(/,2a,/)", " NO DEFINITION OF BASIS SETS ($basis) IN ", control);
        return {};
    }
    return std::string(trim_right(file));
}

// Replaces the first occurrence of group (header and body) in file by the one line given.
void replace_group_by_line(std::string_view file, std::string_view group, std::string_view line) {
    std::int64_t iu = file_utils::getunit(file);
    std::int64_t it = file_utils::getunit("tmp.braus");
    std::int64_t count = 1;
    plisch(iu, it, 0, count, file, group);
    fio::write_text(it, std::string(line) + "\n");
    plumm(iu, it);
    file_utils::releaseunit(iu);
    file_utils::releaseunit(it);
}

} // namespace

void braus(const basis& b, double energy, double virial, std::int64_t necp, std::string_view control_in) {
    modtrace("init", "braus");
    const std::string control(trim_right(control_in));
    std::string line;
    if (find_line(control, "$dump basis set", line) < 1) {
        modtrace("exit", "braus");
        return;
    }
    // Nothing is touched before the target of the dump is known.
    const std::string target = basis_file(control);
    if (target.empty()) {
        modtrace("exit", "braus");
        return;
    }
    std::string global;
    if (find_line(control, "$global", global) == 1)
        replace_group_by_line(control, "$global", "#" + std::string(trim_right(global)));

    std::string comment = necp > 0 ? fstr("(a,f19.10,a)", "# SCF energy is ", energy, " a.u.")
                                   : fstr("(a,f19.10,2a,f12.9,a)", "# SCF energy is ", energy, " a.u.",
                                          " (virial theorem = ", virial, ")");
    comment.pop_back();

    // The writer puts out the record's coefficient list, which carries the primitive normalisation; the dump
    // gives it the coefficients as read, so that the entry reads back as the same basis.
    basis out = b;
    out.cs = out.csinp;
    std::int64_t c = 0;
    for (std::int64_t t = 1; t <= out.nbastyp; ++t)
        for (std::int64_t k = 0; k < out.nconbas[std::size_t(t)]; ++k) {
            const auto sc = std::size_t(++c);
            if (out.iconu[sc] == 1) out.cs[std::size_t(out.ipt1[sc])] = 1.0;
        }
    std::int64_t iu = file_utils::getunit(target);
    std::int64_t it = file_utils::getunit("tmp.braus");
    basout(target, out.nbastyp, out, 2, comment, iu, it, 0);
    file_utils::releaseunit(iu);
    file_utils::releaseunit(it);

    replace_group_by_line(control, "$dump basis set", "#$dump basis set");
    modtrace("exit", "braus");
}

} // namespace qx
