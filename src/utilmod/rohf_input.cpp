/*
 * Reads the open-shell coupling coefficients a and b from $rohf and turns them into shells for the
 * SCF. rohfin drives it: jgetab takes pair definitions off each input line into packed tables,
 * rohfcm checks that every open pair is defined and merges equivalent orbitals into shells, and
 * rohfin converts the result to square alpha and beta matrices. When the group is absent or off,
 * or no orbital is open, the values from alpbet are used instead. The orbital vector changes
 * meaning on the way, from open-shell numbers to shell numbers, so jgetab has to run before
 * rohfcm. nnofdg and high_spin_couplings work on the finished shell numbers.
 */
#include "utilmod/rohf_input.hpp"

#include <cmath>
#include <iostream>
#include <limits>
#include <set>

#include "algebralib/vector_kernels.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/occupations_in.hpp"

namespace qx {

namespace type_rohfinf {
// Negative sizes count as zero, and assign clears old contents, so a record can be used again. The
// scalar couplings and nshls are not touched.
void allocate_rohfinf(rohfinf& r, std::int64_t size, std::int64_t nirrep, std::int64_t nmo) {
    r.size = std::max<std::int64_t>(size, 0);
    r.a.assign(std::size_t(r.size), 0.0);
    r.b.assign(std::size_t(r.size), 0.0);
    r.irrep.assign(std::size_t(std::max<std::int64_t>(nirrep, 0)), 0);
    r.orbital.assign(std::size_t(std::max<std::int64_t>(nmo, 0)), 0);
}
} // namespace type_rohfinf

namespace {

// Zero-based place in a packed triangle stored column by column. The pairs (1,1), (1,2), (2,2),
// (1,3) go to 0, 1, 2, 3; the swap makes (3,1) and (1,3) the same entry. Neither index may be
// below 1.
std::size_t pk(std::int64_t k, std::int64_t l) { // from 1, any order
    if (k > l) std::swap(k, l);
    return std::size_t(l * (l - 1) / 2 + k - 1);
}
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Integer at the front of text (after '-' and blanks); the consumed characters are blanked.
bool intgrp(std::string& text, std::int64_t& value, std::string_view where, std::ostream& out) {
    // The value stays 0 when no digit follows, which jgetab takes as all open orbitals of the
    // irrep. From "-2e1g" the sign and the 2 are blanked and "e1g" is left for strgrp.
    value = 0;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == '-' || text[i] == ' '))
        text[i++] = ' ';
    std::size_t b = i;
    while (i < text.size() && is_digit(text[i]))
        ++i;
    // After the digits only a blank, a letter or the end of the text may follow.
    if (i < text.size() && text[i] != ' ' && !is_letter(text[i])) {
        out << fstr("(/,a,/,3a,/,a,/)", " error <intgrp> : ", " unexpected delimiter ",
                    std::string(1, text[i]), " within string ", trim_right(text));
        return false;
    }
    // A number too long for the program's integers names no orbital: it is kept as the largest integer,
    // which the orbital checks of the caller then refuse with their message.
    if (i > b && !read_count_in(std::string_view(text).substr(b, i - b), value, number_domain::integer(),
                                "orbital number", where))
        value = std::numeric_limits<std::int64_t>::max();
    for (std::size_t k = b; k < i; ++k)
        text[k] = ' ';
    return true;
}

// Takes the irrep label, which ends at a blank or at the '-' between the two orbital sets. A '-'
// before any label means that the label is missing. The word is blanked in place only when it is
// accepted, so the text keeps its length and later positions stay valid.
bool strgrp(std::string& text, std::string& word, std::ostream& out) {
    word.clear();
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && text[i] == '-') {
        out << fstr("(/,a,/,a,/,a,/)", " error <strgrp> : premature occurrence of ",
                    " a delimiter within string ", trim_right(text));
        return false;
    }
    std::size_t b = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '-')
        ++i;
    word = text.substr(b, i - b);
    if (word.size() > 4) {
        out << fstr("(/,2a,/,a,/,a,i4,a,/)", " error <strgrp> : length of substring read in", " from string ",
                    trim_right(text), " exceeds ", 4, " characters ");
        return false;
    }
    for (std::size_t k = b; k < i; ++k)
        text[k] = ' ';
    return true;
}

