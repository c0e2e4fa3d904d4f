/*
 * Shares out the electrons of a molecule among atoms, pairs and larger groups by projecting its
 * natural orbitals onto a few orbitals kept on each atom. paboon drives the run: paboon_maos
 * builds the natural orbitals and the MAOs, applies $mao selection and leaves everything in one
 * mao_space; sencal derives shared electron numbers and atomic charges from it; the special groups
 * come last. Both later steps rest on sen, which gives the electrons covered by a flagged set of
 * MAOs. MAOs are numbered atom by atom through offset and count, while basis functions keep the
 * order of the basis set.
 */
#include "anelixlib/mao.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <optional>
#include <span>
#include <ostream>
#include <sstream>

#include "algebralib/lapack.hpp"
#include "anelixlib/charge_moments.hpp"
#include "anelixlib/population.hpp"
#include "utilib/control_file.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
// Turns the signed indices used throughout into vector subscripts; a negative i would wrap to a
// huge one, so every index expression has to be non-negative before it gets here.
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

// Eigenvalues (ascending) and eigenvectors (columns) of a symmetric n x n matrix.
void eigen(std::vector<double>& a, std::vector<double>& w, i64 n) {
    // The matrix is overwritten: on return a holds the eigenvectors, so callers that still need
    // the matrix pass a copy. An empty matrix gives an empty w without a LAPACK call.
    w.assign(z(n), 0.0);
    if (n == 0) return;
    // dsyev needs at least 3n - 1 elements of workspace, and at least one.
    std::vector<double> work(z(std::max<i64>(1, 3 * n)));
    i64 info = 0;
    dsyev('V', 'U', n, a.data(), n, w.data(), work.data(), i64(work.size()), info);
    if (info != 0) quit("paboon: the eigensolver failed");
}

// U diag(f(w)) U^T.
template <class F>
std::vector<double> function_of(const std::vector<double>& u, const std::vector<double>& w, i64 n, F f) {
    // Scales column k of a copy of U by f(w_k) and multiplies by U^T, so u itself stays usable for
    // the next function of the same matrix. f must be finite at each eigenvalue: the inverse
    // square root needs all of them positive.
    std::vector<double> us(u), r(z(n * n));
    for (i64 k = 0; k < n; ++k)
        dscal(n, f(w[z(k)]), us.data() + k * n, 1);
    if (n > 0) dgemm('N', 'T', n, n, n, 1.0, us.data(), n, u.data(), n, 0.0, r.data(), n);
    return r;
}

// A file that cannot be opened gives no lines at all, which the group readers treat like a file
// without their group. The carriage return of a CR LF line is dropped because it would otherwise
// stick to the last word of the line.
std::vector<std::string> lines_of_file(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> r;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        r.push_back(l);
    }
    return r;
}

// The first line that holds keyword, searched as the control-file readers search: every line
// left-justified and cut at 80 characters, empty and comment lines passed over, "$end" ending the search.
// index is lines.size() when no line qualifies; pos is where the keyword starts in the justified line.
struct group_line {
    std::size_t index = 0;
    std::string line;
    std::size_t pos = 0;
};

// The keyword may stand anywhere in the justified line, not just at its start, so callers that
// care look at pos. The 80 characters count from the first non-blank one. index refers to lines,
// whereas pos refers to the shortened copy in line and must not be applied to lines[index].
group_line find_group_line(const std::vector<std::string>& lines, const std::string& keyword) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto b = lines[k].find_first_not_of(' ');
        if (b == std::string::npos) continue;
        const std::string l = lines[k].substr(b, 80);
        if (l.rfind("$end", 0) == 0) break;
        if (l[0] == '#') continue;
        if (const auto p = l.find(keyword); p != std::string::npos) return {k, l, p};
    }
    return {lines.size(), {}, 0};
}

// A whole word: preceded by a blank or at the start, followed by a blank, "=" or the end.
std::size_t is_word(const std::string& l, const std::string& w) {
    // A hit inside a longer word does not end the search: in "prefix fix" the first "fix" fails
    // the test for a blank before it and the second, at position 7, is returned.
    for (std::size_t p = l.find(w); p != std::string::npos; p = l.find(w, p + 1)) {
        const bool before = p == 0 || l[p - 1] == ' ';
        const std::size_t e = p + w.size();
        const bool after = e >= l.size() || l[e] == ' ' || l[e] == '=';
        if (before && after) return p;
    }
    return std::string::npos;
}

// The first word of text read as a real in d, leading blanks and "=" skipped; an unreadable word is
// reported by the word reader and leaves v alone, a number outside d stops the run at where. text itself
// is not changed.
bool read_real_word(std::string text, double& v, const number_domain& d, std::string_view field,
                    std::string_view where) {
    text.resize(std::max<std::size_t>(text.size() + 1, 80), ' '); // the reader expects a blank-filled line
    std::int64_t nlen = 0;
    double rval = 0.0;
    rdreal(text, rval, -1, nlen, d, field, where);
    if (nlen <= 0) return false;
    v = rval;
    return true;
}

// The first word (blank-separated) from position p on, leading blanks and "=" skipped.
std::string words_after(const std::string& l, std::size_t p) {
    // No word after p gives an empty string, from which the caller picks its default.
    const auto b = l.find_first_not_of(" =", p);
    if (b == std::string::npos) return {};
    const auto e = l.find(' ', b);
    return l.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

} // namespace

// Prints the nrow x ncol matrix a, stored by columns, five columns to a block, with the matching
// entries of e and occ below each block. L holds one label per row, 1 for s up to 6 for h. Twelve
// columns come out as blocks 1-5, 6-10 and 11-12.
void cprint(i64 ncol, i64 nrow, const std::vector<i64>& L, const std::vector<double>& a,
            const std::vector<double>& e, const std::vector<double>& occ, std::ostream& out) {
    // All labels are checked before the first block is written, so a bad one yields just the
    // message and no half-printed table; it does not stop the run.
    for (i64 l : L)
        if (l < 1 || l > 6) {
            out << fstr("(/' <cprint> : ilabel is out of range [1,...,6] '/)");
            return;
        }
    static constexpr const char* letters = "spdfghiklmnoqrtuvwxyz";
    for (i64 first = 0; first < ncol; first += 5) {
        const i64 last = std::min(ncol, first + 5);
        std::string head = std::string(12, ' ');
        // fstr ends its text with a newline; the cut at 12 characters (7 + 2 + 2 + 1) removes it
        // so that the headings join into one line. The width of 12 matches the f12.6 columns, and
        // the 12 leading blanks match the row label i5,1x,a1,5x.
        for (i64 j = first; j < last; ++j)
            head += fstr("(7x,a2,i2,')')", "c(", j + 1).substr(0, 12);
        out << head << '\n';
        for (i64 i = 0; i < nrow; ++i) {
            std::vector<double> row;
            for (i64 j = first; j < last; ++j)
                row.push_back(a[z(i + j * nrow)]);
            out << fstr("(i5,1x,a1,5x,5f12.6)", i + 1, std::string(1, letters[L[z(i)] - 1]), row);
        }
        out << fstr("(' eigenvalue ',5f12.6)", std::vector<double>(e.begin() + first, e.begin() + last))
            << fstr("(' occupation ',5f12.6)", std::vector<double>(occ.begin() + first, occ.begin() + last));
    }
}

