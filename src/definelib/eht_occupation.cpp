/*
 * Settles how many electrons sit in each shell of an extended Hueckel calculation, by a proposal
 * that the user accepts or by commands typed in a dialogue. hoccey has irror rank the shells by
 * energy, fills them level by level and hands over to befehl when the proposal is refused or a
 * partly filled shell cannot be split. Both write one occupation table in eht_shells, whose
 * columns 1 and 2 mean alpha and beta when spinmode is 1 and closed and open shells otherwise. The
 * outcome travels in status: 0 closed shell, 1 open shell, -1 repeat the Hueckel step, -2 no
 * occupation possible. opush then reads column 2 as open-shell numbers and turns them into the
 * ROHF coupling constants, so it needs the ranking and an RHF table in place.
 */
#include "definelib/eht_occupation.hpp"
#include "definelib/ehtinp.hpp"

#include "utilib/control_file.hpp"
#include "utilib/dialogue.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

#include <cmath>
#include <vector>

namespace qx {

namespace {

using i64 = std::int64_t;
constexpr i64 out = 6;
// energies closer than this form one degenerate level
constexpr double degenerate_level = 1.0e-8;
// a HOMO-LUMO gap below this (the single-precision 0.05 the warning has always used) is flagged
constexpr double small_gap = static_cast<double>(0.05f);
// lines of the shell listing before the paging prompt
constexpr i64 listing_page = 40;

void say(std::string_view text) { fio::write(out, "(a)", text); }
void blank_line() { fio::write_text(out, "\n"); }

std::string answer() {
    std::string line(80, ' ');
    rzeile(line);
    return line;
}
// A lower-case n in the first column is the one refusal; an empty line or any other text counts as
// yes, which is what makes y the default of the questions.
bool declined(const std::string& a) { return !a.empty() && a[0] == 'n'; }

// 1-based accessors
i64 deg_at(const eht_shells& s, i64 k) { return s.degeneracy[std::size_t(s.shellirrep[std::size_t(k - 1)] - 1)]; }
// Here k is a rank in energy order, and order turns it into the shell's place in the stored
// sequence, irrep after irrep. shellirrep and shellindex are already kept by rank, so deg_at and
// label_at use k directly. Mixing the two numberings picks the wrong shell without any error.
double energy_at(const eht_shells& s, i64 k) { return s.energies[std::size_t(s.order[std::size_t(k - 1)] - 1)]; }
// Takes the stored shell number, not the energy rank. The table holds one column after another
// with nshell entries each: with nshell = 5, shell 2 of column 2 is element (2 - 1) * 5 + 2 - 1 =
// 6.
double& occ(eht_shells& s, i64 shell, i64 column) {
    return s.occupation[std::size_t((column - 1) * s.nshell + shell - 1)];
}
double occ(const eht_shells& s, i64 shell, i64 column) {
    return s.occupation[std::size_t((column - 1) * s.nshell + shell - 1)];
}
// The same table addressed by energy rank k; the loops over k in this code go through here so that
// the order array is applied once and in one place.
double& occ_at(eht_shells& s, i64 k, i64 column) { return occ(s, s.order[std::size_t(k - 1)], column); }
double occ_at(const eht_shells& s, i64 k, i64 column) { return occ(s, s.order[std::size_t(k - 1)], column); }
const std::string& label_at(const eht_shells& s, i64 k) {
    return s.labels[std::size_t(s.shellirrep[std::size_t(k - 1)] - 1)];
}
// Besides lining up the a4 print fields, the padding lets opush look at the second and third
// character of a label as short as "e" without running past its end.
std::string label4(const std::string& l) { return pad_to(l, 4); }

void accept_question() {
    blank_line();
    say(" DO YOU ACCEPT THIS OCCUPATION ?  DEFAULT=y ");
    blank_line();
}

// noccupied(j): the highest index within irrep j whose orbital is occupied in any column.
void count_occupied(const eht_shells& s, std::span<i64> noccupied) {
    for (i64 j = 0; j < s.nirrep; ++j)
        noccupied[std::size_t(j)] = 0;
    for (i64 k = 1; k <= s.nshell; ++k) {
        bool any = false;
        for (i64 c = 1; c <= s.ncolumns; ++c)
            any = any || occ_at(s, k, c) > s.threshold;
        if (!any) continue;
        i64& n = noccupied[std::size_t(s.shellirrep[std::size_t(k - 1)] - 1)];
        // The maximum is taken, not a count, so an empty shell below an occupied one of the same
        // irrep is included: with indices 1 and 3 occupied the result is 3.
        n = std::max(n, s.shellindex[std::size_t(k - 1)]);
    }
}

// A spinmode of 0, where nothing has been chosen yet, gets the closed and open shell headings as
// well.
void table_header(i64 spinmode) {
    blank_line();
    if (spinmode == 1) {
        say(" ORBITAL  SYMMETRY    ENERGY      SHELL     CUMULATED  ALPHA OCC.    BETA OCC.");
        say(" (SHELL)    TYPE               DEGENERACY   SHELL DEG. PER ORBITAL  PER ORBITAL");
    } else {
        say(" ORBITAL  SYMMETRY    ENERGY      SHELL     CUMULATED  CL.SHL OCC.  OP.SHL OCC.");
        say(" (SHELL)    TYPE               DEGENERACY   SHELL DEG. PER ORBITAL  PER ORBITAL");
    }
}

// Needs a table of at least two columns. The degeneracy is printed doubled, that is, as the number
// of electrons the shell can hold, and cumulated has to be in the same unit.
void table_line(const eht_shells& s, i64 k, i64 cumulated) {
    fio::write(out, "(i6,3x,i6,a4,3x,f12.5,5x,i2,10x,i4,6x,f6.4,6x,f6.4)", k, s.shellindex[std::size_t(k - 1)],
               label4(label_at(s, k)), energy_at(s, k), 2 * deg_at(s, k), cumulated, occ_at(s, k, 1),
               occ_at(s, k, 2));
}

// Gives a single shell the running total that list_shells builds up while it walks through the
// table.
i64 cumulated_at(const eht_shells& s, i64 k) {
    i64 c = 0;
    for (i64 q = 1; q <= k; ++q)
        c += 2 * deg_at(s, q);
    return c;
}

void already_set(std::string_view what, std::string_view change) {
    blank_line();
    say(std::string(" YOU HAVE ALREADY SPECIFIED ") + std::string(what) + " ORBITALS !");
    say(std::string(" FOR A CHANGE TO ") + std::string(change) + ", FIRST RESET YOUR OCCUPATION (command v) !");
    blank_line();
}

void box(std::string_view rule, std::string_view l1, std::string_view l2) {
    say(rule);
    say(l1);
    say(l2);
    say(rule);
}
void impossible_box(std::string_view reason) {
    box("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", "!!! CHOSEN OCCUPATION IMPOSSIBLE !!!", reason);
}

// Number of selected positions.
i64 count_selected(std::span<const i64> selected, i64 n) {
    i64 c = 0;
    for (i64 k = 0; k < n; ++k)
        c += selected[std::size_t(k)] == 1;
    return c;
}
// The position returned counts from 1, as the ranks k do, and 0 stands for an empty selection.
i64 first_selected(std::span<const i64> selected, i64 n) {
    for (i64 k = 0; k < n; ++k)
        if (selected[std::size_t(k)] == 1) return k + 1;
    return 0;
}

// s, t, u and uf: fills alpha and beta shells in energy order for the alpha count of the command.
void automatic_uhf(i64 nelectrons, eht_shells& s, char command, bool fractional, i64 nunpaired, i64& status,
                   i64& spinmode) {
    // The checks down to the degeneracy test all come before the first write, so a refusal leaves
    // the table, status and spinmode as they were and befehl shows its menu again.
    if (command == 'u' && nunpaired < 0) {
        box("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", "!!! CHOSEN OCCUPATION IMPOSSIBLE            !!!",
            "!!! (NEGATIVE NUMBER OF UNPAIRED ELECTRONS) !!!");
        return;
    }
    const bool odd = nelectrons % 2 != 0;
    // The number of unpaired electrons must have the parity of the electron count. Singlet and
    // triplet have 0 and 2 unpaired, so an odd count can be served by u alone, and there with an
    // odd argument.
    if (odd && (command != 'u' || nunpaired % 2 == 0)) return impossible_box("!!! (ODD NUMBER OF ELECTRONS)    !!!");
    if (!odd && command == 'u' && nunpaired % 2 != 0)
        return impossible_box("!!! (EVEN NUMBER OF ELECTRONS)   !!!");
    // na is half of the electrons plus half of the unpaired ones. With 10 electrons, u 2 gives 5 +
    // 1 = 6 alpha and 4 beta; with 9 electrons, u 3 gives 5 + 1 = 6 alpha and 3 beta.
    i64 na = nelectrons / 2;
    if (command == 't') na = nelectrons / 2 + 1;
    if (command == 'u')
        na = nunpaired % 2 == 0 ? nelectrons / 2 + nunpaired / 2 : (nelectrons + 1) / 2 + (nunpaired - 1) / 2;
    const i64 nb = nelectrons - na;
    i64 total = 0;
    for (i64 k = 1; k <= s.nshell; ++k)
        total += deg_at(s, k);
    // Alpha is at no time the smaller of the two counts here, so testing that it fits into the
    // available orbitals covers beta too.
    if (total < na) return impossible_box("!!! TOO MANY UNPAIRED ELECTRONS  !!!");

    i64 la = 0, lb = 0, fa = 0, fb = 0, d = 0;
    for (i64 k = 1; k <= s.nshell; ++k) {
        // la and lb end as the last shells that can be filled completely, fa and fb as the
        // electrons these take. With degeneracies 1, 3, 1 and na = 2, d runs 1, 4, 5, so la = 1,
        // fa = 1 and one electron is left over for the threefold shell.
        d += deg_at(s, k);
        if (d <= na) la = k, fa = d;
        if (d <= nb) lb = k, fb = d;
    }
    i64 ra = na - fa, rb = nb - fb;
    // Left-over electrons would split a degenerate shell. That is accepted for the uf command,
    // which sets fractional, and refused otherwise.
    if ((ra != 0 || rb != 0) && !fractional) {
        box("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", "!!! AUTOMATIC OCCUPATION FAILED   !!!",
            "!!! BECAUSE OF SHELL DEGENERACIES !!!");
        return;
    }
    if (ra == 0 && rb == 0) {
        blank_line();
        if (command == 's') {
            say(" SINGLET OCCUPATION ESTABLISHED");
        } else if (command == 't') {
            say(" TRIPLET OCCUPATION ESTABLISHED");
        } else {
            fio::write(out, "(a,i4,a)", " UHF OCCUPATION WITH", nunpaired, " UNPAIRED ELECTRONS ESTABLISHED");
        }
    } else {
        say("AUTOMATIC OCCUPATION IS FRACTIONAL");
        say("DUE TO SHELL DEGENERACIES  ");
    }
    // Only the filled shells are written; nothing is cleared. befehl therefore asks
    // whole_electrons before it calls, and sends the user to the v command when something is
    // already set.
    for (i64 k = 1; k <= la; ++k)
        occ_at(s, k, 1) = 1.0;
    for (i64 k = 1; k <= lb; ++k)
        occ_at(s, k, 2) = 1.0;
    // Spreads the left-over electrons evenly over the next shell, which keeps its orbitals
    // equivalent. One electron in a threefold shell gives 1/3 per orbital; llround(1/3 * 3) = 1
    // then brings rest to exactly 0 despite the rounding of the division, and the loop ends. With
    // rest = 0 nothing is written.
    auto spread = [&](i64 last, i64 rest, i64 column) {
        for (i64 k = last + 1; rest > 0 && k <= s.nshell; ++k) {
            const double g = double(deg_at(s, k));
            const double v = std::min(double(rest) / g, 1.0);
            occ_at(s, k, column) = v;
            rest -= std::llround(v * g);
        }
    };
    spread(la, ra, 1);
    spread(lb, rb, 2);
    status = 1;
    spinmode = 1;
}

void list_shells(const eht_shells& s, std::span<const i64> selected, i64 spinmode) {
    table_header(spinmode);
    i64 lines = 2, cumulated = 0;
    for (i64 k = 1; k <= s.nshell; ++k) {
        // Added before the selection is tested, so that the cumulated column also counts the
        // shells that are skipped in the listing.
        cumulated += 2 * deg_at(s, k);
        if (selected[std::size_t(k - 1)] != 1) continue;
        table_line(s, k, cumulated);
        // The count starts at 2 for the two heading lines. Once the page is full quitor is asked,
        // and a true answer ends the listing without the closing contor.
        if (++lines >= listing_page && quitor(lines)) return;
    }
    contor();
}

void print_coefficients(const eht_shells& s, i64 k, i64 spinmode) {
    const i64 j = s.shellirrep[std::size_t(k - 1)];
    const i64 l = s.shellindex[std::size_t(k - 1)];
    const i64 n = s.nshellirr[std::size_t(j - 1)];
    // The index must lie within its irrep, since it selects a column of that irrep's coefficient
    // block below; a value outside would read from a neighbouring block.
    if (l < 1 || l > n) quit(" BAD FAULT");
    blank_line();
    table_header(spinmode);
    table_line(s, k, cumulated_at(s, k));
    blank_line();
    blank_line();
    // Coefficients are stored as one square block per irrep, each block column by column. saos
    // counts the functions and block the numbers in front of irrep j. With 4 and 2 shells, shell 2
    // of irrep 2 gives saos = 4 and block = 16, so its column starts at 16 + 1 * 2 = 18 and
    // belongs to SAOs 5 to 6.
    i64 saos = 0, block = 0;
    for (i64 i = 1; i < j; ++i) {
        const i64 m = s.nshellirr[std::size_t(i - 1)];
        saos += m;
        block += m * m;
    }
    say(" MO-VECTOR IS EXPRESSED IN TERMS OF SAOS " + std::to_string(saos + 1) + " ... " +
        std::to_string(saos + n) + " :");
    blank_line();
    std::vector<double> column(static_cast<std::size_t>(n));
    for (i64 i = 0; i < n; ++i)
        column[std::size_t(i)] = s.coefficients[std::size_t(block + (l - 1) * n + i)];
    fio::write(out, "(10f7.3)", std::span<const double>(column));
    blank_line();
    blank_line();
    contor();
}

// Asks until the number can be read, lies in 0 to 2 and is confirmed; the table and spinmode are
// touched only after that, so a rejected answer leaves no trace.
void open_shell(eht_shells& s, i64 k, i64& spinmode) {
    const i64 g = deg_at(s, k);
    for (;;) {
        blank_line();
        say(" YOU HAVE CHOSEN THE " + std::to_string(k) + "TH SHELL AS OPEN SHELL");
        say(" ITS SYMMETRY IS " + label_at(s, k));
        say(" IT CONTAINS " + std::to_string(g) + " DEGENERATE MOS");
        say(" INPUT THE OPEN-SHELL OCCUPATION NUMBER PER MO");
        say(" AS INTEGER OR AS QUOTIENT (E.G., 2/7 )");
        blank_line();
        const std::string line = answer();
        // nvalues goes in as the number of values wanted, so occup reports an error for an empty
        // line as well as for two numbers. The array has ten places because occup may store up to
        // ten before it compares the count.
        i64 ierror = 0, nvalues = 1;
        double values[10] = {};
        occup(line, ierror, nvalues, values);
        if (ierror != 0) {
            blank_line();
            say(" INPUT ERROR. REPEAT, PLEASE ");
            blank_line();
            continue;
        }
        const double v = values[0];
        if (v < 0.0 || v > 2.0) {
            blank_line();
            say(" OCCUPATION NUMBERS MUST BE BETWEEN 0 AND 2 !");
            blank_line();
            continue;
        }
        blank_line();
        fio::write(out, "(a,i1,a,f6.4,a)", " THUS THERE ARE ", g, "*", v, " ELECTRONS IN THIS OPEN SHELL ?");
        say(" DEFAULT(y)");
        if (declined(answer())) continue;
        spinmode = -1;
        // The closed-shell entry is cleared so that a shell formerly chosen with c is not counted
        // in both columns.
        occ_at(s, k, 1) = 0.0;
        occ_at(s, k, 2) = v;
        return;
    }
}

// Whole electrons of the table, each partial sum truncated (the test of "no occupation set yet").
i64 whole_electrons(const eht_shells& s) {
    i64 sum = 0;
    // The numbers are added per orbital, without the degeneracy, because befehl merely compares
    // the result with zero.
    for (i64 k = 1; k <= s.nshell; ++k)
        sum = static_cast<i64>(double(sum) + occ_at(s, k, 1) + occ_at(s, k, 2));
    return sum;
}

std::string count_field(double v, double threshold) {
    // Values within threshold of a whole number are shown as integers, others with two decimals.
    // With a small threshold 8.0 becomes "8", while 7.5 is compared with trunc(8.0) = 8, is 0.5
    // away and becomes "7.50".
    const double r = std::trunc(v + 0.5);
    const std::string f = std::abs(v - r) <= threshold ? fstr("(i8)", static_cast<i64>(r)) : fstr("(f8.2)", v);
    // Cuts the formatted text at its first newline, if it has one, and strips the blanks on both
    // sides, so that the fields of the menu line take no more room than they need. An empty result
    // becomes one blank.
    std::string t(trim_right(std::string_view(f).substr(0, f.find('\n'))));
    const std::size_t b = t.find_first_not_of(' ');
    t = b == std::string::npos ? std::string(" ") : t.substr(b);
    return t.empty() ? std::string(" ") : t;
}

} // namespace

// The electron count is the sum of the nuclear charges, less the core electrons, less the
// molecular charge. Charges 8, 1, 1 without cores give 10; an answer of 1 makes it 9 and an answer
// of -1 makes it 11.
void nelli(i64 natoms, std::span<const std::string> atomlabels, std::span<const double> charges,
           std::span<const i64> corecounts, double threshold, i64& nelectrons) {
    i64 nel = 0;
    double sum = 0.0;
    for (i64 i = 0; i < natoms; ++i) {
        // Point charges and centres whose charge does not exceed threshold carry no electrons, and
        // their core counts are left out together with their charges.
        if (point_charge_label(atomlabels[std::size_t(i)]) || charges[std::size_t(i)] <= threshold) continue;
        nel -= corecounts[std::size_t(i)];
        sum += charges[std::size_t(i)];
    }
    // The charges are rounded once, as a sum; rounding each atom by itself could shift the count
    // when charges are fractional. The neutral count is set before the question, so an answer is
    // subtracted from it exactly once.
    nelectrons = nel + static_cast<i64>(std::llround(sum));
    for (;;) {
        if (natoms > 0) {
            blank_line();
            say(std::string(" ENTER THE ") + (natoms > 1 ? "MOLECULAR" : "ATOMIC") + " CHARGE  (DEFAULT=0) ");
            blank_line();
        }
        std::string line = answer();
        i64 nlen = 0, ival = 0;
        double rval = 0.0;
        std::string cval;
        // any whole charge; a word that is none is asked again
        const std::string where = number_place("the molecular charge", "the dialogue", line);
        rdebbs(line, 0, 1, 0, 0, nlen, ival, rval, cval, number_domain::integer(), "charge", where);
        // A negative length means the word was not accepted and the question is put again. A
        // length of zero is an empty answer and keeps the neutral count.
        if (nlen < 0) continue;
        if (nlen > 0) nelectrons -= ival;
        return;
    }
}

// Ranks the shells by repeatedly picking the lowest one that has no rank yet, 0 being the mark for
// that, and then inverts the ranks into the arrays kept in energy order. The entries of nshellirr
// must add up to nshell.
void irror(std::span<const double> energies, i64 nshell, std::span<i64> order, std::span<i64> shellirrep,
           std::span<i64> shellindex, i64 nirrep, std::span<const i64> nshellirr, std::span<i64> rank) {
    for (i64 m = 0; m < nshell; ++m)
        rank[std::size_t(m)] = 0;
    for (i64 r = 1; r <= nshell; ++r) {
        i64 best = -1;
        for (i64 m = 0; m < nshell; ++m) {
            if (rank[std::size_t(m)] != 0) continue;
            // The strict comparison lets the earlier stored shell win a tie, so equal energies
            // keep the order of their irreps and the ranking is reproducible.
            if (best < 0 || energies[std::size_t(m)] < energies[std::size_t(best)]) best = m;
        }
        rank[std::size_t(best)] = r;
    }
    // m walks through the stored sequence while j and l name its irrep and place. With energies
    // -1.0, -0.2 in irrep 1 and -0.5 in irrep 2, the ranks are 1, 3, 2; that gives order 1, 3, 2,
    // shellirrep 1, 2, 1 and shellindex 1, 1, 2.
    i64 m = 0;
    for (i64 j = 1; j <= nirrep; ++j) {
        for (i64 l = 1; l <= nshellirr[std::size_t(j - 1)]; ++l, ++m) {
            const std::size_t r = std::size_t(rank[std::size_t(m)] - 1);
            order[r] = m + 1;
            shellirrep[r] = j;
            shellindex[r] = l;
        }
    }
}

// Walks up the energy levels until their capacity reaches the electron count, then proposes a
// closed shell or a high-spin filling of the last level. The table is cleared first and written
// after the user agrees, so befehl starts from an empty table. status stays -2 when there are too
// few orbitals.
void hoccey(i64 nelectrons, eht_shells& s, std::span<i64> rank, std::span<i64> noccupied, i64& status,
            i64& spinmode) {
    status = -2;
    for (double& v : s.occupation)
        v = 0.0;
    irror(s.energies, s.nshell, s.order, s.shellirrep, s.shellindex, s.nirrep, s.nshellirr, rank);

    i64 p = 0;
    bool manual = false;
    for (i64 start = 1; start <= s.nshell && !manual;) {
        // The level reaches from start to end in energy order. g is the number of its orbitals,
        // and p the number of electrons that fit into everything up to and including it.
        i64 end = start, g = deg_at(s, start);
        p += 2 * deg_at(s, start);
        // Each shell is compared with its neighbour, not with the first of the level, so a chain
        // of close energies forms one level even if its ends lie further apart than the limit.
        while (end < s.nshell && std::abs(energy_at(s, end + 1) - energy_at(s, end)) <= degenerate_level) {
            ++end;
            g += deg_at(s, end);
            p += 2 * deg_at(s, end);
        }
        const bool last = end == s.nshell;
        if (p < nelectrons && !last) {
            start = end + 1;
            continue;
        }
        // Requiring a shell above makes end + 1 valid for the gap. The case without one is handled
        // further down, where no gap exists and no question is asked.
        if (p == nelectrons && !last) {
            const double gap = energy_at(s, end + 1) - energy_at(s, end);
            blank_line();
            say(" AUTOMATIC OCCUPATION NUMBER ASSIGNMENT ESTABLISHED !");
            say(" FOUND CLOSED SHELL SYSTEM !");
            fio::write(out, "(a,f10.6)", " HOMO/LUMO-SEPARATION :", gap);
            say(" ORBITAL  SYMMETRY      ENERGY     DEFAULT ");
            say(" (SHELL)    TYPE                 OCCUPATION ");
            for (i64 k = std::max<i64>(1, end - 3); k <= std::min(s.nshell, end + 3); ++k)
                fio::write(out, "(i6,1x,i5,a4,3x,f12.5,5x,i2)", k, s.shellindex[std::size_t(k - 1)],
                           label4(label_at(s, k)), energy_at(s, k), k <= end ? 2 * deg_at(s, k) : i64(0));
            if (gap < small_gap) {
                blank_line();
                say(std::string(57, '!'));
                say("!!! WARNING ! HOMO/LUMO-SEPARATION LOWER THAN 0.05 AU !!!");
                say(std::string(57, '!'));
            }
            accept_question();
            if (declined(answer())) {
                manual = true;
                break;
            }
            for (i64 k = 1; k <= end; ++k) {
                // Counts up from what noccupied holds on entry, so this path relies on the caller
                // having set it to zero; the other paths that fill it overwrite the old contents.
                noccupied[std::size_t(s.shellirrep[std::size_t(k - 1)] - 1)] += 1;
                occ_at(s, k, 1) = 2.0;
            }
            status = 0;
            return;
        }
        if (p < nelectrons) { // the last level and still electrons left
            blank_line();
            say(" OCCUP. NUMBER ASSIGNMENT CAN NOT BE CARRIED OUT ");
            say(" SINCE THERE ARE LESS ORBITALS THAN ELECTRONS ");
            say(" ALL FILES WILL BE REMOVED AND INPUT TERMINATED ");
            say(" SORRY ! ");
            blank_line();
            return;
        }
        if (p == nelectrons) { // every shell doubly occupied
            for (i64 j = 0; j < s.nirrep; ++j)
                noccupied[std::size_t(j)] = s.nshellirr[std::size_t(j)];
            for (i64 k = 1; k <= s.nshell; ++k)
                occ_at(s, k, 1) = 2.0;
            blank_line();
            say(" OCCUPATION NUMBER SELECTION IS TRIVIAL ");
            say(" SINCE ALL MOLECULAR ORBITALS ARE DOUBLY ");
            say(" OCCUPIED IN THE MINIMAL EHT BASIS SET ");
            blank_line();
            status = 0;
            return;
        }

        // The level is partly filled.
        const i64 half = p - g, below = start - 1;
        i64 lastalpha = 0, lastbeta = 0, mult = 0;
        bool fits = false;
        std::string kind;
        if (nelectrons == half) {
            kind = "HALF-OPEN SHELL";
            mult = g + 1;
            lastalpha = end;
            lastbeta = below;
            fits = true;
        } else if (nelectrons < half) {
            kind = "LESS THEN HALF-OPEN SHELL";
            mult = nelectrons - (p - 2 * g) + 1;
            // Starts from the electrons below the level, p - 2 * g, and adds alpha electrons shell
            // by shell; a match is needed at a shell boundary. With p = 6, g = 2 and 3 electrons,
            // two single shells match after the first (2 + 1 = 3), while one twofold shell jumps
            // from 2 to 4 and does not fit.
            i64 sum = p - 2 * g;
            for (i64 k = start; k <= end && !fits; ++k) {
                sum += deg_at(s, k);
                if (sum == nelectrons) fits = true, lastalpha = k, lastbeta = below;
            }
        } else {
            kind = "MORE THEN HALF-OPEN SHELL";
            mult = p - nelectrons + 1;
            // All alpha orbitals of the level are filled here, so the sum starts at half and the
            // beta electrons are added. With p = 6, g = 2 and 5 electrons, two single shells match
            // after the first (4 + 1 = 5), with multiplicity 6 - 5 + 1 = 2.
            i64 sum = half;
            for (i64 k = start; k <= end && !fits; ++k) {
                sum += deg_at(s, k);
                if (sum == nelectrons) fits = true, lastbeta = k, lastalpha = end;
            }
        }
        if (!fits) {
            manual = true;
            break;
        }
        blank_line();
        say(" AUTOMATIC OCCUPATION NUMBER ASSIGNMENT ESTABLISHED !");
        fio::write(out, "(a,a,a,i2)", " FOUND ", kind, " CASE WITH MULTIPLICITY", mult);
        blank_line();
        say(" ORBITAL  SYMMETRY    ENERGY     ALPHA OCC.    BETA OCC.");
        say(" (SHELL)    TYPE                PER ORBITAL   PER ORBITAL");
        for (i64 k = std::max<i64>(1, lastbeta - 3); k <= std::min(s.nshell, lastalpha + 3); ++k) {
            const i64 d = deg_at(s, k);
            fio::write(out, "(i6,3x,i3,a4,3x,f12.5,5x,i2,10x,i2)", k, s.shellindex[std::size_t(k - 1)],
                       label4(label_at(s, k)), energy_at(s, k), k <= lastalpha ? d : i64(0),
                       k <= lastbeta ? d : i64(0));
        }
        accept_question();
        if (declined(answer())) {
            manual = true;
            break;
        }
        status = 1;
        spinmode = 1;
        for (i64 k = 1; k <= lastalpha; ++k)
            occ_at(s, k, 1) = 1.0;
        for (i64 k = 1; k <= lastbeta; ++k)
            occ_at(s, k, 2) = 1.0;
        count_occupied(s, noccupied);
        return;
    }
    // Reached when no filling fits or the user declined. rank has done its work in irror and is
    // lent out as the selection buffer, so it no longer holds ranks afterwards. With status -1 the
    // shells are to be computed anew, and noccupied is not counted.
    befehl(nelectrons, s, rank, status, spinmode);
    if (status == -1) return;
    count_occupied(s, noccupied);
}

// Reads one command per turn and keeps the table, shown again by occomd, until * saves it or &
// asks for a new Hueckel calculation. spinmode guards the meaning of the columns: 0 is undecided,
// 1 is UHF and -1 is RHF, and switching between the last two requires emptying the table first. A
// command that fails leaves its case with break and returns to the menu.
void befehl(i64 nelectrons, eht_shells& s, std::span<i64> selected, i64& status, i64& spinmode) {
    spinmode = 0;
    say(" YOU HAVE TO ASSIGN OCCUPATION NUMBERS MANUALLY");
    say(" >> UHF << : ALPHA AND BETA SHELLS  (a,b)      ");
    say(" >> RHF << : CLOSED AND OPEN SHELLS (c,o)      ");
    const std::size_t n = std::size_t(s.nshell);
    for (;;) {
        occomd(nelectrons, s, spinmode);
        const std::string line = answer();
        const char c = line.empty() ? ' ' : line[0];
        const bool rest_blank = line.size() <= 2 || len_trim(std::string_view(line).substr(2)) == 0;
        i64 ierror = 0;
        // Blanks out the command letter and marks the listed shells with 1 in selected. On an
        // unreadable list rdmoli has already printed the explanation, so the callers just drop the
        // command.
        auto read_list = [&] {
            rdmoli(line, 1, s.nshell, selected, ierror);
            return ierror >= 0;
        };
        switch (c) {
        case 's':
        case 't':
        case 'u': {
            if (whole_electrons(s) != 0) {
                say(" YOU HAVE ALREADY SPECIFIED ORBITALS");
                say(" FIRST RESET YOUR OCCUPATION (command v) !");
                blank_line();
                break;
            }
            i64 nunpaired = 0;
            if (c == 'u') {
                // The argument is taken from the third character on, which suits both forms: "u 3"
                // leaves "3" and "uf 3" leaves " 3".
                std::string text = line.size() > 2 ? line.substr(2) : std::string(" ");
                i64 nlen = 0;
                double rval = 0.0;
                std::string cval;
                // the count is judged where the occupation is made
                const std::string where = number_place("the occupation", "the dialogue", line);
                rdebbs(text, 0, 1, 0, 0, nlen, nunpaired, rval, cval, number_domain::integer(), "unpaired electrons",
                       where);
                // Without a readable number there is nothing to assign, and zero unpaired
                // electrons is not assumed.
                if (nlen <= 0) break;
            }
            automatic_uhf(nelectrons, s, c, c == 'u' && line.size() > 1 && line[1] == 'f', nunpaired, status,
                          spinmode);
            break;
        }
        case 'l':
            if (rest_blank) {
                for (std::size_t k = 0; k < n; ++k)
                    selected[k] = 1;
            } else if (!read_list()) {
                break;
            }
            list_shells(s, selected, spinmode);
            break;
        case 'p':
            if (!read_list()) break;
            if (count_selected(selected, s.nshell) > 1) {
                say(" multiple shell printouts not allowed ");
                break;
            }
            print_coefficients(s, first_selected(selected, s.nshell), spinmode);
            break;
        case 'c':
            if (spinmode == 1) {
                already_set("UHF", "RHF");
                break;
            }
            if (!read_list()) break;
            for (i64 k = 1; k <= s.nshell; ++k) {
                if (selected[std::size_t(k - 1)] != 1) continue;
                // Both columns are set, so that a shell chosen earlier as the open shell becomes
                // closed instead of being counted twice.
                occ_at(s, k, 1) = 2.0;
                occ_at(s, k, 2) = 0.0;
            }
            spinmode = -1;
            break;
        case 'o':
            if (spinmode == 1) {
                already_set("UHF", "RHF");
                break;
            }
            if (!read_list()) break;
            if (count_selected(selected, s.nshell) > 1) {
                say(" multiple open shell definitions not allowed ");
                break;
            }
            open_shell(s, first_selected(selected, s.nshell), spinmode);
            break;
        case 'a':
        case 'b':
            if (spinmode == -1) {
                already_set("RHF", "UHF");
                break;
            }
            if (!read_list()) break;
            // The other column is left alone, since a doubly occupied UHF shell is one that was
            // named with both a and b.
            for (i64 k = 1; k <= s.nshell; ++k)
                if (selected[std::size_t(k - 1)] == 1) occ_at(s, k, c == 'a' ? 1 : 2) = 1.0;
            spinmode = 1;
            break;
        case 'v': {
            if (!read_list()) break;
            bool any = false;
            for (i64 k = 1; k <= s.nshell; ++k) {
                if (selected[std::size_t(k - 1)] == 1) occ_at(s, k, 1) = occ_at(s, k, 2) = 0.0;
                // Checked for every shell, not just the selected ones: spinmode may go back to
                // undecided only when the whole table is empty, because the remaining numbers
                // would otherwise be read under the wrong scheme.
                any = any || occ_at(s, k, 1) + occ_at(s, k, 2) > s.threshold;
            }
            if (!any) spinmode = 0;
            break;
        }
        case '&':
            blank_line();
            say(" DO YOU WANT TO REPEAT THE HUECKEL CALCULATION ? DEFAULT=y ");
            blank_line();
            if (!declined(answer())) {
                status = -1;
                return;
            }
            break;
        case '*': {
            const double na = counte(s, 1), nb = counte(s, 2);
            // The total must match the electron count within the threshold. On a mismatch the
            // default is to continue the input, but an explicit n saves the table as it stands, so
            // a different electron count can leave this method.
            if (std::abs(na + nb - double(nelectrons)) > s.threshold) {
                blank_line();
                say(" ACCORDING TO YOUR OCCUPATION NUMBER INPUT");
                fio::write(out, "(a,f8.2)", " THE NUMBER OF ELECTRONS IS", na + nb);
                fio::write(out, "(a,i6,a)", " YOU NEED, HOWEVER,", nelectrons, " ELECTRONS !");
                blank_line();
                say(" UNDER THESE CIRCUMSTANCES YOU BETTER CONTINUE");
                say(" YOUR OCCUPATION INPUT.   DEFAULT=y ");
                blank_line();
                if (!declined(answer())) break;
            }
            // Closed shell is reported for an RHF table with nothing in its open column. UHF
            // counts as open even with equal alpha and beta, and so does a table in which nothing
            // was chosen.
            const bool open = spinmode == 0 || spinmode == 1 || std::abs(nb) >= s.threshold;
            status = open ? 1 : 0;
            blank_line();
            say(open ? " OPEN-SHELL SYSTEM ESTABLISHED." : " CLOSED-SHELL SYSTEM ESTABLISHED.");
            say(" END OF OCCUPATION NUMBER SECTION.");
            blank_line();
            return;
        }
        case 'e':
            ehterg(s);
            break;
        case 'f':
            furthr();
            break;
        default:
            break;
        }
    }
}

void occomd(i64 nelectrons, const eht_shells& s, i64 spinmode) {
    // The name table below has four entries: the electron count and at most three columns.
    if (s.ncolumns > 3) quit(" dimension 4 too small in occomd ");
    std::vector<std::string> fields{count_field(double(nelectrons), 0.5)};
    for (i64 c = 1; c <= s.ncolumns; ++c) {
        const double v = counte(s, c);
        // A third column without electrons is shown as a blank instead of a zero.
        fields.push_back(c >= 3 && v == 0.0 ? std::string(" ") : count_field(v, s.threshold));
    }
    const char* names[2][4] = {{" #e=", "  #c=", "  #o=", "  #x="}, {" #e=", "  #a=", "  #b=", "  #x="}};
    std::string summary;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        summary += names[spinmode == 1 ? 1 : 0][f];
        summary += fields[f];
        if (f > 0) summary += ' ';
    }
    const std::string trimmed(trim_right(summary));
    // A short summary shares the line with the title; a longer one gets a line of its own.
    if (trimmed.size() < 41) {
        blank_line();
        say(" OCCUPATION NUMBER ASSIGNMENT MENU  (" + trimmed + ") ");
        blank_line();
    } else {
        say(" OCCUPATION NUMBER ASSIGNMENT MENU ");
        say(trimmed);
    }
    static const char* const menu[] = {
        " s         : CHOOSE UHF SINGLET OCCUPATION ",
        " t         : CHOOSE UHF TRIPLET OCCUPATION ",
        " u <int>   : CHOOSE UHF WITH <int> UNPAIRED ELECTRONS ",
        " uf <int>  : AS u, BUT ALLOW FRACTIONAL OCCUPATION NUMBERS ",
        " l <list>  : PRINT MO'S FROM EHT IN <list>, (DEFAULT=ALL) ",
        " p <index> : PRINT MO-COEFFICIENTS OF SHELL <index> ",
        " c <list>  : CHOOSE SHELLS IN <list> TO BECOME CLOSED SHELLS ",
        " o <index> : CHOOSE SHELL <index> TO BECOME AN RHF OPEN SHELL ",
        " a <list>  : CHOOSE SHELLS IN <list> TO BECOME UHF ALPHA SHELLS ",
        " b <list>  : CHOOSE SHELLS IN <list> TO BECOME UHF BETA SHELLS ",
        " v <list>  : CHOOSE SHELLS IN <list> TO BECOME EMPTY SHELLS ",
        " &         : REPEAT THE EXTENDED HUECKEL CALCULATION ",
        " *         : SAVE OCCUPATION NUMBERS & GO TO NEXT ITEM ",
        " dis       : GEOMETRY DISPLAY COMMANDS ",
        " e         : CALCULATE EHT-ENERGY ",
        " f         : FURTHER ADVICE ",
        " <int>     = INTEGER                                  ",
        " <index>   = INDEX OF MO-SHELL ACCORDING TO COMMAND s ",
        " <list>    = LIST OF MO-SHELL INDICES (LIKE  1-5,7-8,11) ",
        " ENTER COMMAND ",
    };
    for (const char* l : menu)
        say(l);
    blank_line();
}

