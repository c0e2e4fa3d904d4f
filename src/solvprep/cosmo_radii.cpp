/*
 * Collects cavity radii in a dialogue and writes them as the $cosmo_atoms group. Atoms of equal
 * symbol and radius share a group, kept as a linked list of ascending atom numbers: first holds
 * the lowest atom, next leads on and ends with n + 1, and a next of 0 marks an atom without a
 * group. setcosrad parses an answer and passes the chosen atoms to assign, which regroups them
 * through outlst and searchlst. Atoms and groups count from 1, the vectors from 0. Radii are held
 * in bohr until writcosrad converts them.
 */
#include "solvprep/cosmo_radii.hpp"

#include "cosmolib/cosmo_quantities.hpp"

#include "solvprep/terminal.hpp"
#include "utilib/constants.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace qx::solvprep {

namespace {

using i64 = std::int64_t;
using sz = std::size_t;

// k counts from 1. The fixed width of two lets symbols be compared with plain ==, as with "q " in
// slot_of.
std::string sym2(std::span<const std::string> symbols, i64 k) {
    return pad_to(symbols[sz(k - 1)], 2);
}

// The slot of an atom's symbol: its nuclear charge for hydrogen to plutonium, 95 for "q", 0 for none.
i64 slot_of(const std::string& symbol) {
    if (symbol == "q ") return 95;
    std::string folded = symbol;
    i64 z = -1;
    nugrep(folded, z);
    // The comparison admits a symbol only if nugrep leaves the copy as it was.
    return folded == symbol && z >= 1 && z <= 94 ? z : 0;
}

void print_menu(i64 n, i64 defined) {
    const std::string stars(52, '*');
    say("");
    say_free(stars);
    say_free("***           radius definition menu             ***");
    say_free(stars);
    say("");
    say_raw(fstr("(' ( #atoms=',I5,' --- #radius=',I5,' )')", n, defined));
    for (const char* l :
         {"", "enter your definitions in the following way: ", "<order> <atoms> <radius>", "",
          "<order>  : r  - define radius", "         : qq - quit", "         : *  - finish radius definition",
          "", "<atoms>  : all", "         : a list of atomic indices like 1-5,7,10",
          "         : an element name like \"c\"", "", " <radius>: o  - optimized radii only",
          "         : b  - opt. rad. if defined,", "              non-opt. rad. (mostly bondii*1.17) else",
          "         : own proposal like 1.256", "           if radius is in Bohr units append b", ""})
        if (*l == '\0')
            say("");
        else
            say_free(l);
}

// The atoms of an index list such as 1-3,5 into mask; false when the list cannot be read.
bool read_index_list(std::string_view word, i64 n, std::vector<bool>& mask) {
    // Items are taken off this working copy one at a time until it is blank. For "1-3,5" the first
    // pass marks atoms 1 to 3 and the second marks atom 5.
    std::string copy = pad_to(word, std::max<sz>(80, word.size() + 1));
    while (len_trim(copy) > 0) {
        if (const auto c = copy.find(','); c != std::string::npos) copy[c] = ' ';
        std::string first_word;
        i64 nlen = 0;
        rdchar(copy, first_word, -i64(copy.size()), nlen);
        if (nlen <= 0) return false;
        // the atom numbers are judged below, where a list out of range is asked again
        const auto whole = number_domain::integer();
        const std::string where = number_place("COSMO radii", "the dialogue", trim_right(word));
        i64 a = 0, b = 0;
        // first_word only tells a range from a single number; the numbers themselves are read from
        // copy, where the dash has to become a blank first.
        if (first_word.find('-') == std::string::npos) {
            rdintg(copy, a, 1, nlen, whole, "atom", where);
            if (nlen <= 0) return false;
            b = a;
        } else {
            copy[copy.find('-')] = ' ';
            rdintg(copy, a, 1, nlen, whole, "atom", where);
            if (nlen <= 0) return false;
            rdintg(copy, b, 1, nlen, whole, "atom", where);
            if (nlen <= 0) return false;
        }
        // Refuses atom 0, a reversed range such as 5-3 and numbers above n. Items before the bad
        // one are already marked by then, so the caller must not use mask after false and has to
        // clear it before the next list.
        if (a < 1 || a > b || b > n) return false;
        for (i64 k = a; k <= b; ++k)
            mask[sz(k - 1)] = true;
    }
    return true;
}

// A radius answer is judged as $cosmo_atoms will carry it: in Angstrom, converted with the group writer's
// own factor. Where the typed number itself lies inside the range the refusal names (999.9999 A is
// written as 1000.0001, a bohr value is another number of Angstrom), the refusal gives the carried value
// too (solvprep_radius_converted_beyond_f8_4).
bool carried_radius_fits(double value, bool bohr, std::string_view word, std::string_view answer) {
    const double carried = (bohr ? value : value / bohr_angstrom) * bohr_angstrom_1986;
    const number_domain field = cosmo::cavity_radius.accepted();
    // answer_in decides both the accepted values and those where the typed number is itself out of
    // range. Only a number that leaves the range through conversion goes on to the longer message
    // below.
    if (field.holds(carried) || !field.holds(value))
        return answer_in(carried, word, answer, field, cosmo::cavity_radius.name);
    std::string shown = fstr("(g16.9)", carried);
    shown.pop_back(); // the record's newline
    adjust_left(shown);
    say_free(dialogue_place(answer) + ": " + std::string(cosmo::cavity_radius.name) + " \"" +
             std::string(word) + "\" " + field.refusal(carried, cosmo::cavity_radius.name) +
             " as $cosmo_atoms carries it (" + std::string(trim_right(shown)) + " A)");
    return false;
}

// Gives atom k the radius value (bohr), moving it between groups when it changes.
void assign(i64 k, double value, std::span<const std::string> symbols, cosmo_atom_radii& r) {
    const sz i = sz(k - 1);
    // The atom has no group yet, so there is nothing to unlink, and this is the one place where
    // assign lowers nwithout. The radius must be set before searchlst, which compares it.
    if (r.next[i] == 0) {
        r.radius[i] = value;
        --r.nwithout;
        searchlst(k, symbols, r);
    } else if (std::abs(r.radius[i] - value) > 1.0e-8) {
        // A change of 1.0e-8 bohr or less never gets here and leaves the atom in its group. outlst
        // finds the atom by its links, not its radius, so the new value may already be in place;
        // it has to run before searchlst overwrites those links.
        r.radius[i] = value;
        outlst(k, r);
        searchlst(k, symbols, r);
    }
}

} // namespace