// Reads "value" or "p/q" (the denominator may follow as the next word after a trailing '/').
bool xfrac(std::string& text, std::string_view name, double& value, std::string_view where, std::ostream& out) {
    // Blanks everything it consumes without changing the length of the text; jgetab relies on that
    // when it puts the rest back into its line. "=1/2" gives p = 1, q = 2 and the value 0.5.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '='))
        text[i++] = ' ';
    if (i >= text.size() || len_trim(text) == 0) {
        out << fstr("(/,2a,/)", " missing value for ", name);
        return false;
    }
    std::size_t e = i;
    while (e < text.size() && text[e] != ' ')
        ++e;
    std::string word = text.substr(i, e - i);
    for (std::size_t k = i; k < e; ++k)
        text[k] = ' ';
    const std::size_t slash = word.find('/');
    // a coupling coefficient, or its numerator or denominator, that reads as NaN, an infinity or 1e999
    // is no number the Fock operator of the pair can take
    auto real_of = [&](std::string w, double& v) {
        w = pad_to(w, std::max<std::size_t>(w.size(), 1));
        std::int64_t n = 0;
        rdreal(w, v, 1, n, number_domain::finite(), name, where);
        return n >= 1;
    };
    if (slash == std::string::npos) {
        if (!real_of(word, value)) {
            out << fstr("(/,2a,/)", " illegal value for ", name);
            return false;
        }
        checked_real(value, word, roothaan_coupling.domain, name, where);
        return true;
    }
    double p = 0, q = 0;
    if (!real_of(word.substr(0, slash), p)) {
        out << fstr("(/,2a,/)", " missing enumerator for ", name);
        return false;
    }
    std::string den = word.substr(slash + 1);
    // The slash ended the word, as in "3/ 4", so the next word is taken as the denominator and
    // blanked as well.
    if (den.empty()) {
        std::size_t j = e;
        while (j < text.size() && text[j] == ' ')
            ++j;
        std::size_t k = j;
        while (k < text.size() && text[k] != ' ')
            ++k;
        den = text.substr(j, k - j);
        for (std::size_t t = j; t < k; ++t)
            text[t] = ' ';
    }
    if (den.empty() || !real_of(den, q)) {
        out << fstr("(/,2a,/)", " missing denominator for ", name);
        return false;
    }
    // A zero or nearly zero denominator is refused before the division, so the range check below
    // sees an ordinary quotient.
    if (std::abs(q) < 1.0e-12) {
        out << fstr("(/,a,g14.8,/)", " abs(denominator) is smaller than ", 1.0e-12);
        return false;
    }
    value = checked_real(p / q, word.substr(0, slash + 1) + den, roothaan_coupling.domain, name, where);
    return true;
}

// Compares the first n entries with the first one, within 1e-12. For n = 1 it is true, so a single
// open shell always reduces to one a and one b.
bool acomp(std::int64_t n, const std::vector<double>& v) {
    for (std::int64_t i = 1; i < n; ++i)
        if (std::abs(v[std::size_t(i)] - v[0]) > 1.0e-12) return false;
    return true;
}

} // namespace

// Zero-based position of the label, ignoring trailing blanks, or -1 when it is not in the list.
std::int64_t irrind(std::string_view label, const std::vector<std::string>& labels) {
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (trim_right(labels[i]) == trim_right(label)) return std::int64_t(i);
    return -1;
}