// Electrons in one column: the occupation per orbital times the degeneracy. A threefold shell with
// 1/3 per orbital contributes 1.
double counte(const eht_shells& s, i64 column) {
    double sum = 0.0;
    for (i64 k = 1; k <= s.nshell; ++k)
        sum += double(deg_at(s, k)) * occ_at(s, k, column);
    return sum;
}

// Turns the index list of a command into marks of 1 in selected, which must have room for nshell
// entries. Old marks are cleared first. ierror is 0 or, after the help text, -1.
void rdmoli(std::string line, i64 nskip, i64 nshell, std::span<i64> selected, i64& ierror) {
    for (i64 k = 0; k < nshell; ++k)
        selected[std::size_t(k)] = 0;
    // The line is padded to at least 80 characters, the first nskip are blanked and the rest moves
    // to the left at unchanged length. With nskip = 1, "c 1-5,7" is handed on as "1-5,7" followed
    // by blanks.
    line = pad_to(line, std::max<std::size_t>(line.size(), 80));
    for (i64 i = 0; i < nskip && std::size_t(i) < line.size(); ++i)
        line[std::size_t(i)] = ' ';
    const std::size_t b = line.find_first_not_of(' ');
    line = b == std::string::npos ? std::string(line.size(), ' ') : pad_to(line.substr(b), line.size());
    double factor = 0.0;
    i64 status = 0;
    rdlist(line, i64(line.size()), 0, status, factor, 1, nshell, selected.first(std::size_t(nshell)));
    ierror = status < 0 ? -1 : 0;
    if (ierror == 0) return;
    blank_line();
    say(" THE LIST OF MO-(SHELL-)INDICES IN YOUR COMMAND COULD ");
    say(" NOT BE INTERPRETED ! ");
    say(" A CORRECT INDEX LIST SYNTAX CONTAINS INTEGERS IN THE RANGE ");
    fio::write(out, "(a,i5,a)", " FROM 1 TO", nshell, " SEPARATED BY COMMA (,) OR BY DASH (-) .");
    say(" AS AN EXAMPLE CONSIDER THE COMMAND   c 1-15,17   WHICH ");
    say(" DEFINES THE MO(-SHELLS) 1-15 AND 17 TO BE CLOSED SHELLS, ");
    say(" WHILE THE COMMAND  o 16   DEFINES MO(-SHELL) 16 TO BE AN ");
    say(" OPEN SHELL. ");
    contor();
}