// Fills two tables indexed by nuclear charge minus one, in bohr. Without the file the tables are
// returned unfilled and the menu still works with typed radii; an unreadable file or line stops
// the run.
radius_tables load_radius_tables() {
    radius_tables t;
    const char* env = std::getenv("QUIVRDIR");
    const std::string file =
        std::string(trim_right(env ? std::string_view(env).substr(0, 200) : "")) + "/parameter/radii.cosmo";
    if (!std::filesystem::is_regular_file(file)) {
        say_raw(fstr("(2a)", " COSMO: cannot find radii.cosmo ", "file of distribution"));
        say(" Accepting own proposals only!!!");
        return t;
    }
    i64 unit = file_utils::getunit(file);
    if (fio::open(unit, {.file = file, .status = fio::file_status::old_file, .read_only = true}) != 0)
        quit("cannot open radii file properly");
    std::string line;
    const std::string in = "radii file " + file;
    for (;;) {
        const int st = fio::read_line(unit, line, 200);
        if (st < 0) break;
        if (st > 0) quit("COSMO: Error reading radii file");
        wisch(line);
        if (line[0] == '#' || line.starts_with("Version")) continue;
        std::string symbol(2, ' ');
        double radius = -1.0, extra = -1.0;
        i64 marker = -1;
        // the numbers of the line as the menu offers them: a radius that is no finite number would be
        // written into $cosmo_atoms as it is (one of 0 or less stands for none, as the menu says)
        if (lread(line, symbol, fref(radius, number_domain::finite(), "radius", in),
                  fref(marker, number_domain::integer(), "marker", in),
                  fref(extra, number_domain::finite(), "value", in)) > 0) {
            say_raw(fstr("(2a)", " COSMO: cannot read following ", "line of radii.cosmo file:"));
            say_raw(fstr("(8x,a)", trim_right(line)));
            quit("solvprep: read error");
        }
        i64 z = -1;
        nugrep(symbol, z);
        if (z < 0) {
            say_raw(fstr("(3a)", " COSMO WARNING : Cannot get nuc. ", "charge of :", symbol));
            quit("error: cannot get nuc charge");
        }
        // one of 0 or less stands for none; any other is written into $cosmo_atoms when an atom takes it
        if (radius > 0.0) cosmo::cavity_radius.checked(radius, "", in + ", line \"" + std::string(trim_right(line)) + "\"");
        if (z > 94) continue; // no slot for it
        // Charge 0 shares index 94 with slot 95, the one slot_of gives to "q"; carbon with charge
        // 6 goes to index 5.
        const sz s = sz(z == 0 ? 95 : z) - 1;
        // A radius of 0 or less is stored as well, and setcosrad's value > 0.0 test then treats it
        // as missing. A later line for the same element overwrites this entry.
        t.any[s] = radius / bohr_angstrom;
        // A marker above 1 enters the radius in both tables, so the answer b can use it as well as
        // o.
        if (marker > 1) t.optimised[s] = radius / bohr_angstrom;
    }
    file_utils::releaseunit(unit, "keep");
    return t;
}