std::int64_t jgetab(std::string& line, const std::vector<std::int64_t>& nmos,
                    const std::vector<std::string>& labels, const std::vector<std::int64_t>& open_per_irrep,
                    const std::vector<std::int64_t>& number, rohf_pairs& p, std::int64_t iprint,
                    std::ostream& out) {
    // Each call takes one definition such as "1e1g-2e1g a=1 b=2" off the line by blanking it, so
    // the caller repeats the call until nothing is left. It returns 1 after a definition, 0 for a
    // blank line, -1 for a bad orbital or a missing identifier and -2 for a bad number.
    wisch(line);
    if (len_trim(line) == 0) return 0;
    const std::string where = number_place("$rohf", "control", line);
    // off[i] is the number of orbitals before irrep i. It turns the orbital number within an
    // irrep, which counts from 1, into an index of number.
    std::vector<std::int64_t> off(nmos.size() + 1, 0);
    for (std::size_t i = 0; i < nmos.size(); ++i)
        off[i + 1] = off[i] + nmos[i];
    std::vector<std::int64_t> sets[2];
    for (int side = 0; side < 2; ++side) {
        std::int64_t mo = 0;
        std::string word;
        if (!intgrp(line, mo, where, out)) return -1;
        if (!strgrp(line, word, out)) return -1;
        const std::int64_t ir = irrind(word, labels);
        if (ir < 0) {
            out << fstr("(/,3a,/)", " irrep label ", word, " cannot be classified ");
            return -1;
        }
        const std::size_t i = std::size_t(ir);
        if (open_per_irrep[i] == 0) {
            out << fstr("(/,2a,/)", " there are no open shell orbitals in irrep ", word);
            return -1;
        }
        if (mo < 0 || mo > nmos[i]) {
            out << fstr("(/,a,i4,a,/)", " there is no molecular orbital ", mo, word);
            return -1;
        }
        if (mo > 0) {
            // A positive entry is the running number of an open-shell orbital; closed and empty
            // orbitals have none and are refused.
            const std::int64_t num = number[std::size_t(off[i] + mo - 1)];
            if (num <= 0) {
                out << fstr("(/,a,i4,a,/)", " there is no open shell orbital ", mo, word);
                return -1;
            }
            sets[side].push_back(num);
        } else {
            // Without an orbital number the set takes each open orbital of the irrep.
            for (std::int64_t k = off[i]; k < off[i + 1]; ++k)
                if (number[std::size_t(k)] > 0) sets[side].push_back(number[std::size_t(k)]);
        }
    }
    double val[2] = {0, 0};
    std::size_t from = 0;
    for (int w = 0; w < 2; ++w) {
        const char c = w == 0 ? 'a' : 'b';
        std::size_t at = std::string::npos;
        // An identifier is the letter followed by a blank, '=' or the end of the line. The irrep
        // labels were blanked above, so a label "a" is not mistaken for it. The search for b
        // starts behind a, which fixes their order.
        for (std::size_t k = from; k < line.size(); ++k)
            if (line[k] == c && (k + 1 >= line.size() || line[k + 1] == ' ' || line[k + 1] == '=')) {
                at = k;
                break;
            }
        if (at == std::string::npos) {
            out << fstr("(/,3a,/)", " identifier <", std::string(1, c), "> is missing ");
            return -1;
        }
        line[at] = ' ';
        std::string rest = line.substr(at + 1);
        if (!xfrac(rest, std::string(1, c), val[w], where, out)) return -2;
        // rest has kept its length, so this overwrites the tail of the line exactly and the
        // consumed number is gone before the next search.
        line.replace(at + 1, rest.size(), rest);
        from = at + 1;
    }
    if (iprint > 0) out << fstr("(a,f20.18)", "alpha =", val[0]) + fstr("(a,f20.18)", "beta  =", val[1]);
    // Ordering each pair and keeping it in a set counts it once per definition. The sets {1,2} and
    // {1,2} give (1,1), (1,2) and (2,2), not (1,2) twice. A count above 1 therefore means a second
    // definition, whose values replace the earlier ones.
    std::set<std::pair<std::int64_t, std::int64_t>> pairs;
    for (auto x : sets[0])
        for (auto y : sets[1])
            pairs.insert({std::min(x, y), std::max(x, y)});
    for (const auto& [k, l] : pairs) {
        const std::size_t q = pk(k, l);
        p.count[q] += 1;
        p.a[q] = val[0];
        p.b[q] = val[1];
    }
    return 1;
}

