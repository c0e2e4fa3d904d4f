/*
 * Splits the electrons of a calculation over atoms and angular momenta by the Mulliken and Loewdin
 * schemes, as the $pop lines of the control file ask, and prints the tables. popop gathers those
 * lines into one pop_options, and population_analysis starts the analyses from it. mullow fixes a
 * pop_layout first, because the overlap, the densities and the population vectors must share the
 * same functions and slots. mkqmul and mkqlow reduce the matrices to one number per slot, and
 * popout folds the slots into table rows. The flag first passes by reference through the popout
 * calls of one mullow run, so the threshold notice appears at most once.
 */
#include "anelixlib/population.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <ostream>

#include "algebralib/lapack.hpp"
#include "anelixlib/charge_moments.hpp"
#include "anelixlib/density_of_states.hpp"
#include "anelixlib/mao.hpp"
#include "anelixlib/npa.hpp"
#include "anelixlib/wiberg.hpp"
#include "lmolib/later_analyses.hpp"
#include "lmolib/mulloc.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quit.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
// Indices are signed here and converted at the subscript. A negative one would wrap to a huge
// position, so i must be at least 0.
constexpr std::size_t z(i64 i) {
    return std::size_t(i);
}

// Indexed by L - 1 with L = l + 1, so L = 1 gives s and L = 3 gives d. The letter j is left out by
// convention.
constexpr const char* l_letters = "spdfghiklmnoqrtuvwxyz";

// The line as the readers see it: at most 512 characters.
std::string pop_line(const std::string& line) {
    return line.substr(0, std::min<std::size_t>(line.size(), 512));
}

bool starts(const std::string& l, std::string_view w) {
    // The blanks let a line shorter than w still match a w that ends in a blank: a bare "$pop"
    // matches "$pop ", while "$popx" does not.
    const std::string probe = l + std::string(w.size(), ' ');
    return probe.compare(0, w.size(), w) == 0;
}

// Where a number of a $pop line stands, for the refusals.
std::string pop_place(const std::string& line) {
    return number_place("$pop", "control", line);
}

// A real read list-directed from the text after position from, in the domain d; a value that is no number
// stops the run with the line, a number outside d with the line and the value.
double real_after(const std::string& line, std::size_t from, std::string_view word, const number_domain& d) {
    double v = 0.0;
    // substr throws when it starts beyond the end. This happens with a word that closes the line:
    // "thrpl" ends at the size of the line, and the caller passes one position more.
    const std::string rest = from < line.size() ? line.substr(from) : std::string();
    const std::string where = pop_place(line);
    if (lread(rest, fref::at(v, d, word, where)) != iostat_ok)
        quit(pop_place(line) + ": cannot read the value after " + std::string(word));
    return v;
}

// An integer read list-directed from the text after position from; a word that is no integer stops the run.
i64 integer_after(const std::string& line, std::size_t from, std::string_view word) {
    i64 v = 0;
    const std::string rest = from < line.size() ? line.substr(from) : std::string();
    const std::string where = pop_place(line);
    if (lread(rest, fref::at(v, number_domain::integer(), word, where)) != iostat_ok)
        quit(where + ": cannot read the integer after " + std::string(word) + " (\"" + list_words(rest, 1)[0] + "\")");
    return v;
}

// The text of a list: from position from up to the first character at or above "a".
std::string list_text(const std::string& line, std::size_t from) {
    std::string t;
    // Digits, commas, hyphens, blanks and capitals sort below "a" in ASCII, so the list ends where
    // the next lower-case word begins. From "mo 3-5,8 dos", read after "mo", the text is " 3-5,8
    // ".
    for (std::size_t k = from; k < line.size() && line[k] < 'a'; ++k)
        t += line[k];
    return t;
}

// Reads an MO list (numbers in energy order) into the selection in storage order.
void read_mo_list(std::string text, pop_options& o, const pop_orbitals& orb) {
    // With two spins the numbers run over both sets together, so a list can reach 2 * nmo.
    const i64 n = orb.nmo * orb.nspin;
    std::vector<i64> flags(z(n), 0);
    if (!text.empty()) mark_listed(std::move(text), n, flags);
    // flags is indexed by rank and mo_selection by storage position, and order translates between
    // them. If order[0] is 4, a mark on flags[0] selects storage position 4. The selection is
    // assigned anew, so an earlier list does not survive, and an empty text selects nothing.
    const auto order = energy_order(orb);
    o.mo_selection.assign(z(n), 0);
    for (i64 k = 0; k < n; ++k)
        if (flags[z(k)] == 1) o.mo_selection[z(order[z(k)])] = 1;
}

} // namespace

// Returns the lines before $end, without that line. A file that cannot be opened or has no $end
// stops the run, so callers need no check of their own.
std::vector<std::string> analysis_control_lines(const std::string& control) {
    std::ifstream in(control);
    if (!in) quit("cannot open the control file " + control);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        // getline keeps the carriage return of a CRLF file, and "$end\r" would then fail the
        // comparison with "$end " below.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        std::string probe = l + "     ";
        if (probe.compare(0, 5, "$end ") == 0) return lines;
        lines.push_back(l);
    }
    quit("end of file reading " + control + ": no $end");
}

// Ranks all orbitals, both spins in one list. The positions it returns follow the storage order
// used for mo_selection as well: alpha at 0 to nmo - 1, beta from nmo on.
std::vector<i64> energy_order(const pop_orbitals& orb) {
    const i64 n = orb.nmo * orb.nspin;
    std::vector<double> e(z(n));
    for (i64 k = 0; k < orb.nmo; ++k) {
        e[z(k)] = orb.energy_alpha[z(k)];
        if (orb.nspin == 2) e[z(orb.nmo + k)] = orb.energy_beta[z(k)];
    }
    return exchange_order(std::move(e));
}

void mark_listed(std::string text, i64 hi, std::vector<i64>& flags) {
    i64 status = 0;
    double factor = 0;
    rdlist(text, i64(text.size()), 0, status, factor, 1, hi, flags);
}

// Reads the control file on its own, so it can be asked before the options are parsed. The word
// counts wherever it stands in the first 512 characters of a $pop line.
bool lasop(const std::string& control) {
    for (const auto& l : analysis_control_lines(control))
        if (starts(l, "$pop ") && pop_line(l).find("asym") != std::string::npos) return true;
    return false;
}

