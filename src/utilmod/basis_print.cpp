/*
 * Turns a filled basis record into text: summary tables for the log, set definitions in
 * keyword-group form, and function labels stored back in the record. The per-contraction arrays
 * are 1-based and run through the basis types in order, so prtbas and basout walk them with one
 * running counter, while labsal works out where its type starts. prntbasisset prepares function
 * counts by l+1 and hands them to prtbas; basout takes the comment line of a set from labsal.
 * nambf works by shell instead of by type, and nspdf needs no record, just a nuclear charge and a
 * core size.
 */
#include "utilmod/basis_print.hpp"

#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/basis_read.hpp"

#include <iostream>
#include <vector>

namespace qx {

namespace {
char letter(std::int64_t lp1) { return lp1 >= 1 && lp1 <= 21 ? lletters[std::size_t(lp1 - 1)] : '?'; }
// Returns an offset, not an index: the contractions of type t are k+1 to k+nconbas[t]. With counts
// 3 and 2, type 2 has offset 3 and owns entries 4 and 5.
std::int64_t first_contraction(const basis& b, std::int64_t t) {
    std::int64_t k = 0;
    for (std::int64_t i = 1; i < t; ++i) k += b.nconbas[std::size_t(i)];
    return k;
}
} // namespace

void prntbasisset(std::string_view title, bool spherical, std::int64_t iprint, std::int64_t lmaxp1,
                  const basis& b, std::ostream& out) {
    std::ostream& o = out;
    if (len_trim(title) > 0) o << fstr("(/,3X,A)", title);
    if (iprint == 1)
        o << fstr("(3(/,14X,A))", "+--------------------------------------------------+",
                  "|               basis set information              |",
                  "+--------------------------------------------------+");
    if (spherical)
        o << fstr("(/,14X,A)", "we will work with the 1s 3p 5d 7f 9g ... basis set")
          << fstr("(14X,A)", "...i.e. with spherical basis functions...");
    else
        o << fstr("(/,14X,A)", "we will work with the 1s 3p 6d 10f 15g ... basis set")
          << fstr("(14X,A)", "...i.e. with Cartesian basis functions...");
    // Indexed by l+1, with slot 0 unused. A negative lmaxp1 leaves just that slot, and prtbas then
    // counts no functions.
    std::vector<std::int64_t> nfun(std::size_t(std::max<std::int64_t>(lmaxp1, 0)) + 1, 0);
    // For d shells i is 3, which gives 5 spherical or 6 Cartesian functions.
    for (std::int64_t i = 1; i <= lmaxp1; ++i) nfun[std::size_t(i)] = spherical ? 2 * i - 1 : i * (i + 1) / 2;
    prtbas(b, nfun, out);
    o << fstr("(4(/,2X,A,I5),/)", " total number of primitive shells          :", b.npt,
              " total number of contracted shells         :", b.nshell,
              " total number of cartesian basis functions :", b.nbfao,
              " total number of SCF-basis functions       :", b.nsymbf);
}

// Prints one row per basis type. The prim and cont columns count functions, so each shell is
// weighted by nfun, whereas the bracketed text counts shells.
void prtbas(const basis& b, std::span<const std::int64_t> nfun, std::ostream& out) {
    std::ostream& o = out;
    o << fstr("(/,3x,a,/,3x,75('-'))", "type   atoms  prim   cont   basis");
    std::int64_t tprim = 0, tcont = 0, c = 0;
    for (std::int64_t ib = 1; ib <= b.nbastyp; ++ib) {
        std::int64_t atoms = 0;
        for (std::int64_t i = 1; i <= b.natoms; ++i)
            if (b.iatbas[std::size_t(i)] == ib) ++atoms;
        std::int64_t prim = 0, cont = 0, lmax = 0;
        std::vector<std::int64_t> ncl(22, 0), npl(22, 0);
        for (std::int64_t k = 0; k < b.nconbas[std::size_t(ib)]; ++k) {
            // Runs on across types and must advance for every contraction, or the rows of all
            // later types would read the wrong entries.
            ++c;
            const std::int64_t p = b.iconu[std::size_t(c)], n = b.lmnp1[std::size_t(c)];
            // An l+1 outside nfun adds no functions to the row, though its shell can still appear
            // in the brackets.
            const std::int64_t f = std::size_t(n) < nfun.size() ? nfun[std::size_t(n)] : 0;
            prim += p * f;
            cont += f;
            if (n >= 1 && n <= 21) {
                ncl[std::size_t(n)] += 1;
                npl[std::size_t(n)] += p;
                lmax = std::max(lmax, n);
            }
        }
        // Rows describe one atom and totals the molecule: a type with 5 contracted functions on 2
        // atoms adds 10.
        tprim += atoms * prim;
        tcont += atoms * cont;
        const std::string& name = b.basnam[std::size_t(ib)];
        // The first two characters of the name are the element, printed in its own column; up to
        // 15 of the following ones are kept and stripped of outer blanks.
        std::string nm = name.size() > 2 ? name.substr(2, 15) : std::string();
        std::string desc = std::string(trim_right(std::string_view(nm).substr(nm.find_first_not_of(' ') == std::string::npos ? nm.size() : nm.find_first_not_of(' '))));
        desc += "   [";
        // An l without shells below lmax keeps its bare letter: 3 s, no p and 1 d contractions
        // read "3sp1d". labsal leaves such letters out.
        for (std::int64_t n = 1; n <= lmax; ++n) {
            if (ncl[std::size_t(n)] > 0) desc += std::to_string(ncl[std::size_t(n)]);
            desc += letter(n);
        }
        desc += "|";
        for (std::int64_t n = 1; n <= lmax; ++n) {
            if (npl[std::size_t(n)] > 0) desc += std::to_string(npl[std::size_t(n)]);
            desc += letter(n);
        }
        desc += "]";
        o << fstr("(4x,a2,1x,3(2x,i5),3x,a)", pad_to(name, 2), atoms, prim, cont, trim_right(pad_to(desc, 80)));
    }
    o << fstr("(3x,75('-'),/,3x,a,i5,2i7,/,3x,75('-'))", "total:", b.natoms, tprim, tcont);
}

// Builds the one-line summary of a type as primitives, contractions and contraction lengths. For
// hydrogen with s contractions of 3 and 1 primitives and one single p, the text is "h     (4s1p) /
// [2s1p]     {31/1}", padded to 160 characters.
std::string labsal(std::int64_t itype, const basis& b, std::ostream& out) {
    std::int64_t np[11] = {}, nc[11] = {};
    std::vector<std::vector<std::int64_t>> pattern(11);
    const std::int64_t c0 = first_contraction(b, itype), ncon = b.nconbas[std::size_t(itype)];
    std::int64_t lmax = 0;
    for (std::int64_t k = 1; k <= ncon; ++k) {
        const auto c = std::size_t(c0 + k);
        const std::int64_t lp1 = b.lmnp1[c];
        if (lp1 > 10) {
            out << fstr("(/,A,I5,/)", " l+1 must be smaller than ", 10)
                << fstr("(/,A,I5,/)", " increase ndilmx in param");
            quit("fatal error in labsal.");
        }
        if (nc[lp1] == ncon) {
            out << fstr("(/,A,I5,/)", "nb. of contract. / angl. moment. must not be < ", ncon + 1);
            quit("fatal error in labsal.");
        }
        np[lp1] += b.iconu[c];
        nc[lp1] += 1;
        pattern[std::size_t(lp1)].push_back(b.iconu[c]);
        lmax = std::max(lmax, lp1);
    }
    // Counts of three digits are not formatted; the caller gets 160 blanks instead, which basout
    // writes as an empty comment line.
    for (std::int64_t l = 1; l <= 10; ++l)
        if (np[l] >= 100 || nc[l] >= 100) return std::string(160, ' ');
    std::string s = pad_to(b.basnam[std::size_t(itype)].substr(0, 2), 6) + "(";
    for (std::int64_t l = 1; l <= lmax; ++l)
        if (np[l] > 0) s += std::to_string(np[l]) + letter(l);
    s += ") / [";
    for (std::int64_t l = 1; l <= lmax; ++l)
        if (nc[l] > 0) s += std::to_string(nc[l]) + letter(l);
    s += "]     {";
    bool any = false;
    for (std::int64_t l = 1; l <= lmax; ++l) {
        if (nc[l] == 0) continue;
        any = true;
        for (std::int64_t p : pattern[std::size_t(l)]) {
            if (p >= 100) continue;
            // Lengths are strung together without separators, so those of two digits need
            // parentheses: 10, 3 and 1 give "(10)31".
            s += p >= 10 ? "(" + std::to_string(p) + ")" : std::to_string(p);
        }
        s += "/";
    }
    // Overwrites the slash after the last l, or the opening brace itself if the type has no
    // contractions.
    s.back() = '}';
    if (!any) out << fstr("(/,A,/)", " BASIS SET IS EMPTY ");
    return pad_to(s, 160);
}

// Writes types 1 to ntypes. An ikind from 0 to -6 picks the group keyword and wraps the output in
// plisch and plumm; with other values just the set bodies go to the unit. lmode above 0 adds the
// labsal line, and 2 also adds text.
void basout(std::string_view file, std::int64_t ntypes, const basis& b, std::int64_t lmode,
            std::string_view text, std::int64_t inunit, std::int64_t tmpunit, std::int64_t ikind,
            std::ostream& out) {
    static const char* keys[7] = {"$basis ", "$cbas ", "$jkbas ", "$jbas ", "$cabs ", "$xbas ", "$cobas"};
    // The text goes to the absolute unit number, while plisch and plumm receive tmpunit with its
    // sign.
    const std::int64_t unit_out = std::abs(tmpunit);
    const bool edit = ikind <= 0 && ikind >= -6;
    if (edit) {
        std::int64_t count = 1;
        plisch(inunit, tmpunit, 0, count, file, keys[-ikind]);
        fio::write(unit_out, "(A)", trim_right(keys[-ikind]));
    }
    auto w = [&](const std::string& s) { fio::write_text(unit_out, s); };
    w("*\n");
    std::int64_t c = 0;
    for (std::int64_t t = 1; t <= ntypes; ++t) {
        w(fstr("(A80)", pad_to(b.basnam[std::size_t(t)], 80)));
        if (lmode > 0) {
            const std::string sum = labsal(t, b, out);
            const std::size_t k = len_trim(sum);
            const std::size_t l = sum.find('{');
            // With the leading "# " 78 characters fill an 80-column line. A longer summary is
            // split at the brace, so the contraction lengths get a comment line of their own.
            if (k <= 78) {
                w(fstr("(A,A78)", "# ", pad_to(sum, 78)));
            } else {
                w(fstr("(A80)", pad_to("# " + sum.substr(0, l), 80)));
                w(fstr("(A80)", pad_to("# " + sum.substr(l), 80)));
            }
        }
        if (lmode == 2) w(std::string(trim_right(text)) + "\n");
        w("*\n");
        for (std::int64_t k = 0; k < b.nconbas[std::size_t(t)]; ++k) {
            ++c;
            const auto sc = std::size_t(c);
            const std::int64_t n = b.iconu[sc], opt = b.iopt[sc];
            const std::string let(1, letter(b.lmnp1[sc]));
            // An empty contraction has a header but no primitives, so ipt1 is not used for it.
            if (n == 0) {
                w(fstr("(1X,I3,2X,A1)", 0, let));
                continue;
            }
            std::string field(80, ' ');
            const char* o38 = opt == 1                ? "             scalopt                  "
                              : opt == 2 || opt == 3 ? "             expopt                   "
                              : opt == 4             ? "                               contopt"
                              : opt == 5             ? "             expopt            contopt"
                                                     : "";
            field.replace(0, std::string_view(o38).size(), o38);
            // The option texts are 38 characters long, so the fix or keep flag starts right behind
            // them and overwrites nothing.
            if (b.ifixc[sc] == 1) field.replace(38, 8, "     fix");
            else if (b.ifixc[sc] < 0) field.replace(38, 9, "     keep");
            std::string_view ft = trim_right(field);
            if (ft.empty()) ft = std::string_view(field).substr(0, 1);
            w(fstr("(1X,I3,2X,A1,25X,A)", n, let, ft));
            for (std::int64_t m = 1; m <= n; ++m) {
                const auto p = std::size_t(b.ipt1[sc] + m - 1);
                const double ex = b.ex[p], cs = b.cs[p];
                // Order matters here: this test comes before the ifixp flags, so primitives
                // without optimisation, and those after the first under scalopt, get just exponent
                // and coefficient.
                if (opt == 0 || (opt == 1 && m > 1)) w(fstr("(G18.11,1X,G18.11)", ex, cs));
                else if (b.ifixp[p] != 0) {
                    std::string l = fstr("(G18.11,1X,G18.11)", ex, cs);
                    // Drops the line end that fstr adds, so that the flag lands on the same line.
                    l.pop_back();
                    // Skips the width of one number, which moves the flag past the exponent field
                    // when just the coefficient is optimised.
                    if (opt == 4) l += std::string(18, ' ');
                    l += b.ifixp[p] >= 1 ? "          fix" : "          keep";
                    w(l + "\n");
                } else if (opt == 1 && n == 1) w(fstr("(G18.11,1X,G18.11,4X,G18.11)", ex, cs, b.exinp[p] / ex));
                else if (opt >= 1 && opt <= 3) w(fstr("(G18.11,1X,G18.11,4X,G18.11)", ex, cs, b.exinp[p]));
                else if (opt == 4) w(fstr("(G18.11,1X,G18.11,22X,G18.11)", ex, cs, b.csinp[p]));
                else w(fstr("(G18.11,1X,G18.11,4X,G18.11,1X,G18.11)", ex, cs, b.exinp[p], b.csinp[p]));
            }
        }
        w("*\n");
    }
    if (edit) plumm(inunit, tmpunit);
}

// Labels each Cartesian component of each shell with atom number, element and component, for
// example "  2 c xx". ibfsh gives the first function of a shell, icmp1 to icmp2 its 1-based range
// in the table.
void nambf(std::span<const std::string> symbols, basis& b) {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t = {"s ", "x ", "y ", "z ", "xx", "yy", "zz", "xy", "xz", "yz"};
        // From l = 3 on, components share the bare letter, but each still needs its own entry to
        // keep the numbering: f takes entries 11 to 20.
        for (int l = 3; l <= 13; ++l)
            for (int k = 0; k < (l + 1) * (l + 2) / 2; ++k) t.push_back(std::string(1, lletters[std::size_t(l)]) + " ");
        return t;
    }();
    for (std::int64_t i = 1; i <= b.nshell; ++i) {
        const auto s = std::size_t(i);
        const std::string head =
            fstr("(i3,1x,a2)", b.iatsh[s], pad_to(symbols[std::size_t(b.iatsh[s] - 1)], 2)).substr(0, 6);
        std::int64_t f = b.ibfsh[s];
        for (std::int64_t c = b.icmp1[s]; c <= b.icmp2[s]; ++c, ++f)
            if (std::size_t(f) < b.bflabel.size() && std::size_t(c) <= table.size())
                b.bflabel[std::size_t(f)] = pad_to(head + table[std::size_t(c - 1)], 80);
    }
}