// Prints numbered values, six to a line. A negative mode leaves flags unread, so it may be empty;
// with any other mode flags must be as long as v, and a nonzero flag puts an asterisk before its
// value.
void ocdump(const std::vector<double>& v, const std::vector<i64>& flags, i64 mode, std::ostream& out) {
    const i64 n = i64(v.size());
    if (mode < 0) {
        // one statement: the lines after the first revert to the repeated group, without the leading blank
        std::vector<fitem> items;
        for (i64 i = 0; i < n; ++i)
            items.insert(items.end(), {fitem(i + 1), fitem(v[z(i)])});
        if (n > 0) out << fstr("(1x,6(i4,1x,f7.4))", items);
        return;
    }
    // Here each line is a format call of its own, so every line keeps the leading blank.
    for (i64 first = 0; first < n; first += 6) {
        std::vector<fitem> items;
        for (i64 i = first; i < std::min(n, first + 6); ++i)
            items.insert(items.end(), {fitem(i + 1), fitem(flags[z(i)] ? "*" : " "), fitem(v[z(i)])});
        out << fstr("(1x,6(i3,1x,a1,f6.4))", items);
    }
}

namespace {

// The frame is 72 characters wide. Each middle line must bring its own asterisks and be exactly
// that wide, without a newline, or the right edge breaks; this is why callers pad with odd-looking
// blank counts.
std::string box(const std::vector<std::string>& middle) {
    std::string s = "\n\n" + std::string(72, '*') + "\n*" + std::string(70, ' ') + "*\n";
    for (const auto& m : middle)
        s += m + "\n";
    s += "*" + std::string(70, ' ') + "*\n" + std::string(72, '*') + "\n\n";
    return s;
}

// a counts from 1. The symbol is padded or cut to two characters to keep the tables aligned.
std::string sym2(const structure& mol, i64 a) {
    std::string s = mol.symbol[z(a - 1)];
    s.resize(2, ' ');
    return s;
}

} // namespace

// Counts the orbitals of the shells opened up to the full nuclear charge, which is the reduced
// charge plus the core electrons, then takes off one orbital per two core electrons. Charge 6
// gives 1 + 1 + 3 = 5. Charge 79 with a core of 60 arrives as 19 and 60: the shells sum to 40,
// less 30 leaves 10.
i64 mao_fixed_number(double zt0, i64 core) {
    const double zt = zt0 + double(core);
    const auto b = [](bool x) { return x ? 1 : 0; };
    i64 n = 1 + b(zt >= 3) + 3 * b(zt >= 5) + b(zt >= 11) + 3 * b(zt >= 13) + b(zt >= 19) + 5 * b(zt >= 21) +
            3 * b(zt >= 31) + b(zt >= 37) + 5 * b(zt >= 39) + 3 * b(zt >= 49) + b(zt >= 55) +
            5 * b(zt == 57) + 7 * b(zt >= 58) + 5 * b(zt >= 72) + 3 * b(zt >= 81) + b(zt >= 87) +
            5 * b(zt == 89) + 7 * b(zt >= 90);
    n -= core / 2;
    // The first elements of a d row get fewer than the full five d orbitals: charge 21 sums to 15
    // and returns 12, and charge 40 sums to 24 and returns 22. The tests are exact comparisons, so
    // a fractional charge matches none of them.
    if (zt == 21 || zt == 39 || zt == 57) n -= 3;
    if (zt == 22 || zt == 40 || zt == 72) n -= 2;
    if (zt == 23 || zt == 41 || zt == 73) n -= 1;
    return n;
}

// Flags entries of v in one of three ways: a negative count flags nothing, zero flags all values
// strictly above threshold, and a positive count flags that many of the largest values and ignores
// threshold.
std::vector<i64> indi(const std::vector<double>& v, double threshold, i64 count) {
    const i64 n = i64(v.size());
    std::vector<i64> flags(z(n), 0);
    if (count < 0) return flags;
    if (count == 0) {
        for (i64 i = 0; i < n; ++i)
            if (v[z(i)] > threshold) flags[z(i)] = 1;
        return flags;
    }
    std::vector<i64> order(z(n));
    std::iota(order.begin(), order.end(), 0);
    // Of equal values the one with the higher index goes first. With v = 0.5, 0.9, 0.5 and a count
    // of 2 the order is 1, 2, 0, so the last two entries are flagged and the first is not.
    std::stable_sort(order.begin(), order.end(),
                     [&](i64 a, i64 b) { return v[z(a)] > v[z(b)] || (v[z(a)] == v[z(b)] && a > b); });
    // A count above the number of entries flags them all.
    for (i64 k = 0; k < std::min(count, n); ++k)
        flags[z(order[z(k)])] = 1;
    return flags;
}

std::vector<std::string> control_lines(const std::string& control) {
    return lines_of_file(control);
}

// Reads just the group line; the per-atom lines below it are left to read_mao_atom_lines, which
// continues from o.line. Without the group the defaults of the options come back with no atom
// stripped. dump, info and strip are accepted as parts of longer words, the selection keys only as
// whole words.
mao_selection_options read_mao_selection(const std::vector<std::string>& lines, i64 natoms) {
    mao_selection_options o;
    o.strip.assign(z(natoms), 0);
    const group_line found = find_group_line(lines, "$mao selection");
    if (found.index >= lines.size()) return o;
    o.line = found.index;
    const std::string& gl = found.line;
    o.dump = gl.find("dump") != std::string::npos;
    o.info = gl.find("info") != std::string::npos;
    if (const auto p = gl.find("strip"); p != std::string::npos) {
        // Everything behind "strip" goes to the list reader. A bad list clears all marks,
        // including those set before the error, and strip_faulty lets paboon_maos report it, since
        // nothing is printed here.
        std::string list = gl.substr(p + 5);
        i64 status = 0;
        double factor = 0;
        rdlist(list, i64(list.size()), 0, status, factor, 1, natoms, o.strip);
        if (status < 0) {
            o.strip_faulty = true;
            std::fill(o.strip.begin(), o.strip.end(), 0);
        }
    }
    if (const auto p = is_word(gl, "file="); p != std::string::npos) {
        const auto w = words_after(gl, p + 5);
        o.file = w.empty() ? "mao" : w;
    }
    // the selection keys count only on a group line that starts in column 1
    o.at_column_one = found.pos == 0;
    // pos counts in the justified line, so blanks before the keyword are accepted while other text
    // before it is not. Leaving here keeps the default mode and threshold, and read_mao_atom_lines
    // then returns no lines either.
    if (!o.at_column_one) return o;
    if (is_word(gl, "occ") != std::string::npos) {
        o.by_occupation = true;
        o.mode = "fix";
        return o;
    }
    std::vector<std::string> modes;
    for (const char* w : {"thr", "fix", "mix", "max"})
        if (is_word(gl, w) != std::string::npos) modes.push_back(w);
    // One mode word is taken as it stands; none, or more than one, means "mix", so a line with
    // both thr and fix is treated like a line with neither.
    o.mode = modes.size() == 1 ? modes[0] : "mix";
    if (o.mode == "thr") {
        const std::string rest = gl.substr(is_word(gl, "thr") + 3);
        // An unreadable word after thr leaves the default threshold in force with the mode still
        // thr.
        read_real_word(rest, o.threshold, mao_selection_threshold.accepted(), mao_selection_threshold.name,
                       number_place("$mao selection", "control", gl));
    }
    return o;
}

