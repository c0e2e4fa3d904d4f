#include "lmolib/lmo_files.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <span>

#include "algebralib/lapack.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
inline std::size_t sz(i64 v) {
    return static_cast<std::size_t>(v);
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Coefficients a (nao x n) with t a = c in the least-squares sense: a = (t^T t)^-1 t^T c. The AO functions
// are linearly independent combinations of the Cartesian ones, so t^T t is positive definite. t maps each
// shell's functions to that shell's Cartesian functions alone: it is block diagonal, and so is t^T t, and
// the problem falls apart into one small problem per shell, a few numbers per orbital instead of products
// and triangular solves over the whole basis. The blocks are read off t itself: runs of columns whose
// non-zero rows overlap, joined until their row ranges are disjoint (at worst the whole of t is one block).
std::vector<double> back_transform(const std::vector<double>& t, const std::vector<double>& c, i64 ncart,
                                   i64 nao, i64 n) {
    std::vector<double> a(sz(nao * n), 0.0);
    if (nao == 0 || n == 0) return a;
    struct block {
        i64 col0, col1, row0, row1; // columns [col0, col1) over rows [row0, row1)
    };
    std::vector<block> blocks;
    for (i64 j = 0; j < nao; ++j) {
        const double* tj = t.data() + j * ncart;
        i64 lo = 0, hi = ncart;
        while (lo < ncart && tj[lo] == 0.0)
            ++lo;
        while (hi > lo && tj[hi - 1] == 0.0)
            --hi;
        if (lo == hi) lo = hi = blocks.empty() ? 0 : blocks.back().row1; // a zero column: its own block
        block b{j, j + 1, lo, hi};
        // a column reaching back into earlier blocks joins them (the functions of a shell need not come in
        // the order of its Cartesian functions)
        while (!blocks.empty() && b.row0 < blocks.back().row1) {
            const block& e = blocks.back();
            b = {e.col0, b.col1, std::min(b.row0, e.row0), std::max(b.row1, e.row1)};
            blocks.pop_back();
        }
        blocks.push_back(b);
    }
    std::vector<double> g;
    for (const block& b : blocks) {
        const i64 m = b.col1 - b.col0, k = b.row1 - b.row0;
        // a function that is one Cartesian function itself (s and p shells) takes its coefficients as
        // they are: the product and the solve of a 1 x 1 block with t = 1 give exactly those, at the cost
        // of two triangular solves per orbital
        if (m == 1 && k == 1 && t[sz(b.col0 * ncart + b.row0)] == 1.0) {
            dcopy(n, c.data() + b.row0, ncart, a.data() + b.col0, nao);
            continue;
        }
        g.assign(sz(m * (m + 1) / 2), 0.0);
        const double* tb = t.data() + b.col0 * ncart + b.row0;
        for (i64 j = 0; j < m; ++j)
            for (i64 i = j; i < m; ++i) // packed lower triangle, column by column
                g[sz(i - j + j * (2 * m - j + 1) / 2)] = ddot(k, tb + i * ncart, 1, tb + j * ncart, 1);
        dgemm('T', 'N', m, n, k, 1.0, tb, ncart, c.data() + b.row0, ncart, 0.0, a.data() + b.col0, nao);
        i64 info = 0;
        dppsv('L', m, n, g.data(), a.data() + b.col0, nao, info);
        if (info != 0) quit("wlmo: the AO functions are linearly dependent over the Cartesian ones");
    }
    return a;
}

// A line that begins with "$end " in the 80 columns of the reader's buffer, which blank-pads a shorter line:
// "$end" alone counts too.
bool end_line(const std::string& line) {
    return line.compare(0, 4, "$end") == 0 && (line.size() == 4 || line[4] == ' ');
}

// An orbital file opened through the unit pool (a missing file is reported there and ends the run), read
// line by line into the reader's 80-character buffer (longer lines are cut). The unit goes back to the
// pool however the reading ends.
class lmo_unit {
  public:
    explicit lmo_unit(const std::string& path)
        : unit_(file_utils::open_seq(path, {.form = "formatted", .status = "old"})) {}
    ~lmo_unit() { file_utils::releaseunit(unit_, "keep"); }
    lmo_unit(const lmo_unit&) = delete;
    lmo_unit& operator=(const lmo_unit&) = delete;
    bool read(std::string& line) {
        if (fio::read_line(unit_, line) != 0) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 80) line.resize(80);
        return true;
    }

  private:
    i64 unit_;
};

