#include "anelixlib/lhf_correction.hpp"

#include <cmath>
#include <filesystem>

#include "symlib/held_unit.hpp"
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

[[noreturn]] void bad_count(const std::string& file, std::ostream& out) {
    out << lstr("Error: bad number of elements in $correction") << lstr("(reading from file ", file, " )")
        << lstr("Probably the file is wrong") << lstr("or the molecular symmetry or the HOMO is changed.")
        << lstr("Remove ", file, " and run again.");
    quit("LHF stops");
}

} // namespace

i64 cgvin(std::span<double> elements, i64 spin_case, const std::string& control, std::ostream& out) {
    const std::string name = spin_case == 1   ? "$correction alpha matrix-elements"
                             : spin_case == 2 ? "$correction beta matrix-elements"
                                              : "$correction matrix-elements";
    const i64 n = i64(elements.size());

    // The file that holds the group: the control file, or the one its group line names with file=.
    std::string file; // namfil sizes it to hold the control file's name, however long
    {
        i64 ifile = 0, iback = 0;
        i64 u = file_utils::getunit("correction");
        namfil(u, control, file, name, i64(name.size()), "file", 4, 0, ifile, 1, iback);
        file_utils::releaseunit(u);
        if (iback != 0) {
            out << " correction matrix element  not found!\n";
            return -1;
        }
        file = std::string(trim_right(file));
        file = file.substr(0, file.find(' '));
    }
    if (!std::filesystem::exists(file)) {
        out << " correction matrix element file not found!\n";
        return -1;
    }
    // The group line must hold the name with blanks up to the 50th column; the search skips empty and
    // comment lines and ends at $end, as every group search does.
    const held_unit held{file_utils::open_seq(file, {.form = "formatted", .status = "old"})};
    const i64 unit = held.get();
    std::string padded = name;
    padded.resize(50, ' ');
    std::string line(80, ' ');
    i64 status = 0;
    getstr(unit, 1, status, line, padded);
    if (status != 1) {
        return status;
    }
    i64 last = 0;
    // an element that is no finite number stops the run where it is read, naming the group and its line
    const std::string in = std::string(trim_right(padded)) + " in " + std::string(trim_right(file));
    while (fio::read_line(unit, line) == 0) {
        if (!line.empty() && line[0] == '#') {
            continue;
        }
        if (!line.empty() && line[0] == '$') {
            return 1;
        }
        std::string rec = line.substr(0, std::min<std::size_t>(line.size(), 28));
        rec.resize(28, ' ');
        i64 idx = 0;
        double v = 0.0;
        // an index outside the vector gets the message below
        if (fread_line(rec, "(i7,f20.10)", fref(idx, number_domain::integer(), "index", in),
                       fref(v, number_domain::finite(), "element", in)) != 0) {
            out << lstr("icount=", last);
            quit("error reading $correction");
        }
        last = idx;
        // An index below 1 (an all-blank line reads as 0) has no place in the vector either.
        if (idx < 1 || idx > n) {
            bad_count(file, out);
        }
        elements[std::size_t(idx - 1)] = v;
    }
    out << lstr("icount=", last);
    quit("error reading $correction");
}

void vectama2xocc(std::span<const double> elements, bool offdiag, const type_lhfspin& rec,
                  std::span<const i64> nmopi, std::span<const i64> nocc_s, std::span<const i64> ndeg,
                  std::span<double> xocc, i64 m) {
    std::fill(xocc.begin(), xocc.end(), 0.0);
    const std::span<const i64> horb(rec.homoorb), hirr(rec.homoirrep);
    const double sqrt2 = 1.4142135623730951;
    std::size_t p = 0;
    i64 o = 0;
    const auto at = [&](i64 i, i64 j) -> double& { return xocc[std::size_t((j - 1) * m + (i - 1))]; };
    for (std::size_t r = 0; r < nmopi.size(); ++r) {
        const i64 k = nocc_s[r], g = ndeg[r], irrep = i64(r) + 1;
        if (nmopi[r] == 0 || k == 0 || g <= 0) {
            continue;
        }
        const double sg = std::sqrt(double(g));
        const std::size_t start = p;
        for (i64 c = 1; c <= g; ++c) {
            p = start;
            for (i64 i = 1; i <= k; ++i) {
                const bool ih = ishomo(i, irrep, rec.ihomomany, horb, hirr);
                if (offdiag) {
                    for (i64 j = 1; j < i; ++j) {
                        if (ih && ishomo(j, irrep, rec.ihomomany, horb, hirr)) {
                            continue;
                        }
                        const double v = elements[p++] / (sg * sqrt2);
                        at(o + i, o + j) = v;
                        at(o + j, o + i) = v;
                    }
                }
                if (!ih) {
                    at(o + i, o + i) = elements[p++] / sg;
                }
            }
            o += k;
        }
    }
}

} // namespace qx