// The state before any assignment. A next of 0 cannot be mistaken for a link, since atoms start at
// 1 and a list ends with n + 1. There are never more groups than atoms, so n entries are enough
// for first.
cosmo_atom_radii no_radii(i64 n) {
    cosmo_atom_radii r;
    r.first.assign(sz(n), 0);
    r.next.assign(sz(n), 0);
    r.group.assign(sz(n), 0);
    r.radius.assign(sz(n), 0.0);
    r.nwithout = n;
    return r;
}

// Rebuilds the groups from the radii while keeping their order. Atoms are fed to searchlst by old
// group number and, thanks to the stable sort, by ascending atom number within it. If atoms 1 and
// 2 of group 1 now differ in radius, they become groups 1 and 2 and the old group 2 moves to 3;
// groups with equal symbol and radius merge. Atoms without a group stay without one.
void settle_radii(std::span<const std::string> symbols, cosmo_atom_radii& r) {
    const i64 n = i64(symbols.size());
    std::vector<i64> order;
    for (i64 k = 1; k <= n; ++k)
        if (r.next[sz(k - 1)] > 0) order.push_back(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](i64 a, i64 b) { return r.group[sz(a - 1)] < r.group[sz(b - 1)]; });
    cosmo_atom_radii s = no_radii(n);
    // searchlst compares radii, so they must all be in place before the first atom is linked.
    s.radius = r.radius;
    for (i64 k : order) {
        // searchlst does not touch nwithout, so the count is kept here, as it is in assign.
        --s.nwithout;
        searchlst(k, symbols, s);
    }
    r = std::move(s);
}

// Links atom k into the group with its symbol and radius, or opens a new last group. The radius of
// k must be set and k must not be in a list, or its old links would be overwritten.
void searchlst(i64 k, std::span<const std::string> symbols, cosmo_atom_radii& r) {
    const i64 n = i64(symbols.size());
    auto next = [&](i64 a) -> i64& { return r.next[sz(a - 1)]; };
    for (i64 g = 1; g <= r.ngroups; ++g) {
        const i64 f = r.first[sz(g - 1)];
        // The radii must be exactly equal, so values that differ only by rounding form separate
        // groups. Reading the first atom relies on every group up to ngroups having a member,
        // which outlst maintains.
        if (sym2(symbols, f) != sym2(symbols, k) || r.radius[sz(f - 1)] != r.radius[sz(k - 1)]) continue;
        r.group[sz(k - 1)] = g;
        // A lower atom becomes the new head, so that first stays the lowest number of the group.
        if (k < f) {
            next(k) = f;
            r.first[sz(g - 1)] = k;
        } else {
            i64 p = f;
            // Stops at the last member below k. With the list 2, 5 and k = 4, p stays at 2, then 4
            // points to 5 and 2 points to 4. If k is the highest, next(p) is n + 1 and k inherits
            // that end mark.
            while (next(p) <= n && next(p) < k)
                p = next(p);
            next(k) = next(p);
            next(p) = k;
        }
        return;
    }
    const i64 g = ++r.ngroups;
    if (i64(r.first.size()) < g) r.first.resize(sz(g), 0);
    r.first[sz(g - 1)] = k;
    next(k) = n + 1;
    r.group[sz(k - 1)] = g;
}

