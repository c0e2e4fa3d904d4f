/*
 * Derives elements, bonded neighbours, bonds and force-field types from atom labels and
 * coordinates, and gathers them in one shared topology. The steps build on each other: getgp
 * stores each atom's table position and group, getnxt12 turns positions into radii and radii into
 * neighbour lists, and autouff combines group and neighbour count into a type name. atomtype then
 * matches that name against the type table and stores the index. boana changes nothing and
 * summarises the result as text.
 */
#include "ufflib/typing.hpp"

#include "ufflib/atom_types.hpp"
#include "ufflib/checktopo.hpp"
#include "ufflib/free_line.hpp"
#include "ufflib/internal_coords.hpp"
#include "ufflib/uff_stop.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/text.hpp"

#include <array>
#include <cmath>
#include <ostream>

namespace qx::uff {

namespace {

// The tables keep 18 positions a row, the columns of the periodic table.
// clang-format off
// Periods 1 to 6 in 18 columns (La in group 3 of period 6), then Fr, Ra, Ac, the lanthanides Ce-Lu
// and the actinides Th-Lr; position 140 is empty.
constexpr std::array<const char*, 140> symbols = {
    "h_", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "he",
    "li", "be", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "b_", "c_", "n_", "o_", "f_", "ne",
    "na", "mg", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "  ", "al", "si", "p_", "s_", "cl", "ar",
    "k_", "ca", "sc", "ti", "v_", "cr", "mn", "fe", "co", "ni", "cu", "zn", "ga", "ge", "as", "se", "br", "kr",
    "rb", "sr", "y_", "zr", "nb", "mo", "tc", "ru", "rh", "pd", "ag", "cd", "in", "sn", "sb", "te", "i_", "xe",
    "cs", "ba", "la", "hf", "ta", "w_", "re", "os", "ir", "pt", "au", "hg", "tl", "pb", "bi", "po", "at", "rn",
    "fr", "ra", "ac", "ce", "pr", "nd", "pm", "sm", "eu", "gd", "tb", "dy", "ho", "er", "tm", "yb", "lu", "th",
    "pa", "u_", "np", "pu", "am", "cm", "bk", "cf", "es", "fm", "md", "no", "lr", "  "};

// Runs parallel to symbols, so an entry moved in one table must move in the other: position 32 is
// c_ there and 77 here.
constexpr std::array<double, 140> radii = {
    37, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19,
    157, 112, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 89, 77, 74, 74, 72, 70,
    191, 160, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 143, 117, 110, 104, 99, 95,
    235, 197, 164, 147, 135, 129, 137, 126, 125, 125, 128, 137, 153, 139, 121, 117, 114, 111,
    250, 215, 182, 160, 147, 140, 135, 134, 134, 137, 144, 152, 167, 158, 161, 137, 133, 129,
    272, 224, 187, 159, 147, 141, 137, 135, 136, 139, 144, 155, 171, 175, 182, 164, 145, 140,
    282, 235, 188, 181.8, 182.4, 181.4, 183.4, 180.4, 208.4, 180.4, 177.3, 178.1, 176.2, 176.1, 175.9, 193.3, 173.8, 179,
    163, 156, 155, 159, 173, 174, 170, 186, 186, 186, 186, 186, 186, 0};

// clang-format on

// Bohr per pm (0.01 / 0.529177...), the factor of the bond criterion.
constexpr double bohr_per_pm = 0.01889725988578923;

} // namespace

// Positions count from 1. The 0 that element_position returns for an unknown element wraps to a
// huge index, and at() throws instead of reading outside the table.
std::string_view element_symbol(std::int64_t p) {
    return symbols.at(static_cast<std::size_t>(p - 1));
}

double covalent_radius(std::int64_t p) {
    return radii.at(static_cast<std::size_t>(p - 1));
}

// The comparison is case-sensitive against lower-case symbols. A blank label becomes " _", which
// differs from the two-blank entries, so an empty position is never returned.
std::int64_t element_position(std::string_view label) {
    std::string cs = pad_to(label, 2);
    if (cs[1] == ' ') cs[1] = '_';
    for (std::int64_t p = 1; p <= 139; ++p)
        if (cs == symbols[static_cast<std::size_t>(p - 1)]) return p;
    return 0;
}

void getgp(topology& top, const std::vector<std::string>& labels) {
    auto gp = top.gp();
    for (std::int64_t a = 1; a <= top.natoms; ++a) {
        const std::string& lab = labels[static_cast<std::size_t>(a - 1)];
        const std::int64_t p = element_position(lab);
        if (p == 0) {
            std::string cs = pad_to(lab, 2);
            if (cs[1] == ' ') cs[1] = '_';
            stop_run(fstr("(a)", "<UFF<-getgp> : Invalid atom !") +
                     fstr("(a,a)", "             cs=", cs, "/"));
        }
        // Up to position 110 the 18-column layout gives group and period directly: c_ at 32 yields
        // 31 % 18 + 1 = 14 and 31 / 18 + 1 = 2.
        if (p <= 110) {
            gp(a, 1) = (p - 1) % 18 + 1;
            gp(a, 2) = (p - 1) / 18 + 1;
        } else {
            // Beyond 110 the entries are packed without gaps and the column arithmetic fails: ce
            // at 112 would land in group 4. They are all put in group 3, and the second value
            // separates positions up to lu (125) from those starting at th (126).
            gp(a, 1) = 3;
            gp(a, 2) = p <= 125 ? 1 : 2;
        }
        gp(a, 3) = p;
    }
}

void getnxt12(topology& top, const double* xyz, double dfac, bool interactive,
              const std::vector<std::string>& labels, std::istream& in, std::ostream& out) {
    const std::int64_t n = top.natoms;
    auto gp = top.gp();
    auto a12 = top.a12();
    // The counts double as insertion indices in try_pair, so leftovers from an earlier call would
    // make new neighbours append behind old ones.
    for (std::int64_t i = 0; i < n; ++i)
        top.nxtnei12[static_cast<std::size_t>(i)] = 0;
    auto try_pair = [&](std::int64_t a, std::int64_t b) {
        const double ra = covalent_radius(gp(a, 3)), rb = covalent_radius(gp(b, 3));
        const double d2 = distance2(xyz, a, b);
        // With dfac = 1 two carbons give (77 + 77) * 0.018897 = 2.91 bohr as the longest bond.
        // Squares are compared, which spares a root for every pair.
        const double cut = dfac * (ra + rb) * bohr_per_pm;
        if (d2 <= cut * cut) a12(a, ++top.nxtnei12[static_cast<std::size_t>(a - 1)]) = b;
    };
    // Every pair is tried from both sides, so a bond appears in both atoms' lists, each in
    // ascending order. The split loop leaves out b = a, whose zero distance would pass as a bond.
    for (std::int64_t a = 1; a <= n; ++a) {
        for (std::int64_t b = 1; b < a; ++b)
            try_pair(a, b);
        for (std::int64_t b = a + 1; b <= n; ++b)
            try_pair(a, b);
    }
    if (interactive) {
        out << "\n<getnxt12> There is a topology check!\n";
        checktopo(labels, top, in, out);
    } else
        out << "<getnxt12> There is no topology check!\n";
    // Has to follow checktopo, so that the bonds reflect the neighbour lists as the user left
    // them.
    bond_list_from_neighbours(top, xyz);
}

void bond_list_from_neighbours(topology& top, const double* xyz) {
    auto a12 = top.a12();
    top.nbond = 0;
    auto bnd = top.bnd();
    auto vb = top.vbnd();
    for (std::int64_t i = 1; i <= top.natoms; ++i)
        for (std::int64_t m = 1; m <= top.nxtnei12[static_cast<std::size_t>(i - 1)]; ++m) {
            const std::int64_t h = a12(i, m);
            // Each bond stands in two lists and is taken only from its lower-numbered atom: lists
            // 1:{2,3}, 2:{1}, 3:{1} give bonds 1-2 and 1-3. A neighbour entered only in the higher
            // atom's list yields no bond.
            if (h <= i) continue;
            if (top.nbond == top.nbondmx)
                capacity_stop("<UFF<-rdnxt12> Too many bonds", "               nbondmx=", top.nbondmx);
            ++top.nbond;
            bnd(top.nbond, 1) = i;
            bnd(top.nbond, 2) = h;
            vb(top.nbond, 1) = distance(xyz, i, h);
        }
}

void autouff(topology& top, const std::vector<std::string>& labels) {
    auto gp = top.gp();
    for (std::int64_t i = 1; i <= top.natoms; ++i) {
        std::string t = pad_to(labels[static_cast<std::size_t>(i - 1)], 8);
        // The fixed-atom mark ("c f") says how the atom moves, not what it is: without it the label
        // names only the element and is typed like any other.
        if (t.find_first_not_of(" f", 2) == std::string::npos && t.find('f', 2) != std::string::npos)
            t.replace(2, std::string::npos, std::string(t.size() - 2, ' '));
        if (t[1] == ' ') t[1] = '_';
        // Anything in characters three to five means the label already carries a type, and it is
        // kept whatever the neighbour count.
        if (t.substr(2, 3) == "   ") {
            const std::int64_t n = top.nxtnei12[static_cast<std::size_t>(i - 1)];
            const std::int64_t g = gp(i, 1);
            // The third character comes from the neighbour count: carbon with 2, 3 or 4 neighbours
            // becomes c_1, c_2 or c_3, nitrogen with 3 becomes n_3. Other cases, such as oxygen
            // with 2, keep a blank, and the short name o_ is left for atomtype to complete.
            char third = ' ';
            if (n == 2) {
                if (t.substr(0, 2) == "h_")
                    third = 'b';
                else if (g == 14)
                    third = '1';
            } else if (n == 3) {
                third = g == 15 ? '3' : '2';
            } else if (n == 4) {
                third = g == 14 ? '3' : '4';
            } else if (n == 6) {
                third = '6';
            }
            t[2] = third;
        }
        top.ufftype[static_cast<std::size_t>(i - 1)] = std::string(trim_right(t));
    }
}

void atomtype(topology& top, const atom_types& types) {
    for (std::int64_t a = 1; a <= top.natoms; ++a) {
        std::string& u = top.ufftype[static_cast<std::size_t>(a - 1)];
        const std::size_t b = len_trim(u);
        std::int64_t found = 0;
        // The name is compared as a prefix, so o_ takes the first table entry starting with o_;
        // table order therefore decides between candidates.
        if (b <= 5)
            for (std::int64_t t = 1; t <= types.ntypes() && found == 0; ++t)
                if (pad_to(types.tname[static_cast<std::size_t>(t - 1)], 5).substr(0, b) == u.substr(0, b))
                    found = t;
        // Second attempt on the element alone, for a name longer than five characters or a third
        // character the table lacks for that element.
        if (found == 0) {
            const std::string el = pad_to(u, 2);
            for (std::int64_t t = 1; t <= types.ntypes() && found == 0; ++t)
                if (pad_to(types.tname[static_cast<std::size_t>(t - 1)], 2) == el) found = t;
        }
        if (found == 0)
            stop_run(free_line("<UFF<-atomtype> : Invalid ufftype for atom ", a, " !") +
                     fstr("(a,a)", "ufftype=", u));
        top.natt[static_cast<std::size_t>(a - 1)] = found;
        // u refers into top.ufftype, so this overwrites the short name; the stored index counts
        // from 1.
        u = types.tname[static_cast<std::size_t>(found - 1)];
    }
}

std::string boana(const topology& top, const std::vector<std::string>& labels) {
    std::string out = fstr("(/,a,/,a)", "Bond analyse", "------------");
    out += fstr("(a)", "Group#   MTYPE    UFFTYPE   # of Atoms    # of next Neighbours");
    std::vector<bool> grouped(static_cast<std::size_t>(top.natoms), false);
    std::int64_t ngroup = 0;
    for (std::int64_t i = 0; i < top.natoms; ++i) {
        if (grouped[static_cast<std::size_t>(i)]) continue;
        const auto si = static_cast<std::size_t>(i);
        std::int64_t count = 0;
        // Atoms before i already belong to a group, so the search can start at i, which also
        // counts itself. Ethanol with plain labels gives three rows: 2 carbons, 1 oxygen, 6
        // hydrogens.
        for (std::int64_t j = i; j < top.natoms; ++j) {
            const auto sj = static_cast<std::size_t>(j);
            if (grouped[sj]) continue;
            // The type is not part of the key; the row prints that of the group's first atom.
            if (blank_equal(labels[sj], labels[si]) && top.nxtnei12[sj] == top.nxtnei12[si]) {
                grouped[sj] = true;
                ++count;
            }
        }
        out += fstr("(i4,7x,a,1x,a,1x,i6,7x,i6)", ++ngroup, pad_to(labels[si], 8), pad_to(top.ufftype[si], 8),
                    count, top.nxtnei12[si]);
    }
    out += '\n'; // a list-directed write without items: an empty line
    return out;
}

} // namespace qx::uff