void rohfcm(std::int64_t nopen, std::vector<std::int64_t>& open_per_irrep, std::vector<std::int64_t>& number,
            const std::vector<std::int64_t>& nmos, rohf_pairs& p, double& a1, double& b1, std::int64_t& nshls,
            std::int64_t& ierr, std::ostream& out) {
    // An undefined pair sets ierr but the loop goes on, so all gaps are reported together. A pair
    // defined more than once is only reported, and the values read last hold.
    ierr = 0;
    for (std::int64_t l = 1; l <= nopen; ++l)
        for (std::int64_t k = 1; k <= l; ++k) {
            const std::int64_t c = p.count[pk(k, l)];
            if (c == 0) {
                out << fstr("(/,a,i4,a,i4,a,/,a,/)", " open shell orbital pair ", l, " - ", k, " : ",
                            " missing definition of a and b ");
                ierr = 1;
            } else if (c > 1) {
                out << fstr("(/,a,i4,a,i4,a,/,a,/)", " open shell orbital pair ", l, " - ", k, " : ",
                            " multiple definition of a and b ");
            }
        }
    if (ierr != 0) return;
    auto A = [&](std::int64_t k, std::int64_t l) { return p.a[pk(k, l)]; };
    auto B = [&](std::int64_t k, std::int64_t l) { return p.b[pk(k, l)]; };
    auto same = [](double x, double y) { return std::abs(x - y) <= 1.0e-12; };
    // Indexed by open-shell number from 1. A positive entry marks the orbital that founded a
    // shell, a negative one an orbital that joined it, and 0 one not yet placed; the absolute
    // value is the shell.
    std::vector<std::int64_t> shell(std::size_t(nopen) + 1, 0);
    std::int64_t nsh = 0, mo = 0;
    for (std::size_t i = 0; i < nmos.size(); ++i) {
        std::vector<std::int64_t> opens;
        for (std::int64_t j = 0; j < nmos[i]; ++j, ++mo)
            if (number[std::size_t(mo)] > 0) opens.push_back(number[std::size_t(mo)]);
        std::int64_t formed = 0;
        for (std::size_t x = 0; x < opens.size(); ++x) {
            const std::int64_t l = opens[x];
            if (shell[std::size_t(l)] != 0) continue;
            shell[std::size_t(l)] = ++nsh;
            ++formed;
            for (std::size_t y = x + 1; y < opens.size(); ++y) {
                const std::int64_t dd = opens[y];
                if (shell[std::size_t(dd)] != 0) continue;
                // Two orbitals of the same irrep share a shell only when their self-couplings,
                // their mutual coupling and their couplings to every other open orbital agree.
                // Otherwise a single value per pair of shells could not stand for all their
                // orbitals.
                bool ok = same(A(dd, dd), A(l, l)) && same(B(dd, dd), B(l, l)) && same(A(dd, l), A(l, l)) &&
                          same(B(dd, l), B(l, l));
                for (std::int64_t h = 1; ok && h <= nopen; ++h)
                    if (h != l && h != dd) ok = same(A(l, h), A(dd, h)) && same(B(l, h), B(dd, h));
                if (ok) shell[std::size_t(dd)] = -nsh;
            }
        }
        open_per_irrep[i] = formed;
    }
    // After merging, the tables shrink to one row per shell, with the founders flagged 0 and the
    // joined orbitals -1. For shell entries 1, -1, 2 the flags are 0, -1, 0, and three of the six
    // packed pairs remain. This must come before acomp, which reads the first npk entries as shell
    // pairs.
    if (nsh < nopen) {
        std::vector<std::int64_t> flags(static_cast<std::size_t>(nopen), 0);
        for (std::int64_t l = 1; l <= nopen; ++l)
            flags[std::size_t(l - 1)] = shell[std::size_t(l)] > 0 ? 0 : -1;
        packa(nopen, nsh, flags.data(), p.a.data());
        packa(nopen, nsh, flags.data(), p.b.data());
    }
    const std::int64_t npk = nsh * (nsh + 1) / 2;
    // When all remaining pairs agree, the open shells become one even across irreps, so nshls is 2
    // and an irrep counts at most one. Otherwise the closed shell adds one to the count, and a1
    // and b1 are not set.
    if (acomp(npk, p.a) && acomp(npk, p.b)) {
        a1 = p.a[0];
        b1 = p.b[0];
        nshls = 2;
        for (auto& v : open_per_irrep)
            if (v != 0) v = 1;
    } else {
        nshls = nsh + 1;
    }
    // The vector now gets shell numbers: closed orbitals 1, open ones from 2 upwards, empty ones
    // stay 0. Open numbers 1, 2, 3 with shell entries 1, -1, 2 become 2, 2, 3. The old numbers are
    // lost, so nothing may look up pairs through this vector afterwards.
    for (auto& v : number) {
        if (v == -1)
            v = 1;
        else if (v > 0)
            v = nshls == 2 ? 2 : std::abs(shell[std::size_t(v)]) + 1;
    }
    if (nshls == 2)
        out << fstr("(/,a,/,a,g14.8,a,g14.8,/)", " one a and one b parameter are sufficient ",
                    " namely : a = ", a1, " b = ", b1);
    else
        out << fstr("(/,a,i5,/)", " total number of (closed + open) shells = ", nshls);
}

