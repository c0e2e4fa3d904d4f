/*
 * Turns the symmetry-adapted orbitals of one spin set into Cartesian columns. tracao drives the
 * work: it gets the freeze flags from frier, counts the slots that remain, gives each its columns
 * and then expands the coefficients into them. frier lets frzaut choose by energy when the control
 * file asks for that, and otherwise leaves the listed orbitals to deforb. Energies, occupations
 * and flags share one slot index that runs irrep by irrep, so the loops here must all walk the
 * irreps in the same order.
 */
#include "qx2molden/orbitals.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "qx2molden/writer.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"
#include "utilmod/deforb.hpp"

namespace qx::molden {

using i64 = std::int64_t;
namespace {
// A negative i would wrap to a huge index, so callers keep it at 0 or above; 1-based numbers are
// lowered by one first.
std::size_t z(i64 i) {
    return std::size_t(i);
}

// The integer of the first word after key on line, when key occurs; absent keys give 0. The number of
// orbitals to freeze is a count: a negative one is refused with where.
i64 count_after(const std::string& line, std::string_view key, const std::string& where) {
    // Only the first occurrence of key counts, and each key is searched from the start of the
    // line, so "core" and "virt" may come in either order.
    const auto at = line.find(key);
    if (at == std::string::npos) return 0;
    std::string rest = line.substr(at + key.size());
    i64 v = 0, nlen = 0;
    rdintg(rest, v, -1, nlen, number_domain::count(0), key, where);
    // A key that is present but leaves nlen at zero or below stops the run, unlike an absent key,
    // which simply asks for no orbitals.
    if (nlen <= 0) quit("Illegal frozen core specification!");
    return v;
}

// One pass of the automatic choice: n (degeneracy-weighted) orbitals, lowest energies first when low.
void pick(i64 want, bool low, const std::vector<double>& e, const std::vector<std::string>& labels,
          const std::vector<i64>& nmo, const std::vector<i64>& deg, std::vector<i64>& flag, i64 print_level) {
    if (want <= 0) return;
    // only the core choice has a heading; the virtual orbitals follow with the same lines
    if (low && print_level > 0) std::cout << lstr("frozen occupied orbitals:");
    const i64 ntot = i64(e.size());
    i64 got = 0;
    // Each turn rescans all slots for the best one not yet flagged and adds its irrep's degeneracy
    // to got, so want counts partners rather than slots.
    while (got < want) {
        i64 best = 0;
        double eb = low ? 1.0e20 : -1.0e20;
        for (i64 i = 1; i <= ntot; ++i) {
            if (flag[z(i - 1)] != 0) continue;
            const double x = e[z(i - 1)];
            // Equal energies are settled by slot order: the strict test keeps the first for the
            // core choice, while >= keeps the last for the virtual one.
            if (low ? x < eb : x >= eb) eb = x, best = i;
        }
        if (best == 0) {
            // Nothing left to take: a request for more orbitals than the calculation holds.
            std::cout << lstr(low ? "Implicit freezing asks for more core orbitals than there are!"
                                  : "Implicit freezing asks for more virtual orbitals than there are!")
                      << lstr("check data group $freeze");
            quit("error in frzaut");
        }
        // Finds the irrep k that holds slot best, with before as the number of slots in earlier
        // irreps. For nmo = {4, 2, 3} and best = 6, before stops at 4 with k = 1, and the orbital
        // prints as number 2 of that irrep.
        i64 k = 0, before = 0;
        while (before + nmo[z(k)] < best)
            before += nmo[z(k++)];
        got += deg[z(k)];
        // An orbital is frozen with all its partners or not at all. If want is 2 and the two
        // lowest orbitals have degeneracies 1 and 3, got goes from 1 to 4 and the run stops; want
        // = 1 or 4 would fit.
        if (got > want) {
            std::cout << lstr(low ? "Implicit freezing not consistent with degeneracy of occ. orbitals!"
                                  : "Implicit freezing not consistent with degeneracy of virtual orbitals!")
                      << lstr("check data group $freeze");
            quit("error in frzaut");
        }
        flag[z(best - 1)] = 1;
        if (print_level > 0) std::cout << fstr("(1x,i5,1x,a,f12.6,' H')", best - before, labels[z(k)], eb);
    }
}
} // namespace

void frzaut(i64 ncore, i64 nvirt, const std::vector<double>& energy, const std::vector<std::string>& labels,
            const std::vector<i64>& nmo, const std::vector<i64>& deg, std::vector<i64>& flag,
            i64 print_level) {
    // Old flags must go first, since pick skips any slot that is already set. The virtual pass
    // relies on the same test to pass over the core orbitals just taken, so no slot is counted
    // twice.
    std::fill(flag.begin(), flag.end(), 0);
    pick(ncore, true, energy, labels, nmo, deg, flag, print_level);
    pick(nvirt, false, energy, labels, nmo, deg, flag, print_level);
    if (print_level >= 5) {
        std::vector<fitem> items{fitem("frzaut> nfreez :")};
        for (i64 f : flag)
            items.emplace_back(f);
        // the flags are 8-byte integers: 22 columns each, as every list-directed integer of the program
        std::cout << list_record(items);
    }
}

frozen_selection frier(const std::string& control, const std::vector<std::string>& labels,
                       const std::vector<i64>& nmo, const std::vector<i64>& deg,
                       const std::vector<double>& energy) {
    frozen_selection out;
    const i64 ntot = i64(energy.size());
    // All flags start at 0, so an absent $freeze group, or a file that ends before a usable line,
    // freezes nothing.
    out.flag.assign(z(ntot), 0);
    i64 unit = file_utils::open_seq(control, {.form = "formatted"});
    std::string line(80, ' ');
    i64 ipos = 0;
    getstr(unit, 1, ipos, line, "$freeze");
    if (ipos < 1) {
        std::cout << " all orbitals will be included in the transformation\n";
    } else {
        // The level is at least 1 once the group is found, so the automatic choice lists its
        // orbitals; without the group it stays 0.
        out.print_level = std::max<i64>(1, nstr(line, "?", i64(line.size()), 1));
        std::cout << "\n freezing orbitals : \n";
        std::string buf;
        bool implicit = false, any = false;
        // The first line that does not start with '#' alone decides between the automatic and the
        // listed form.
        while (fio::read_line(unit, buf, 80) == 0) {
            wisch(buf);
            if (buf[0] == '#') continue;
            any = true;
            // A line starting with '$' is not taken as the automatic form even if it contains the
            // word; it goes on to deforb.
            implicit = buf.find("implicit") != std::string::npos && buf[0] != '$';
            break;
        }
        if (implicit) {
            const std::string where =
                number_place("$freeze", std::filesystem::path(control).filename().string(), buf);
            const i64 ncore = count_after(buf, "core", where), nvirt = count_after(buf, "virt", where);
            frzaut(ncore, nvirt, energy, labels, nmo, deg, out.flag, out.print_level);
        } else if (any) {
            // The line read to choose the form is also the first one deforb needs, so the unit
            // steps back one record before the call.
            fio::backspace(unit);
            std::vector<double> values(z(ntot), 0.0);
            i64 status = 0;
            deforb(unit, i64(labels.size()), nmo, labels, out.flag, 1.0, values, out.print_level, status,
                   "$freeze");
        }
    }
    file_utils::releaseunit(unit);
    if (out.print_level >= 2) {
        std::cout << "\n control output from frier : \n" << fstr("(20i4)", out.flag) << "\n";
    }
    return out;
}

std::vector<i64> uhf_occupied(const calculation& c, int spin) {
    const std::vector<double>& o = spin == 0 ? c.occ.alpha : c.occ.beta;
    std::vector<i64> n(c.nsao.size(), 0);
    std::size_t slot = 0;
    // slot runs on across irreps while n[k] restarts at 0. Occupations 1, 0.5 and 0.5 give 1, then
    // 1.5 cut to 1, then 1 again, so the count is 1 and not 2.
    for (std::size_t k = 0; k < c.nsao.size(); ++k)
        for (i64 j = 0; j < c.nsao[k]; ++j, ++slot)
            n[k] = i64(double(n[k]) + o[slot]);
    return n;
}

mo_columns tracao(const calculation& c, int spin, const std::vector<i64>& nocc, bool trafdebug) {
    const mo_set& mo = spin == 0 ? c.alpha : c.beta;
    const i64 nirr = i64(c.nsao.size());
    std::vector<i64> nmo(c.nsao.begin(), c.nsao.end()), deg(z(nirr));
    for (i64 k = 0; k < nirr; ++k)
        deg[z(k)] = c.group.irdim[z(k)];
    // One occupation per slot: alpha plus beta for a restricted run, the spin set's own for an
    // unrestricted one.
    std::vector<double> occ(z(c.nsao_total));
    for (i64 s = 0; s < c.nsao_total; ++s)
        occ[z(s)] = c.occ.uhf ? (spin == 0 ? c.occ.alpha[z(s)] : c.occ.beta[z(s)])
                              : c.occ.alpha[z(s)] + c.occ.beta[z(s)];

    // The flags take their length from mo.energy and are read below for each slot, so the energies
    // must cover all nsao_total slots.
    const frozen_selection fr = frier(c.control, c.irreps, nmo, deg, mo.energy);

    mo_columns out;
    out.ncao = c.ncart();
    out.irreps.label = c.irreps;
    out.irreps.deg = deg;
    out.irreps.nmo.assign(z(nirr), 0);
    out.irreps.nocc.assign(z(nirr), 0);
    // Which slots take part, and which of those are occupied.
    std::vector<char> take(z(c.nsao_total)), occupied(z(c.nsao_total));
    for (i64 k = 0, slot = 0; k < nirr; ++k)
        for (i64 j = 0; j < nmo[z(k)]; ++j, ++slot) {
            take[z(slot)] = fr.flag[z(slot)] == 0;
            // Occupied depends on the position within the irrep, not on the occupation number.
            // Irreps beyond the end of nocc count as wholly virtual.
            occupied[z(slot)] = k < i64(nocc.size()) && j < nocc[z(k)];
            if (!take[z(slot)]) {
                // Both spins count here, times the degeneracy: a frozen slot with one alpha and
                // one beta electron and degeneracy 3 adds 6.
                out.frozen_electrons += double(deg[z(k)]) * (c.occ.alpha[z(slot)] + c.occ.beta[z(slot)]);
                continue;
            }
            ++out.irreps.nmo[z(k)];
            if (occupied[z(slot)]) ++out.irreps.nocc[z(k)];
        }
    // The irrep table counts orbitals, but nout and nocc count columns: two orbitals of degeneracy
    // 3 take six.
    for (i64 k = 0; k < nirr; ++k) {
        out.nout += deg[z(k)] * out.irreps.nmo[z(k)];
        out.nocc += deg[z(k)] * out.irreps.nocc[z(k)];
    }
    std::cout << fstr("(2(/,1x,a,i5))", "number of non-frozen orbitals          : ", out.nout,
                      "number of non-frozen occupied orbitals : ", out.nocc);

    // The column of the first partner of every orbital that takes part, with its energy and occupation on
    // each partner's column.
    out.energy.assign(z(out.nout), 0.0);
    out.occupation.assign(z(out.nout), 0.0);
    // The debug print shows the first occupation column: the closed-shell one of a restricted run (its
    // open shells would have a line of their own), the spin set's own of an unrestricted one.
    std::vector<double> shown(z(out.nout), 0.0);
    const bool closed_column = !c.occ.uhf && i64(c.occ.table.size()) >= c.nsao_total;
    // A slot left at -1 is frozen, and the expansion skips it.
    std::vector<i64> column(z(c.nsao_total), -1);
    // Virtual columns start right after the last occupied one, so nocc must be final here. With
    // degeneracies {1, 2} and one occupied and one virtual orbital in each irrep, nocc is 3: the
    // occupied slots start at columns 0 and 1, the virtual ones at 3 and 4.
    i64 next_occ = 0, next_virt = out.nocc;
    for (int pass = 0; pass < 2; ++pass)
        for (i64 k = 0, slot = 0; k < nirr; ++k)
            for (i64 j = 0; j < nmo[z(k)]; ++j, ++slot) {
                if (!take[z(slot)] || bool(occupied[z(slot)]) != (pass == 0)) continue;
                i64& next = pass == 0 ? next_occ : next_virt;
                column[z(slot)] = next;
                for (i64 p = 0; p < deg[z(k)]; ++p, ++next) {
                    out.energy[z(next)] = mo.energy[z(slot)];
                    out.occupation[z(next)] = occ[z(slot)];
                    shown[z(next)] = closed_column ? c.occ.table[z(slot)] : occ[z(slot)];
                }
            }

    // The expansion walks the sparse SAO lists: each SAO adds only the functions it holds, and only the
    // orbitals that take part are expanded, straight into their columns.
    const saoaotran& t = c.spherical ? c.sao.saocao : c.sao.saoao;
    // Each irrep stores one square block of coefficients, whatever its degeneracy; nmo = {4, 2}
    // needs 16 + 4 = 20 numbers. The size is checked before pointers into the array are formed.
    i64 need = 0;
    for (i64 k = 0; k < nirr; ++k)
        need += nmo[z(k)] * nmo[z(k)];
    if (i64(mo.coef.size()) < need || t.nrow < c.sao.nsaotot) quit("tracao: no orbitals to transform");
    out.coef.assign(z(out.ncao * out.nout), 0.0);
    // Three offsets advance at different rates: slots by n, SAOs by n * d and coefficients by n *
    // n. An irrep with n = 2 and d = 3 moves them by 2, 6 and 4. Skipping a frozen orbital must
    // not disturb them, so they move only at the end of the irrep.
    for (i64 k = 0, slot0 = 0, s0 = 0, cb = 0; k < nirr; ++k) {
        const i64 n = nmo[z(k)], d = deg[z(k)];
        for (i64 m = 0; m < n; ++m) {
            if (column[z(slot0 + m)] < 0) continue;
            // The partners share these n coefficients and differ only in the SAOs they are applied
            // to.
            const double* x = mo.coef.data() + cb + m * n;
            for (i64 p = 0; p < d; ++p) {
                double* o = out.coef.data() + (column[z(slot0 + m)] + p) * out.ncao;
                for (i64 j = 0; j < n; ++j) {
                    if (x[j] == 0.0) continue;
                    // s is a 1-based SAO number in which partner p's functions follow those of
                    // partner p - 1: s0 = 4, n = 3, p = 1 and j = 0 give s = 8. ioff is looked up
                    // at s - 1, and its value is used directly as an index.
                    const i64 s = s0 + p * n + j + 1, first = t.ioff[z(s - 1)];
                    for (i64 e = first; e < first + t.nent(s); ++e) {
                        const i64 f = t.ient[z(e)];
                        // Function numbers are 1-based; this test keeps the addition below inside
                        // the orbital's own column.
                        if (f < 1 || f > out.ncao) quit("tracao: SAO entry outside the basis");
                        // Several SAOs can hold the same function, so contributions add up on the
                        // zeroed column.
                        o[f - 1] += t.coef[z(e)] * x[j];
                    }
                }
            }
        }
        slot0 += n;
        s0 += n * d;
        cb += n * n;
    }

    // An e irrep held with one partner: each two consecutive columns are the partners of one orbital.
    for (i64 k = 0; k < nirr; ++k)
        if (!out.irreps.label[z(k)].empty() && out.irreps.label[z(k)][0] == 'e' &&
            out.irreps.deg[z(k)] == 1) {
            // Only the table is regrouped, after the columns have been laid out with the old
            // degeneracy: six orbitals of degeneracy 1 become three of degeneracy 2, still six
            // columns.
            out.irreps.nmo[z(k)] /= 2;
            out.irreps.nocc[z(k)] /= 2;
            out.irreps.deg[z(k)] = 2;
        }

    // Labels are built in column order, occupied orbitals of all irreps first, from the regrouped
    // table, so both columns of an e pair carry the same number. Numbers count only orbitals that
    // take part.
    if (trafdebug) {
        std::vector<std::string> lab(z(out.nout));
        i64 col = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (i64 k = 0; k < nirr; ++k) {
                const i64 d = out.irreps.deg[z(k)];
                const i64 lo = pass == 0 ? 1 : out.irreps.nocc[z(k)] + 1;
                const i64 hi = pass == 0 ? out.irreps.nocc[z(k)] : out.irreps.nmo[z(k)];
                for (i64 j = lo; j <= hi; ++j)
                    for (i64 p = 0; p < d && col < out.nout; ++p)
                        lab[z(col++)] = pad_to(fstr("(i3,a)", j, out.irreps.label[z(k)]).substr(0, 7), 8);
            }
        std::cout << fstr("(/,3(10x,a,/))", " --------------------------------------------",
                          " MO vectors in cartesian atomic orbital basis",
                          " --------------------------------------------");
        // Energies, labels, occupations and coefficients are cut to the same range b to e - 1; 14
        // columns print as 6, 6 and 2.
        for (i64 b = 0; b < out.nout; b += 6) {
            const i64 e = std::min(out.nout, b + 6);
            std::vector<double> en(out.energy.begin() + b, out.energy.begin() + e);
            std::vector<double> oc(shown.begin() + b, shown.begin() + e);
            std::vector<std::string> lb(lab.begin() + b, lab.begin() + e);
            std::cout << fstr("(/,a,6f11.5)", "  MO energy  ", en)
                      << fstr("(a,6(3x,a8))", "  irrep      ", lb)
                      << fstr("(a,6(4x,f5.2,2x))", "  occupation ", oc) << "\n";
            for (i64 i = 1; i <= out.ncao; ++i) {
                std::vector<double> row;
                for (i64 j = b; j < e; ++j)
                    row.push_back(out.coef[z(j * out.ncao + i - 1)]);
                // bflabel is read at the 1-based i itself, so its entry 0 is not printed, and a
                // function beyond its end gets a blank label.
                std::cout << fstr("(i4,1x,a8,6f11.7)", i,
                                  c.bas.bflabel.size() > z(i) ? c.bas.bflabel[z(i)] : "", row);
            }
            std::cout << "\n";
        }
        std::cout << "\n";
    }
    return out;
}

} // namespace qx::molden
