#include "definelib/ehtinp.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <unistd.h>

#include "utilib/control_file.hpp"
#include "utilib/dialogue.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilmod/basis_print.hpp"
#include "utilmod/basis_read.hpp"
#include "utilmod/basis_set.hpp"

namespace qx {

namespace {

using i64 = std::int64_t;
using sz = std::size_t;
constexpr sz uz(i64 v) {
    return static_cast<sz>(v);
}

constexpr const char* spdf_letters = "spdf";

std::string trim(std::string_view s) {
    const sz a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    const sz b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

std::string lower(std::string s) {
    for (char& ch : s)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The file as 80-character records without line ends, left-adjusted in lines and as they stand in raw.
std::vector<std::string> read_records(const std::string& file, bool& ok,
                                      std::vector<std::string>* raw = nullptr) {
    std::ifstream in(file);
    ok = bool(in);
    std::vector<std::string> lines;
    if (raw) raw->clear();
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.size() > 80) l.resize(80);
        if (raw) raw->push_back(l);
        lines.push_back(trim(l));
    }
    return lines;
}

bool skipped(const std::string& l) {
    return l.empty() || l[0] == '#';
}

// One answer from the user; a run without a terminal stops naming what it would have asked for.
std::string answer(const eht_dialogue& io, std::string_view missing) {
    if (!io.interactive || !io.in)
        quit("the minimal basis needs an answer on standard input, which is not a terminal: " +
             std::string(missing));
    std::string a;
    if (io.in == &std::cin) {
        // the console: the program's one reader of answers, with its "sh" commands
        a.assign(80, ' ');
        rzeile(a);
        return trim(a);
    }
    if (!std::getline(*io.in, a)) quit(" DUE TO USER SIGNAL ! ");
    a = trim(a);
    if (a.rfind("stop", 0) == 0 || a.rfind("qq", 0) == 0) quit(" program quits due to user input ");
    return a;
}

// The whole number at the start of text after blanks: an optional sign and the digits up to the first
// other character ("12abc" holds 12); empty when there is none.
std::string_view leading_integer(std::string_view text) {
    sz b = 0;
    while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    sz e = b;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    const sz digits = e;
    while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])))
        ++e;
    return e == digits ? std::string_view() : text.substr(b, e - b);
}

// Integer after "key=" in line (blanks around "=" allowed), read in d at where: absent leaves value as it
// is (true), a value that is no integer gives false.
bool int_option(const std::string& line, std::string_view key, i64& value, const number_domain& d,
                std::string_view where) {
    const sz p = line.find(key);
    if (p == std::string::npos) return true;
    sz q = p + key.size();
    while (q < line.size() && line[q] == ' ')
        ++q;
    if (q >= line.size() || line[q] != '=') return false;
    return read_count_in(leading_integer(std::string_view(line).substr(q + 1)), value, d, key, where);
}

void problem_block(std::ostream& out, std::string_view element, std::string_view filename) {
    out << "\n SOME PROBLEMS AROSE IN PROCESSING ATOMIC ORBITALS OF " << element << "\n"
        << " WHICH ARE NEEDED FOR EHT START ORBITAL GENERATION ! \n"
        << " CHECK IF DATA BLOCK $ehtdef IS IN PLACE IN LIBRARY FILE \n"
        << trim(filename) << " ! MOREOVER CHECK IF DATA HAVE CORRECT SYNTAX ! \n\n";
}

struct contraction {
    i64 l = 0;
    std::vector<double> alpha, coef; // coefficients over normalised primitives, contraction normalised
};

// Norm of the Gaussian primitive x^l exp(-a r^2) of one Cartesian component with all powers 0 or 1.
double primitive_norm(double a, i64 l) {
    return std::pow(2.0 / M_PI, 0.75) * std::pow(2.0, double(l)) * std::pow(a, 0.5 * double(l) + 0.75);
}

// Coefficients over normalised primitives scaled to a normalised contraction (same-centre overlaps).
void normalise(contraction& c) {
    double s = 0.0;
    for (sz p = 0; p < c.alpha.size(); ++p)
        for (sz q = 0; q < c.alpha.size(); ++q)
            s += c.coef[p] * c.coef[q] *
                 std::pow(2.0 * std::sqrt(c.alpha[p] * c.alpha[q]) / (c.alpha[p] + c.alpha[q]),
                          double(c.l) + 1.5);
    if (s > 0.0)
        for (double& v : c.coef)
            v /= std::sqrt(s);
}