// Unlinks atom k, which must be in a group: the search for its predecessor ends only when it meets
// k. next and group of k keep their old values, so searchlst has to follow at once, as in assign.
void outlst(i64 k, cosmo_atom_radii& r) {
    const i64 n = i64(r.next.size());
    auto next = [&](i64 a) -> i64& { return r.next[sz(a - 1)]; };
    const i64 g = r.group[sz(k - 1)];
    i64& first = r.first[sz(g - 1)];
    if (first != k) {
        i64 p = first;
        while (next(p) != k)
            p = next(p);
        next(p) = next(k);
    } else if (next(k) <= n) {
        // The head leaves but others remain, so the next higher atom becomes first.
        first = next(k);
    } else {
        // The group is empty now: the last group takes its number, so the numbers stay without gaps.
        const i64 h = r.ngroups;
        // If atom k was alone in group 1 of 3, group 3 becomes group 1 and two groups remain.
        // first is a reference into r.first, so the assignment moves the head, and the loop then
        // relabels the members.
        if (h != g) {
            first = r.first[sz(h - 1)];
            for (i64 a = first; a <= n; a = next(a))
                r.group[sz(a - 1)] = g;
        }
        r.first[sz(h - 1)] = 0;
        --r.ngroups;
    }
}

// Prints the radii as stored, in bohr; the group number appears only on the line of the group's
// first atom.
void wrtlst(std::span<const std::string> symbols, const cosmo_atom_radii& r) {
    if (r.ngroups < 1) return;
    const i64 n = i64(symbols.size());
    say("Group   atom   mtype   radius");
    for (i64 g = 1; g <= r.ngroups; ++g) {
        i64 a = r.first[sz(g - 1)];
        say_raw(fstr("(I5,2x,I5,4x,A2,6x,F5.2)", g, a, sym2(symbols, a), r.radius[sz(a - 1)]));
        for (a = r.next[sz(a - 1)]; a <= n; a = r.next[sz(a - 1)])
            say_raw(fstr("(7x,I5,4x,A2,6x,F5.2)", a, sym2(symbols, a), r.radius[sz(a - 1)]));
    }
}