// Collects the lines "atom <list> eig|occ [number]" in file order, which paboon_maos relies on
// when several name the same atom. The group ends at the next line with $ in its first column;
// lines lacking the word atom, or both eig and occ, are passed over.
std::vector<mao_atom_line> read_mao_atom_lines(const std::vector<std::string>& lines, const mao_selection_options& o,
                                               i64 natoms) {
    std::vector<mao_atom_line> r;
    if (!o.at_column_one) return r;
    for (std::size_t k = o.line + 1; k < lines.size() && (lines[k].empty() || lines[k][0] != '$'); ++k) {
        std::string l = lines[k].substr(0, std::min<std::size_t>(lines[k].size(), 80));
        if (!l.empty() && l[0] == '#') continue;
        const auto p = is_word(l, "atom");
        if (p == std::string::npos) continue;
        const auto pe = l.find("eig"), po = l.find("occ");
        if (pe == std::string::npos && po == std::string::npos) continue;
        std::string list;
        // The list runs from behind "atom" to the next small letter. In "atom 1-3 occ 5" it is "
        // 1-3 ", ended by the o of occ.
        for (std::size_t q = p + 4; q < l.size() && !(q >= p + 5 && l[q] >= 'a' && l[q] <= 'z'); ++q)
            list += l[q];
        mao_atom_line a;
        a.atoms.assign(z(natoms), 0);
        mark_listed(list, natoms, a.atoms);
        a.by_occupation = po != std::string::npos;
        // The number is looked for behind the later of the two keywords: three letters and one
        // separator are skipped and up to four characters taken, so both "occ 5" and "eig=12"
        // work. When both keywords are present, occ sets the criterion.
        const std::size_t later = std::max(pe == std::string::npos ? 0 : pe, po == std::string::npos ? 0 : po);
        const std::string field = later + 4 < l.size() ? l.substr(later + 4, 4) : std::string();
        // the number of MAOs the line chooses; a word that is no integer leaves the atoms' own number, but a
        // NaN there is no typing slip
        const std::string place = number_place("$mao selection", "control", l);
        a.has_number = field.find_first_not_of(' ') != std::string::npos &&
                       lread(field, fref::at(a.number, number_domain::integer(), "number", place)) == iostat_ok;
        if (!a.has_number) refuse_nonfinite_word(first_word(field), place);
        r.push_back(std::move(a));
    }
    return r;
}