// The element basis: the data block named by the definition's basis text in the "$basis" group of the
// element file, read by the library's basis reader in a counting and a storing pass, so that references
// to further blocks and a "$global" scale factor count as in any basis group. The contractions come back
// in the order of the block, their coefficients over normalised primitives. False when the reader could
// not read the block (it has said why).
bool read_element_basis(const eht_definition& def, const std::string& label, std::ostream& log,
                        std::vector<contraction>& out) {
    std::vector<i64> nsfl(22, 0);
    for (i64 t = 1; t <= 21; ++t)
        nsfl[uz(t)] = 2 * t - 1;
    const std::vector<std::string> symbols{pad_to(label, 8)};
    const auto set_up = [&](basis& b) {
        b.basnam[0] = pad_to("none", 80);
        b.basnam[1] = pad_to(def.basisline, 80);
        b.nbastyp = 1;
        b.iatbas[1] = 1;
        b.litmax[1] = 10;
        b.npt = b.nshell = b.nbfao = b.nsymbf = 0;
    };
    i64 unit = file_utils::getunit("ibo-input");
    basis b;
    basis_set::allocate_basisset(1, 1, 1, 1, 1, 1, b);
    set_up(b);
    i64 debug = 0, ncont = 0, status = 0;
    basget("$basis ", debug, b, symbols, 1, unit, def.filename, ncont, nsfl, true, status, false, true, log);
    if (status == 0) {
        const i64 npt = b.npt, nbfao = b.nbfao, nshell = b.nshell;
        basis_set::deallocate_basisset(b);
        basis_set::allocate_basisset(1, std::max<i64>(npt, 1), std::max<i64>(nbfao, 1),
                                     std::max<i64>(ncont, 1), std::max<i64>(nshell, 1), 10, b);
        set_up(b);
        ncont = 0;
        basget("$basis ", debug, b, symbols, 1, unit, def.filename, ncont, nsfl, true, status, false, false,
               log);
    }
    file_utils::releaseunit(unit);
    if (status != 0) return false;
    for (i64 k = 1; k <= ncont; ++k) {
        contraction c;
        c.l = b.lmnp1[uz(k)] - 1;
        for (i64 p = 0; p < b.iconu[uz(k)]; ++p) {
            const sz q = uz(b.ipt1[uz(k)] + p);
            c.alpha.push_back(b.ex[q]);
            c.coef.push_back(b.cs[q] / primitive_norm(b.ex[q], c.l));
        }
        out.push_back(std::move(c));
    }
    return true;
}

// One AO of an EHT set: its label's l, its index within the label, energy and coefficients.
struct eht_ao {
    i64 l = 0, k = 0;
    double energy = 0.0;
    std::vector<double> coef;
};

