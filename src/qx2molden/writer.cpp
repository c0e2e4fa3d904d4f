/*
 * Builds an output file as one string from calculation data, then puts it on disk in a single
 * replacement. wrmolden picks the sections from the request flags, and each writer appends to that
 * string. The orbital and overlap sections share one function order: mo_positions regroups the
 * shells by atom and permutes components within a shell, and ao_tables passes it on as lookup
 * tables. The sTDA records keep the program's own order. A nonzero status can leave the string
 * partly filled, so it has to be checked before put_file.
 */
#include "qx2molden/writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "algebralib/sorting.hpp"
#include "intlib/locint.hpp"
#include "qx2molden/history.hpp"
#include "symlib/sao.hpp"
#include "utilib/durable_file.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/index_lists.hpp"
#include "utilib/quit.hpp"
#include "utilib/strings.hpp"
#include "utilib/text.hpp"

namespace qx::molden {

using i64 = std::int64_t;
namespace {
std::size_t z(i64 i) { return std::size_t(i); }

// Indexed by angular momentum from 0. The string has 21 letters, so 20 is the last valid index,
// which is where baswrt caps l.
constexpr const char* shell_letters = "spdfghiklmnoqrtuvwxyz";
// Hartree to electronvolt as the AO-contribution report prints it.
constexpr double hartree_ev_report = 27.21138602;

// One output position of a shell: the program component taken, its factor in the default and in the
// normalised set, and its normalisation type.
struct component {
    // 1-based place of the component within its shell in program order.
    int pos;
    double def, nrm;
    // Key into type_divisor, which returns the same number as nrm for that type.
    int type;
};
// Reciprocal square roots, r3i being 1/sqrt(3); r335 is sqrt(3/35).
constexpr double r3i = 0.5773502691896256, r5i = 0.447213595499958, r15i = 0.2581988897471611,
                 r7i = 0.377964473009227, r335 = 0.29277002188456025, r35i = 0.16903085094570322;
constexpr double r3 = 1.73205080756888, r15 = 3.8729833462074232, r105 = 10.246950765959651;

// l must be 0 to 4; nothing is checked here, so mo_positions refuses higher shells first. Rows
// stand in output order: the fourth f row takes program component 6, followed by 4 and 5. Within a
// shell nrm is def times one constant, sqrt(3) for d, sqrt(15) for f and sqrt(105) for g, so
// 0.29277 * 10.24695 gives the 3 of type 6. A changed entry has to keep that ratio.
const std::vector<component>& components(int l) {
    static const std::vector<component> table[5] = {
        {{1, 1, 1, 1}},
        {{1, 1, 1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1}},
        {{1, 1, r3, 3}, {2, 1, r3, 3}, {3, 1, r3, 3}, {4, r3i, 1, 1}, {5, r3i, 1, 1}, {6, r3i, 1, 1}},
        {{1, 1, r15, 5}, {2, 1, r15, 5}, {3, 1, r15, 5}, {6, r5i, r3, 3}, {4, r5i, r3, 3}, {5, r5i, r3, 3},
         {8, r5i, r3, 3}, {9, r5i, r3, 3}, {7, r5i, r3, 3}, {10, r15i, 1, 1}},
        {{1, 1, r105, 7}, {2, 1, r105, 7}, {3, 1, r105, 7}, {4, r7i, r15, 5}, {5, r7i, r15, 5}, {6, r7i, r15, 5},
         {7, r7i, r15, 5}, {8, r7i, r15, 5}, {9, r7i, r15, 5}, {10, r335, 3, 6}, {11, r335, 3, 6},
         {12, r335, 3, 6}, {13, r35i, r3, 3}, {14, r35i, r3, 3}, {15, r35i, r3, 3}}};
    return table[l];
}

// The overlap divisor of each normalisation type.
double type_divisor(i64 t) {
    switch (t) {
    case 3: return 1.7320508075688772;
    case 5: return 3.872983346207417;
    case 6: return 3.0;
    case 7: return 10.246950765959598;
    default: return 1.0;
    }
}

// One line of the [MO] order: the program Cartesian function and its factor and type.
struct ao_position {
    i64 q;
    double factor;
    i64 type;
};

// Returns false when a shell above g is in the basis.
bool mo_positions(const calculation& c, bool normalised, std::vector<ao_position>& out) {
    const basis& b = c.bas;
    out.clear();
    // The shell arrays are read at the 1-based shell number itself, while the atom arrays charge
    // and symbol are read at i - 1. The whole basis is checked before the first push, so a refusal
    // leaves out empty.
    for (i64 s = 1; s <= b.nshell; ++s)
        if (b.lsh[z(s)] > 5) return false;
    // Without spherical functions and without normalisation the coefficients go out unscaled; only
    // the permutation of the components applies.
    const bool unit_factors = !c.spherical && !normalised;
    for (i64 a = 1; a <= c.mol.natoms; ++a)
        for (i64 s = 1; s <= b.nshell; ++s) {
            if (b.iatsh[z(s)] != a) continue;
            // lsh counts from 1 for s, hence the - 1. ibfsh is the shell's first function: for an
            // f shell starting at function 11, the fourth row takes 11 + 6 - 1 = 16.
            for (const component& t : components(int(b.lsh[z(s)] - 1)))
                out.push_back({b.ibfsh[z(s)] + t.pos - 1, unit_factors ? 1.0 : normalised ? t.nrm : t.def, t.type});
        }
    return true;
}

std::string ao_label(i64 q, const sym_shells& sh, const calculation& c) {
    return pad_to(helpme(q, sh, c.mol.symbol, 1, 0, nullptr, std::cout), 20);
}

// Exactly two characters, blank-filled; stdaexport copies two bytes from the result and relies on
// that.
std::string symbol2(const calculation& c, i64 i) {
    return pad_to(c.mol.symbol[z(i - 1)], 2).substr(0, 2);
}

// Binary record framing of the sTDA file: a 4-byte little-endian byte count before and after the data.
void put_record(std::string& out, const void* data, std::size_t n) {
    // The count is split by shifts, so its byte order does not depend on the machine, whereas the
    // data is copied as it lies in memory. A record of 34 bytes is framed by 22 00 00 00
    // (hexadecimal) on both sides.
    const auto len = std::uint32_t(n);
    unsigned char h[4] = {static_cast<unsigned char>(len & 0xff), static_cast<unsigned char>((len >> 8) & 0xff),
                          static_cast<unsigned char>((len >> 16) & 0xff), static_cast<unsigned char>(len >> 24)};
    out.append(reinterpret_cast<const char*>(h), 4);
    out.append(static_cast<const char*>(data), n);
    out.append(reinterpret_cast<const char*>(h), 4);
}
template <class T> void put_values(std::string& out, const std::vector<T>& v) {
    put_record(out, v.data(), v.size() * sizeof(T));
}
template <class T> void put_text_values(std::string& out, const std::vector<T>& v) {
    // A long record goes on over further lines, a few values a line, as a free-format reader takes it.
    constexpr std::size_t per_line = 3;
    // An empty vector still yields one blank line, so its record does not vanish from the file.
    // Seven values give lines of 3, 3 and 1.
    if (v.empty()) out += "\n";
    for (std::size_t i = 0; i < v.size(); i += per_line) {
        std::vector<fitem> items;
        for (std::size_t k = i; k < std::min(v.size(), i + per_line); ++k)
            items.emplace_back(v[k]);
        out += list_record(items);
    }
}

// Where the energy-ordered orbital m of a set stands: irrep, partner and number within the irrep.
struct orbital_place {
    i64 irrep, partner, number;
};
// Takes j as a 1-based column in a set laid out with all occupied orbitals first, irrep by irrep,
// then the virtual ones in the same irrep order, the partners of a level side by side. With deg
// {1,2}, nocc {2,1} and mc.nocc 4, column 4 has r = 2 in the second irrep: partner 2 of its level
// 1.
orbital_place place(const mo_columns& mc, i64 j) {
    const irrep_table& t = mc.irreps;
    const i64 nirr = i64(t.deg.size());
    if (j <= mc.nocc) {
        i64 before = 0;
        for (i64 k = 0; k < nirr; ++k) {
            const i64 here = t.nocc[z(k)] * t.deg[z(k)];
            if (before + here >= j) {
                const i64 r = j - before, d = t.deg[z(k)], p = (r - 1) % d + 1;
                return {k, p, (r - p) / d + 1};
            }
            before += here;
        }
    } else {
        i64 before = mc.nocc;
        for (i64 k = 0; k < nirr; ++k) {
            const i64 here = (t.nmo[z(k)] - t.nocc[z(k)]) * t.deg[z(k)];
            if (before + here >= j) {
                // Numbering within an irrep runs on from its occupied levels, so their columns are
                // added back. With nmo {3,2} in the example above, column 6 gives r = 6 - 5 + 1 *
                // 2 = 3, which is partner 1 of level 2.
                const i64 r = j - before + t.nocc[z(k)] * t.deg[z(k)], d = t.deg[z(k)], p = (r - 1) % d + 1;
                return {k, p, (r - p) / d + 1};
            }
            before += here;
        }
    }
    // Reached only when the irrep counts add up to fewer than j columns; the orbital is then
    // labelled as number j of the first irrep.
    return {0, 1, j};
}

void head_lines(std::string& out, const mo_columns& mc, i64 j, int spin, bool energies_ev) {
    const orbital_place pl = place(mc, j);
    const std::string lab = pad_to(mc.irreps.label[z(pl.irrep)], 4).substr(0, 4);
    // The partner number is printed only for a degenerate irrep, where the label alone would not
    // tell the columns of a level apart.
    if (mc.irreps.deg[z(pl.irrep)] == 1)
        out += fstr("(1X,A,I5,A)", "Sym= ", pl.number, lab);
    else
        out += fstr("(1X,A,I5,2A,I1,A)", "Sym= ", pl.number, lab, "(", pl.partner, ")");
    const double e = mc.energy[z(j - 1)];
    if (energies_ev) {
        out += fstr("(1X,2A)", "Energy [Hartree]= ", molden_number.written(e));
        out += fstr("(1X,2A)", "Energy [eV]= ", molden_number.written(e * hartree_ev_report));
    } else {
        out += fstr("(1X,2A)", "Ene= ", molden_number.written(e));
    }
    out += spin == 0 ? " Spin= Alpha\n" : " Spin= Beta\n";
    out += fstr("(1X,A,F8.6)", "Occup= ", mc.occupation[z(j - 1)]);
}

// The report of the largest AO contributions to the selected orbitals.
void mostat_report(std::string& out, const calculation& c, const std::vector<mo_columns>& sets,
                   const std::vector<i64>& idx, const std::string& options) {
    // Sizes come from the first set, so all sets must agree in nout and ncao. The entries of idx
    // count through the sets one after another.
    const i64 nmo = sets[0].nout, n = i64(idx.size()), nbf = sets[0].ncao;
    std::vector<i64> selected(z(n), 0);
    double threshold = 0.01;
    const std::string opt(trim_right(options));
    if (!opt.empty()) {
        std::string text = opt;
        i64 status = 0;
        double factor = 0;
        rdlist(text, i64(text.size()), 0, status, factor, 1, n, selected);
        const auto above = opt.find("above");
        if (above != std::string::npos) {
            // opt lacks only trailing blanks of options, so a position found in it is valid in
            // options as well. The 5 skips the word "above" itself.
            const std::string after = pad_to(options, 200).substr(above + 5);
            // a share of the orbital, compared with shares of 0 to 1: NaN would let every AO through
            const std::string in = "the mostat options \"" + opt + "\" of the command line";
            if (lread(after, fref(threshold, number_domain::non_negative(), "threshold", in)) != iostat_ok)
                quit(" error reading the threshold after \"above\" in the mostat options ");
        }
    }
    // No flag set means every orbital is reported, which covers empty options and options that
    // give just a threshold.
    if (std::all_of(selected.begin(), selected.end(), [](i64 f) { return f == 0; }))
        std::fill(selected.begin(), selected.end(), 1);
    const sym_shells sh = shells_of(c.view);
    std::vector<char> mask(z(nbf));
    for (i64 pos = 1; pos <= n; ++pos) {
        if (selected[z(pos - 1)] == 0) continue;
        // Splits the running number into set and column: with nmo = 10, m = 13 gives s = 1, the
        // beta set, and j = 3.
        const i64 m = idx[z(pos - 1)], s = (m - 1) / nmo, j = m - s * nmo;
        const mo_columns& mc = sets[z(s)];
        out += fstr("(/,1X,A,I7)", "MO Index (from specton): ", pos);
        head_lines(out, mc, j, int(s), true);
        const double* col = mc.coef.data() + (j - 1) * nbf;
        double w = 0;
        for (i64 q = 0; q < nbf; ++q)
            w += col[q] * col[q];
        // coefficients as large as the reals allow square past them: no share could be printed
        if (!std::isfinite(w))
            quit(" the squared coefficients of orbital " + std::to_string(pos) +
                 " of the mostat report sum to no finite number ");
        std::fill(mask.begin(), mask.end(), 1);
        // Each pass takes the remaining coefficient of largest magnitude, which must be either the
        // largest or the smallest signed value. For 0.2, -0.9, 0.5 the candidates are 0.5 and
        // -0.9, and -0.9 wins. mask drops the ones already printed.
        for (i64 left = nbf; left > 0; --left) {
            i64 qmax = -1, qmin = -1;
            for (i64 q = 0; q < nbf; ++q) {
                if (!mask[z(q)]) continue;
                if (qmax < 0 || col[q] > col[qmax]) qmax = q;
                if (qmin < 0 || col[q] < col[qmin]) qmin = q;
            }
            const i64 q = std::abs(col[qmin]) > std::abs(col[qmax]) ? qmin : qmax;
            mask[z(q)] = 0;
            // An all-zero column has w = 0; its shares are set to 0 instead of dividing by zero.
            const double share = w > 0 ? col[q] * col[q] / w : 0.0;
            out += fstr("(A19,A20,A5,F8.3,A2)", "contribution of AO ", ao_label(q + 1, sh, c), " is: ", 100 * share,
                        " %");
            // Tested after printing, so each selected orbital gets at least one line and the first
            // share below the threshold is still shown. Shares of 0.6, 0.39, 0.006 and 0.004 with
            // the default 0.01 give three lines.
            if (share < threshold) break;
        }
    }
}
} // namespace

std::string list_record(const std::vector<fitem>& items) {
    std::string f = "(1x";
    // The format grows by one descriptor per item: a text, an integer and a real give
    // (1x,a,i22,1pg24.15e3).
    for (const fitem& it : items)
        f += it.k == fitem::kind::text ? ",a" : it.k == fitem::kind::integer ? ",i22" : ",1pg24.15e3";
    f += ")";
    if (items.empty()) return "\n";
    return fstr(f, items);
}

void atmwrt(std::string& out, const calculation& c, std::string_view header, int mode) {
    out += std::string(header) + "\n";
    const auto& mol = c.mol;
    for (i64 i = 1; i <= mol.natoms; ++i) {
        // Mode 1 adds the atom's number and its nuclear charge to each line; frwrt passes 0
        // because its section holds symbol and coordinates only.
        if (mode == 1) {
            // The charge is rounded to an integer, with 99 standing in for zero. With effective
            // core potentials the core electrons are added back, so a charge of 19 with ncore 60
            // is written as 79. The size test covers atoms beyond the end of ncore.
            i64 zn = i64(std::round(mol.charge[z(i - 1)]));
            if (zn == 0) zn = 99;
            if (c.ecp.necp != 0 && z(i - 1) < c.ecp.ncore.size()) zn += c.ecp.ncore[z(i - 1)];
            out +=
                fstr("(1X,A2,1X,I4,1X,I4,3(1X,A))", symbol2(c, i), i, zn, molden_number.written(mol.x(1, i)),
                     molden_number.written(mol.x(2, i)), molden_number.written(mol.x(3, i)));
        } else {
            out += fstr("(1X,A2,3(1X,A))", symbol2(c, i), molden_number.written(mol.x(1, i)),
                        molden_number.written(mol.x(2, i)), molden_number.written(mol.x(3, i)));
        }
    }
}

void baswrt(std::string& out, const calculation& c) {
    const basis& b = c.bas;
    out += "[GTO]\n";
    for (i64 a = 1; a <= c.mol.natoms; ++a) {
        out += fstr("(1X,I4,A)", a, " 0");
        // Scanning all shells for each atom groups them by atom, in the same sequence as
        // mo_positions. The two loops must stay alike, since the [MO] rows are matched to these
        // shells by position alone.
        for (i64 s = 1; s <= b.nshell; ++s) {
            if (b.iatsh[z(s)] != a) continue;
            const i64 l = b.lsh[z(s)] - 1, np = b.nprsh[z(s)], p0 = b.iptsh[z(s)];
            out += fstr("(1X,A1,3X,I2,A)", std::string(1, shell_letters[std::min<i64>(l, 20)]), np, " 1.00");
            for (i64 k = 0; k < np; ++k) {
                const double al = b.ex[z(p0 + k)];
                // The stored coefficient contains the normalisation of its primitive, which is
                // divided out here. For an s primitive with exponent 4 the factor is 0.35635 * 2 *
                // 4^0.75, about 2.016.
                const double norm = 0.3563527351774951 * std::pow(2.0, double(l + 1)) *
                                    std::pow(al, double(l + 1) / 2.0 + 0.25);
                out += fstr("(2(1X,A))", molden_number.written(al),
                            molden_number.written(b.cs[z(p0 + k)] / norm));
            }
        }
        // The blank line closes the atom's block and is written even for an atom without shells.
        out += "\n";
    }
}

// The two tables are indexed differently: order by output position, type by program function. Both
// hold 1-based function numbers or types, and on false they are already sized but carry no order.
bool ao_tables(const calculation& c, std::vector<i64>& order, std::vector<i64>& type) {
    std::vector<ao_position> pos;
    order.assign(z(c.ncart()), 0);
    type.assign(z(c.ncart()), 1);
    // The flag affects only the factors, which are not used here; functions and types are the same
    // either way.
    if (!mo_positions(c, true, pos)) return false;
    for (std::size_t r = 0; r < pos.size(); ++r) {
        order[r] = pos[r].q;
        type[z(pos[r].q - 1)] = pos[r].type;
    }
    return true;
}

int mowrt(std::string& out, const calculation& c, const std::vector<mo_columns>& sets, const file_request& r,
          std::vector<i64>& order, std::vector<i64>& type) {
    std::vector<ao_position> pos;
    if (!mo_positions(c, r.aomix || r.norm, pos)) {
        std::cout << lstr("Higher than g functions are not supported by molden");
        return 1;
    }
    const i64 nmo = sets[0].nout, nbf = sets[0].ncao, n = nmo * i64(sets.size());
    if (r.stda) {
        if (r.ascii) out += list_record({fitem("Occupation, eigenvalues")});
        // First an occupation and energy pair for each orbital of every set, then all coefficient
        // columns. Both loops keep the stored column sequence, without sorting, scaling or
        // reordering, so that the columns fit the function numbers written by stdaexport.
        for (const mo_columns& mc : sets)
            for (i64 j = 0; j < nmo; ++j) {
                const std::vector<double> rec{mc.occupation[z(j)], mc.energy[z(j)]};
                if (r.ascii)
                    out += list_record({fitem(rec[0]), fitem(rec[1])});
                else
                    put_values(out, rec);
            }
        if (r.ascii) out += list_record({fitem("orbitals")});
        for (const mo_columns& mc : sets)
            for (i64 j = 0; j < nmo; ++j) {
                const std::vector<double> col(mc.coef.begin() + j * nbf, mc.coef.begin() + (j + 1) * nbf);
                if (r.ascii)
                    put_text_values(out, col);
                else
                    put_values(out, col);
            }
        return 0;
    }
    // The energies of all sets are joined before sorting, so alpha and beta orbitals are ranked in
    // one list. idx then holds 1-based places in this joined array.
    std::vector<double> e(z(n));
    for (std::size_t s = 0; s < sets.size(); ++s)
        std::copy(sets[s].energy.begin(), sets[s].energy.end(), e.begin() + i64(s) * nmo);
    std::vector<i64> idx(z(n));
    dindex(n, e.data(), idx.data());
    if (r.mostat) {
        mostat_report(out, c, sets, idx, r.mostat_options);
        return 0;
    }
    out += "[MO]\n";
    sym_shells sh;
    std::vector<std::string> labels;
    if (r.aomix) {
        // The symmetry code's shell list, function offsets included, from the shells the run holds.
        sh = shells_of(c.view);
        for (const ao_position& p : pos)
            labels.push_back(ao_label(p.q, sh, c));
        // Filled for the overlap section of wrmolden, which must follow the same rows. The result
        // needs no test because the basis has already passed mo_positions.
        ao_tables(c, order, type);
    }
    // The columns before a coefficient are the same in every orbital: its function's number (and label),
    // then a blank.
    std::vector<std::string> lead(pos.size());
    for (std::size_t t = 0; t < pos.size(); ++t) {
        const fitem number(i64(t + 1));
        if (r.aomix) {
            const fitem it[] = {number, fitem(labels[t])};
            fortran_format::cached("(1X,I5,1X,A20)").write(lead[t], it);
        } else {
            const fitem it[] = {number};
            fortran_format::cached("(1X,I5)").write(lead[t], it);
        }
        // The formatted record ends with its line break; overwriting that with a blank lets the
        // coefficient continue on the same line.
        lead[t].back() = ' ';
    }
    for (i64 m : idx) {
        const i64 s = (m - 1) / nmo, j = m - s * nmo;
        const mo_columns& mc = sets[z(s)];
        head_lines(out, mc, j, int(s), false);
        const double* col = mc.coef.data() + (j - 1) * nbf;
        for (std::size_t t = 0; t < pos.size(); ++t) {
            out += lead[t];
            // Each function gets a row, zero coefficients included. The factor belongs to the
            // output row, the coefficient to the program function that the row takes.
            molden_number.write_to(out, pos[t].factor * col[pos[t].q - 1]);
            out += '\n';
        }
    }
    return 0;
}

void stdaexport(std::string& out, const calculation& c, i64 nmo, bool ascii) {
    const basis& b = c.bas;
    // Number of Cartesian functions in all lower shells: 1 for s, 1 + 3 for s and p, and so on.
    // The second component of a d shell thus has itype 4 + 2 = 6.
    static constexpr i64 offset[6] = {0, 1, 4, 10, 20, 35};
    std::vector<std::int64_t> icent, itype, ipao;
    std::vector<double> zx, cx;
    i64 before = 0;
    for (i64 s = 1; s <= b.nshell; ++s) {
        const i64 l1 = b.lsh[z(s)];
        // The test protects the lookup in offset, whose six entries end at h.
        if (l1 < 1 || l1 > 6) quit("Sorry, only up to h functions supported");
        const i64 nc = b.ncfsh[z(s)], np = b.nprsh[z(s)], p0 = b.iptsh[z(s)];
        // Contractions are unrolled to one entry per component and primitive, so a p shell of 3
        // primitives adds 9 entries to each array. ipao repeats the number of the contracted
        // function for its primitives. The coefficients keep the normalisation that baswrt divides
        // out.
        for (i64 comp = 1; comp <= nc; ++comp)
            for (i64 p = 0; p < np; ++p) {
                icent.push_back(b.iatsh[z(s)]);
                itype.push_back(offset[l1 - 1] + comp);
                ipao.push_back(before + comp);
                zx.push_back(b.ex[z(p0 + p)]);
                cx.push_back(b.cs[z(p0 + p)]);
            }
        before += nc;
    }
    const i64 iprim = i64(zx.size()), natoms = c.mol.natoms;
    const auto& mol = c.mol;
    if (ascii) {
        out += list_record({fitem("nmo, nbfact, iprim, natoms")});
        out += list_record({fitem(nmo), fitem(b.nbfao), fitem(iprim), fitem(natoms)});
        out += list_record({fitem("Now element, xyz,charge")});
        for (i64 i = 1; i <= natoms; ++i)
            out += list_record({fitem(symbol2(c, i)), fitem(mol.x(1, i)), fitem(mol.x(2, i)), fitem(mol.x(3, i)),
                                fitem(mol.charge[z(i - 1)])});
        out += list_record({fitem("Now icent")});
        put_text_values(out, icent);
        out += list_record({fitem("itype:")});
        put_text_values(out, itype);
        out += list_record({fitem("ipao:")});
        put_text_values(out, ipao);
        out += list_record({fitem("zx:")});
        put_text_values(out, zx);
        out += list_record({fitem("cx:")});
        put_text_values(out, cx);
        return;
    }
    // These four counts are written as 64-bit integers, whereas the index arrays below are
    // narrowed to 32 bits; a reader depends on both widths.
    put_values(out, std::vector<std::int64_t>{nmo, b.nbfao, iprim, natoms});
    for (i64 i = 1; i <= natoms; ++i) {
        // Two characters and four doubles make 2 + 4 * 8 = 34 bytes. Copying into a char array
        // avoids the padding that a struct would put before the doubles.
        char rec[34];
        const std::string sym = symbol2(c, i);
        const double v[4] = {mol.x(1, i), mol.x(2, i), mol.x(3, i), mol.charge[z(i - 1)]};
        std::memcpy(rec, sym.data(), 2);
        std::memcpy(rec + 2, v, sizeof v);
        put_record(out, rec, sizeof rec);
    }
    const auto narrow = [](const std::vector<std::int64_t>& v) { return std::vector<std::int32_t>(v.begin(), v.end()); };
    put_values(out, narrow(icent));
    put_values(out, narrow(itype));
    put_values(out, narrow(ipao));
    put_values(out, zx);
    put_values(out, cx);
}

void frwrt(std::string& out, const calculation& c, const vibrations& v) {
    out += "[FREQ]\n";
    for (i64 i = 0; i < v.nmodes; ++i)
        out += fstr("(1X,A)", molden_number.written(v.wavenumber[z(i)]));
    out += "[INT]\n";
    // Undoes the division by intensity_scale with which the intensities are stored.
    for (i64 i = 0; i < v.nmodes; ++i)
        out += fstr("(1X,A)", molden_number.written(v.intensity[z(i)] * intensity_scale));
    atmwrt(out, c, "[FR-COORD]", 0);
    out += "[FR-NORM-COORD]\n";
    const i64 natoms = c.mol.natoms, rows = 3 * natoms;
    for (i64 i = 1; i <= v.nmodes; ++i) {
        out += fstr("(1X,A,1X,I4)", "vibration", i);
        for (i64 a = 1; a <= natoms; ++a) {
            // Start of the atom's x, y, z in column i: with 3 atoms, vibration 2 and atom 3 begin
            // at 9 + 6 = 15.
            const double* d = v.modes.data() + (i - 1) * rows + 3 * (a - 1);
            out += fstr("(3(1X,A))", molden_number.written(d[0]), molden_number.written(d[1]),
                        molden_number.written(d[2]));
        }
    }
}

int wrmolden(std::string& out, const calculation& c, const std::vector<mo_columns>& sets, const vibrations& v,
             const file_request& r) {
    const std::string name(trim_right(r.name));
    if (r.aomix)
        out += "[AOMix Format]\n";
    else if (r.mostat)
        out += "Atomic orbital contributions to selected Molecular Orbitals\n";
    else if (!r.stda)
        out += "[Molden Format]\n";
    if (!r.stda && !r.mostat) out += "[Title]\n" + pad_to(r.title, 80) + "\n";
    if (r.aomix) out += "[SCF Energy / Hartree]\n" + fstr("(2X,A)", molden_number.written(r.scf_energy));
    if (!r.stda && !r.mostat) {
        atmwrt(out, c, "[Atoms] AU", 1);
        std::cout << fstr("(/,1X,2A)", "Wrote data groups [Title] and [Atoms] to ", name);
    }
    // Both stay empty unless mowrt fills them in AOMix mode; the overlap section tests order for
    // that.
    std::vector<i64> order, type;
    if (r.write_mos) {
        if (!r.stda && !r.mostat) baswrt(out, c);
        // The sTDA file needs this sequence: header and primitives, then the orbital records from
        // mowrt, then the energy record. sets must not be empty when orbitals are requested.
        if (r.stda) stdaexport(out, c, sets[0].nout, r.ascii);
        if (const int st = mowrt(out, c, sets, r, order, type); st != 0) return st;
        if (r.stda) {
            if (r.ascii) {
                out += list_record({fitem("energy")});
                out += list_record({fitem(r.scf_energy), fitem(-2.0)});
            } else {
                put_values(out, std::vector<double>{r.scf_energy, -2.0});
            }
        }
        std::cout << fstr("(/,1X,2A)", "Wrote data groups [GTO] and [MO] to ", name);
    }
    if (r.write_vibrations && !r.stda && !r.mostat) {
        frwrt(out, c, v);
        std::cout << fstr("(/,1X,3A)", "Wrote data groups [FREQ], [INT], [FR-COORD], and ", "[FR-NORM-COORD] to ",
                          name);
    }
    if (r.write_history && !r.stda && !r.mostat) {
        geowrt(out, c.mol.natoms, r.control);
        std::cout << fstr("(/,1X,2A)", "Wrote data groups [GEOCONV] and [GEOMETRIES] to ", name);
    }
    if (r.aomix && !r.mostat) {
        // Without the [MO] order there is no order to write the overlap in: a basis above g is refused
        // here as the [MO] writer refuses it, also when the orbital sections were declined.
        if (order.empty() && !ao_tables(c, order, type)) {
            std::cout << lstr("Higher than g functions are not supported by molden");
            return 1;
        }
        const i64 n = c.ncart();
        const std::vector<double> s = locint_overlap(c.view);
        out += "[overlap matrix]\n";
        for (i64 i = 1; i <= n; ++i)
            for (i64 j = 1; j <= i; ++j) {
                // The matrix is a packed lower triangle in program order. Reordering can turn a
                // pair round, so the larger function has to become the row: functions 4 and 6 are
                // found at 6 * 5 / 2 + 4 - 1 = 18 either way. The divisors are looked up by
                // function, not by output position.
                const i64 a = order[z(i - 1)], b = order[z(j - 1)], p = std::max(a, b), q = std::min(a, b);
                const double x = s[z(p * (p - 1) / 2 + q - 1)] / type_divisor(type[z(p - 1)]) /
                                 type_divisor(type[z(q - 1)]);
                out += list_record({fitem("( "), fitem(i), fitem(" , "), fitem(j), fitem(") = "), fitem(x)});
            }
    }
    return 0;
}

int put_file(const std::string& name, const std::string& content) {
    std::filesystem::path scratch(name);
    // The suffix is appended to the name itself, so the scratch file lies in the target's
    // directory and can be renamed over it.
    scratch += ".qx2molden-partial";
    std::error_code ec;
    // The error code is ignored, since usually there is no such file to remove.
    std::filesystem::remove(scratch, ec); // left by a run that was killed
    const durable_write w = replace_file(name, scratch, content);
    // Failure codes start at 2 and so stay distinct from the 1 with which wrmolden reports a
    // refused basis.
    switch (w.failed) {
    case durable_write::step::none: return 0;
    case durable_write::step::create: return 2;
    case durable_write::step::write: return 3;
    case durable_write::step::rename: return 4;
    }
    return 4;
}

} // namespace qx::molden