// Fills the whole mao_space in a fixed order: natural orbitals, MAOs, their overlap and
// occupations, the selection, and last the contributions of the selected MAOs. sencal and sen read
// these results without checking them, so a new step must keep count, offset and the matrices
// consistent.
mao_space paboon_maos(const calculation& c, const density_sets& d, std::ostream& out) {
    const pop_layout lay = make_pop_layout(c, true);
    const i64 n = lay.n, na = lay.natoms;
    const auto S = pop_overlap(c, lay);
    const auto D = pop_density(c, lay, d, 1);
    mao_space m;
    m.n = n;
    m.natoms = na;
    // natural orbitals: S^1/2 D S^1/2 = U diag(n) U^T, C = S^-1/2 U, occupations above 1e-7 kept
    std::vector<double> V(S), lam;
    eigen(V, lam, n);
    // Guards the division by square roots in S^-1/2. The eigenvalues ascend, so the first is the
    // smallest: with a largest one of 4 it must exceed 4e-14. The test also covers the atomic
    // blocks further down, because the smallest eigenvalue of a diagonal block of S cannot lie
    // below that of S.
    if (lam[0] <= 1e-14 * lam[z(n - 1)]) quit("paboon: the overlap matrix is not positive definite");
    const auto half = function_of(V, lam, n, [](double x) { return std::sqrt(x); });
    const auto ihalf = function_of(V, lam, n, [](double x) { return 1.0 / std::sqrt(x); });
    std::vector<double> t(z(n * n)), Dt(z(n * n)), no;
    dgemm('N', 'N', n, n, n, 1.0, D.data(), n, half.data(), n, 0.0, t.data(), n);
    dgemm('N', 'N', n, n, n, 1.0, half.data(), n, t.data(), n, 0.0, Dt.data(), n);
    eigen(Dt, no, n);
    std::vector<double> C;
    // The eigenvalues ascend, so counting down stores the natural orbitals by falling occupation.
    // The negated comparison also drops a NaN.
    for (i64 k = n - 1; k >= 0; --k) {
        if (!(no[z(k)] > 1e-7)) continue;
        std::vector<double> col(z(n));
        // Column k of Dt is now an eigenvector u; S^-1/2 u is the orbital in the original basis,
        // normalised with respect to S.
        dgemv('N', n, n, 1.0, ihalf.data(), n, Dt.data() + k * n, 1, 0.0, col.data(), 1);
        C.insert(C.end(), col.begin(), col.end());
        m.occ.push_back(no[z(k)]);
    }
    m.nno = i64(m.occ.size());
    // Mulliken count
    for (i64 i = 0; i < n * n; ++i)
        m.electrons += S[z(i)] * D[z(i)];
    double ztot = 0;
    for (i64 a = 0; a < na; ++a)
        ztot += c.mol.charge[z(a)];
    // The nuclear charges are the ones carried by the structure, reduced for ECP atoms, so they
    // balance the electrons in D.
    m.charge = ztot - m.electrons;
    out << fstr("(//a,f20.14//a,f20.14//)", " total number of electrons = ", m.electrons,
                " => charge of molecule     = ", m.charge);
    // the count comes first: a single function leaves no pair of MAOs to share electrons between
    if (n == 1) quit("paboon: a basis of one function has no shared electrons");
    // $mao selection, first pass: dump, info, strip, file=
    const auto lines = control_lines(c.control);
    const mao_selection_options sel = read_mao_selection(lines, na);
    if (sel.strip_faulty) out << fstr("(/a/)", "error in strip list - list ignored");
    const bool dump = sel.dump, info = sel.info;
    const std::vector<i64>& strip = sel.strip;
    const std::string& mao_file = sel.file;
    if (dump)
        out << fstr("(/1x,a,a)", " all modified atomic orbitals will be", " written onto standard output ");
    if (!mao_file.empty())
        out << fstr("(/1x,a,1x,a)", " all modified atomic orbitals will be written to file ", mao_file);
    out << fstr("(//a/)", std::string(72, '-'))
        << fstr("(3x,a)", "Population Analysis Based On Occupation Numbers (PABOON)")
        << fstr("(/a/)", std::string(72, '-')) << " \n";
    // the functions of every atom in atom order: L ascending, shells and components in basis order
    std::vector<std::vector<i64>> fun(z(na));
    for (i64 f = 0; f < n; ++f)
        fun[z(lay.fatom[z(f)] - 1)].push_back(f);
    // The sort has to be stable: functions of equal L must keep their basis order, or shells and
    // their components would be mixed in the printed and written orbitals.
    for (auto& v : fun)
        std::stable_sort(v.begin(), v.end(), [&](i64 a, i64 b) { return lay.fl[z(a)] < lay.fl[z(b)]; });
    m.count.resize(z(na));
    m.offset.assign(z(na), 0);
    for (i64 a = 0; a < na; ++a) {
        m.count[z(a)] = i64(fun[z(a)].size());
        // offset is a running sum over the atoms: counts of 5, 0 and 3 give offsets 0, 5 and 5. An
        // atom without functions has an empty range, which the loops below skip.
        if (a > 0) m.offset[z(a)] = m.offset[z(a - 1)] + m.count[z(a - 1)];
    }
    // MAOs: T (n x n) holds every atom's block over its own functions
    std::vector<double> T(z(n * n), 0.0);
    m.eigenvalue.assign(z(n), 0.0);
    for (i64 a = 0; a < na; ++a) {
        const i64 k = m.count[z(a)];
        if (k == 0) continue;
        std::vector<double> sa(z(k * k)), da(z(k * k)), w;
        for (i64 i = 0; i < k; ++i)
            for (i64 j = 0; j < k; ++j) {
                const i64 fi = fun[z(a)][z(i)], fj = fun[z(a)][z(j)];
                sa[z(i + j * k)] = S[z(fi + fj * n)];
                da[z(i + j * k)] = D[z(fi + fj * n)];
            }
        // Same recipe as for the molecule, now on the atom's own block: Sa^1/2 Da Sa^1/2 is
        // diagonalised and the vectors are carried back with Sa^-1/2. The MAOs of one atom are
        // therefore orthonormal among themselves, whereas those of different atoms overlap.
        eigen(sa, w, k);
        const auto sh = function_of(sa, w, k, [](double x) { return std::sqrt(x); });
        const auto sih = function_of(sa, w, k, [](double x) { return 1.0 / std::sqrt(x); });
        std::vector<double> tmp(z(k * k)), dd(z(k * k)), e;
        dgemm('N', 'N', k, k, k, 1.0, da.data(), k, sh.data(), k, 0.0, tmp.data(), k);
        dgemm('N', 'N', k, k, k, 1.0, sh.data(), k, tmp.data(), k, 0.0, dd.data(), k);
        // Stripping clears the density elements between functions of different L, so that they no
        // longer couple the s, p and d parts of this atom.
        if (strip[z(a)] == 1)
            for (i64 i = 0; i < k; ++i)
                for (i64 j = 0; j < k; ++j)
                    if (lay.fl[z(fun[z(a)][z(i)])] != lay.fl[z(fun[z(a)][z(j)])]) dd[z(i + j * k)] = 0.0;
        eigen(dd, e, k);
        std::vector<double> block(z(k * k));
        dgemm('N', 'N', k, k, k, 1.0, sih.data(), k, dd.data(), k, 0.0, block.data(), k);
        for (i64 j = 0; j < k; ++j) {
            const i64 mu = m.offset[z(a)] + j;
            // Within an atom the MAOs ascend in eigenvalue, so the strongest one comes last. In T
            // the column is the MAO number and the row the original basis function, not its place
            // in fun.
            m.eigenvalue[z(mu)] = e[z(j)];
            for (i64 i = 0; i < k; ++i)
                T[z(fun[z(a)][z(i)] + mu * n)] = block[z(i + j * k)];
        }
    }
    // MAO overlap, projections of the NOs and MAO occupations
    std::vector<double> ST(z(n * n)), Smao(z(n * n));
    dgemm('N', 'N', n, n, n, 1.0, S.data(), n, T.data(), n, 0.0, ST.data(), n);
    dgemm('T', 'N', n, n, n, 1.0, T.data(), n, ST.data(), n, 0.0, Smao.data(), n);
    // Lower triangle packed by rows: element (2,1), counted from 0, sits at 2 * 3 / 2 + 1 = 4. sen
    // reads it with the same formula.
    m.S.resize(z(n * (n + 1) / 2));
    for (i64 i = 0; i < n; ++i)
        for (i64 j = 0; j <= i; ++j)
            m.S[z(i * (i + 1) / 2 + j)] = Smao[z(i + j * n)];
    m.B.assign(z(m.nno * n), 0.0);
    // B(k, mu) is the overlap of natural orbital k with MAO mu, C^T S T. The call is skipped
    // without natural orbitals because a leading dimension of 0 is not allowed.
    if (m.nno > 0) dgemm('T', 'N', m.nno, n, n, 1.0, C.data(), n, ST.data(), n, 0.0, m.B.data(), m.nno);
    m.occupation.assign(z(n), 0.0);
    for (i64 mu = 0; mu < n; ++mu)
        for (i64 k = 0; k < m.nno; ++k)
            m.occupation[z(mu)] += m.occ[z(k)] * m.B[z(k + mu * m.nno)] * m.B[z(k + mu * m.nno)];

    if (dump) {
        out << fstr("(///a//)", " OUTPUT OF MODIFIED ATOMIC ORBITALS ");
        for (i64 a = 0; a < na; ++a) {
            out << fstr("(/a,i5/)", "MODIFIED ATOMIC ORBITALS FOR ATOM", a + 1);
            const i64 k = m.count[z(a)];
            std::vector<i64> ls;
            std::vector<double> block;
            for (i64 i = 0; i < k; ++i)
                ls.push_back(lay.fl[z(fun[z(a)][z(i)])]);
            for (i64 j = 0; j < k; ++j)
                for (i64 i = 0; i < k; ++i)
                    block.push_back(T[z(fun[z(a)][z(i)] + (m.offset[z(a)] + j) * n)]);
            cprint(k, k, ls, block,
                   std::vector<double>(m.eigenvalue.begin() + m.offset[z(a)],
                                       m.eigenvalue.begin() + m.offset[z(a)] + k),
                   std::vector<double>(m.occupation.begin() + m.offset[z(a)],
                                       m.occupation.begin() + m.offset[z(a)] + k),
                   out);
        }
    }
    // $mao selection, second pass: the criterion and the mode, then the per-atom lines
    std::vector<i64> criterion(z(na), sel.by_occupation ? 0 : 1);
    std::vector<double> threshold(z(na), sel.threshold);
    const std::string& mode = sel.mode;
    out << " CHOICE OF MAOs:\n";
    // At this point all atoms share one criterion, so the first can speak for all in the heading;
    // single atoms are changed only by the atom lines further down.
    if (criterion[0] == 1) {
        out << "MAOs are selected due to their eigenvalues; determination of their number: \n";
        if (mode == "mix") out << " automatic; mixing options fix and eigenvalue thr=0.1\n";
        if (mode == "fix") out << " fixed\n";
        if (mode == "max") out << " maximum of fixed number and eigenvalue thr=0.1\n";
        if (mode == "thr") out << lstr("if the eigenvalue is greater than ", threshold[0]);
    } else {
        out << "  MAOs are selected due to their occupations;\n  for each atom a fixed number is chosen.\n";
    }
    m.fixed.resize(z(na));
    m.threshold_number.resize(z(na));
    m.chosen.resize(z(na));
    for (i64 a = 0; a < na; ++a) {
        const auto* crit = criterion[z(a)] == 1 ? &m.eigenvalue : &m.occupation;
        i64 nt = 0;
        // Counted with the common criterion, before the atom lines are applied. Such a line
        // changes the criterion and number used for an atom, but not the fixed and threshold
        // numbers shown beside them in the table.
        for (i64 j = 0; j < m.count[z(a)]; ++j)
            if ((*crit)[z(m.offset[z(a)] + j)] > threshold[z(a)]) ++nt;
        // an ECP atom carries the reduced charge; its fixed number counts the valence shells only
        const i64 core = c.ecp.necp > 0 && a < i64(c.ecp.ncore.size()) ? c.ecp.ncore[z(a)] : 0;
        m.fixed[z(a)] = mao_fixed_number(c.mol.charge[z(a)], core);
        m.threshold_number[z(a)] = nt;
        const i64 f = m.fixed[z(a)];
        // The mixed mode weighs the fixed number twice: a threshold count of 8 and a fixed number
        // of 5 give 18 / 3 = 6, while 6 and 5 give 16 / 3, rounded to 5.
        m.chosen[z(a)] = mode == "thr"   ? nt
                         : mode == "fix" ? f
                         : mode == "max" ? std::max(f, nt)
                                         : i64(std::lround((nt + 2.0 * f) / 3.0));
    }
    // The lines are applied in order, so for an atom named twice the last criterion and the last
    // number given win. A line without a number changes only the criterion.
    for (const mao_atom_line& l : read_mao_atom_lines(lines, sel, na))
        for (i64 a = 0; a < na; ++a) {
            if (l.atoms[z(a)] != 1) continue;
            criterion[z(a)] = l.by_occupation ? 0 : 1;
            if (l.has_number) m.chosen[z(a)] = l.number;
        }
    out << " \n ... and this is your MAO selection:\n (atoms for which the two selection methods "
           "(fixed/threshold) yield\n"
        << " different numbers of MAOs are marked by an *)\n \n   atom   nr. of MAOs      selection "
           "criterion\n";
    for (i64 a = 0; a < na; ++a) {
        const std::string crit = criterion[z(a)] == 1 ? "eig" : "occ";
        if (m.fixed[z(a)] == m.threshold_number[z(a)])
            out << fstr("(1x,i4,1x,a2,7x,i3,15x,a3)", a + 1, sym2(c.mol, a + 1), m.chosen[z(a)], crit);
        else
            out << fstr("(1x,i4,1x,a2,7x,i3,15x,a3,3x,a,i2,a,i2,a)", a + 1, sym2(c.mol, a + 1),
                        m.chosen[z(a)], crit, "*  (fix: ", m.fixed[z(a)], " thr: ", m.threshold_number[z(a)],
                        ")");
    }
    out << " \n";
    m.selected.assign(z(n), 0);
    for (i64 a = 0; a < na; ++a) {
        const i64 k = m.count[z(a)];
        if (k == 0) continue;
        const auto& crit = criterion[z(a)] == 1 ? m.eigenvalue : m.occupation;
        std::vector<double> v(crit.begin() + m.offset[z(a)], crit.begin() + m.offset[z(a)] + k);
        // A chosen number of 0 makes indi fall back on the threshold, so an atom line with the
        // number 0 picks MAOs by threshold and does not empty the atom; a negative number does.
        const auto f = indi(v, threshold[z(a)], m.chosen[z(a)]);
        for (i64 j = 0; j < k; ++j)
            m.selected[z(m.offset[z(a)] + j)] = f[z(j)];
    }
    if (info)
        out << " ---------------------------------------------------\n MAO information:\n \n"
            << " (selected modified atomic orbitals are flagged by an asterisk)\n";
    // per atom: a cut through MAOs of equal occupation is reported (with or without info), then the
    // atom's information block
    for (i64 a = 0; a < na; ++a) {
        const i64 k = m.count[z(a)];
        if (k == 0) continue;
        // A cut through equal occupations, for instance through a set of equivalent p functions,
        // makes the result depend on the arbitrary order and mixture of these eigenvectors. The
        // run goes on with the warning.
        for (i64 i = 0; i < k; ++i)
            for (i64 j = i + 1; j < k; ++j) {
                const i64 mi = m.offset[z(a)] + i, mj = m.offset[z(a)] + j;
                if (m.selected[z(mi)] == 1 && m.selected[z(mj)] == 0 &&
                    std::abs(m.occupation[z(mi)] - m.occupation[z(mj)]) <= 1.0e-7)
                    out << fstr("(/1x,a/1x,a,i3,1x,a2,a,i4,a/1x,a,i4,a)", " WARNING ", " for atom ", a + 1,
                                sym2(c.mol, a + 1), " mao no. ", j + 1, " has been skipped ",
                                " having the same occupation as mao no. ", i + 1,
                                " which has been included ");
            }
        if (info) {
            double res = 0, tot = 0;
            i64 nsel = 0;
            for (i64 j = 0; j < k; ++j) {
                const i64 mu = m.offset[z(a)] + j;
                tot += m.occupation[z(mu)];
                if (m.selected[z(mu)]) res += m.occupation[z(mu)], ++nsel;
            }
            out << fstr("(//a,i3,1x,a2,i5,a//a,f10.4,2x,a,f10.4)", " for atom ", a + 1, sym2(c.mol, a + 1),
                        nsel, " maos have been selected ", " resulting occupation = ", res,
                        " total occupation = ", tot);
            const auto part = [&](const std::vector<double>& v) {
                return std::vector<double>(v.begin() + m.offset[z(a)], v.begin() + m.offset[z(a)] + k);
            };
            const std::vector<i64> flags(m.selected.begin() + m.offset[z(a)],
                                         m.selected.begin() + m.offset[z(a)] + k);
            out << fstr("(/a/)", " occupation numbers : ");
            ocdump(part(m.occupation), flags, 1, out);
            out << fstr("(/a/)", " eigenvalues        : ");
            ocdump(part(m.eigenvalue), flags, 1, out);
        }
    }
    if (!mao_file.empty()) {
        std::ostringstream f; // replaced whole: a failure half-way leaves the old file
        for (i64 a = 0; a < na; ++a) {
            const i64 k = m.count[z(a)];
            f << fstr("('$modified atomic orbitals for atom ',a2,i4,' nbf = ',i5,1x,a4,'basis')",
                      sym2(c.mol, a + 1), a + 1, k, std::string(" ao-"));
            for (i64 j = 0; j < k; ++j) {
                const i64 mu = m.offset[z(a)] + j;
                if (m.selected[z(mu)])
                    f << fstr("(' mao ',i4,' has been selected ')", j + 1);
                else
                    f << fstr("(' mao ',i4)", j + 1);
                std::vector<double> v;
                for (i64 i = 0; i < k; ++i) {
                    const i64 fi = fun[z(a)][z(i)];
                    // Multiplying by the norm of the basis function turns the coefficient into one
                    // for the function scaled to unit norm, since c f = (c |f|)(f / |f|). The
                    // printed dump shows T without this factor.
                    v.push_back(T[z(fi + mu * n)] * std::sqrt(S[z(fi + fi * n)]));
                }
                f << fstr("(4d20.14)", v);
            }
        }
        replace_file_or_stop(mao_file, f.str(), "paboon");
    }
    m.contribution.assign(z(na * m.nno), 0.0);
    m.atom_occupation.assign(z(na), 0.0);
    for (i64 a = 0; a < na; ++a)
        for (i64 j = 0; j < m.count[z(a)]; ++j) {
            const i64 mu = m.offset[z(a)] + j;
            if (m.selected[z(mu)] == 0) continue;
            for (i64 k = 0; k < m.nno; ++k) {
                // The squares may simply be added because the MAOs of one atom are orthonormal.
                // atom_occupation is thus the electron number projected on that atom alone, and
                // sencal uses it where sen would otherwise be called for single atoms.
                const double y = m.occ[z(k)] * m.B[z(k + mu * m.nno)] * m.B[z(k + mu * m.nno)];
                m.contribution[z(a + k * na)] += y;
                m.atom_occupation[z(a)] += y;
            }
        }
    return m;
}