// Runs the radius menu until every atom has a radius. An answer that cannot be used brings the
// menu back and leaves the groups as they were.
void setcosrad(std::span<const std::string> symbols, cosmo_atom_radii& r) {
    const i64 n = i64(symbols.size());
    const radius_tables tables = load_radius_tables();
    std::vector<i64> slot(static_cast<sz>(n));
    for (i64 k = 1; k <= n; ++k) {
        slot[sz(k - 1)] = slot_of(sym2(symbols, k));
        // Stopping here ensures that each atom has a slot of at least 1, which the table lookup
        // below needs when it subtracts 1.
        if (slot[sz(k - 1)] == 0) {
            say_free("setcosrad : unknown atom types!");
            throw stop_run(1);
        }
    }

    std::vector<bool> mask(static_cast<sz>(n));
    for (;;) {
        print_menu(n, n - r.nwithout);
        const std::string answer = answer_line();
        if (answer[0] == ' ') continue;
        if (answer[0] == '*' || answer[0] == 'q') {
            // The only way out of the dialogue: both * and q are turned down while any atom lacks
            // a radius.
            if (r.nwithout == 0) return;
            say_free("you did not define a complete set of radii");
            continue;
        }
        if (answer[0] != 'r' || answer[1] != ' ') {
            say_free("??? " + std::string(trim_right(answer)));
            continue;
        }
        i64 ab = 0, ae = 0;
        // Word positions count from 1, and 0 means that no word was found. "r all 1.5" gives 3 and
        // 5, hence substr(2, 3).
        nextwd(answer, 2, ab, ae);
        if (ab == 0) {
            say_free("atom specification is missing!");
            continue;
        }
        const std::string_view atoms = std::string_view(answer).substr(sz(ab - 1), sz(ae - ab + 1));
        std::fill(mask.begin(), mask.end(), false);
        if (atoms == "all") {
            std::fill(mask.begin(), mask.end(), true);
        } else if (atoms[0] == '"') {
            // Quotes included, one or two letters make a length of 3 or 4. The letters are padded
            // to two, so "c" in quotes matches the symbol "c ".
            if (atoms.size() != 3 && atoms.size() != 4) {
                say_free("element name incomprehensible!");
                continue;
            }
            const std::string element = pad_to(atoms.substr(1, atoms.size() - 2), 2);
            for (i64 k = 1; k <= n; ++k)
                mask[sz(k - 1)] = sym2(symbols, k) == element;
        } else if (!read_index_list(atoms, n, mask)) {
            say_free("cannot recognize atomic index list");
            continue;
        }

        i64 rb = 0, re = 0;
        nextwd(answer, ae, rb, re);
        if (rb == 0) {
            say_free("radius specification is missing!");
            continue;
        }
        std::string word(answer.substr(sz(rb - 1), sz(re - rb + 1)));
        // The first letter alone selects the table.
        if (word[0] == 'b' || word[0] == 'o') {
            const bool optimised = word[0] == 'o';
            for (i64 k = 1; k <= n; ++k) {
                if (!mask[sz(k - 1)]) continue;
                const sz s = sz(slot[sz(k - 1)] - 1);
                const double value = optimised ? tables.optimised[s] : tables.any[s];
                // Atoms are treated one by one: one without a table radius gets a message and
                // keeps what it had, while the others are still assigned.
                if (value > 0.0)
                    assign(k, value, symbols, r);
                else if (optimised)
                    say_raw(fstr("(a,I5,3a)", "no optimized radius available for atom ", k, " (",
                                 sym2(symbols, k), ")"));
                else
                    say_raw(lstr("no bondii radius available for atom ", k, " (" + sym2(symbols, k) + ")"));
            }
        } else {
            bool bohr = false;
            // The unit may be attached, as in 2.5b, or follow as a word of its own, as in 2.5 b.
            // An attached b has to be removed before the number is read.
            if (word.back() == 'b' || word.back() == 'B') {
                word.pop_back();
                bohr = true;
            } else {
                i64 ub = 0, ue = 0;
                nextwd(answer, re, ub, ue);
                bohr = ub != 0 && (answer[sz(ub - 1)] == 'b' || answer[sz(ub - 1)] == 'B');
            }
            double value = 0.0;
            if (nonfinite_number(word)) {
                answer_real(word, answer, value, "radius"); // says why; nothing is assigned, the menu comes again
            } else if (!answer_real(word, answer, value, "radius")) {
                say_free("radius incomprehensible!");
            } else if (!carried_radius_fits(value, bohr, word, answer)) {
                // nothing is assigned; the menu comes again
            } else {
                // Converted only now, because carried_radius_fits expects the number as typed,
                // together with its unit.
                if (!bohr) value /= bohr_angstrom;
                for (i64 k = 1; k <= n; ++k)
                    if (mask[sz(k - 1)]) assign(k, value, symbols, r);
            }
        }
        wrtlst(symbols, r);
    }
}

// Writes one entry per group: the symbol, the atom list on as many lines as it needs, then the
// shared radius in Angstrom.
std::string writcosrad(std::span<const std::string> symbols, const cosmo_atom_radii& r) {
    const i64 n = i64(symbols.size());
    std::string g = "$cosmo_atoms\n# radii in Angstrom units\n";
    for (i64 grp = 1; grp <= r.ngroups; ++grp) {
        // The linked list becomes a 0/1 mark per atom, the form in which wrlist receives the
        // selection.
        std::vector<i64> marks(static_cast<sz>(n), 0);
        const i64 f = r.first[sz(grp - 1)];
        for (i64 a = f; a <= n; a = r.next[sz(a - 1)])
            marks[sz(a - 1)] = 1;
        std::string line(80, ' ');
        line.replace(0, 2, sym2(symbols, f));
        i64 status = 0, continuations = 0;
        for (;;) {
            // status is handed back to wrlist on each pass so that the list can go on over several
            // lines; 0 ends it.
            wrlist(n, 1, 4, 78, status, marks, line);
            // Column 80 gets the continuation mark on the last list line too, since the radius
            // line still follows.
            line[79] = '\\';
            g += line + "\n";
            if (status == 0) break;
            if (++continuations > 200) {
                say_free("subroutine writcosrad:");
                say_free("more than 200 lines  for atom list");
                quit("error in cosmo part");
            }
            line.assign(80, ' ');
        }
        // The first atom's radius stands for the whole group, because searchlst admits only
        // members with an equal one.
        g += fstr("('   radius=',F8.4)", r.radius[sz(f - 1)] * bohr_angstrom_1986);
    }
    return g;
}

} // namespace qx::solvprep