// Reads integers or quotients separated by blanks from the first 80 characters. On entry nvalues
// is the number of values expected, on return the number read, and a difference sets ierror to 1.
// "2/7 1/2" with two expected gives 0.2857 and 0.5. values needs room for ten, as the count is
// compared only at the end.
void occup(std::string_view line, i64& ierror, i64& nvalues, std::span<double> values) {
    constexpr std::size_t width = 80;
    const std::string text = pad_to(std::string(line.substr(0, std::min(line.size(), width))), width);
    const i64 expected = nvalues;
    ierror = 0;
    nvalues = 0;
    auto is_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    std::size_t i = 0;
    auto skip_blanks = [&] {
        while (i < width && text[i] == ' ')
            ++i;
    };
    // A run of digits; it must be followed by a blank (or, for a numerator, a "/") inside the line.
    auto digits = [&](bool numerator, double& v) {
        if (i >= width || !is_digit(text[i])) return false;
        v = 0.0;
        while (i < width && is_digit(text[i]))
            v = 10.0 * v + double(text[i++] - '0');
        // A decimal point ends the run of digits and fails this test, so 1.5 is an error and has
        // to be typed as 3/2.
        return i < width && (text[i] == ' ' || (numerator && text[i] == '/'));
    };
    for (;;) {
        skip_blanks();
        if (i >= width) break;
        double sign = 1.0, num = 0.0;
        // Each minus flips the sign, and the denominator may flip it again, so -1/-2 gives 0.5.
        // Blanks between sign, numerator, slash and denominator are skipped.
        while (i < width && (text[i] == '-' || text[i] == ' ')) {
            if (text[i] == '-') sign = -sign;
            ++i;
        }
        if (!digits(true, num)) {
            ierror = 1;
            return;
        }
        double v = num;
        skip_blanks();
        if (i < width && text[i] == '/') {
            ++i;
            while (i < width && (text[i] == '-' || text[i] == ' ')) {
                if (text[i] == '-') sign = -sign;
                ++i;
            }
            double den = 0.0;
            // a zero denominator is no occupation number
            if (!digits(false, den) || den == 0.0) {
                ierror = 1;
                return;
            }
            v = num / den;
        }
        if (nvalues >= 10) quit("TOO MANY OCCUPATION NUMBERS");
        values[std::size_t(nvalues++)] = sign * v;
    }
    if (nvalues != expected) ierror = 1;
}