// Returns the electrons covered by the space of the flagged MAOs, sum_k n_k b_k^T S_X^-1 b_k,
// where b_k holds the overlaps of natural orbital k with them. sel needs one entry per MAO.
// per_no, when given, is resized and receives the share of each natural orbital; an empty set
// gives 0 throughout.
double sen(const mao_space& m, const std::vector<i64>& sel, std::vector<double>* per_no) {
    std::vector<i64> idx;
    for (i64 mu = 0; mu < m.n; ++mu)
        if (sel[z(mu)] != 0) idx.push_back(mu);
    const i64 k = i64(idx.size());
    if (per_no) per_no->assign(z(m.nno), 0.0);
    if (k == 0) return 0.0;
    // S_X packed upper by columns: the same storage as the packed lower triangle by rows
    std::vector<double> sx(z(k * (k + 1) / 2));
    for (i64 p = 0; p < k; ++p)
        for (i64 q = 0; q <= p; ++q) {
            const i64 a = std::max(idx[z(p)], idx[z(q)]), b = std::min(idx[z(p)], idx[z(q)]);
            sx[z(p * (p + 1) / 2 + q)] = m.S[z(a * (a + 1) / 2 + b)];
        }
    i64 info = 0;
    // The factorisation fails when the flagged MAOs are linearly dependent to working accuracy,
    // and this stops the run. Selecting many diffuse MAOs on neighbouring atoms is a typical way
    // to get there.
    dpptrf('U', k, sx.data(), info);
    if (info != 0) quit(" matrix is in bad condition ");
    double total = 0;
    std::vector<double> y(z(k));
    for (i64 no = 0; no < m.nno; ++no) {
        for (i64 p = 0; p < k; ++p)
            y[z(p)] = m.B[z(no + idx[z(p)] * m.nno)];
        // With S_X = U^T U this solves U^T y = b in place; the squared length of y is then b^T
        // S_X^-1 b, so no inverse is formed.
        dtpsv('U', 'T', 'N', k, sx.data(), y.data(), 1);
        const double ck = m.occ[z(no)] * ddot(k, y.data(), 1, y.data(), 1);
        if (per_no) (*per_no)[z(no)] = ck;
        total += ck;
    }
    return total;
}