// One number of the file, finite: a D or E exponent, or a three-digit exponent written without its letter
// ("0.61616839152245-140", as d20.14 writes exponents beyond 99); blanks around it are allowed. False when
// the text is no number; a number that is not finite stops the run with its place.
bool parse_real(std::string_view text, double& v, std::string_view field, std::string_view where) {
    const std::vector<std::string_view> w = blank_words(text);
    return w.size() == 1 && read_real_in(w[0], v, number_domain::finite(), field, where);
}

// The first item after key on the line, as list-directed input takes it: blanks or a comma before it, the
// item up to the next blank or comma.
std::string item_text(const std::string& line, const std::string& key, const std::string& path) {
    const auto p = line.find(key);
    if (p == std::string::npos) quit("rlmo: no \"" + key + "\" on a record line of " + path);
    std::string rest = line.substr(p + key.size());
    const auto b = rest.find_first_not_of(" ,");
    if (b == std::string::npos) quit("rlmo: missing number after \"" + key + "\" in " + path);
    rest = rest.substr(b);
    return rest.substr(0, rest.find_first_of(" ,"));
}

// The orbital's value after "eigenvalue="; an unreadable item stops the run.
double value_after(const std::string& line, const std::string& key, const std::string& path,
                   std::string_view group) {
    const std::string item = item_text(line, key, path);
    double v = 0.0;
    if (!parse_real(item, v, "eigenvalue", number_place(group, path, line)))
        quit("rlmo: unreadable number \"" + item + "\" in " + path);
    return v;
}

// A function count after its count word: an integer item and nothing else (a real, or an integer beyond
// the 64-bit range, is no count). The caller compares it with the basis.
i64 count_after(const std::string& line, const std::string& key, const std::string& path, std::string_view group) {
    const std::string item = item_text(line, key, path);
    i64 v = 0;
    if (!read_count_in(item, v, number_domain::integer(), key.substr(0, key.find('=')),
                       number_place(group, path, line)))
        quit("rlmo: unreadable function count \"" + item + "\" in " + path);
    return v;
}

// count values in "(4d20.14)" lines: four fields of 20 columns per line.
void read_coefficients(lmo_unit& in, i64 count, double* out, const std::string& path, std::string_view group) {
    std::string line;
    for (i64 k = 0; k < count;) {
        if (!in.read(line)) quit("rlmo: " + path + " ends inside the coefficients of an orbital");
        for (int f = 0; f < 4 && k < count; ++f, ++k) {
            const std::string field = line.size() > sz(20 * f) ? line.substr(sz(20 * f), 20) : std::string();
            if (field.find_first_not_of(' ') == std::string::npos) { // a blank field reads as zero
                out[k] = 0.0;
                continue;
            }
            if (!parse_real(field, out[k], "coefficient", number_place(group, path, line)))
                quit("rlmo: unreadable coefficient \"" + field + "\" in " + path);
        }
    }
}

} // namespace

void wlmo(const std::string& path, const std::string& group, const std::string& title, i64 n, i64 nao,
          i64 ncart, const std::vector<double>& values, const std::vector<double>& coef,
          const std::vector<double>& t, const lmo_write_options& opt) {
    const std::string basis = opt.cartesian ? "CAO basis" : "AO basis";
    std::vector<double> a;
    if (!opt.cartesian) a = back_transform(t, coef, ncart, nao, n);
    // The file is replaced whole, so that a run killed or a disk full half-way leaves the old one; its
    // text grows in one string, of about the size it will have.
    const i64 m = opt.cartesian ? ncart : nao;
    std::string out;
    out.reserve(sz(200 + n * (60 + 20 * m + 2 * ((m + 3) / 4))));
    fappend(out, "(a1,a,5x,a,1x,5a,5x,a)", "$", rtrim(group), rtrim(title), "(", basis, ",", "unsorted", ")",
            "format(4d20.14)");
    if (title.compare(0, 18, "localised orbitals") == 0)
        fappend(out, "(a,a)", "#eigenvalue:  diagonal element of the fock ", "matrix in the LMO basis");
    const char* label = opt.cartesian || opt.one_irrep ? "  a      eigenvalue=" : "  -      eigenvalue=";
    const char* word = opt.cartesian ? "   ncaos=" : opt.one_irrep ? "   nsaos=" : "    naos=";
    for (i64 i = 0; i < n; ++i) {
        fappend(out, "(i6,a,d20.14,a,i5)", i + 1, label, values[sz(i)], word, m);
        const double* c = opt.cartesian ? &coef[sz(i * ncart)] : &a[sz(i * nao)];
        if (m > 0) fappend(out, "(4d20.14)", std::span<const double>(c, sz(m)));
    }
    fappend(out, "(a)", "$end");
    replace_file_or_stop(path, out, "wlmo");
}