// Sums the orbital energies weighted with the electrons in them. Adding both columns makes the
// formula serve alpha and beta as well as closed and open shells.
void ehterg(const eht_shells& s) {
    double e = 0.0;
    for (i64 k = 1; k <= s.nshell; ++k)
        e += double(deg_at(s, k)) * energy_at(s, k) * (occ_at(s, k, 1) + occ_at(s, k, 2));
    fio::write(out, "(/,a,f18.10,a,/)", "  ****  eht - energy  =  ", e, "  ****  ");
}

void furthr() {
    static const char* const advice[] = {
        " YOU INTEND TO DO A CALCULATION ON A MOLECULE",
        " WITH A SEEMINGLY COMPLICATED ELECTRONIC STRUCTURE ?",
        " AND YOU ENCOUNTERED DIFFICULTIES ?",
        " I CAN THINK OF FOUR WAYS TO SOLVE YOUR PROBLEMS :",
        "",
        " 1. CHOOSE NON-ZERO OCCUPATIONS FOR ALL ORBITALS",
        "    WHICH MIGHT BE OCCUPIED;",
        "    THEN DO A MULLIKAN-POPULATION ANALYSIS OF THE HMOS",
        "    TO OBTAIN FURTHER INFORMATION",
        "    (USE THE PROPERTIES PROGRAM).",
        " 2. MODIFY THE ATOMIC ORBITALS IN THE EHT-BASIS SET(S)",
        "    TO ACCOUNT FOR SPECIAL ELECTRON CONFIGURATIONS",
        "    (FOR EXAMPLE NI: d10 OR d9s1 OR d8s2)",
        "    THIS WILL GIVE YOU BETTER START MOS, TOO !",
        " 3. MODIFY THE HUECKEL CONSTANT(S);",
        "    THIS MIGHT HELP YOU WHEN ATOMS WHICH SHOULD NOT",
        "    BIND (TRANSANNULAR HYDROGENS WHICH ARE CLOSE",
        "    TOGETHER) ESTABLISH A BOND (H2) IN THE HUECKEL-",
        "    APPROXIMATION : GET THE ATOM INDICES AND REDUCE",
        "    THE HUECKEL CONSTANT FOR THE CORRESPONDING ",
        "    ATOM PAIR ...",
        " 4. DO MINIMAL BASIS SET SCF-CALCULATIONS WITH ",
        "    THE COMPETING OCCUPATIONS ",
        " 5. ARE YOU SURE THAT HARTREE-FOCK IS A SUFFICIENT",
        "    LEVEL OF THEORY TO TREAT YOUR PROBLEM ?",
    };
    blank_line();
    for (const char* l : advice)
        say(l);
}

