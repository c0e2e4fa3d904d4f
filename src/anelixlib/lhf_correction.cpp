#include "anelixlib/lhf_correction.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;

std::string left_justified(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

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
    // Elements the group does not list must not carry stale values into the correction term.
    std::fill(elements.begin(), elements.end(), 0.0);
    const i64 n = i64(elements.size());

    // The group line in the control file, and the file it refers to.
    std::string file = control;
    {
        std::ifstream in(control);
        std::string line;
        bool found = false;
        while (std::getline(in, line)) {
            if (line.compare(0, 4, "$end") == 0) {
                break;
            }
            if (line.compare(0, name.size(), name) == 0 &&
                (line.size() == name.size() || line[name.size()] == ' ')) {
                found = true;
                if (const std::size_t f = line.find("file="); f != std::string::npos) {
                    std::string ref = line.substr(f + 5);
                    ref = ref.substr(0, ref.find(' '));
                    file = (std::filesystem::path(control).parent_path() / ref).string();
                }
                break;
            }
        }
        if (!found) {
            out << " correction matrix element  not found!\n";
            return -1;
        }
    }
    if (!std::filesystem::exists(file)) {
        out << " correction matrix element file not found!\n";
        return -1;
    }
    std::ifstream in(file);
    std::string padded = name;
    padded.resize(50, ' ');
    std::string line;
    i64 status = -1;
    while (std::getline(in, line)) {
        // lines are searched left-justified, as the group reader takes them: an indented header counts
        std::string l = left_justified(line);
        if (l.empty() || l[0] == '#') {
            continue;
        }
        if (l.compare(0, 4, "$end") == 0) {
            break;
        }
        l.resize(std::max<std::size_t>(l.size(), 80), ' ');
        if (const std::size_t p = l.find(padded); p != std::string::npos) {
            status = i64(p) + 1;
            break;
        }
    }
    if (status != 1) {
        return status;
    }
    i64 last = 0;
    while (std::getline(in, line)) {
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
        if (fread_line(rec, "(i7,f20.10)", idx, v) != 0) {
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