// The AO set of state `state` in the AO group. 1: group missing, 2: set missing or unreadable. The
// coefficients are read from the lines as they stand (raw), in the number format of the set's header line
// ("format(...)"), "(4d20.14)" without one, as in the MO data groups.
int read_ao_set(const std::vector<std::string>& lines, const std::vector<std::string>& raw,
                std::string_view group, const std::string& state, std::string_view file,
                std::vector<eht_ao>& out) {
    // no orbital energy or coefficient of the library can be other than finite; a count of coefficients
    // sizes the orbital before its lines are read
    const std::string in = std::string(group) + " in " + std::string(file);
    sz i = 0;
    while (i < lines.size() && lines[i].rfind(std::string(group), 0) != 0)
        ++i;
    if (i >= lines.size()) return 1;
    const std::string head = state + " ";
    for (++i; i < lines.size() && lines[i].rfind("$", 0) != 0; ++i)
        if ((lines[i] + " ").rfind(head, 0) == 0) break;
    if (i >= lines.size() || lines[i].rfind("$", 0) == 0) return 2;
    std::string format = "(4d20.14)";
    if (const sz f = lines[i].find("format("); f != std::string::npos) {
        const sz e = lines[i].find(')', f);
        if (e == std::string::npos) return 2;
        format = lines[i].substr(f + 6, e - f - 5);
    }
    for (++i; i < lines.size();) {
        const std::string& l = lines[i];
        if (skipped(l)) {
            ++i;
            continue;
        }
        if (l[0] == '$' || !std::isdigit(static_cast<unsigned char>(l[0]))) break;
        const std::string where = number_place(group, file, l);
        // the orbital's number within its letter, then the letter, as in "1 s" (or "1s")
        eht_ao a;
        const std::vector<std::string_view> words = blank_words(l);
        const std::string_view number = leading_integer(words[0]);
        const std::string_view label =
            number.size() < words[0].size() ? words[0].substr(number.size())
                                            : words.size() > 1 ? words[1] : std::string_view();
        if (!read_count_in(number, a.k, number_domain::integer(), "orbital number", where) || label.size() != 1 ||
            !std::strchr(spdf_letters, label[0]))
            return 2;
        a.l = i64(std::strchr(spdf_letters, label[0]) - spdf_letters);
        i64 nsaos = -1;
        const sz ev = l.find("eigenvalue=");
        if (ev == std::string::npos ||
            !int_option(l, "nsaos", nsaos, number_domain::integer().costing(sizeof(double)), where) || nsaos < 0)
            return 2;
        const std::vector<std::string_view> energy = blank_words(std::string_view(l).substr(ev + 11));
        if (energy.empty() || !read_real_in(energy[0], a.energy, number_domain::finite(), "eigenvalue", where))
            return 2;
        ++i;
        a.coef.assign(uz(nsaos), 0.0);
        if (nsaos > 0) {
            struct cursor {
                const std::vector<std::string>* raw;
                sz i;
            } at{&raw, i};
            const auto next = [](void* c, std::string_view& rec) {
                auto* x = static_cast<cursor*>(c);
                if (x->i >= x->raw->size()) return iostat_end;
                rec = (*x->raw)[x->i++];
                return iostat_ok;
            };
            std::vector<fref> refs;
            for (double& v : a.coef)
                refs.emplace_back(v, number_domain::finite(), "coefficient", in);
            if (fortran_format::cached(format).read(next, &at, refs) != iostat_ok) return 2;
            i = at.i;
        }
        out.push_back(std::move(a));
    }
    return 0;
}

// A basis in the layout of the library: name line, "*", per contraction its primitive count and letter
// followed by its exponents and coefficients, "*".
void wrbas(std::ostream& out, const std::string& name, const std::vector<contraction>& basis) {
    static constexpr const char* letters = "spdfghiklmnoqrtuvwxyz";
    std::string head = name;
    head.resize(80, ' ');
    out << head << "\n*\n";
    for (const contraction& c : basis) {
        out << fstr("(1x,i3,2x,a1)", i64(c.alpha.size()), std::string(1, letters[c.l]));
        for (sz p = 0; p < c.alpha.size(); ++p)
            out << fstr("(2(1x,g14.8))", c.alpha[p], c.coef[p]);
    }
    out << "*\n";
}

// The debug table of a list of contractions: letter, primitive count, first primitive (and energy).
void contraction_table(std::ostream& out, const char* title, const char* heading,
                       const std::vector<contraction>& basis, i64 first, const std::vector<double>* energy) {
    out << fstr("(i6,a)", i64(basis.size()), title) << heading << "\n";
    for (sz k = 0; k < basis.size(); ++k) {
        const std::string letter(1, "spdfghiklmnoqrtuvwxyz"[basis[k].l]);
        const i64 n = i64(basis[k].alpha.size());
        out << (energy ? fstr("(2x,a1,2i7,f20.10)", letter, n, first, (*energy)[k])
                       : fstr("(2x,a1,2i7)", letter, n, first));
        first += n;
    }
}

// The core electrons per l of an ECP atom, as the requirement lines show them.
void core_lines(std::ostream& out, i64 c, const i64 corel[4]) {
    out << fstr("(a,i3,a)", " this type of atom has ", c, " ecp-electrons: ");
    std::string counts;
    for (int l = 0; l < 4; ++l) {
        counts += fstr("(i3,a1)", corel[l], std::string(1, spdf_letters[l]));
        counts.pop_back();
    }
    out << counts << "\n";
}

// The shortfall table of the needed and provided (or selected) counts; true when noelig lets it pass.
bool shortfall(const char* heading, const i64 needed[4], const i64 have[4], i64 z, const std::string& label,
               const eht_dialogue& io) {
    std::ostream& out = *io.out;
    for (int l = 0; l < 4; ++l) {
        if (have[l] >= needed[l]) continue;
        out << heading << "\n";
        out << "              AO's  needed       provided \n";
        for (int m = 0; m < 4; ++m)
            out << fstr("(15x,a1,i5,10x,i5,a)", std::string(1, spdf_letters[m]), needed[m], have[m],
                        m == l ? "   <---" : "");
        return noelig(z, label, spdf_letters[l], io) == 1;
    }
    return true;
}

} // namespace