// Finds the electronic state from the open-shell electrons in column 2 and returns one minus
// Roothaan's A and B as couplings. openlist receives the energy ranks of the open shells. ierror
// is -1 when the occupation has to be assigned again; the couplings are then not set.
void opush(const eht_shells& s, std::span<i64> openlist, double& couplinga, double& couplingb, i64 grouporder,
           i64& ierror) {
    ierror = 0;
    i64 nlist = 0;
    double nopen = 0.0;
    for (i64 k = 1; k <= s.nshell; ++k) {
        // Summed before the pairs are merged below, so both components of a complex pair
        // contribute their electrons even though the list later names just the first.
        nopen += double(deg_at(s, k)) * occ_at(s, k, 2);
        if (std::abs(occ_at(s, k, 2)) > s.threshold) openlist[std::size_t(nlist++)] = k;
    }
    auto is = [&](double v) { return std::abs(nopen - v) <= s.threshold; };
    auto reject = [&] {
        blank_line();
        say(" NO VALID ELECTRONIC STATE COULD BE ASSIGNED TO YOUR ");
        say(" SELECTION OF OCCUPATION NUMBERS. YOU ARE THUS FORCED TO ");
        say(" REPEAT THE OCCUPATION NUMBER ASSIGNMENT. ");
        blank_line();
        contor();
        ierror = -1;
    };
    // The two real components of a complex pair stand as consecutive shells of one "e" irrep of
    // degeneracy 1; the pair is one open shell.
    for (i64 e = nlist - 1; e >= 1; --e) {
        const i64 k = openlist[std::size_t(e)];
        const i64 j = s.shellirrep[std::size_t(k - 1)];
        const std::string& l = s.labels[std::size_t(j - 1)];
        if (l.empty() || l[0] != 'e' || s.degeneracy[std::size_t(j - 1)] != 1 ||
            s.shellindex[std::size_t(k - 1)] % 2 != 0)
            continue;
        if (openlist[std::size_t(e - 1)] != k - 1) {
            say(" occupation error : pair reducible of e-mos ");
            say(" found to have differing occupation numbers ");
            return reject();
        }
        for (i64 q = e; q + 1 < nlist; ++q)
            openlist[std::size_t(q)] = openlist[std::size_t(q + 1)];
        --nlist;
    }

    // Without an open shell the label is four blanks and the degeneracy 0, so the tests for e and
    // t below fail and the choice falls through to manual input.
    const i64 k0 = nlist > 0 ? openlist[0] : 0;
    const i64 j0 = k0 > 0 ? s.shellirrep[std::size_t(k0 - 1)] : 0;
    const std::string lab0 = j0 > 0 ? label4(s.labels[std::size_t(j0 - 1)]) : std::string(4, ' ');
    const i64 deg0 = j0 > 0 ? s.degeneracy[std::size_t(j0 - 1)] : 0;
    const std::string first = label4(s.nirrep >= 1 ? s.labels[0] : std::string());
    const std::string second = label4(s.nirrep >= 2 ? s.labels[1] : std::string());
    // The state of two or four electrons in a t shell: the g counterpart of a u label, T2 read as T1
    // outside the icosahedral groups.
    auto state_label = [&] {
        std::string l = lab0;
        // The g counterpart is found by going back half the number of irreps, which relies on the
        // g irreps coming first and the u irreps following in the same order. With 10 irreps, the
        // ninth leads to index 9 - 5 - 1 = 3, the fourth irrep.
        if (l[1] == 'u' || l[2] == 'u') l = label4(s.labels[std::size_t(j0 - s.nirrep / 2 - 1)]);
        if (l[1] == '2' && grouporder != 60 && grouporder != 120) l[1] = '1';
        return l;
    };
    auto ask = [&](std::initializer_list<std::string_view> lines) {
        for (std::string_view l : lines)
            l.empty() ? blank_line() : say(l);
        return answer();
    };
    auto manual = [&] {
        for (;;) {
            blank_line();
            say(" NO AUTOMATIC ASSIGNMENT OF ROOTHAAN ROHF PARAMETERS (A & B) ");
            say(" FOR THIS CASE IMPLEMENTED. SORRY ! ");
            say(" THE MANUAL INPUT REQUIRES SOME THOUGHT ... ");
            say(" YOU SHOULD BE FAMILIAR WITH THE ROOTHAAN PARAMETERS ! ");
            say(" (SEE C.C.J. ROOTHAAN, REV. MOD. PHYS. 32, 179 (1960)) ");
            blank_line();
            say(" TYPE IN ROOTHAAN A AND B AS INTEGER FRACTIONS ");
            say(" OR ENTER  &  TO REPEAT OCCUPATION NUMBER ASSIGNMENT ");
            blank_line();
            for (;;) {
                const std::string line = answer();
                if (!line.empty() && line[0] == '&') {
                    ierror = -1;
                    return;
                }
                // Exactly two numbers are required. They pass through the same conversion as the
                // tabulated values: an input of "1 2" gives the couplings 0 and -1.
                i64 err = 0, nv = 2;
                double v[10] = {};
                occup(line, err, nv, v);
                if (err == 0) {
                    couplinga = 1.0 - v[0];
                    couplingb = 1.0 - v[1];
                    return;
                }
                blank_line();
                say(" INPUT ERROR. REPEAT, PLEASE ");
                blank_line();
            }
        }
    };

    // Selects the row of the tables at the end. Each path that assigns no state returns early, so
    // kase lies between 1 and 8 when they are read.
    i64 kase = 0;
    if (is(1.0)) {
        if (declined(ask({"", " OPEN-SHELL SYSTEM ESTABLISHED.", " SPIN STATE IS DUPLET, RIGHT ?  DEFAULT=y ", "",
                          ""})))
            return reject();
        kase = 1;
    } else if (is(2.0)) {
        if (!declined(ask({"", " OPEN-SHELL SYSTEM ESTABLISHED.", " SPIN STATE IS TRIPLET, RIGHT ?  DEFAULT=y ",
                           ""}))) {
            if (nlist == 1 && lab0[0] == 't') {
                say(" TRIPLET-T" + state_label().substr(1, 2) + "-STATE ASSUMED ");
                kase = 3;
            } else if (nlist == 1) {
                // Two electrons in one non-degenerate orbital cannot have parallel spins. A label
                // beginning with e is exempt, because degeneracy 1 then belongs to a merged
                // complex pair with two orbitals.
                if (deg0 == 1 && lab0[0] != 'e') {
                    say(" IMPOSSIBLE ELECTRONIC STATE");
                    return reject();
                }
                if (deg0 > 3) return manual();
                // Builds the state symbol from the labels: with "a2g" as the second irrep the tail
                // is "2g"; when the second is no a2, the second character of the first label is
                // used.
                const std::string tail = second.substr(0, 2) == "a2" ? second.substr(1, 2) : first.substr(1, 1);
                say(" TRIPLET-A" + tail + "-STATE ASSUMED");
                kase = 2;
            } else if (nlist == 2 &&
                       deg0 + s.degeneracy[std::size_t(s.shellirrep[std::size_t(openlist[1] - 1)] - 1)] <= 2) {
                kase = 2;
            } else {
                return manual();
            }
        } else {
            if (declined(ask({"", " YOU WANT TO CALCULATE AN OPEN-SHELL SINGLET, RIGHT ?  DEFAULT=y ", ""})))
                return reject();
            if (nlist > 1) return manual();
            // The same test as for the triplet: two paired electrons in a single orbital are just
            // a closed shell, so the occupation has to be entered anew.
            if (deg0 == 1 && lab0[0] != 'e') {
                say(" YOUR OPEN SHELL IS CLOSED ");
                return reject();
            }
            if (deg0 >= 3) return manual();
            if (declined(ask({"", " SINGLET-A" + first.substr(1, 2) + "-STATE ASSUMED ",
                              " DO YOU WANT THIS STATE ?  DEFAULT=y ", ""})))
                return manual();
            kase = 4;
        }
    } else if (is(3.0)) {
        if (nlist == 1 && lab0[0] == 'e') {
            std::string l(trim_right(lab0));
            l[0] = 'E';
            if (declined(ask({"", " DUPLET-" + l + "-STATE WITH 3 OPEN SHELL ELECTRONS ",
                              " ESTABLISHED, RIGHT ?  DEFAULT=y  ", ""})))
                return reject();
            kase = 5;
        } else if (nlist == 1 && lab0[0] == 't') {
            if (declined(ask({"", " QUARTET-" + std::string(trim_right(first)) + "-STATE WITH 3 OPEN SHELL ELECTRONS ",
                              " ESTABLISHED, RIGHT ?  DEFAULT=y  ", ""})))
                return manual();
            kase = 6;
        } else {
            return manual();
        }
    } else if (is(4.0) && nlist == 1 && lab0[0] == 't') {
        say(" TRIPLET-T" + state_label().substr(1, 2) + "-STATE ASSUMED");
        kase = 7;
    } else if (is(5.0) && nlist == 1 && lab0[0] == 't') {
        say(" DUPLET-T" + lab0.substr(1, 2) + "-STATE ASSUMED");
        kase = 8;
    } else {
        return manual();
    }

    // Roothaan's A and B of the eight states. e^3 (case 5) has a single term, so its energy is the mean of
    // its determinants: the average-of-configuration value 2m(N - 1)/(N(2m - 1)) for N electrons in m
    // orbitals, 8/9 for A and B, as rows 1, 6 and 8 have it too.
    static const double a_of[9] = {0, 0.0, 1.0, 0.75, 0.0, 8.0 / 9.0, 1.0, 0.9375, 0.96};
    static const double b_of[9] = {0, 0.0, 2.0, 1.5, -2.0, 8.0 / 9.0, 2.0, 1.125, 0.96};
    // The values printed are A and B themselves, while the caller receives one minus each: for the
    // triplet T state, case 3, A = 0.75 and B = 1.5 return 0.25 and -0.5. For five electrons in a
    // t shell the averaging formula gives 6 * 4 / (5 * 5) = 0.96, the entry of case 8.
    const double a = a_of[kase], b = b_of[kase];
    couplinga = 1.0 - a;
    couplingb = 1.0 - b;
    fio::write(out, "(/,a,f14.8,/,a,f14.8,/)", " ROOTHAAN ROHF PARAMETERS : A=", a, "                            B=", b);
}

} // namespace qx