std::int64_t nnofdg(std::int64_t nshls, const std::vector<std::int64_t>& nmos,
                    const std::vector<std::int64_t>& open_irrep, const std::vector<std::int64_t>& type) {
    // Counts the orbital pairs within an irrep whose shells differ and are both occupied. For
    // types 1, 1, 2, 0 these are the two pairs of a closed with the open orbital, so the result is
    // 2. Irreps without open shells are skipped, but off still has to move past them.
    std::int64_t total = 0, off = 0;
    for (std::size_t i = 0; i < nmos.size(); ++i) {
        const std::int64_t n = nmos[i];
        if (n > 0 && i < open_irrep.size() && open_irrep[i] != 0) {
            // With two shells in all there is just one open shell, so an irrep cannot hold more
            // than one.
            if (nshls == 2 && open_irrep[i] > 1) quit(" nshls=2 but nopsym>1 ");
            for (std::int64_t j = 0; j < n; ++j)
                for (std::int64_t k = 0; k <= j; ++k) {
                    const std::int64_t tj = type[std::size_t(off + j)], tk = type[std::size_t(off + k)];
                    if (tj != 0 && tk != 0 && tj != tk) ++total;
                }
        }
        off += n;
    }
    return total;
}

void rohfin(rohfinf& r, std::int64_t& nsets, double factor, const std::vector<std::int64_t>& nmos,
            const std::vector<std::string>& labels, const double* occ, std::int64_t ncol,
            std::string_view control, const mpiparam&, std::ostream& out) {
    std::int64_t nmo = 0;
    for (auto n : nmos)
        nmo += n;
    r.nopen = 0;
    // The size is 0 at first because the simple path needs no matrices; the general path sizes
    // them further down.
    type_rohfinf::allocate_rohfinf(r, 0, std::int64_t(nmos.size()), nmo);
    const std::string ctl(trim_right(control));
    std::int64_t u = file_utils::open_seq(ctl, {.form = "formatted"});
    std::int64_t ierr = 0;
    alpbet(u, nsets, r.alpha, r.beta, ierr, out);
    std::string line(1024, ' ');
    std::int64_t ipos = 0;
    getstr(u, 1, ipos, line, "$rohf");
    bool inactive = ipos < 1 || isword(line, 3, "off") > 0;
    if (ipos >= 1 && !inactive) {
        // "$rohf" must not be the start of a longer group name; a "?" (or "=") right after it is no
        // part of a name and keeps the group.
        const std::size_t after = std::size_t(ipos - 1) + 5;
        if (after < line.size()) {
            const char c = line[after];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') inactive = true;
        }
    }
    // iprint starts at 0 and is handed to remchr along with the '?' of the group line. A positive
    // value echoes the lines read and prints the a and b tables.
    std::int64_t iprint = 0;
    remchr(line, '?', ' ', iprint);
    // Shared way out when $rohf gives no couplings. Only alpha takes the factor, and nopdef fills
    // the irrep and orbital vectors that the general path gets from nopset and rohfcm.
    auto simple = [&] {
        r.alpha *= factor;
        if (nsets > 1) out << fstr("(2(a,f12.8))", " alpha = ", r.alpha, "  beta = ", r.beta);
        nopdef(occ, nmo, ncol, nmos, r.irrep, r.orbital);
    };
    if (inactive) {
        file_utils::releaseunit(u);
        r.nshls = nsets;
        return simple();
    }
    std::int64_t nopen = 0;
    nopset(occ, nmo, nmos, r.irrep, r.orbital, nopen);
    if (nopen == 0) {
        out << fstr("(/,a,/)", " there are NO open shell orbitals ");
        file_utils::releaseunit(u);
        r.nshls = nsets;
        return simple();
    }
    r.nopen = nopen;
    rohf_pairs p;
    // count needs one entry per packed pair. The packed values use only the front of a and b,
    // which are allocated as full squares of nopen.
    const std::size_t npk = std::size_t(nopen * (nopen + 1) / 2);
    p.count.assign(npk, 0);
    p.a.assign(std::size_t(nopen * nopen), 0.0);
    p.b.assign(std::size_t(nopen * nopen), 0.0);
    r.size = nopen * nopen;
    for (;;) {
        std::string l;
        if (fio::read_line(u, l, 1024) != 0) break;
        if (iprint > 0) out << std::string(trim_right(l)) + "\n";
        wisch(l);
        if (len_trim(l) == 0 || l[0] == '#') continue;
        if (l[0] == '$') break;
        // Commas act as blanks, so "a=1, b=2" reads like "a=1 b=2".
        for (char& c : l)
            if (c == ',') c = ' ';
        for (;;) {
            // One line may hold several definitions, and each pass removes one. The unit is
            // released before quit on an error.
            const std::int64_t st = jgetab(l, nmos, labels, r.irrep, r.orbital, p, iprint, out);
            if (st == 0) break;
            if (st < 0) {
                file_utils::releaseunit(u);
                quit(st == -2 ? " error xfrac " : " error jgetab ");
            }
        }
    }
    file_utils::releaseunit(u);
    double a1 = 0, b1 = 0;
    std::int64_t nshls = 0;
    rohfcm(nopen, r.irrep, r.orbital, nmos, p, a1, b1, nshls, ierr, out);
    if (ierr != 0) quit(" error rohfcm ");
    if (nshls == 0) quit(" open-shell is fugged ");
    // The one a and b the pairs reduce to are those of $roothaan, and alpha takes the scale it has there: the
    // SCF reads alpha as the open set's Coulomb factor in the units of the closed set's (4), whichever
    // group gave it.
    if (nshls == 2) {
        r.alpha = factor * (1.0 - a1);
        r.beta = 1.0 - b1;
    }
    // m is the number of open shells, the closed one left out, and mp the length of their packed
    // triangle. For nshls = 3 these are 2 and 3.
    const std::int64_t m = nshls - 1;
    const std::int64_t mp = m * (m + 1) / 2;
    if (iprint > 0) {
        std::string t = fstr("(/,a,/)", "   ROOTHAAN a AND b :");
        for (std::int64_t i = 0; i < mp; ++i)
            t += fstr("(i3,2x,2f16.12)", i + 1, p.a[std::size_t(i)], p.b[std::size_t(i)]);
        out << t;
    }
    // From here on the tables hold 1 - a and 1 - b, so the print of the input values has to come
    // first. The input a = 1, b = 2 becomes 0 and -1.
    for (std::int64_t i = 0; i < mp; ++i) {
        p.a[std::size_t(i)] = 1.0 - p.a[std::size_t(i)];
        p.b[std::size_t(i)] = 1.0 - p.b[std::size_t(i)];
    }
    if (iprint > 0) out << "\n";
    // The squares must exist at full size before htosq fills them from the packed triangles. m
    // never exceeds nopen, so r.size already covers m * m.
    r.a.assign(std::size_t(std::max<std::int64_t>(r.size, m * m)), 0.0);
    r.b.assign(r.a.size(), 0.0);
    htosq(m, r.a.data(), p.a.data());
    htosq(m, r.b.data(), p.b.data());
    r.nshls = nshls;
    nsets = nshls;
    r.general = nshls >= 2;
    // As on the simple path, the factor belongs to alpha alone; beta stays 1 - b.
    for (std::int64_t i = 0; i < m * m; ++i)
        r.a[std::size_t(i)] *= factor;
    if (nshls > 1) {
        std::string t = " open shells       alpha       beta\n";
        for (std::int64_t i = 1; i <= m; ++i)
            for (std::int64_t j = 1; j <= i; ++j)
                t += fstr("(2i5,5x,2f12.8)", i, j, r.a[std::size_t((j - 1) * m + i - 1)],
                          r.b[std::size_t((j - 1) * m + i - 1)]);
        out << t;
    }
}

