#include "orvexlib/fde_files.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>

#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quantity.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/scratch_files.hpp"

namespace qx {

using i64 = std::int64_t;

namespace {

// An element of a one-electron matrix between basis functions, in hartree: at most about the kinetic
// energy of the tightest primitive a basis may carry (1.5 times the largest exponent, 4.5e12), so 1e13
// either way. From 3e15 on a run converges to a wrong energy and ends with exit 0 (water def2-SVP, KXC
// element 1: -33.2 Eh, where a large element's limit is -39.78 Eh; row fde_matrix_element_huge).
const quantity fde_matrix_element{.name = "matrix element",
                                  .domain = number_domain::finite().narrowed_to_at_least(-1e13).at_most(1e13),
                                  .descriptor = "es25.17"};

struct range {
    double lo = 1.0e9, hi = -1.0e9;
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

// The lines of a matrix file, read whole and closed before anything is interpreted; false when the file
// cannot be opened.
struct matrix_lines {
    std::vector<std::string> rec;
    std::size_t next = 0;
    std::string name, in; // in: "the matrix file <name>", where a refused value stands
    // One free-format value per line; stops when the file ends early or holds no number. A value that is
    // no matrix element would carry on into every Fock matrix and stops here.
    double value() {
        double v = 0.0;
        if (next >= rec.size() ||
            lread(rec[next++], fref(v, fde_matrix_element.accepted(), fde_matrix_element.name, in)) != 0)
            quit("fde: the matrix file " + name + " ends early or holds a value that is no number");
        return v;
    }
    void skip() {
        if (next++ >= rec.size()) quit("fde: the matrix file " + name + " ends early");
    }
};

// Why the first line of a matrix file gives no header: the file is empty, or its first line holds no
// such counts (a file of another kind, or a header cut short).
std::string header_refusal(const matrix_lines& f, std::string_view counts) {
    if (f.rec.empty()) return "fde: the matrix file " + f.name + " is empty: it has no header line";
    return "fde: the matrix file " + f.name + ", header line \"" + std::string(trim_right(f.rec[0])) +
           "\": it does not give " + std::string(counts);
}
// A header count that is not the run's: the fixed words, then the file read, its header line and both
// counts (the file a user names need not be called fde_KXC.mat).
std::string count_refusal(const matrix_lines& f, std::string_view fixed, i64 m, i64 n) {
    return std::string(fixed) + ": the matrix file " + f.name + ", header line \"" +
           std::string(trim_right(f.rec[0])) + "\", gives " + std::to_string(m) +
           " elements to a block, the packed matrices of this run hold " + std::to_string(n);
}

bool read_lines(const std::string& name, matrix_lines& m) {
    if (name.empty() || !std::filesystem::exists(name)) return false;
    i64 unit = file_utils::open_seq(name, {.form = "formatted", .status = "old", .cont = true});
    if (unit < 0) return false;
    m.name = name;
    m.in = "the matrix file " + name;
    for (std::string r; fio::read_line(unit, r) == 0;)
        m.rec.push_back(r);
    file_utils::releaseunit(unit);
    return true;
}

void write_file(const std::string& name, const std::vector<std::vector<double>>& blocks, i64 nmat,
                std::ostream& out) {
    const i64 unit =
        file_utils::open_seq(name, {.form = "formatted", .status = "replace", .cont = true});
    if (unit < 0) quit("Error opening file ??.mat");
    fio::write_text(unit, lstr(static_cast<i64>(blocks[0].size()), nmat));
    std::vector<range> r(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (double v : blocks[b]) {
            fio::write_text(unit, fde_matrix_element.written(v, name) + "\n");
            r[b].add(v);
        }
        if (nmat > 1) fio::write_text(unit, "\n");
    }
    i64 u = unit;
    file_utils::releaseunit(u);
    out << "fde: writing file " << name << " ,  range : " << fstr("(2f18.10)", r[0].lo, r[0].hi);
    if (nmat == 2) out << "fde: writing file      range beta : " << fstr("(2f18.10)", r[1].lo, r[1].hi);
}

} // namespace

void fde_write(const std::string& stem, i64 ifde_atom, i64 n, i64 nmat, const std::vector<double>& m1,
               const std::vector<double>& m2, const std::vector<double>& m3, i64 selector,
               const std::vector<i64>& shell_atom, const std::vector<i64>& shell_offset, std::ostream& out) {
    if (nmat > 2) {
        out << "ROHF calculations not supported by fde\n";
        quit("Abnormal termination in <fde_write>");
    }
    const i64 N = static_cast<i64>(std::llround((std::sqrt(8.0 * static_cast<double>(n) + 1.0) - 1.0) / 2.0));
    i64 k2 = 0;
    for (std::size_t s = 0; s < shell_atom.size(); ++s) {
        const i64 next = s + 1 < shell_offset.size() ? shell_offset[s + 1] : N;
        if (shell_atom[s] >= ifde_atom) k2 += next - shell_offset[s];
    }
    const i64 k1 = N - k2;
    std::vector<std::vector<double>> b1(static_cast<std::size_t>(nmat)), b2(static_cast<std::size_t>(nmat));
    for (i64 b = 0; b < nmat; ++b) {
        const auto q = [&](i64 i, i64 j) {
            const std::size_t at = static_cast<std::size_t>(b * n + i * (i - 1) / 2 + j - 1);
            switch (selector) {
            case 1: return m1[at];
            case 2: return m1[at] - m3[at];
            case 3: return m1[at] + m2[at] - m3[at];
            case 4: return m1[at] + m2[at];
            default: return 0.0;
            }
        };
        for (i64 i = 1; i <= N; ++i)
            for (i64 j = 1; j <= i; ++j) {
                if (i <= k1) {
                    b1[static_cast<std::size_t>(b)].push_back(q(i, j));
                } else if (j > k1) {
                    b2[static_cast<std::size_t>(b)].push_back(q(i, j));
                }
            }
    }
    i64 c1 = 0, c2 = 0;
    for (i64 b = 0; b < nmat; ++b) {
        c1 += static_cast<i64>(b1[static_cast<std::size_t>(b)].size());
        c2 += static_cast<i64>(b2[static_cast<std::size_t>(b)].size());
    }
    if (c1 != nmat * k1 * (k1 + 1) / 2 || c2 != nmat * k2 * (k2 + 1) / 2) quit("bad count");
    if (k1 > 0) write_file(stem + ".1.mat", b1, nmat, out);
    if (k2 > 0) write_file(stem + ".2.mat", b2, nmat, out);
}

void fde_read_kxc(i64 n, i64 nmat, std::vector<double>& vkxc, const std::string& file, std::ostream& out) {
    const auto nn = static_cast<std::size_t>(n * nmat);
    vkxc.assign(nn, 0.0);
    const std::string name(trim_right(file));
    const std::string field = pad_to(file, 80);
    if (name.empty() || !std::filesystem::exists(name)) {
        out << "fde: no file " << field << " found\n";
    } else {
        out << " fde: reading " << field << '\n';
        matrix_lines f;
        if (!read_lines(name, f)) quit("Error opening file fde_KXC.mat");
        i64 m = 0, nb = 0;
        // the header's counts are any whole numbers here: each is held against what the run has below
        if (f.rec.empty() || lread(f.rec[0], fref(m, number_domain::integer(), "element count", f.in),
                                   fref(nb, number_domain::integer(), "block count", f.in)) != 0)
            quit(header_refusal(f, "the element and block counts"));
        f.next = 1;
        if (m != n) quit(count_refusal(f, "inconsistent number of elements in fde_KXC.mat", m, n));
        if (nb != 1 && nb != 2)
            quit("fde: the matrix file " + name + " holds " + std::to_string(nb) + " blocks (1 or 2 expected)");
        std::vector<double> tmp(static_cast<std::size_t>(n * nb));
        for (i64 i = 0; i < n; ++i)
            tmp[static_cast<std::size_t>(i)] = f.value();
        if (nb == 2) {
            f.skip();
            for (i64 i = 0; i < n; ++i)
                tmp[static_cast<std::size_t>(n + i)] = f.value();
        }
        const auto un = static_cast<std::size_t>(n);
        for (std::size_t i = 0; i < un; ++i) {
            if (nb == 1 && nmat == 1) vkxc[i] = tmp[i];
            if (nb == 1 && nmat == 2) vkxc[i] = vkxc[un + i] = tmp[i];
            if (nb == 2 && nmat == 2) {
                vkxc[i] = tmp[i];
                vkxc[un + i] = tmp[un + i];
            }
            if (nb == 2 && nmat == 1) vkxc[i] = 0.5 * (tmp[i] + tmp[un + i]);
        }
    }
    for (i64 b = 0; b < nmat; ++b) {
        range r;
        for (i64 i = 0; i < n; ++i)
            r.add(vkxc[static_cast<std::size_t>(b * n + i)]);
        out << (b == 0 ? " fde: KXC range     : " : "fde: KXC range beta : ") << fstr("(2f18.10)", r.lo, r.hi);
    }
}

void fde_zjadd(i64 n, std::vector<double>& h, const std::string& file, std::ostream& out) {
    const std::string name(trim_right(file));
    out << "fde: reading " << pad_to(file, 80) << '\n';
    matrix_lines f;
    if (!read_lines(name, f)) quit("Error opening file fde_ZJ.mat");
    i64 m = 0;
    if (f.rec.empty() || lread(f.rec[0], fref(m, number_domain::integer(), "element count", f.in)) != 0)
        quit(header_refusal(f, "the element count"));
    f.next = 1;
    if (m != n) quit(count_refusal(f, "inconsistent number of elements in fde_ZJ.mat", m, n));
    range r;
    std::vector<double> v(static_cast<std::size_t>(n));
    for (auto& x : v) {
        x = f.value();
        r.add(x);
    }
    for (i64 i = 0; i < n; ++i)
        h[static_cast<std::size_t>(i)] += v[static_cast<std::size_t>(i)];
    out << " fde: JZrange : " << fstr("(2f18.10)", r.lo, r.hi);
}

void fde_field(i64 n, const std::vector<double>& v, const std::string& file) {
    const std::string name(trim_right(file));
    i64 unit = file_utils::open_seq(name, {.status = "old"});
    std::vector<double> rec(static_cast<std::size_t>(n));
    std::vector<std::vector<double>> keep;
    for (int k = 0; k < 4; ++k) {
        getvec(unit, rec, n);
        if (k > 0) keep.push_back(rec);
    }
    file_utils::releaseunit(unit);
    unit = file_utils::open_seq(name, {.status = "replace"});
    putvec(unit, v, n);
    for (const auto& r : keep)
        putvec(unit, r, n);
    file_utils::releaseunit(unit);
}

} // namespace qx