namespace {

// Builds the flags that sen expects for a group of atoms, numbered from 1. Just the selected MAOs
// of these atoms are flagged, and an atom named twice does no harm.
std::vector<i64> mosel(const mao_space& m, std::initializer_list<i64> atoms) {
    std::vector<i64> f(z(m.n), 0);
    for (i64 a : atoms)
        for (i64 j = 0; j < m.count[z(a - 1)]; ++j)
            if (m.selected[z(m.offset[z(a - 1)] + j)] != 0) f[z(m.offset[z(a - 1)] + j)] = 1;
    return f;
}

void charge_table(const structure& mol, const std::vector<double>& q, std::ostream& out) {
    const std::string dash(25, '-');
    out << std::string(24, ' ') << dash << '\n'
        << std::string(24, ' ') << "   atom   |     charge   \n"
        << std::string(24, ' ') << dash << '\n';
    for (i64 a = 1; a <= mol.natoms; ++a)
        out << fstr("(23x,1x,i5,1x,a2,2x,'|',f10.4)", a, sym2(mol, a), q[z(a - 1)]);
    out << std::string(24, ' ') << dash << '\n';
}

// Left-justifies after blanking the keyword; returns what follows.
std::string after_keyword(std::string& l, const std::string& key) {
    // The keyword must be present, as replace throws otherwise. Text before the keyword survives
    // and stays in front, so an option is recognised only when nothing else precedes it on its
    // line.
    const auto p = l.find(key);
    l.replace(p, key.size(), std::string(key.size(), ' '));
    const auto b = l.find_first_not_of(' ');
    l = b == std::string::npos ? std::string() : l.substr(b);
    return l;
}

} // namespace

sen_options read_sen_options(const std::vector<std::string>& lines) {
    sen_options o;
    const group_line g = find_group_line(lines, "$shared electron numbers");
    if (g.index >= lines.size()) return o;
    const std::size_t k = g.index;
    // An "off" anywhere on the group line ends the whole analysis, even in "$shared electron
    // numbers 2-center off". A single option can be switched off only on one of the lines below.
    if (g.line.find("off") != std::string::npos) {
        o.off = true;
        return o;
    }
    // The first pass takes the rest of the group line behind the 24 characters of the keyword; the
    // following lines are taken whole.
    for (std::size_t j = k; j < lines.size() && (j == k || lines[j].empty() || lines[j][0] != '$'); ++j) {
        std::string l = j == k ? g.line.substr(g.pos + 24) : lines[j];
        const auto b = l.find_first_not_of(' ');
        if (b == std::string::npos || l[b] == '#') continue;
        l = l.substr(b);
        const std::string place = number_place("$shared electron numbers", "control", j == k ? g.line : l);
        if (l.find("no symmetry") != std::string::npos) o.symmetry = false;
        // Handles one option per line and shortens l as it reads. "3-center threshold = 0.005"
        // becomes "threshold = 0.005", then "= 0.005", which sets t3. An option followed by
        // neither word changes nothing.
        const auto option = [&](const char* key, bool& on, double& t) {
            if (l.find(key) == std::string::npos) return;
            after_keyword(l, key);
            if (l.rfind("threshold", 0) == 0) {
                after_keyword(l, "threshold");
                read_real_word(l, t, number_domain::non_negative(), std::string(key) + " threshold", place);
            } else if (l.rfind("off", 0) == 0) {
                on = false;
            }
        };
        option("2-center", o.two, o.t2);
        option("3-center", o.three, o.t3);
        option("4-center", o.four, o.t4);
    }
    return o;
}