// Tests whether the couplings are those of singly occupied open orbitals with parallel spins,
// which is a = 1 and b = 2 for each pair of shells. A record without open shells passes.
bool high_spin_couplings(const rohfinf& r, const double* open_occ, std::int64_t nmo) {
    const std::int64_t m = r.nshls - 1;
    if (m < 1) return true;
    const auto same = [](double x, double y) { return std::abs(x - y) <= 1e-10; };
    std::vector<std::int64_t> orbitals(std::size_t(m), 0);
    for (std::int64_t k = 0; k < nmo && k < std::int64_t(r.orbital.size()); ++k) {
        // Shell numbers start at 2 for open orbitals, so closed (1) and empty (0) ones come out
        // negative and are skipped. Each open orbital must hold one electron within 1e-10.
        const std::int64_t s = r.orbital[std::size_t(k)] - 2;
        if (s < 0 || s >= m) continue;
        ++orbitals[std::size_t(s)];
        if (!same(open_occ[k], 1.0)) return false;
    }
    // Roothaan's a and b from the record's units: A = 4 (1 - a), B = 1 - b
    const bool general = r.general && std::int64_t(r.a.size()) >= m * m && std::int64_t(r.b.size()) >= m * m;
    // Undoes the scaling, which presumes that rohfin ran with a factor of 4: A = 0 and B = -1 give
    // back a = 1 and b = 2. Without full matrices the scalar alpha and beta serve all pairs.
    const auto a = [&](std::int64_t k, std::int64_t l) {
        return 1.0 - 0.25 * (general ? r.a[std::size_t(l * m + k)] : r.alpha);
    };
    const auto b = [&](std::int64_t k, std::int64_t l) {
        return 1.0 - (general ? r.b[std::size_t(l * m + k)] : r.beta);
    };
    for (std::int64_t k = 0; k < m; ++k) {
        if (orbitals[std::size_t(k)] == 0) continue;
        for (std::int64_t l = 0; l < m; ++l) {
            if (orbitals[std::size_t(l)] == 0) continue;
            const bool own = k == l && orbitals[std::size_t(k)] == 1;
            // For one orbital with itself the Coulomb and exchange integrals are equal, so only 2a
            // - b counts. It must vanish, and a = b = 0 passes as well as a = 1, b = 2. Shells
            // with several orbitals, and pairs of different shells, need the exact values.
            if (own ? !same(2.0 * a(k, k) - b(k, k), 0.0) : !(same(a(k, l), 1.0) && same(b(k, l), 2.0)))
                return false;
        }
    }
    return true;
}

} // namespace qx