// Applies one $pop line on top of what o already holds, so several lines add up. Words are
// searched as substrings of the whole line, so their order there does not matter, but the order of
// the tests below does.
void popop0(const std::string& line0, pop_options& o, const pop_orbitals& orb, i64 natoms,
            std::ostream& out) {
    std::string line = pop_line(line0);
    // With the trailing blanks gone, "mo ", "mosum " and "moene " are found only when something
    // follows them on the line.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    const auto has = [&](std::string_view w) { return line.find(w); };
    constexpr auto npos = std::string::npos;
    // Each $pop line first switches Mulliken and brutto on. loewdin, wiberg, netto, paboon and nbo
    // then keep Mulliken only if it is named as well: "$pop loewdin" gives Loewdin alone, "$pop
    // loewdin mulliken" gives both.
    o.mulliken = true;
    o.brutto = true;
    const bool mulliken_given = has("mulliken") != npos;
    if (has("loewdin") != npos) o.loewdin = true, o.mulliken = mulliken_given;
    if (has("wiberg") != npos) o.wiberg = true, o.mulliken = mulliken_given;
    if (has("netto") != npos) o.netto = true, o.brutto = false, o.mulliken = mulliken_given;
    if (has("dos") != npos) o.dos = true;
    if (has("asym") != npos) o.asym = true;
    // Must come after netto, which switches brutto off; in this order "netto brutto" gives both
    // tables.
    if (has("brutto") != npos) o.brutto = true;
    if (has("lall") != npos) o.lall = true;
    if (has("overlap") != npos) o.overlap = true;
    // The blank keeps moene and mosum from matching. o.mulliken is taken as it stands after the
    // tests above, so "$pop loewdin mo 1-3" does not set o.mo; paboon and nbo are tested later and
    // do not undo it.
    if (has("mo ") != npos && o.mulliken) o.mo = true;
    const bool moene = has("moene ") != npos && o.mulliken;
    if (has("mosum") != npos && o.mulliken) o.mosum = true;
    // Five letters and one separator are skipped, so "thrpl=0.01" and "thrpl 0.01" both read 0.01.
    if (auto p = has("thrpl"); p != npos) o.thrpl = real_after(line, p + 6, "thrpl", number_domain::finite());
    if (has("paboon") != npos) o.paboon = true, o.ao = true, o.mulliken = mulliken_given;
    if (has("ri") != npos) o.ri = true;
    if (has("AO") != npos) o.ao = true;
    // mosum, mo and moene write the same mo_selection, one after the other. If a line gives more
    // than one of them with its list or window, the last in this order decides for all.
    if (o.mosum) {
        if (auto p = has("mosum "); p != npos) read_mo_list(list_text(line, p + 5), o, orb);
    }
    if (o.mo) {
        if (auto p = has("mo "); p != npos) read_mo_list(list_text(line, p + 2), o, orb);
    }
    if (moene) {
        const auto p = has("moene ");
        const std::string rest = line.substr(p + 5);
        double e1 = 0, e2 = 0;
        // a window whose upper end lies below its lower one selects no orbital, and the analyses of the
        // selected orbitals then list none
        const std::string where = pop_place(line);
        if (lread(rest, fref::at(e1, moene_lower_end.accepted(), moene_lower_end.name, where),
                  fref::at(e2, moene_upper_end.accepted(), moene_upper_end.name, where)) != iostat_ok)
            quit(where + ": cannot read the energy range after moene");
        out << fstr("(1x,a,2e12.3)", "MO energy range", e1, e2);
        o.mo_selection.assign(z(orb.nmo * orb.nspin), 0);
        for (i64 s = 0; s < orb.nspin; ++s)
            for (i64 k = 0; k < orb.nmo; ++k) {
                const double e = s == 0 ? orb.energy_alpha[z(k)] : orb.energy_beta[z(k)];
                // Both ends are widened by 1.0e-5, so an orbital that sits on a rounded limit
                // still counts: with e1 = -0.5 an energy of -0.500004 is taken, since the bound is
                // -0.50001.
                if (e >= e1 - 1.0e-5 && e <= e2 + 1.0e-5) o.mo_selection[z(s * orb.nmo + k)] = 1;
            }
        o.moene = true;
    }
    if (auto p = has("atoms"); p != npos) {
        // The word first clears the marks that popop set for all atoms. If no list follows, the
        // flags stay 0 and selected() then refuses each atom.
        o.atom_selection.assign(z(natoms), 0);
        if (std::string text = list_text(line, p + 6); !text.empty()) mark_listed(text, natoms, o.atom_selection);
    }
    // short, ab, tw= and idbgl= have a meaning beside nbo alone; without it they are not looked at
    // here.
    if (has("nbo") != npos) {
        o.nbo = true;
        o.ao = true;
        o.mulliken = mulliken_given;
        if (has("short") != npos) o.short_output = true;
        if (has("ab") != npos) o.ab = true;
        if (auto p = has("tw="); p != npos) o.tw = real_after(line, p + 3, "tw=", number_domain::positive());
        if (auto p = has("idbgl="); p != npos) o.idbgl = integer_after(line, p + 6, "idbgl=");
    }
    // Kept for the density of states, whose own words dosdef and doswrt get from this text. With
    // several $pop lines the last one stays.
    o.option_text = line;
}

// All atoms count as selected until a line says otherwise. Without any $pop or $prop line the
// remaining options keep the defaults of pop_options.
pop_options popop(const std::string& control, const pop_orbitals& orb, i64 natoms, std::ostream& out) {
    pop_options o;
    o.atom_selection.assign(z(natoms), 1);
    for (const auto& l : analysis_control_lines(control)) {
        if (starts(l, "$pop ")) popop0(l, o, orb, natoms, out);
        // Lines act in file order, so a $prop line after "$pop loewdin" switches the Mulliken
        // brutto tables on again.
        if (starts(l, "$prop ")) o.mulliken = o.brutto = true;
    }
    // popop0 records an energy window as moene alone, while the orbital analysis tests mo. The
    // switch comes after the last line, because popop0 takes o.mo as the sign to look for a list.
    if (o.moene) o.mo = true;
    return o;
}

// ---- layout ----