eht_dialogue console_dialogue(std::ostream& out) {
    return {&std::cin, &out, isatty(STDIN_FILENO) != 0};
}

eht_definition ehtdef(std::string_view group, std::string_view element, std::string_view libdir, i64 ncore,
                      bool noask, const eht_dialogue& io) {
    eht_definition d;
    std::ostream& out = *io.out;
    const std::string el = trim(element);
    d.filename = trim(std::string(libdir) + el);
    const auto fail = [&]() {
        d.ndef = 0;
        problem_block(out, el, d.filename);
        return d;
    };
    // The file is read again at every pass: between passes the user may have edited it. The match flags
    // of the entry lines are cleared once per call, so a line that fitted in an earlier pass stays listed.
    std::vector<bool> flagged(1000, false);
    std::vector<std::string> lines, raw;
    const std::string key = trim(group), key8 = pad_to(group, std::max<sz>(8, group.size()));
    std::string el2 = el;
    el2.resize(2, ' ');
    for (;;) { // one pass
        bool ok = false;
        lines = read_records(d.filename, ok, &raw);
        if (!ok) return fail();
        // the keyword is eight characters with its blanks ("$ibodef "): "$ibodefx" is another group
        const auto has_key = [&](const std::string& l) {
            return pad_to(l, 80).find(key8) != std::string::npos;
        };
        sz g = 0;
        while (g < lines.size() && (skipped(lines[g]) || !has_key(lines[g])) &&
               lines[g].rfind("$end", 0) != 0)
            ++g;
        if (g >= lines.size() || pad_to(lines[g], 80).rfind(key8, 0) != 0) return fail();
        d.ndebug = i64(std::count(lines[g].begin(), lines[g].end(), '?'));
        // blanks around "=" go before the group line is read; a key with nothing after its "=" is a fault
        std::string gl = pad_to(lines[g], 80);
        i64 ierr = 0;
        rembl(gl, "=", 1, ierr);
        if (ierr != 0) return fail();
        d.ndef = 1;
        if (const sz p = gl.find("definitions="); p != std::string::npos) {
            std::string rest = trim(gl.substr(p + 12));
            i64 n = 0, nlen = 0;
            // the count is judged below (at most the 1,000 entries of the match table)
            rdintg(rest, n, -1, nlen, number_domain::integer(), "definitions", number_place(key, d.filename, gl));
            if (nlen <= 0) return fail();
            d.ndef = n;
        }
        // the match flags are a table of 1,000 entries
        if (d.ndef > 1000) {
            out << "  more than 1000 definitions in " << key << " of " << d.filename << "\n";
            return fail();
        }
        if (d.ndef >= 1) {
            // count the fitting entries (every physical line counts here)
            i64 fitting = 0;
            for (i64 k = 1; k <= d.ndef; ++k) {
                if (g + uz(k) >= lines.size()) return fail();
                i64 nc = 0;
                if (!int_option(lines[g + uz(k)], "ncore", nc, number_domain::integer(),
                                number_place(key, d.filename, lines[g + uz(k)])))
                    return fail();
                if (nc == ncore) {
                    ++fitting;
                    flagged[uz(k - 1)] = true;
                }
            }
            if (fitting >= 2) {
                out << "\n"
                    << fstr("(a,i3,a,a,a)", " FOUND ", fitting, " SUITED DEFINITIONS OF ATOMIC ORBITALS FOR ",
                            el2, " :")
                    << "\n";
                for (i64 k = 1; k <= d.ndef; ++k)
                    if (flagged[uz(k - 1)]) out << " " << pad_to(raw[g + uz(k)], 79) << "\n";
            }
            i64 counted = 0;
            bool repeat = false;
            sz i = g + 1;
            for (; i < lines.size() && counted < d.ndef; ++i) {
                if (skipped(lines[i])) continue;
                if (lines[i][0] == '$') return fail();
                ++counted;
                if (d.ndebug >= 2) out << " original : " << lines[i] << "\n";
                // blanks around "=" go before the entry is read ("ncore = 10" is "ncore=10")
                std::string l = pad_to(lines[i], 80);
                i64 ierr = 0;
                rembl(l, "=", 1, ierr);
                if (ierr != 0) return fail();
                l = trim(l);
                if (d.ndebug >= 4) out << " after rembl : " << l << "\n";
                // the state label is the first word; the keys are looked for in what follows it
                const sz w1 = l.find(' ');
                const std::string state = l.substr(0, w1);
                if (state.empty() || state.size() > 32) return fail();
                d.state = state;
                l = w1 == std::string::npos ? std::string() : l.substr(w1);
                d.ncoreread = 0; // an entry without "ncore=" is meant for no core, whatever came before it
                if (!int_option(l, "ncore", d.ncoreread, number_domain::integer(), number_place(key, d.filename, l)))
                    return fail();
                if (d.ncoreread != ncore) continue;
                const sz b = l.find("basis=");
                const std::string rest = b == std::string::npos
                                             ? (l.size() > 5 ? trim(l.substr(5)) : std::string())
                                             : trim(l.substr(b + 6));
                std::string head = rest.substr(0, std::min<sz>(2, rest.size()));
                head.resize(2, ' ');
                if (head != el2) return fail();
                d.basisline = rest;
                if (fitting == 1 || noask) return d;
                out << "\n " << d.state << " : \n DO YOU WANT THESE ?   DEFAULT=y  REPEAT=& \n\n";
                const std::string a =
                    answer(io, "the choice among the definitions in " + key + " of " + d.filename);
                if (!a.empty() && a[0] == '&') {
                    repeat = true;
                    break;
                }
                if (!a.empty() && a[0] == 'n') continue;
                return d;
            }
            if (repeat) continue;
            // the file ended before the declared entries were read: a faulty group, not a choice declined
            if (counted < d.ndef && i >= lines.size()) return fail();
        }
        // exhausted
        out << "\n NO MORE DATA AVAILABLE FOR EHT !! \n FOR A SECOND CHANCE HIT  >return<  OR \n"
            << " ENTER  q  TO QUIT THE EHT SECTION \n\n";
        const std::string a = answer(io, "a definition in " + key + " of " + d.filename + " for " +
                                             std::to_string(ncore) + " core electrons");
        if (!a.empty() && a[0] == 'q') return fail();
    }
}

