/*
 * Turns the $cosmo_atoms group of the control file into cavity radii, with the atoms of a group
 * held as a linked list. An atom line is used up item by item, and the atoms it names are marked
 * with -1 in next. The radius line that follows gathers the marked atoms into a new group and
 * overwrites the marks with the chain. So next is both work mark and result, and any value but 0
 * means that the atom is already taken. Unreadable input prints a message, sets status to 1 and
 * returns at once, leaving the marks made so far.
 */
#include "cosmolib/cosmoatodef.hpp"
#include "cosmolib/cosmo_quantities.hpp"

#include "utilib/constants.hpp"
#include "utilib/control_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

#include <string_view>

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr i64 out_unit = 6;
constexpr std::size_t line_length = 80;

void say(std::string_view text) {
    fio::write_text(out_unit, std::string(text) + "\n");
}

// Blanks next to a '-' go, so that "1 - 3" reads as the range 1-3; the line keeps its length.
void close_up_dashes(std::string& line) {
    std::string out;
    out.reserve(line.size());
    // In "1 - 3" the first blank goes because its run ends at the '-', the second because the '-'
    // is by then the last character kept.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            std::size_t j = i;
            while (j < line.size() && line[j] == ' ')
                ++j;
            if (j < line.size() && line[j] == '-') continue; // blank before a '-'
            if (!out.empty() && out.back() == '-') continue; // blank after a '-'
        }
        out.push_back(line[i]);
    }
    // Padding restores the dropped characters as blanks at the end, so the fixed positions the
    // caller tests stay valid.
    line = pad_to(out, line.size());
}

// The next line of the group: false at the end of the file.
bool next_line(i64 unit, std::string& line) {
    return fio::read_line(unit, line, line_length) == 0;
}

} // namespace