pop_layout make_pop_layout(const calculation& c, bool ao) {
    // Goes over the shells twice: the first pass finds the highest L of each atom, which fixes
    // where its slots begin, and the second gives each function its atom, L and slot.
    const basis_view& v = c.view;
    pop_layout lay;
    lay.ao = ao;
    lay.natoms = c.mol.natoms;
    // s and p shells have as many Cartesian as spherical functions (1 and 3), so the refusal
    // starts at l = 2, where it is 6 against 5.
    if (ao && !v.pure && v.max_l >= 2) quit("mkqmul not implemented for cart. d,f.. functions.");
    lay.n = ao ? v.nbf : v.ncart;
    // An atom without any shell still owns the slots of L = 1, so its row in the tables exists and
    // holds zeros.
    lay.nl.assign(z(lay.natoms), 1);
    for (i64 s = 1; s <= v.nshell(); ++s) {
        // L counts from 1 for s, and 7 stands for i. The bound matches the work table of
        // fill_table, which has eight columns: the total and L = 1 to 7.
        const i64 L = v[s].l + 1;
        if (L > 7) quit("mkqmul only implemented up  to i functions!");
        auto& nl = lay.nl[z(v.shell2atom[z(s - 1)] - 1)];
        nl = std::max(nl, L);
    }
    // Running sums over the atoms. An atom with s and p followed by one with s alone gives offsets
    // 0, 4, 5, and the last entry is the length of a population vector.
    lay.offset.assign(z(lay.natoms + 1), 0);
    for (i64 a = 0; a < lay.natoms; ++a) {
        i64 size = 0;
        for (i64 L = 1; L <= lay.nl[z(a)]; ++L)
            size += lay.components(L);
        lay.offset[z(a + 1)] = lay.offset[z(a)] + size;
        lay.lmax = std::max(lay.lmax, lay.nl[z(a)]);
    }
    lay.ncomp = lay.offset[z(lay.natoms)];
    lay.fatom.resize(z(lay.n));
    lay.fslot.resize(z(lay.n));
    lay.fl.resize(z(lay.n));
    for (i64 s = 1; s <= v.nshell(); ++s) {
        const i64 L = v[s].l + 1, atom = v.shell2atom[z(s - 1)];
        // Shell and function numbers in the view count from 1. first is turned to a 0-based
        // position, while atom and L stay 1-based in the layout.
        const i64 first = (ao ? v.shell2bf : v.shell2cart)[z(s - 1)] - 1;
        const i64 nf = ao ? v[s].size() : v[s].cartesian_size();
        lay.shell_atom.push_back(atom);
        lay.shell_l.push_back(L);
        lay.shell_first.push_back(first);
        for (i64 k = 0; k < nf; ++k) {
            lay.fatom[z(first + k)] = atom;
            lay.fl[z(first + k)] = L;
            // The shell number does not enter, so all shells of one l on an atom share their
            // slots: the x functions of two p shells add into the same x population.
            lay.fslot[z(first + k)] = lay.offset[z(atom - 1)] + lay.l_offset(L) + k;
        }
    }
    return lay;
}

// The matrix must be over the same functions as the layout, since mkqmul and overlap_sqrt index it
// with lay.n.
std::vector<double> pop_overlap(const calculation& c, const pop_layout& lay) {
    return one_electron(c, "overlap", lay.ao ? integral_basis::ao : integral_basis::cartesian);
}

// Takes a packed lower triangle over the Cartesian functions and returns the square matrix over
// the functions of the layout.
std::vector<double> pop_density_from_packed(const calculation& c, const pop_layout& lay,
                                            const double* packed) {
    const i64 nc = c.ncart();
    std::vector<double> dc(z(nc * nc));
    for (i64 i = 0; i < nc; ++i)
        for (i64 j = 0; j <= i; ++j) {
            // An off-diagonal packed element carries both orders of its pair, so each square
            // element gets half. A value of 0.6 at i = 2, j = 1 (packed position 4) becomes 0.3 at
            // (2,1) and 0.3 at (1,2), and a sum over the full square counts 0.6 again.
            const double v = packed[z(i * (i + 1) / 2 + j)] * (i == j ? 1.0 : 0.5);
            dc[z(i + j * nc)] = dc[z(j + i * nc)] = v;
        }
    // Over Cartesian functions, or when the run uses no spherical ones, the square matrix is
    // already the result.
    if (!lay.ao || !c.spherical) return dc;
    // D_cart = T D T^T with T the functions over the Cartesian ones; any left inverse of T recovers D.
    const i64 n = c.nbf();
    const auto T = cartesian_to_ao(c);
    std::vector<double> g(z(n * n)), l(z(n * nc)), w(z(n * nc)), d(z(n * n));
    // g = T^T T, n by n, where T has nc rows and n columns.
    dgemm('T', 'N', n, n, nc, 1.0, T.data(), nc, T.data(), nc, 0.0, g.data(), n);
    // L = (T^T T)^-1 T^T through the eigenvectors of the Gram matrix (well conditioned: T is block diagonal
    // per shell with full-rank blocks)
    std::vector<double> ev(z(n)), work(z(std::max<i64>(1, 3 * n)));
    i64 info = 0;
    dsyev('V', 'U', n, g.data(), n, ev.data(), work.data(), i64(work.size()), info);
    if (info != 0) quit("pop_density: eigensolver failed on the Cartesian-to-function map");
    // scaled copies g after dsyev, when g holds the eigenvectors V and no longer the Gram matrix.
    // The inverse is then V diag(1/ev) V^T.
    std::vector<double> gi(z(n * n), 0.0), scaled(g);
    for (i64 k = 0; k < n; ++k)
        dscal(n, 1.0 / ev[z(k)], scaled.data() + k * n, 1);
    dgemm('N', 'T', n, n, n, 1.0, scaled.data(), n, g.data(), n, 0.0, gi.data(), n);
    dgemm('N', 'T', n, nc, n, 1.0, gi.data(), n, T.data(), nc, 0.0, l.data(), n);
    dgemm('N', 'N', n, nc, nc, 1.0, l.data(), n, dc.data(), nc, 0.0, w.data(), n);
    // d = L D_cart L^T. With D_cart = T D T^T and L T = 1 this is D over the functions of the run.
    dgemm('N', 'T', n, n, nc, 1.0, w.data(), n, l.data(), n, 0.0, d.data(), n);
    return d;
}

// k counts from 1. Where there are two sets, mullow treats the first as the total density and the
// second as alpha minus beta.
std::vector<double> pop_density(const calculation& c, const pop_layout& lay, const density_sets& d, i64 k) {
    return pop_density_from_packed(c, lay, d.set(k));
}

// ---- populations ----