void nnspdf(i64 nelectrons, const i64 ncorel[4], i64 nvalence[4], i64& lastl) {
    static constexpr int order[20] = {0, 0, 1, 0, 1, 0, 2, 1, 0, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0};
    static constexpr i64 cap[4] = {2, 6, 10, 14};
    std::fill(nvalence, nvalence + 4, 0);
    lastl = -1;
    i64 left = nelectrons;
    int last = -1;
    for (int s = 0; left > 0; ++s) {
        if (s == 20) {
            lastl = 0;
            return;
        }
        left -= cap[order[s]];
        ++nvalence[order[s]];
        last = order[s];
    }
    for (int l = 0; l < 4; ++l)
        nvalence[l] -= (ncorel[l] + cap[l] - 1) / cap[l];
    if (last < 0) return;
    lastl = last + 1;
    if (last == 3 && nelectrons - 56 == ncorel[3]) {
        lastl = 1;
        nvalence[3] = 0;
    } else if (last == 3 && nelectrons - 57 == ncorel[3]) {
        lastl = 3;
        nvalence[3] = 0;
        nvalence[2] += 1;
    }
}

i64 noelig(i64 z, std::string_view elementname, char lletter, const eht_dialogue& io) {
    // a later row overrides an earlier one
    struct row {
        i64 lo, hi;
        const char *orbital, *cls;
    };
    static constexpr row rows[] = {{21, 30, "4s", "3d transition"},
                                   {39, 47, "5s", "4d transition"},
                                   {71, 79, "6s", "5d transition"},
                                   {57, 70, "5s", "4f lanthanoid"},
                                   {89, 102, "6s", "5f actinoid"}};
    const char* orb = nullptr;
    const char* cl = nullptr;
    for (const row& r : rows)
        if (z >= r.lo && z <= r.hi) orb = r.orbital, cl = r.cls;
    if (!orb) return 1;
    const std::string orbital = orb, cls = cl;
    if (lletter != 's') quit(" noel - noel - noel ");
    *io.out << "\n I assume, that " << trim(elementname) << " is a " << cls << " element !\n"
            << " do you really want to use EHT atomic orbitals with an empty\n"
            << " or only partially occupied " << orbital << "-AO ?\n"
            << "   (default=y)\n";
    const std::string a = answer(io, "the " + orbital + " atomic orbital of " + trim(elementname) +
                                         " in the minimal basis of the library");
    return !a.empty() && a[0] == 'n' ? 0 : 1;
}