// Computes shared electron numbers by inclusion and exclusion over the projections from sen, then
// corrects each atom's charge by Z - N_A + s2 / 2 - s3 / 3 + s4 / 4 less its hypervalent part. The
// order matters: the pair table must be complete before the three- and four-centre terms read it.
// With the group off, or the two-centre part off, it returns without charges.
sen_result sencal(const calculation& c, const mao_space& m, std::ostream& out) {
    sen_result r;
    const i64 na = m.natoms;
    const structure& mol = c.mol;
    const sen_options o = read_sen_options(control_lines(c.control));
    if (o.off) return r;
    const bool two = o.two, three = o.three, four = o.four, symmetry = o.symmetry;
    const double t2 = o.t2, t3 = o.t3, t4 = o.t4;
    std::vector<i64> counted;
    // Centres with neither functions nor charge are left out of the number by which the remainders
    // are divided.
    for (i64 a = 0; a < na; ++a)
        counted.push_back(m.count[z(a)] != 0 || mol.charge[z(a)] >= 1.0e-6 ? 1 : 0);
    const double ncount = double(std::accumulate(counted.begin(), counted.end(), i64(0)));
    const double nmao = sen(m, m.selected);
    r.unassigned = m.electrons - nmao;
    out << box({fstr("(a1,20x,' unassigned charge = ',f10.6,19x,a1)", "*", r.unassigned, "*").substr(0, 72)});
    // symmetry: the images of the atoms under the operations of the point group (the identity first)
    const i64 nop = std::max<i64>(1, c.symnuc.ntrans);
    const auto image = [&](i64 a, i64 k) { return c.symnuc.ntrans >= 1 ? c.symnuc.image(a, k) : a; };
    const auto images = [&](std::vector<i64> set, i64 k) {
        for (i64& a : set)
            a = image(a, k);
        // Sorting makes the comparison of sets independent of the order in which an operation
        // delivers the atoms.
        std::sort(set.begin(), set.end());
        return set;
    };
    // a set of atoms is skipped when an operation carries it onto one that sorts before it; m counts the
    // operations that carry it onto itself
    const auto orbit = [&](const std::vector<i64>& set, i64& mult) {
        mult = 1;
        if (!symmetry || nop == 1) return false;
        mult = 0;
        // Take two operations, the second exchanging atoms 2 and 3. The pair {1,3} goes to {1,2}
        // and is skipped; {1,2} stays itself only under the first, so mult is 1; {2,3} stays
        // itself under both, so mult is 2.
        for (i64 k = 1; k <= nop; ++k) {
            const auto img = images(set, k);
            if (img == set)
                ++mult;
            else if (img < set)
                return true;
        }
        return false;
    };
    const i64 nops_used = symmetry ? nop : 1;
    r.hypervalent.assign(z(na), 0.0);
    for (i64 a = 0; a < na; ++a) {
        if (m.count[z(a)] == 0) continue;
        bool higher = false;
        // Only the atom with the highest number among its images is computed, and its value is
        // copied to the others. This loop uses all operations even when "no symmetry" is given.
        for (i64 k = 1; k <= nop; ++k)
            higher = higher || image(a + 1, k) > a + 1;
        if (higher) continue;
        std::vector<i64> f(z(m.n), 1);
        for (i64 j = 0; j < m.count[z(a)]; ++j)
            f[z(m.offset[z(a)] + j)] = m.selected[z(m.offset[z(a)] + j)];
        // All MAOs are flagged except the unselected ones of atom a, so h is the number of
        // electrons lost by restricting just this atom to its selection.
        const double h = m.electrons - sen(m, f);
        for (i64 k = 1; k <= nop; ++k)
            r.hypervalent[z(image(a + 1, k) - 1)] = h;
    }
    out << box({"*" + std::string(22, ' ') + " hypervalent contributions " + std::string(21, ' ') + "*"});
    double hsum = 0;
    for (i64 a = 0; a < na; ++a) {
        std::string s3 = mol.symbol[z(a)];
        s3.resize(3, ' ');
        out << fstr("(14x,a3,i3,10x,f10.6)", s3, a + 1, r.hypervalent[z(a)]);
        hsum += r.hypervalent[z(a)];
    }
    // What the atomic values leave of the unassigned charge is spread evenly: with 0.05
    // unassigned, a sum of 0.02 and three counted atoms, 0.01 is added to each value. The table
    // above shows the values before this step.
    const double share = ncount > 0 ? (m.electrons - nmao - hsum) / ncount : 0.0;
    for (double& h : r.hypervalent)
        h += share;
    if (!two) return r;
    out << box({"*" + std::string(23, ' ') + " shared electron numbers " + std::string(22, ' ') + "*"});
    out << fstr("(/,/,' TWO center shared electron numbers ge ',g10.4,' :')", t2);
    // Holds the projected number N_AB, not the shared one, packed with atoms counted from 1: pair
    // (1,2) is at index 1 and (1,3) at index 3. Pairs with an atom that has no functions stay 0.
    r.pair.assign(z(na * (na + 1) / 2), 0.0);
    std::vector<double> s2(z(na), 0.0), s3(z(na), 0.0), s4(z(na), 0.0), per;
    const auto pair_n = [&](i64 a, i64 b) { return r.pair[z(b * (b - 1) / 2 + a - 1)]; }; // a < b
    for (i64 a = 1; a < na; ++a) {
        if (m.count[z(a - 1)] == 0) continue;
        for (i64 b = a + 1; b <= na; ++b) {
            if (m.count[z(b - 1)] == 0) continue;
            i64 mult = 1;
            if (orbit({a, b}, mult)) continue;
            const double nab = sen(m, mosel(m, {a, b}), &per);
            double sigma = 0;
            // sigma = N_A + N_B - N_AB, summed over the natural orbitals.
            for (i64 k = 0; k < m.nno; ++k)
                sigma += m.contribution[z(a - 1 + k * na)] + m.contribution[z(b - 1 + k * na)] - per[z(k)];
            // Carries the result to all images of the pair. The loop meets each image mult times,
            // hence the division; for the table the same value is just stored again. Half of sigma
            // goes to each atom.
            for (i64 k = 1; k <= nops_used; ++k) {
                const i64 i = image(a, k), j = image(b, k);
                s2[z(i - 1)] += 0.5 * sigma / double(mult);
                s2[z(j - 1)] += 0.5 * sigma / double(mult);
                const i64 hi = std::max(i, j), lo = std::min(i, j);
                r.pair[z(hi * (hi - 1) / 2 + lo - 1)] = nab;
            }
            // The threshold governs printing alone; small values still enter the charges.
            if (t2 <= std::abs(sigma))
                out << fstr(
                    "(/,1x,' shared electron number for the pair     ',i3,1x,a2,' - ',i3,1x,a2,'  = ',f10.4)",
                    a, sym2(mol, a), b, sym2(mol, b), sigma);
        }
    }
    std::vector<double> q2(z(na));
    double R2 = -m.charge;
    for (i64 a = 0; a < na; ++a) {
        q2[z(a)] = mol.charge[z(a)] - m.atom_occupation[z(a)] + s2[z(a)] - r.hypervalent[z(a)];
        R2 += q2[z(a)];
    }
    // Removes the excess over the molecular charge in equal parts, so that the corrected charges
    // add up to m.charge.
    for (i64 a = 0; a < na; ++a)
        if (counted[z(a)]) q2[z(a)] -= R2 / ncount;
    out << box({"*" + std::string(13, ' ') + " atomic charges with multicenter corrections " +
                    std::string(12, ' ') + "*",
                "*" + std::string(13, ' ') + " AS RESULTING FROM 2-CENTER SEN CONTRIBUTIONS " +
                    std::string(11, ' ') + "*"});
    charge_table(mol, q2, out);
    if (na > 3 && three) {
        out << '\n';
        if (std::abs(t3 - t4) < 1.0e-10)
            out << fstr("(a,f5.3,a)", " THREE and FOUR center SEN greater than ", t3, ":");
        else
            out << fstr("(a,f5.3,a,f5.3,a)", " THREE center SEN greater than ", t3,
                        " and FOUR center SEN greater than ", t4, ":");
        out << '\n';
        const auto nA = [&](i64 a) { return m.atom_occupation[z(a - 1)]; };
        for (i64 a = 1; a <= na - 2; ++a)
            for (i64 b = a + 1; b <= na - 1; ++b)
                for (i64 cc = b + 1; cc <= na; ++cc) {
                    if (m.count[z(a - 1)] == 0 || m.count[z(b - 1)] == 0 || m.count[z(cc - 1)] == 0) continue;
                    i64 mult = 1;
                    if (orbit({a, b, cc}, mult)) continue;
                    const double nabc = sen(m, mosel(m, {a, b, cc}));
                    // Three-centre inclusion and exclusion: single numbers plus, projected pair
                    // numbers minus, the triple plus. Pairs skipped by symmetry can be read as
                    // well, since their entries were filled from an equivalent pair.
                    const double s =
                        nA(a) + nA(b) + nA(cc) - pair_n(a, b) - pair_n(a, cc) - pair_n(b, cc) + nabc;
                    if (t3 < std::abs(s)) out << fstr("(1x,'n(',3i3,')    = ',f10.4)", a, b, cc, s);
                    for (i64 k = 1; k <= nops_used; ++k)
                        for (i64 x : {a, b, cc})
                            s3[z(image(x, k) - 1)] -= s / 3.0 / double(mult);
                    // Skipping a triple by symmetry loses no set of four: an operation that
                    // carries {a,b,c} onto a triple sorting earlier also carries {a,b,c,d} onto a
                    // set sorting earlier, which is then the one computed. With exactly four atoms
                    // the term is taken from the rest below.
                    if (!(na > 4 && four)) continue;
                    for (i64 dd = cc + 1; dd <= na; ++dd) {
                        if (m.count[z(dd - 1)] == 0) continue;
                        i64 mult4 = 1;
                        if (orbit({a, b, cc, dd}, mult4)) continue;
                        const double nabd = sen(m, mosel(m, {a, b, dd})),
                                     nacd = sen(m, mosel(m, {a, cc, dd})),
                                     nbcd = sen(m, mosel(m, {b, cc, dd})),
                                     nabcd = sen(m, mosel(m, {a, b, cc, dd}));
                        const double s4v = (nA(a) + nA(b) + nA(cc) + nA(dd)) -
                                           (pair_n(a, b) + pair_n(a, cc) + pair_n(a, dd) + pair_n(b, cc) +
                                            pair_n(b, dd) + pair_n(cc, dd)) +
                                           (nabc + nabd + nacd + nbcd) - nabcd;
                        if (t4 <= std::abs(s4v)) out << fstr("(1x,'n(',4i3,') = ',f10.4)", a, b, cc, dd, s4v);
                        for (i64 k = 1; k <= nops_used; ++k)
                            for (i64 x : {a, b, cc, dd})
                                s4[z(image(x, k) - 1)] += s4v / 4.0 / double(mult4);
                    }
                }
    }
    std::vector<double> q(z(na));
    double R = -m.charge;
    for (i64 a = 0; a < na; ++a) {
        q[z(a)] =
            mol.charge[z(a)] - m.atom_occupation[z(a)] + s2[z(a)] + s3[z(a)] + s4[z(a)] - r.hypervalent[z(a)];
        R += q[z(a)];
    }
    // The rest of the charge balance is the first term not yet included. For three atoms it equals
    // the three-centre number; for four atoms, with the three-centre terms included, it is the
    // four-centre number with opposite sign.
    if (na == 3) out << fstr("(/,/,' THREE center shared electron number = ',f10.6)", R);
    if (na == 4) out << fstr("(/,/,' FOUR center shared electron number  = ',f10.6)", -R);
    if (na > 4)
        out << fstr("(/,/,' multicenter rest contribution =',f10.6,' (correct sign for five center terms)')",
                    R);
    for (i64 a = 0; a < na; ++a)
        if (counted[z(a)]) q[z(a)] -= R / ncount;
    out << box({"*" + std::string(13, ' ') + " atomic charges with multicenter corrections " +
                std::string(12, ' ') + "*"});
    charge_table(mol, q, out);
    r.charges = q;
    r.charges_written = true;
    return r;
}