populations mkqmul(const pop_layout& lay, const std::vector<double>& S, const std::vector<double>& D,
                   bool netto, const std::vector<double>* A) {
    // Example: two functions on two atoms, all D elements 1, S = 1 on the diagonal and 0.5 off it.
    // Brutto gives each atom 1 + 0.5 = 1.5, netto gives 1, and the pairs 11, 21 and 22 hold 1
    // each; both brutto and the pairs sum to 3.
    populations p;
    p.shell.assign(z(lay.ncomp), 0.0);
    p.pair.assign(z(lay.natoms * (lay.natoms + 1) / 2), 0.0);
    const i64 n = lay.n;
    if (lay.ao) A = nullptr; // the functions of the run see the symmetric part alone
    for (i64 mu = 0; mu < n; ++mu) {
        const i64 a = lay.fatom[z(mu)];
        for (i64 nu = 0; nu < n; ++nu) {
            const i64 b = lay.fatom[z(nu)];
            const double t = S[z(mu + nu * n)] * D[z(mu + nu * n)];
            const i64 hi = std::max(a, b), lo = std::min(a, b);
            // Atoms count from 1 and the larger goes first, so the pair (3,1) is at 3 * 2 / 2 + 1
            // - 1 = 3. Both orders of a pair land here, so an entry between two atoms is their
            // full overlap population. The netto switch does not touch it.
            p.pair[z(hi * (hi - 1) / 2 + lo - 1)] += t;
            // the element (mu, nu) of the whole matrix D + A; the two orders cancel in the pairs
            const double ta = A != nullptr && mu != nu ? t + S[z(mu + nu * n)] * (*A)[z(mu + nu * n)] : t;
            // Brutto gives the slot of mu its whole row, so an overlap population is shared half
            // and half between two atoms. Netto keeps the terms with both functions on one atom. A
            // changes sign with the order while S does not, so it moves electrons between slots
            // but leaves their sum.
            if (!netto || a == b) p.shell[z(lay.fslot[z(mu)])] += ta;
        }
    }
    return p;
}

// Builds S^(1/2) as V diag(sqrt(ev)) V^T. S itself is copied and stays as it was, since mullow
// uses it elsewhere.
std::vector<double> overlap_sqrt(const std::vector<double>& S, i64 n) {
    std::vector<double> u(S), ev(z(n)), work(z(std::max<i64>(1, 3 * n)));
    i64 info = 0;
    dsyev('V', 'U', n, u.data(), n, ev.data(), work.data(), i64(work.size()), info);
    if (info != 0) quit("mullow: the overlap matrix could not be diagonalised");
    // dsyev returns the eigenvalues in ascending order, so the first is the smallest and the last
    // the largest.
    const double largest = n > 0 ? ev[z(n - 1)] : 1.0;
    // The bound is relative to the largest eigenvalue, so a common scale of S does not matter.
    // Below zero the square root would be NaN and would spread through every population.
    if (n > 0 && ev[0] <= 1.0e-14 * largest)
        quit("mullow: the overlap matrix is not positive definite (smallest eigenvalue " +
             std::to_string(ev[0]) + "); no Loewdin populations");
    std::vector<double> us(u), T(z(n * n));
    for (i64 k = 0; k < n; ++k)
        dscal(n, std::sqrt(ev[z(k)]), us.data() + k * n, 1);
    dgemm('N', 'T', n, n, n, 1.0, us.data(), n, u.data(), n, 0.0, T.data(), n);
    return T;
}

// The Loewdin population of function mu is the diagonal element (T D T)(mu, mu) with T = S^(1/2).
// The sum over the slots equals the trace of D S, the same total as for Mulliken brutto.
std::vector<double> mkqlow(const pop_layout& lay, const std::vector<double>& T, const std::vector<double>& D,
                           const std::vector<double>* A) {
    const i64 n = lay.n;
    std::vector<double> w(z(n * n)), q(z(lay.ncomp), 0.0);
    dgemm('N', 'N', n, n, n, 1.0, D.data(), n, T.data(), n, 0.0, w.data(), n);
    // The factor 1.0 before w adds A T to the D T already there; with 0.0 the density would be
    // lost.
    if (A != nullptr) dgemm('N', 'N', n, n, n, 1.0, A->data(), n, T.data(), n, 1.0, w.data(), n);
    // Only the diagonal of T (D T) is needed, so one dot product per function replaces a second
    // matrix product. T is symmetric, which lets its column mu serve as row mu.
    for (i64 mu = 0; mu < n; ++mu)
        q[z(lay.fslot[z(mu)])] += ddot(n, T.data() + mu * n, 1, w.data() + mu * n, 1);
    return q;
}

// ---- tables ----

namespace {

// Brings the symbol to exactly four characters, padded or cut, so the columns after it stay in
// line.
std::string label4(const structure& mol, i64 a) {
    std::string s = mol.symbol[z(a - 1)];
    s.resize(4, ' ');
    return s;
}

// Work table: per atom column 0 the total, column L the population of L.
std::vector<std::array<double, 8>> fill_table(const pop_layout& lay, const std::vector<double>& block) {
    std::vector<std::array<double, 8>> P(z(lay.natoms));
    for (i64 a = 1; a <= lay.natoms; ++a) {
        auto& row = P[z(a - 1)];
        row.fill(0.0);
        for (i64 L = 1; L <= lay.nl[z(a - 1)]; ++L) {
            // row has eight columns, the last being L = 7; a larger L would write past it.
            if (L > 7) quit("popout only implemented up to i functions!");
            const i64 o = lay.offset[z(a - 1)] + lay.l_offset(L);
            for (i64 c = 0; c < lay.components(L); ++c)
                row[z(L)] += block[z(o + c)];
            row[0] += row[z(L)];
        }
    }
    return P;
}

// An empty selection means all atoms, so a caller that sets none gets the whole table. a counts
// from 1.
bool selected(const popout_input& in, i64 a) {
    return in.atom_selection.empty() || in.atom_selection[z(a - 1)] == 1;
}

// P supplies the totals and the sums per L, comp the single components behind them. every lifts
// the threshold on the total but not the atom selection.
void rows(const popout_input& in, const std::vector<std::array<double, 8>>& P,
          const std::vector<double>& comp, bool every, std::ostream& out) {
    const pop_layout& lay = *in.lay;
    for (i64 a = 1; a <= lay.natoms; ++a) {
        const auto& row = P[z(a - 1)];
        // The negated comparison also skips a total that is NaN, unless every is set.
        if (!selected(in, a) || (!every && !(std::abs(row[0]) > in.threshold))) continue;
        if (!in.full) {
            // 80 columns: total, the caller's value and s to f, then the d components from column 51
            std::vector<double> l;
            for (i64 L = 1; L <= std::min<i64>(lay.nl[z(a - 1)], 4); ++L)
                l.push_back(row[z(L)]);
            // The fields add up to 6 + 2 + 7 + 4 + 7 + 4 + 20 = 50 columns. pop_back takes off the
            // end of the record, so the d components can follow on the same line after padding.
            std::string line = fstr("(i6,2x,f7.3,4x,f7.3,4x,4f5.2)", a, row[0], in.value, l);
            line.pop_back();
            line.resize(50, ' ');
            if (lay.nl[z(a - 1)] >= 3) {
                std::vector<double> d;
                const i64 o = lay.offset[z(a - 1)] + lay.l_offset(3);
                for (i64 k = 0; k < lay.components(3); ++k)
                    d.push_back(comp[z(o + k)]);
                // Five spherical components take 25 columns and six Cartesian ones 30, which fills
                // the line to column 80 at most. The cut also drops the end of the record.
                line += fstr("(6f5.2)", d).substr(0, std::size_t(5 * lay.components(3)));
            }
            line.resize(80, ' ');
            out << line << '\n';
        } else {
            std::vector<double> v{row[0]};
            // The full form shows s to g in separate columns. Higher L have no column of their own
            // here, but they are part of the total.
            for (i64 L = 1; L <= std::min<i64>(lay.nl[z(a - 1)], 5); ++L)
                v.push_back(row[z(L)]);
            out << fstr("(i6,a,6f10.5)", a, label4(*in.mol, a), v);
        }
        if (!in.lall) continue;
        // The component lines run from p to f; s has a single component, which the row above
        // already shows.
        for (i64 L = 2; L <= std::min<i64>(lay.nl[z(a - 1)], 4); ++L) {
            const i64 o = lay.offset[z(a - 1)] + lay.l_offset(L);
            double big = 0.0;
            std::vector<double> c;
            for (i64 k = 0; k < lay.components(L); ++k) {
                big = std::max(big, std::abs(comp[z(o + k)]));
                if (k < 10) c.push_back(comp[z(o + k)]);
            }
            // The largest component by size decides for the whole line, so small ones are printed
            // beside it. Ten fields are enough for the ten Cartesian f functions.
            if (big > in.threshold) out << fstr("(7x,a1,':',10f7.3)", std::string(1, l_letters[L - 1]), c);
        }
        if (in.full) out << '\n';
    }
}

} // namespace