lmo_read_result rlmo(const std::string& path, i64 capacity, i64 nao, i64 ncart, i64 ncomp,
                     const std::string& keyword, const std::vector<double>& t) {
    lmo_unit in(path);
    std::string line;
    if (!in.read(line)) quit("rlmo: " + path + " is empty");
    const std::string key = rtrim(keyword);
    if (!key.empty()) {
        if (!end_line(line))
            while (line.compare(0, key.size(), key) != 0) {
                if (!in.read(line)) break;
                if (end_line(line)) break;
            }
        if (line.compare(0, key.size(), key) != 0) quit("Error in rlmo> keyword " + key + " not found");
    }
    const bool cao_default = line.find("CAO basis") != std::string::npos;
    const std::string group = first_word(line);
    lmo_read_result r;
    r.coef.assign(sz(ncomp * ncart * capacity), 0.0);
    std::vector<double> buf;
    bool cart = cao_default;
    while (true) {
        if (!in.read(line)) quit("rlmo: " + path + " ends before the group's closing line");
        if (!line.empty() && line[0] == '$') break;
        if ((!line.empty() && line[0] == '#') || line.find("eigenvalue") == std::string::npos) continue;
        if (r.norb == capacity)
            quit("rlmo: " + path + " holds more orbitals than the " + std::to_string(capacity) + " expected");
        const i64 i = r.norb++;
        r.values.push_back(value_after(line, "eigenvalue=", path, group));
        // The count word names the record's basis; a record without one keeps the previous record's kind.
        // An "nsaos=" record is read over the AO functions even under a "CAO basis" group line.
        if (line.find("naos=") != std::string::npos || line.find("nsaos=") != std::string::npos)
            cart = false;
        else if (line.find("ncaos=") != std::string::npos)
            cart = true;
        double* col = &r.coef[sz(i * ncomp * ncart)];
        if (cart) {
            const auto cnt = count_after(line, "ncaos=", path, group);
            if (cnt != ncomp * ncart) quit("inconsistent ncaos/ncbf in rdlmo");
            read_coefficients(in, cnt, col, path, group);
        } else {
            if (t.size() != sz(ncart * nao)) quit("rlmo: no AO expansion for the AO records of " + path);
            const std::string w = line.find("nsaos=") != std::string::npos ? "nsaos=" : "naos=";
            const auto cnt = count_after(line, w, path, group);
            if (cnt != ncomp * nao) quit("inconsistent naos/nsbf in rdlmo");
            buf.assign(sz(cnt), 0.0);
            read_coefficients(in, cnt, buf.data(), path, group);
            for (i64 m = 0; m < ncomp; ++m)
                if (nao > 0 && ncart > 0)
                    dgemv('N', ncart, nao, 1.0, t.data(), ncart, &buf[sz(m * nao)], 1, 1.0, col + m * ncart,
                          1);
        }
    }
    return r;
}

lmo_counts gnlmos(const std::vector<std::string>& paths) {
    lmo_counts r;
    r.count.assign(paths.size(), 0);
    for (std::size_t f = 0; f < paths.size(); ++f) {
        // a file that cannot be opened counts 0 without a word (no unit-pool report): the caller decides
        std::ifstream in(paths[f]);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() > 80) line.resize(80);
            if (line.find("eigenvalue=") != std::string::npos && line.find("aos") != std::string::npos)
                ++r.count[f];
            if (line.compare(0, 4, "$end") == 0) break;
        }
    }
    if (!paths.empty()) r.largest = std::max(r.count.front(), r.count.back());
    return r;
}

} // namespace qx