// Splits ncore core electrons into s, p, d and f counts, in that order in n. Both no core and an
// unknown core give zeros, so ierr is what tells them apart.
void nspdf(std::int64_t iz, std::int64_t ncore, std::int64_t n[4], std::int64_t& ierr) {
    ierr = 0;
    auto set = [&](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
        n[0] = a;
        n[1] = b;
        n[2] = c;
        n[3] = d;
    };
    if (ncore == 0) return set(0, 0, 0, 0);
    // Cores with a partly filled f shell: everything above 46 electrons goes to f, so ncore 49
    // gives 8, 18, 20 and 3.
    if (iz >= 58 && iz <= 71 && ncore >= 47 && ncore <= 59) return set(8, 18, 20, ncore - 46);
    if (iz >= 87 && ncore >= 79) return set(10, 24, 30, ncore - 64);
    // Each row adds up to ncore. The 60-electron core fills f but has fewer s and p electrons than
    // the 54-electron one: 8+18+20+14 against 10+24+20+0.
    switch (ncore) {
    case 2: return set(2, 0, 0, 0);
    case 10: return set(4, 6, 0, 0);
    case 18: return set(6, 12, 0, 0);
    case 28: return set(6, 12, 10, 0);
    case 36: return set(8, 18, 10, 0);
    case 46: return set(8, 18, 20, 0);
    case 54: return set(10, 24, 20, 0);
    case 60: return set(8, 18, 20, 14);
    case 78: return set(10, 24, 30, 14);
    case 86: return set(12, 30, 30, 14);
    default: break;
    }
    // Platinum alone may have 77 core electrons, one d electron less than the 78 core.
    if (ncore == 77 && iz == 78) return set(10, 24, 29, 14);
    set(0, 0, 0, 0);
    ierr = -1;
}

} // namespace qx