void cosmoatodef(i64 unit, i64 n, std::span<const std::string> symbols, cosmo_atom_radii& r, i64& status) {
    status = 0;
    std::string line(line_length, ' ');
    i64 ipos = 0;
    getstr(unit, 1, ipos, line, "$cosmo_atoms");
    if (ipos < 0) return;

    auto symbol_of = [&](i64 k) { return pad_to(symbols[std::size_t(k - 1)], 2); };
    auto fail_list = [&] {
        say(" $cosmo_atoms:cannot recognize atomic ind. list");
        status = 1;
    };

    r.ngroups = 0;
    bool more = next_line(unit, line);
    while (more) {
        wisch(line);
        if (line[0] == ' ' || line[0] == '#') {
            more = next_line(unit, line);
            continue;
        }
        if (line[0] == '$') break;

        // Atom line: the element symbol first.
        std::string sym;
        i64 nlen = 0;
        rdchar(line, sym, -2, nlen);
        if (nlen <= 0) {
            say(" cosmoatodef : no element symbol specified in $cosmo_atoms");
            status = 1;
            return;
        }
        sym = pad_to(sym, 2);
        // The check gets a copy, so sym stays as read for the comparison with the structure's
        // symbols further down.
        std::string folded = sym;
        if (nuchar(folded) == -1) {
            say(" cosmoatodef : illegal atom symbol " + std::string(trim_right(line)) + " in $cosmo_atoms");
            status = 1;
            return;
        }
        // The symbol starts in column 1, as blank lines were skipped above, and is still in the
        // line. Blanking two columns leaves the atom list alone.
        line[0] = line[1] = ' ';

        // Item loop over the list, following continuation lines, up to the radius line.
        bool radius_line = false;
        // A list has to end in a backslash, even when the radius line comes next. One that simply
        // runs out of text yields an empty word below and fails.
        for (;;) {
            wisch(line);
            if (line[0] == '\\') {
                do {
                    more = next_line(unit, line);
                } while (more && line[0] == '#');
                if (!more || line[0] == '$') {
                    more = false;
                    break;
                }
                if (line.find("radius") != std::string::npos) {
                    radius_line = true;
                    break;
                }
                continue;
            }
            // One comma per pass is enough: "1,2,3" becomes "1 2,3", the 1 is taken, and the next
            // pass meets "2,3".
            if (const auto c = line.find(','); c != std::string::npos) line[c] = ' ';
            close_up_dashes(line);
            std::string word;
            // This read just shows whether the item is a range; the numbers themselves are then
            // taken from line, which still holds the item.
            rdchar(line, word, -i64(line_length), nlen);
            if (nlen <= 0) return fail_list();
            i64 first = 0, last = 0;
            // atom numbers: any whole number, the list judged against the atoms below with its message
            const std::string where = "$cosmo_atoms, line \"" + std::string(trim_right(line)) + "\"";
            const number_domain atom = number_domain::integer();
            if (word.find('-') != std::string::npos) {
                // The first '-' of the line belongs to this item, so "1-3 5" becomes "1 3 5" and
                // the two reads give first = 1 and last = 3.
                line[line.find('-')] = ' ';
                rdintg(line, first, 1, nlen, atom, "atom", where);
                if (nlen <= 0) return fail_list();
                rdintg(line, last, 1, nlen, atom, "atom", where);
                if (nlen <= 0) return fail_list();
            } else {
                rdintg(line, first, 1, nlen, atom, "atom", where);
                if (nlen <= 0) return fail_list();
                last = first;
            }
            // Checked before the loop because the atom numbers index next and symbols directly. A
            // descending range such as 3-1 is refused, not swapped.
            if (first < 1 || last < 1 || last < first || last > n) return fail_list();
            for (i64 i = first; i <= last; ++i) {
                i64& link = r.next[std::size_t(i - 1)];
                // Nonzero is either -1 from this same list or a chain value from an earlier group.
                // Leaving it alone keeps an atom of an earlier group out of the scan for -1 below,
                // so its first radius stands.
                if (link != 0) {
                    fio::write(out_unit, "(a,i3,2a)", " W A R N I N G : ATOM NR.", i, sym,
                               " MAY BE REFERENCED TWICE");
                    say(" IN DATA GROUP $cosmo_atoms.");
                    say(" THE FIRST REFERENCE WILL BE USED !");
                } else {
                    link = -1;
                }
                if (symbol_of(i) != sym) {
                    say(" atom " + std::to_string(i) + " is " + symbol_of(i) + " but not " + sym);
                    status = 1;
                    return;
                }
            }
        }
        // The file or the group ended before a radius line. The atoms just marked keep -1 and stay
        // counted in nwithout, while status remains 0.
        if (!radius_line) break;

        // Radius line: the value after the '=' that follows the word radius.
        const std::string where = "$cosmo_atoms, line \"" +
                                  std::string(trim_right(line.substr(line.find_first_not_of(' ')))) + "\"";
        // Blanks everything through the word radius without changing the line length; the same is
        // done below through the '='.
        line.replace(0, line.find("radius") + 6, line.find("radius") + 6, ' ');
        wisch(line);
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            say(" $cosmo_atoms : missing = in line radius");
            status = 1;
            return;
        }
        line.replace(0, eq + 1, eq + 1, ' ');
        wisch(line);
        double value = 0.0;
        if (next_real_in(line, value, cosmo::cavity_radius.accepted(), cosmo::cavity_radius.name, where) <= 0) {
            say(" $cosmo_atoms : could not read radius for atom " + sym);
            status = 1;
            return;
        }
        // The number is used up even if all atoms of the list already belonged to earlier groups;
        // such a group sets no first atom.
        const i64 g = ++r.ngroups;
        if (i64(r.first.size()) < g) r.first.resize(std::size_t(g), 0);
        i64 prev = 0;
        // Scanning by atom number makes the chain ascending whatever the order in the list. With n
        // = 5 and the list 3,1, first becomes 1, next of atom 1 becomes 3 and next of atom 3
        // becomes 6.
        for (i64 i = 1; i <= n; ++i) {
            if (r.next[std::size_t(i - 1)] != -1) continue;
            r.radius[std::size_t(i - 1)] = value / bohr_angstrom;
            r.group[std::size_t(i - 1)] = g;
            --r.nwithout;
            if (prev == 0)
                r.first[std::size_t(g - 1)] = i;
            else
                r.next[std::size_t(prev - 1)] = i;
            prev = i;
        }
        // n + 1 lies past the last atom and so ends the chain, and being nonzero it still marks
        // the atom as taken.
        if (prev != 0) r.next[std::size_t(prev - 1)] = n + 1;
        more = next_line(unit, line);
    }
    if (r.nwithout > 0) say(" missing rad. for " + std::to_string(r.nwithout) + " in $cosmo_atoms");
}

} // namespace qx