// Mode 1 is the analysis of the run's densities, with charges, moments, unpaired electrons and the
// overlap matrix. Any other mode prints populations alone, as for single orbitals. overlap and
// first are cleared here for the caller's next call.
void popout(const popout_input& in, bool& overlap, bool& first, std::ostream& out) {
    const pop_layout& lay = *in.lay;
    const structure& mol = *in.mol;
    if (lay.lmax > 7) quit("popout only implemented up to i functions!");
    if (first && in.full)
        out << '\n' << fstr("(1x,a,f10.6)", "       values displayed are larger than ", in.threshold) << '\n';
    first = false;
    const i64 R = lay.lmax;
    if (in.lall && in.explain && R > 1 && in.full) {
        if (lay.ao) {
            // Both name tables start at p, hence the index L - 2, and end at f, hence the cap at L
            // = 4.
            static const char* names[3][7] = {{"x", "y", "z"},
                                              {"-xx-yy+2zz", "xz", "yz", "xy", "xx-yy"},
                                              {"2zzz-3xxz-3yyz", "-xxx-xyy+4xzz", "-yyy-xxy+4yzz", "xyz",
                                               "xxz-yyz", "xxx-3xyy", "yyy-3xxy"}};
            out << "\n       Analysis is done for spherical harmonic functions (AOs)\n\n"
                << "       explanation of symbols (normalization constant omitted):\n";
            for (i64 L = 2; L <= std::min<i64>(R, 4); ++L) {
                out << '\n';
                for (i64 k = 0; k < 2 * L - 1; ++k) {
                    std::string nm = names[L - 2][k];
                    nm.resize(14, ' ');
                    out << std::string(15, ' ') << l_letters[L - 1] << k + 1 << " = " << nm << '\n';
                }
            }
        } else {
            static const char* labels[3][10] = {
                {"x", "y", "z"},
                {"xx", "yy", "zz", "xy", "xz", "yz"},
                {"xxx", "yyy", "zzz", "xxy", "xxz", "xyy", "yyz", "xzz", "yzz", "xyz"}};
            out << "\n       Analysis is done for cartesian functions (CAOs)\n\n"
                << "       sequence of contributions:\n";
            for (i64 L = 2; L <= std::min<i64>(R, 4); ++L) {
                out << "     " << l_letters[L - 1] << ':';
                for (i64 k = 0; k < L * (L + 1) / 2; ++k) {
                    std::string lb = labels[L - 2][k];
                    out << std::string(3 - lb.size(), ' ') << lb << ' ';
                }
                out << '\n';
            }
        }
        out << '\n';
    }
    auto P = fill_table(lay, *in.shell[0]);
    // Column 0 turns from electrons into the charge of the atom, while the columns per L stay
    // populations. A nuclear charge of 8 with 8.7 electrons gives -0.7. mulmom below takes these
    // charges from the same column.
    if (in.mode == 1)
        for (i64 a = 1; a <= lay.natoms; ++a)
            P[z(a - 1)][0] = mol.charge[z(a - 1)] - P[z(a - 1)][0];
    const std::string head = " atom      total     n(s)      n(p)      n(d)      n(f)      n(g)\n";
    if (in.mode != 1) {
        // The heading has one letter per L up to the highest among the atoms whose total passes
        // the threshold.
        i64 top = 0;
        for (i64 a = 1; a <= lay.natoms; ++a)
            if (std::abs(P[z(a - 1)][0]) > in.threshold) top = std::max(top, lay.nl[z(a - 1)]);
        out << " atom      total";
        for (i64 L = 1; L <= top; ++L)
            out << "       " << l_letters[L - 1] << "  ";
        out << '\n';
    } else {
        out << "\n atomic populations from total density:\n\n"
            << " atom      charge    n(s)      n(p)      n(d)      n(f)      n(g)\n";
        if (in.lall) out << '\n';
    }
    // With charges in column 0 an almost neutral atom would fall under the threshold, so mode 1
    // prints a row whatever its size.
    rows(in, P, *in.shell[0], in.mode == 1, out);
    if (in.mode == 1) {
        std::vector<double> q(z(lay.natoms));
        for (i64 a = 0; a < lay.natoms; ++a)
            q[z(a)] = P[z(a)][0];
        std::array<double, 35> zero{};
        const auto& dm = in.density_moments ? *in.density_moments : zero;
        mulmom(q, std::span<const double>(mol.xyz.data(), z(3 * lay.natoms)), dm, in.npc, out);
        // The second block is a difference of spins, so its totals are left as sums and no nuclear
        // charge enters.
        if (in.ndens == 2) {
            const auto S = fill_table(lay, *in.shell[1]);
            out << "\n Unpaired electrons from D(alpha)-D(beta)\n\n" << head;
            if (in.lall) out << '\n';
            rows(in, S, *in.shell[1], false, out);
        }
        // mullow passes the same flag to the netto and the brutto call. Clearing it prints the
        // matrix once, with whichever table comes first; the pairs are the same in both.
        if (overlap) {
            overlap = false;
            const auto matrix = [&](const std::vector<double>& pair, bool both) {
                for (i64 a = 1; a <= lay.natoms; ++a)
                    for (i64 b = 1; b <= a; ++b) {
                        // Same packed position as in mkqmul with a >= b, so each pair of atoms is
                        // printed once.
                        const double v = pair[z(a * (a - 1) / 2 + b - 1)];
                        if (!selected(in, a) || (both && !selected(in, b)) || !(std::abs(v) > in.threshold))
                            continue;
                        out << fstr("(i6,a,i6,a,f10.5)", a, label4(mol, a), b, label4(mol, b), v);
                    }
            };
            out << "\n Atomic Overlap Matrix:\n\n";
            matrix(*in.pair[0], true);
            if (in.ndens == 2 && in.pair.size() > 1) {
                out << "\n Atomic Overlap Matrix from D(alpha)-D(beta):\n\n";
                matrix(*in.pair[1], false);
            }
        }
    }
    if (in.full) out << '\n';
}