// No value means that the group is absent or off; an empty list means that it is there without
// usable lines, and paboon then still prints the heading.
std::optional<std::vector<std::string>> special_group_lines(const std::vector<std::string>& lines) {
    const group_line sg = find_group_line(lines, "$special shared electron numbers");
    if (sg.index >= lines.size() || sg.line.find("off") != std::string::npos) return std::nullopt;
    std::vector<std::string> r;
    for (std::size_t j = sg.index + 1; j < lines.size() && (lines[j].empty() || lines[j][0] != '$'); ++j) {
        std::string l = lines[j].substr(0, std::min<std::size_t>(lines[j].size(), 80));
        const auto b = l.find_first_not_of(' ');
        if (b == std::string::npos || l[b] == '#') continue;
        // a colon in the last column leaves no list after it
        if (l.find(':') == 79) continue;
        r.push_back(std::move(l));
    }
    return r;
}

// Returns the atoms of one line in ascending order and without duplicates, because they pass
// through flags. Text before a colon is a label and is ignored; without a colon the whole line is
// the list.
std::vector<i64> special_group(const std::string& line, std::span<const i64> count, i64 n) {
    const i64 natoms = i64(count.size());
    const auto colon = line.find(':');
    std::vector<i64> flags(z(natoms), 0);
    mark_listed(colon == std::string::npos ? line : line.substr(colon + 1), natoms, flags);
    std::vector<i64> g;
    i64 k = 0;
    for (i64 a = 0; a < natoms; ++a)
        if (flags[z(a)] == 1) {
            g.push_back(a + 1);
            k += count[z(a)];
        }
    // Every subset of the group costs one projected electron number: a factorisation and an inverse over
    // the group's MAOs (at most k of them) and a quadratic form per natural orbital (at most n), about
    // k^3 + n k^2 operations. At 1e9 operations a second, 2^m - 1 subsets must fit into a minute.
    constexpr double per_minute = 6.0e10;
    // With k = 100 and n = 200 this is about 3e6, which allows 20000 subsets and so at most 14
    // atoms. The added 1 keeps the quotient finite for atoms without functions and limits any
    // group to 35 atoms, so the 64-bit subset mask in paboon cannot overflow. The subset count is
    // a double for the same reason.
    const double each = double(k) * double(k) * double(k + n) + 1.0;
    const double subsets = std::ldexp(1.0, int(g.size())) - 1.0;
    if (subsets * each > per_minute) {
        const i64 most = i64(std::floor(std::log2(per_minute / each + 1.0)));
        quit(number_place("$special shared electron numbers", "control", line) + ": a group of " +
             std::to_string(g.size()) + " atoms takes 2^" + std::to_string(g.size()) +
             " - 1 shared electron numbers over up to " + std::to_string(k) +
             " MAOs, more than a minute's work; a group of atoms with this many MAOs can hold at most " +
             std::to_string(most) + " atoms");
    }
    return g;
}

// Runs the whole analysis and returns sencal's result. The special groups need only the mao_space,
// so they are worked out even when sencal has returned early.
sen_result paboon(const calculation& c, const density_sets& d, const std::array<double, 35>& moments, i64 npc,
                  std::ostream& out) {
    const mao_space m = paboon_maos(c, d, out);
    sen_result r = sencal(c, m, out);
    // charges that were not computed never reach the moment comparison
    if (r.charges_written) {
        out << '\n';
        mulmom(r.charges, std::span<const double>(c.mol.xyz.data(), z(3 * c.mol.natoms)), moments, npc, out);
        out << '\n';
    }
    // $special shared electron numbers: groups of atoms
    if (const auto groups = special_group_lines(control_lines(c.control))) {
        out << box(
            {"*" + std::string(19, ' ') + " special shared electron numbers " + std::string(18, ' ') + "*"});
        for (const std::string& l : *groups) {
            const std::vector<i64> g = special_group(l, m.count, m.n);
            if (g.empty()) continue;
            const i64 gm = i64(g.size());
            double sigma = 0, total = 0;
            // Each mask from 1 to 2^gm - 1 is one non-empty subset, bit t standing for atom g[t];
            // three atoms give the masks 1 to 7.
            for (i64 mask = 1; mask < (i64(1) << gm); ++mask) {
                std::vector<i64> f(z(m.n), 0);
                int size = 0;
                for (i64 t = 0; t < gm; ++t)
                    if (mask & (i64(1) << t)) {
                        ++size;
                        for (i64 jj = 0; jj < m.count[z(g[z(t)] - 1)]; ++jj) {
                            const i64 mu = m.offset[z(g[z(t)] - 1)] + jj;
                            if (m.selected[z(mu)] != 0) f[z(mu)] = 1;
                        }
                    }
                const double nt = sen(m, f);
                // Subsets of odd size count plus and those of even size minus; for two atoms this
                // is again N_A + N_B - N_AB. The last mask holds the whole group and supplies the
                // total projection.
                sigma += (size % 2 == 1 ? 1.0 : -1.0) * nt;
                if (mask == (i64(1) << gm) - 1) total = nt;
            }
            out << "\n " << std::string(29, '-') << " atom group " << std::string(29, '-') << '\n'
                << fstr("(18i4)", g);
            out << ' ' << std::string(70, '-') << " \n"
                << fstr("(1x,' multi center shared electron number = ',f12.4)", sigma)
                << fstr("(1x,' total projection                    = ',f12.4,/)", total);
        }
    }
    return r;
}

} // namespace qx