bool all_electron_aos(std::string_view element, const eht_dialogue& io) {
    std::string el(element.substr(0, std::min<sz>(2, element.size())));
    el.resize(2, ' ');
    *io.out << "\n FOR THE CURRENT ATOM " << el << " THERE IS NO EHT(ECP) AO IN THE BASIS SET LIBRARY !\n"
            << " DO YOU REALLY WANT TO USE THE ALL-ELECTRON EHT AO ?\n"
            << " DEFAULT = (y/:n:) \n\n";
    const std::string a = answer(io, "whether the all-electron atomic orbitals of " + trim(element) +
                                         " may stand for an atom with an ECP");
    return !a.empty() && a[0] == 'y';
}

bool point_charge_label(std::string_view label) {
    return (!label.empty() && label[0] == 'q') || (label.size() > 2 && label[2] == 'q');
}

void reddy(const std::vector<std::string>& labels, std::vector<i64>& degeneracy) {
    for (sz i = 0; i < labels.size() && i < degeneracy.size(); ++i)
        if (!labels[i].empty() && labels[i][0] == 'e') degeneracy[i] = 2;
}

namespace {

// The debug listing of the minimal shells, atom by atom: shells and their Cartesian and spherical
// functions counted within the minimal basis; the primitives follow the npt0 of the orbital basis, type
// after type, and the shells of the atoms of one type share their type's primitives.
void list_minimal_shells(std::ostream& log, const eht_minimal_basis& mb, i64 natoms, i64 npt0) {
    const sz n = mb.shells.size();
    std::vector<i64> atom(n + 1), lp1(n + 1), deg(n + 1), kmin(n + 1), kmax(n + 1), nprim(n + 1),
        kprim(n + 1), kbfn(n + 1), krbfn(n + 1);
    std::vector<double> zetm(n + 1), ex(uz(npt0) + 1), cs(uz(npt0) + 1);
    // the first primitive of contraction j of type t, found at the first atom of the type
    std::map<std::pair<i64, sz>, i64> first;
    i64 lmaxp1 = 0, cart = 1, sph = 1;
    for (sz k = 1, j = 0; k <= n; ++k) {
        const shell& g = mb.shells[k - 1];
        const i64 l = g.l;
        atom[k] = mb.shell2atom[k - 1];
        j = k > 1 && mb.shell2atom[k - 2] == atom[k] ? j + 1 : 0;
        const auto [it, fresh] = first.try_emplace({mb.ntypes[uz(atom[k] - 1)], j}, i64(ex.size()));
        if (fresh) {
            ex.insert(ex.end(), g.alpha.begin(), g.alpha.end());
            cs.insert(cs.end(), g.contr.begin(), g.contr.end());
        }
        lp1[k] = l + 1;
        deg[k] = (l + 1) * (l + 2) / 2;
        kmin[k] = l * (l + 1) * (l + 2) / 6 + 1;
        kmax[k] = (l + 1) * (l + 2) * (l + 3) / 6;
        nprim[k] = i64(g.alpha.size());
        kprim[k] = it->second;
        kbfn[k] = cart;
        krbfn[k] = sph;
        cart += deg[k];
        sph += 2 * l + 1;
        zetm[k] = g.alpha.empty() ? 0.0 : *std::min_element(g.alpha.begin(), g.alpha.end());
        lmaxp1 = std::max(lmaxp1, l + 1);
    }
    const basdbg_shells sh{atom, lp1, deg, kmin, kmax, nprim, kprim, kbfn, krbfn, zetm};
    basdbg(lmaxp1, 10, natoms, i64(n), sh, ex, cs, 1, 1, log);
}

} // namespace