// ---- driver ----

namespace {

void heading(std::ostream& out, const std::string& text, bool empty_after) {
    const std::string rule(78, '=');
    out << "\n\n\n " << rule << '\n' << std::string(18, ' ') << text << '\n' << ' ' << rule << '\n';
    if (empty_after) out << '\n';
}

// With subtract the result is the nuclear charge minus the electrons; without it the plain sums,
// as needed for spin populations.
std::vector<double> charges_of(const pop_layout& lay, const structure& mol, const std::vector<double>& block,
                               bool subtract) {
    auto P = fill_table(lay, block);
    std::vector<double> q(z(lay.natoms));
    for (i64 a = 0; a < lay.natoms; ++a)
        q[z(a)] = subtract ? mol.charge[z(a)] - P[z(a)][0] : P[z(a)][0];
    return q;
}

} // namespace

pop_orbitals pop_orbitals_of(const calculation& c) {
    pop_orbitals orb;
    orb.nmo = c.nsao_total;
    orb.nspin = c.occ.uhf ? 2 : 1;
    orb.energy_alpha = c.alpha.energy;
    // An unrestricted run without a separate beta set uses the alpha energies for both spins, in
    // step with set_of in orbital_populations.
    orb.energy_beta = c.occ.uhf ? (c.beta.empty() ? c.alpha.energy : c.beta.energy) : std::vector<double>();
    return orb;
}

// Prints the selected orbitals one by one for mo and their sum for mosum; both may be asked for.
// The selection is indexed as in energy_order, alpha first.
void orbital_populations(const calculation& c, pop_options& o, const pop_layout& lay,
                         const std::vector<double>& S, const dos_grid& grid0, bool& first,
                         std::ostream& out) {
    const i64 nspin = c.occ.uhf ? 2 : 1, nmo = c.nsao_total;
    // Electrons per selected orbital: 2 in a closed-shell run, 1 for each spin of an unrestricted
    // one. The real occupation is not used, so empty orbitals can be analysed too.
    const double occ = double(3 - nspin);
    const auto set_of = [&](i64 s) -> const mo_set& { return s == 2 && !c.beta.empty() ? c.beta : c.alpha; };
    const auto density_of = [&](i64 s, const std::vector<double>& electrons) {
        const auto packed = sao_to_cartesian_density(c, sao_density(c, set_of(s), electrons));
        return pop_density_from_packed(c, lay, packed.data());
    };
    const auto selected = [&](i64 s, i64 j) {
        // A selection that no list has filled is empty; the size check makes it select nothing
        // instead of reading past its end.
        const std::size_t k = z((s - 1) * nmo + j);
        return k < o.mo_selection.size() && o.mo_selection[k] == 1;
    };
    const auto letter = [&](i64 s) {
        return nspin == 1 ? std::string(" ") : std::string(s == 1 ? "a" : "b");
    };
    // Recognised by a name that begins with e while the irrep has dimension 1.
    const auto complex_pair = [&](std::size_t g) {
        return !c.irreps[g].empty() && c.irreps[g][0] == 'e' && c.group.irdim[g] == 1;
    };
    out << '\n';
    o.overlap = false;
    bool no_overlap = false;
    popout_input base;
    base.lay = &lay;
    base.mol = &c.mol;
    base.mode = 0;
    base.threshold = o.thrpl;
    base.lall = o.lall;
    base.atom_selection = o.atom_selection;
    if (o.mo) {
        // A copy, so the sums collected over the orbitals do not reach the caller's grid.
        dos_grid grid = grid0;
        out << " MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:\n\n";
        popout_input in = base;
        in.explain = false;
        // The populations of every selected orbital from one product of the overlap with the orbitals
        // over the functions of the layout; an orbital of a degenerate irrep is its partners, each holding
        // the orbital's electrons.
        const std::vector<double> no_pairs;
        in.pair = {&no_pairs};
        for (i64 s = 1; s <= nspin; ++s) {
            const std::vector<double> mo = orbitals_in_ao(c, set_of(s), !lay.ao);
            std::vector<double> cols;
            i64 j = 0, col = 0;
            // g is the irrep, i the number within it from 1, j the position over all irreps from
            // 0. first is the orbital's first column in cols, and deg the number of its partners
            // there.
            struct pick {
                std::size_t g;
                i64 i, j, first, deg;
            };
            std::vector<pick> picks;
            for (std::size_t g = 0; g < c.nsao.size(); ++g) {
                const i64 n = c.nsao[g], d = c.group.irdim[g];
                // j is stepped in the loop head, so it also counts orbitals that are skipped;
                // mo_selection and the energies rely on that.
                for (i64 i = 1; i <= n; ++i, ++j) {
                    if (!selected(s, j)) continue;
                    picks.push_back({g, i, j, i64(cols.size()) / lay.n, d});
                    // An irrep holds n orbitals for its first partner, then n for the next. With n
                    // = 4, d = 2 and i = 3 the columns taken are col + 2 and col + 6.
                    for (i64 p = 0; p < d; ++p)
                        cols.insert(cols.end(), mo.begin() + (col + p * n + i - 1) * lay.n,
                                    mo.begin() + (col + p * n + i) * lay.n);
                }
                // Steps over all partner columns even if nothing in the irrep was selected, or the
                // next irrep would start at the wrong column.
                col += n * d;
            }
            const std::vector<double> q = orbital_slot_populations(
                S.data(), cols.data(), lay.n, i64(cols.size()) / lay.n, occ, lay.fslot, lay.ncomp);
            std::vector<double> shell(z(lay.ncomp));
            for (const pick& k : picks) {
                const double e = set_of(s).energy[z(k.j)];
                out << fstr("(2x,i4,a4,2x,a1,2x,a12,f15.7)", k.i, c.irreps[k.g], letter(s),
                            "energy/a.u.:", e);
                if (complex_pair(k.g)) {
                    // An e block that holds both real components of a complex pair: the density of one
                    // orbital is brought to the symmetric form of the block (with the warnings of that
                    // check) before it is analysed, so its populations are those of the pair's average.
                    std::vector<double> electrons(z(nmo), 0.0);
                    electrons[z(k.j)] = occ;
                    shell = mkqmul(lay, S, density_of(s, electrons), false).shell;
                } else {
                    std::fill(shell.begin(), shell.end(), 0.0);
                    for (i64 p = 0; p < k.deg; ++p)
                        for (i64 t = 0; t < lay.ncomp; ++t)
                            shell[z(t)] += q[z((k.first + p) * lay.ncomp + t)];
                }
                in.shell = {&shell};
                popout(in, no_overlap, first, out);
                if (o.dos) dossum(grid, lay, shell, o.atom_selection, e, s);
            }
        }
        if (o.dos) doswrt(grid, o.option_text);
    }
    if (o.mosum) {
        out << " SUM OF MULLIKEN BRUTTO POPULATIONS FOR SELECTED MOS:\n\n";
        out << (nspin == 2 ? "   orbital  spin   energy/a.u.\n" : "   orbital         energy/a.u.\n");
        std::vector<populations> p;
        for (i64 s = 1; s <= nspin; ++s) {
            // One density per spin carries all selected orbitals together, so a single mkqmul call
            // gives their sum.
            std::vector<double> electrons(z(nmo), 0.0);
            i64 j = 0;
            for (std::size_t g = 0; g < c.nsao.size(); ++g)
                for (i64 i = 1; i <= c.nsao[g]; ++i, ++j) {
                    if (!selected(s, j)) continue;
                    out << fstr("(2x,i4,a4,2x,a1,2x,f15.7)", i, c.irreps[g], letter(s),
                                set_of(s).energy[z(j)]);
                    electrons[z(j)] = occ;
                }
            p.push_back(mkqmul(lay, S, density_of(s, electrons), false));
        }
        // Turns alpha and beta into sum and difference in place. Both values are read before
        // either is overwritten: 1.2 and 0.7 become 1.9 and 0.5.
        if (nspin == 2)
            for (std::size_t k = 0; k < p[0].shell.size(); ++k) {
                const double a = p[0].shell[k], b = p[1].shell[k];
                p[0].shell[k] = a + b;
                p[1].shell[k] = a - b;
            }
        out << lstr(); // an empty list-directed record: one blank
        popout_input in = base;
        in.shell = {&p[0].shell};
        in.pair = {&p[0].pair};
        popout(in, no_overlap, first, out);
        if (nspin == 2) {
            out << " Unpaired electrons from D(alpha)-D(beta):\n\n";
            in.shell = {&p[1].shell};
            popout(in, no_overlap, first, out);
        }
    }
}

// Runs Wiberg, Mulliken, single orbitals and Loewdin in this order on one layout, overlap and set
// of densities. Parts of the result whose analysis did not run stay as constructed.
mullow_result mullow(const calculation& c, pop_options& o, const density_sets& d, int kind,
                     const std::array<double, 35>& moments, i64 npc, std::ostream& out,
                     const std::vector<std::vector<double>>& antisym) {
    mullow_result r;
    const pop_layout lay = make_pop_layout(c, o.ao);
    const std::string basis = o.ao ? "(AO-BASIS)" : "(CAO-BASIS)";
    auto S = pop_overlap(c, lay);
    std::vector<std::vector<double>> D;
    for (i64 k = 1; k <= d.nsets; ++k)
        D.push_back(pop_density(c, lay, d, k));
    // the antisymmetric parts as square plain matrices over the Cartesian functions (zero where none came)
    std::vector<std::vector<double>> A;
    // mkqmul drops the antisymmetric part over AOs and the Loewdin step refuses it there, so it is
    // unpacked for the Cartesian layout alone.
    if (o.asym && !lay.ao)
        for (i64 k = 0; k < d.nsets; ++k) {
            std::vector<double> a(z(lay.n * lay.n), 0.0);
            if (z(k) < antisym.size())
                for (i64 i = 0; i < lay.n; ++i)
                    for (i64 j = 0; j < i; ++j) {
                        // Halved like the density. A packed 0.4 at i = 1, j = 0 becomes 0.2 at
                        // (1,0) and -0.2 at (0,1), and the diagonal stays zero.
                        const double v = 0.5 * antisym[z(k)][z(i * (i + 1) / 2 + j)];
                        a[z(i + j * lay.n)] = v;
                        a[z(j + i * lay.n)] = -v;
                    }
            A.push_back(std::move(a));
        }
    // Gives a null pointer when no parts were built, which mkqmul and mkqlow take as the density
    // alone.
    const auto antisym_of = [&](std::size_t k) { return k < A.size() ? &A[k] : nullptr; };
    const i64 nspin = d.nsets;
    bool first = true;
    popout_input base;
    base.lay = &lay;
    base.mol = &c.mol;
    base.ndens = nspin;
    base.mode = 1;
    base.density_moments = &moments;
    base.lall = o.lall;
    base.atom_selection = o.atom_selection;
    base.npc = npc;

    dos_grid grid;
    const pop_orbitals orb = pop_orbitals_of(c);
    if (o.mo && o.dos) grid = dosdef(orb, o.option_text, o.mo_selection);

    if (o.wiberg) {
        if (std::abs(kind) == 1) {
            heading(out, "WIBERG BOND INDICES " + basis, true);
            const auto w = wiberg(lay, S, D, o.thrpl, o.lall, c.mol, true, out);
            r.wiberg = w.index;
            r.wiberg_electrons = w.electrons;
        } else {
            out << "\n ----------------------------------------------------"
                << "\n For calculation of Wiberg indices it is required, "
                << "\n that Density matrix is sum(C(T)nC) with constant n"
                << "\n for all orbitals. This is not the case for (natural)"
                << "\n orbitals of MP2/excited densities. No Wiberg here!"
                << "\n ----------------------------------------------------\n\n";
        }
    }
    if (o.mulliken) {
        heading(out, "MULLIKEN POPULATION ANALYSIS " + basis, true);
        // Netto comes before brutto; each is skipped unless its option is set.
        for (int pass = 0; pass < 2; ++pass) {
            const bool netto = pass == 0;
            if (netto ? !o.netto : !o.brutto) continue;
            out << (netto ? "          NETTO POPULATIONS  \n" : "         BRUTTO POPULATIONS  \n");
            if (o.asym) out << " Asym. part is also considered!\n";
            std::vector<populations> p;
            for (std::size_t k = 0; k < D.size(); ++k)
                p.push_back(mkqmul(lay, S, D[k], netto, antisym_of(k)));
            popout_input in = base;
            // in holds pointers into p, so p must be complete before this loop: a later push_back
            // could move the elements. It must also outlive the popout call.
            for (const auto& pk : p) {
                in.shell.push_back(&pk.shell);
                in.pair.push_back(&pk.pair);
            }
            // With 0 the netto tables drop nothing but exact zeros; thrpl applies to brutto.
            in.threshold = netto ? 0.0 : o.thrpl;
            popout(in, o.overlap, first, out);
            // Brutto populations sum to all electrons, while netto leaves out those shared between
            // atoms, so charges are taken from the brutto pass.
            if (!netto) {
                r.mulliken_charges = charges_of(lay, c.mol, p[0].shell, true);
                if (nspin == 2) r.mulliken_spin = charges_of(lay, c.mol, p[1].shell, false);
            }
        }
    }
    // Comes after the Mulliken tables, since it clears o.overlap and the matrix would no longer be
    // printed.
    if (o.mo || o.mosum) orbital_populations(c, o, lay, S, grid, first, out);
    if (o.loewdin) {
        heading(out, "LOEWDIN POPULATION ANALYSIS " + basis + " ", false);
        if (o.asym && lay.ao) quit("aobas.and.las: adapt me");
        const auto T = overlap_sqrt(S, lay.n);
        std::vector<std::vector<double>> q;
        for (std::size_t k = 0; k < D.size(); ++k)
            q.push_back(mkqlow(lay, T, D[k], antisym_of(k)));
        popout_input in = base;
        // As above, pointers into q, taken once all its vectors are in place.
        for (const auto& qk : q)
            in.shell.push_back(&qk);
        in.threshold = 0.0;
        // Loewdin has no pair populations and in.pair stays empty, so popout must not be asked for
        // the overlap matrix, which reads in.pair[0].
        bool no_overlap = false;
        popout(in, no_overlap, first, out);
        out << '\n';
        r.loewdin_charges = charges_of(lay, c.mol, q[0], true);
        if (nspin == 2) r.loewdin_spin = charges_of(lay, c.mol, q[1], false);
    }
    return r;
}