i64 ehtinp(const ehtinp_args& a, eht_minimal_basis& out) {
    modtrace("init", "ehtinp");
    std::ostream& log = *a.io.out;
    const structure& mol = *a.mol;
    const i64 natoms = mol.natoms;
    const std::string kind = trim(a.kind);
    out = {};
    out.ntypes.assign(uz(natoms), 0);
    const auto done = [&](i64 status) {
        modtrace("exit", "ehtinp");
        return status;
    };
    if (!a.spherical) {
        log << "  Sorry, ehtinp is restricted to spherical AOs (5d, 7f, etc.).\n";
        return done(-1);
    }
    struct shell_template {
        i64 l;
        std::vector<double> alpha, contr;
        double energy;
    };
    std::vector<std::vector<shell_template>> types;
    std::vector<i64> type_of(uz(natoms), 0);
    i64 npt_joint = a.npt0;
    // every definitions line sets the debug level anew: the listing of the joint shells at the end goes
    // by the level the last atom type left
    i64 last_debug = 0;
    const auto excluded = [&](i64 at) {
        return point_charge_label(lower(mol.symbol[uz(at)])) || mol.charge[uz(at)] == 0.0 ||
               a.basis_type[uz(at)] == 0;
    };
    for (i64 at = 0; at < natoms; ++at) {
        if (type_of[uz(at)] != 0 || excluded(at)) continue;
        // the atom type: symbol, orbital basis, charge and ECP core alike
        types.emplace_back();
        const i64 t = i64(types.size());
        const std::string sym = lower(mol.symbol[uz(at)].substr(0, 2));
        for (i64 b = at; b < natoms; ++b)
            if (type_of[uz(b)] == 0 && !excluded(b) && lower(mol.symbol[uz(b)].substr(0, 2)) == sym &&
                a.basis_type[uz(b)] == a.basis_type[uz(at)] && mol.charge[uz(b)] == mol.charge[uz(at)] &&
                a.ncore[uz(b)] == a.ncore[uz(at)])
                type_of[uz(b)] = t;
        const i64 c = a.ncore[uz(at)];
        const i64 z = i64(std::lround(mol.charge[uz(at)])) + c;
        const std::string label = trim(mol.symbol[uz(at)]);
        std::string el = trim(sym);
        if (a.verbose) {
            log << "\n PROVIDING " << kind << "S FOR THE FOLLOWING SET OF ATOMS :\n";
            i64 n = 0;
            for (i64 b = at; b < natoms; ++b) {
                if (type_of[uz(b)] != t) continue;
                std::string lab = mol.symbol[uz(b)];
                lab.resize(8, ' ');
                std::string item = fstr("(i6,1x,a8)", b + 1, lab);
                item.pop_back();
                log << item;
                if (++n % 5 == 0) log << "\n";
            }
            if (n % 5 != 0) log << "\n";
        }
        const eht_definition def = ehtdef(a.defgroup, el, a.libdir, c, a.noask, a.io);
        if (def.ndef < 1) {
            log << "  error in subroutine ehtdef...\n  Sorry cannot construct " << kind << "s without "
                << trim(a.defgroup) << "\n";
            return done(-1);
        }
        std::vector<contraction> basis;
        if (!read_element_basis(def, label, log, basis)) quit(" fatal fault in basget called by ehtinp ");
        bool ok = false;
        std::vector<std::string> raw;
        const std::vector<std::string> lines = read_records(def.filename, ok, &raw);
        // the number of "?" on the definitions line is the debug level of this atom type
        const i64 debug = def.ndebug;
        last_debug = debug;
        if (debug >= 3) {
            contraction_table(log, " aos have been read in :", "  typ   ncon  iprim ", basis, 1, nullptr);
            wrbas(log, def.basisline, basis);
        }
        if (a.verbose && c >= 1 && def.ncoreread == 0 && !all_electron_aos(label, a.io)) return done(-1);
        i64 corel[4] = {0, 0, 0, 0}, needed[4], provided[4] = {0, 0, 0, 0}, lastl = 0, ierr = 0;
        if (c > 0) {
            nspdf(z, c, corel, ierr);
            if (ierr != 0) quit(" unknown core type ");
        }
        nnspdf(z, corel, needed, lastl);
        if (lastl == 0) quit(" nnspdf apocalypse ");
        if (debug >= 1 || a.verbose) {
            if (debug >= 1 && c >= 1) core_lines(log, c, corel);
            if (c == 0) {
                log << fstr("(a,i3,a)", " for the ", z, " electrons of the actual atom you have");
            } else {
                core_lines(log, c, corel);
                log << fstr("(a,i3,a)", " for the remaining ", z - c,
                            " electrons outside of the core you have");
            }
            std::string counts = " to provide at least basis functions for the AO's : ";
            for (int l = 0; l < 4; ++l) {
                counts += fstr("(i3,a1)", needed[l], std::string(1, spdf_letters[l]));
                counts.pop_back();
            }
            log << counts << "\n\n";
        }
        i64 prev_l = 0;
        for (const contraction& k : basis) {
            if (k.l > 3) {
                log << "  the element basis " << def.basisline << " of the " << kind
                    << "s holds functions beyond f, which the minimal basis cannot use\n";
                return done(-1);
            }
            if (k.l < prev_l) {
                log << "  the element basis " << def.basisline
                    << " does not list its contractions by increasing l\n";
                return done(-1);
            }
            prev_l = k.l;
            ++provided[k.l];
        }
        if (!shortfall((" your " + kind + " basis set is less than minimal !").c_str(), needed, provided, z,
                       label, a.io))
            return done(-1);
        std::vector<eht_ao> aos;
        const int rc = read_ao_set(lines, raw, trim(a.aogroup), def.state, def.filename, aos);
        if (rc == 1) {
            log << " missing " << trim(a.aogroup) << " data in " << def.filename << "\n";
            return done(-1);
        }
        if (rc == 2) {
            log << "missing or faulty " << trim(a.aogroup) << " data in " << def.filename << "\n";
            return done(-1);
        }
        // wanted AOs: all, unless an ECP atom uses an all-electron definition (then not its core shells)
        i64 selected[4] = {0, 0, 0, 0};
        std::vector<const eht_ao*> use;
        for (int l = 0; l < 4; ++l)
            for (i64 k = 1; k <= provided[l]; ++k) {
                const eht_ao* found = nullptr;
                for (const eht_ao& ao : aos)
                    if (ao.l == l && ao.k == k) found = &ao;
                if (!found) continue;
                if (i64(found->coef.size()) != provided[l]) {
                    log << "missing or faulty " << trim(a.aogroup) << " data in " << def.filename << "\n";
                    return done(-1);
                }
                const i64 cap = 2 * (2 * l + 1);
                const bool wanted = c == 0 || def.ncoreread != 0 || k > (corel[l] + cap - 1) / cap;
                if (!wanted) continue;
                ++selected[l];
                use.push_back(found);
            }
        if (!shortfall((" " + kind + "s missing :").c_str(), needed, selected, z, label, a.io))
            return done(-1);
        // one minimal contraction per AO: every element contraction of its l, weighted by the AO's
        // coefficient
        std::vector<contraction> assigned;
        std::vector<double> energies;
        for (const eht_ao* ao : use) {
            contraction m;
            m.l = ao->l;
            i64 idx = 0;
            for (const contraction& k : basis) {
                if (k.l != ao->l) continue;
                for (sz p = 0; p < k.alpha.size(); ++p) {
                    m.alpha.push_back(k.alpha[p]);
                    m.coef.push_back(ao->coef[uz(idx)] * k.coef[p]);
                }
                ++idx;
            }
            if (debug >= 3) assigned.push_back(m), energies.push_back(ao->energy);
            normalise(m);
            shell_template s{m.l, m.alpha, {}, ao->energy};
            for (sz p = 0; p < m.alpha.size(); ++p)
                s.contr.push_back(m.coef[p] * primitive_norm(m.alpha[p], m.l));
            types[uz(t - 1)].push_back(std::move(s));
        }
        // the minimal primitives follow the orbital basis's and those of the types before
        if (debug >= 3) {
            contraction_table(log, " aos have been assigned", "  typ   ncon  iprim  eigenvalue ", assigned,
                              npt_joint + 1, &energies);
            wrbas(log, def.basisline, assigned);
        }
        for (const shell_template& m : types[uz(t - 1)])
            npt_joint += i64(m.alpha.size());
    }
    for (i64 at = 0; at < natoms; ++at) {
        const i64 t = type_of[uz(at)];
        out.ntypes[uz(at)] = t;
        if (t == 0) continue;
        for (const shell_template& s : types[uz(t - 1)]) {
            shell g;
            g.l = int(s.l);
            g.pure = true;
            g.O = {mol.x(1, at + 1), mol.x(2, at + 1), mol.x(3, at + 1)};
            g.alpha = s.alpha;
            g.contr = s.contr;
            out.shells.push_back(std::move(g));
            out.shell2atom.push_back(at + 1);
            out.energy.push_back(s.energy);
        }
    }
    if (last_debug != 0) list_minimal_shells(log, out, natoms, a.npt0);
    return done(0);
}

} // namespace qx