// Prints charges and dipoles from chargs.ripop. A missing file is no error and prints nothing, not
// even the heading; with use_up the file is deleted after it has been read.
void ripop(const structure& mol, std::ostream& out, bool use_up) {
    std::ifstream in("chargs.ripop");
    if (!in) return;
    out << "\n    -------------------------------------------------\n"
        << "          AUXILIARY PARTIAL WAVE DECOMOSITION\n"
        << "    -------------------------------------------------\n\n"
        << " number     charge     atomic dipole moments\n"
        << "                      p(x)      p(y)      p(z)\n\n";
    for (i64 a = 1; a <= mol.natoms; ++a) {
        double v[4];
        int got = 0;
        std::string line;
        // The four numbers of an atom may be spread over several lines, so reading goes on until
        // they are complete or the file ends.
        while (got < 4 && std::getline(in, line)) {
            std::string t = line;
            std::replace(t.begin(), t.end(), ',', ' ');
            // each number as a free-format read takes it, so a Fortran writer's 1.0D-01 is read too
            for (const auto w : blank_words(t)) {
                // What follows the fourth number on a line is ignored, and the next atom starts on
                // a new line.
                if (got == 4) break;
                if (!read_real_in(w, v[got], number_domain::finite(), got == 0 ? "population" : "dipole component",
                                  number_place("atom " + std::to_string(a), "chargs.ripop", line)))
                    quit("ripop: cannot read the numbers of atom " + std::to_string(a) + " in chargs.ripop");
                ++got;
            }
        }
        if (got < 4) quit("ripop: chargs.ripop ends before the numbers of atom " + std::to_string(a));
        // The first number is a population, so it is subtracted from the nuclear charge; the other
        // three are printed as read.
        out << fstr("(i4,a,4f10.5)", a, label4(mol, a), mol.charge[z(a - 1)] - v[0], v[1], v[2], v[3]);
    }
    // Closed before the removal, since some platforms refuse to delete an open file.
    in.close();
    if (!use_up) return;
    // The error code keeps remove from throwing: the tables are already printed, and a file that
    // stays behind does not stop the run.
    std::error_code ec;
    std::filesystem::remove("chargs.ripop", ec);
}

void population_analysis(const calculation& c, const density_sets& d, const std::array<double, 20>& moments,
                         i64 npc, std::ostream& out) {
    // asym asks for the antisymmetric parts of the densities beside them; the densities of orbitals are
    // symmetric, so their parts are zero
    std::vector<std::vector<double>> antisym;
    // One packed triangle of zeros for each density set, so mullow finds an entry for every set.
    if (lasop(c.control)) antisym.assign(z(d.nsets), std::vector<double>(z(d.ntri), 0.0));
    pop_options o = popop(c.control, pop_orbitals_of(c), c.mol.natoms, out);
    // The 20 moments fill the front of the 35 that mullow and the later steps take; the rest stays
    // zero.
    std::array<double, 35> m{};
    std::copy(moments.begin(), moments.end(), m.begin());
    // Needs one of these three, so "$pop nbo" alone goes straight to the natural population step.
    // o is passed on by reference, and mullow may have cleared its overlap flag by then.
    if (o.mulliken || o.loewdin || o.wiberg) mullow(c, o, d, 1, m, npc, out, antisym);
    if (o.ri) ripop(c.mol, out);
    if (o.nbo) natural_population_step(c, o, d, m, npc, out);
    if (o.paboon) paboon(c, d, m, npc, out);
}

} // namespace qx
