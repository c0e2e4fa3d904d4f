/*
 * Counts the two-electron integral batches that pass the screening, ordered by size and computing
 * cost, and derives the disc space and, for parallel runs, a list of tasks. county drives it:
 * county_count fills a tally, county_space and county_protocol read its cumulative table, and with
 * statrun -1 dtasks cuts the work by the per-pair arrays of the same tally. Estimates and
 * thresholds are natural logarithms, so products become sums. Results go to out and to the control
 * file, where dtasks may also raise the storage thresholds. The file size written at the end uses
 * the kbytes that dtasks left.
 */
#include "orvexlib/integral_statistics.hpp"

#include "orvexlib/fock_symmetry.hpp"
#include "orvexlib/intbuf.hpp"

#include "intlib/eri_dispatch.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"
#include "utilib/timex.hpp"
#include "utilmod/run_settings.hpp"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <utility>

namespace qx {

namespace {
// Added to a logarithmic threshold, this raises the threshold itself by a factor of ten.
constexpr double ln10 = 2.302585092994046;
// Number of shell pair types: the index lqsh * (lqsh - 1) / 2 + lqsh' reaches 45 + 10 = 55 when
// both values are 10. A larger lqsh would index outside the cost matrix.
constexpr std::int64_t ncost = 55;
} // namespace

// Maps a batch cost to rows 1 to 20, the dearest batches in row 1. Cost 1 gives row 20, 10 and 11
// both give 11, 19 gives 7, 20 gives 6, 44 gives 2, and anything from 45 on gives 1. The steps get
// coarser as the cost grows, and costs below 1 count as 1.
std::int64_t county_row(std::int64_t w) {
    if (w <= 10) return 21 - std::max<std::int64_t>(w, 1);
    if (w <= 19) return 16 - w / 2;
    if (w <= 44) return 10 - w / 5;
    return 1;
}

// Sorts an estimate by the strictest storage threshold it passes: ten times thize, thize itself,
// or a tenth of it. For thize 1e-6 an estimate of 5e-6 gives column 2, 5e-7 gives 3 and 5e-8 gives
// 4, which no column of the table counts. The tests are strict, so a value equal to the threshold
// falls into the next column.
int county_column(double e, double lnthize) {
    if (e > lnthize + ln10) return 1;
    if (e > lnthize) return 2;
    if (e > lnthize - ln10) return 3;
    return 4;
}

county_tally county_count(std::span<const county_shell> shells, std::span<const double> qpair, double qpmax,
                          double thrlog, const thrrec& rec, bool taskrun,
                          const type_symshell::symshell* symshell) {
    // Visits each symmetry-distinct shell quartet once and tallies it without computing an
    // integral. The quartet_symmetry object is asked at each loop level, from the shell to the
    // full quartet, so whole branches drop out early.
    quartet_symmetry sym(symshell);
    std::vector<std::int64_t> cost(std::size_t(ncost * ncost), 1);
    eri::icost_init(cost.data(), ncost);
    const auto nsh = std::int64_t(shells.size());
    const auto sh = [&](std::int64_t k) -> const county_shell& { return shells[std::size_t(k - 1)]; };
    const auto q = [&](std::int64_t ij) { return qpair[std::size_t(ij - 1)]; };
    // Number of pairs in the rows before k, so ipq(k) + l is the 1-based index of the pair (k, l)
    // with l <= k.
    const auto ipq = [](std::int64_t k) { return k * (k - 1) / 2; };
    // This triangular index is unique only while the first shell's lqsh is not below the second's:
    // (1, 3) and (2, 2) would both give 3.
    const auto type = [&](std::int64_t a, std::int64_t b) {
        return sh(a).lqsh * (sh(a).lqsh - 1) / 2 + sh(b).lqsh;
    };

    county_tally t;
    // The per-pair arrays are filled for a task run only and stay empty otherwise, so dtasks needs
    // a tally made with taskrun set.
    if (taskrun) {
        const std::size_t np = std::size_t(nsh * (nsh + 1) / 2);
        t.nintsto.assign(np, {0, 0, 0});
        t.nintdir.assign(np, {0, 0, 0});
        t.tpair.assign(np, {0.0, 0.0, 0.0});
    }
    for (std::int64_t i = 1; i <= nsh; ++i) {
        if (!sym.shell(i)) continue;
        const std::int64_t m = sh(i).ibfsh + sh(i).nbfsh;
        for (std::int64_t j = 1; j <= i; ++j) {
            const std::int64_t ij = ipq(i) + j;
            if (!sym.pair(ij)) continue;
            sym.start_pair(i, j, ij);
            // These totals are taken before the size screening and with all pairs (k, l) up to row
            // i, so they are an upper count. For i = 3 each pair (i, j) adds 6 batches.
            t.approx_batches += ipq(i + 1);
            t.approx_integrals += sh(i).nbfsh * sh(j).nbfsh * (m * (m - 1) / 2);
            // qpmax stands in for the best possible partner. If even that product stays below the
            // threshold, no (k, l) can pass and both inner loops are skipped.
            if (qpmax + q(ij) < -thrlog) continue;
            const std::int64_t tij = type(i, j);
            const std::int64_t nij = sh(i).nbfsh * sh(j).nbfsh, pij = sh(i).npsh * sh(j).npsh;
            for (std::int64_t k = 1; k <= i; ++k) {
                if (!sym.triple(k, i)) continue;
                // Stops kl at ij so that no quartet comes twice. For i = 3, j = 2 the rows k = 1,
                // 2, 3 give 1 + 2 + 2 = 5 pairs, which is just the index ij = 5.
                const std::int64_t lmax = k == i ? j : k;
                for (std::int64_t l = 1; l <= lmax; ++l) {
                    const std::int64_t kl = ipq(k) + l;
                    const double e = q(ij) + q(kl);
                    if (e < -thrlog) continue;
                    double weight = 1.0;
                    if (!sym.quartet(k, l, ij, kl, weight)) continue;
                    const std::int64_t n = nij * sh(k).nbfsh * sh(l).nbfsh;
                    ++t.batches;
                    t.integrals += n;
                    // The matrix is stored by columns, with the type of kl running fastest and
                    // that of ij selecting the column.
                    const std::int64_t c = cost[std::size_t((type(k, l) - 1) + ncost * (tij - 1))];
                    // The tabulated cost of the two pair types is multiplied by the npsh of all
                    // four shells; the floor of 1 keeps the result in the range of county_row.
                    const std::int64_t w = std::max<std::int64_t>(c * pij * sh(k).npsh * sh(l).npsh, 1);
                    const std::int64_t r = county_row(w);
                    const std::int64_t g = county_thime_grid[std::size_t(r - 1)];
                    const int col = county_column(e, rec.lnthize);
                    if (col <= 3) {
                        ++t.nb[std::size_t(col - 1)][std::size_t(r - 1)];
                        t.ni[std::size_t(col - 1)][std::size_t(r - 1)] += n;
                    }
                    if (!taskrun) continue;
                    auto& sto = t.nintsto[std::size_t(ij - 1)];
                    auto& tp = t.tpair[std::size_t(ij - 1)];
                    bool stored1 = false;
                    // Variant v raises the size threshold by 10 to the power v and the cost
                    // threshold by v, the same steps dtasks takes when tasks do not fit on disc.
                    // Each variant is stricter than the one before, so the first failure ends the
                    // loop.
                    for (int v = 0; v < 3; ++v) {
                        if (e > rec.lnthize + v * ln10 && g >= rec.thime + v) {
                            if (v == 0) stored1 = true;
                            if (!stored1) break;
                            sto[std::size_t(v)] += n;
                            tp[std::size_t(v)] += 5.3 * double(n) + 16.5 * double(g);
                        } else {
                            break;
                        }
                    }
                    // A batch that already fails the unchanged thresholds counts as direct work of
                    // the first variant.
                    if (!stored1) {
                        t.nintdir[std::size_t(ij - 1)][0] += n;
                        tp[0] += 15.0 * double(g);
                    }
                }
            }
        }
    }
    // Turns the counts into running sums over columns and rows, so that an entry covers all
    // batches at least as large and as dear as its cell. The overlap of the two neighbours is
    // subtracted once: raw columns 1, 2 and 3, 4 become 1, 3 and 4, 10, the last from 4 + 3 + 4 -
    // 1. It works in place only because both indices ascend and the neighbours are already summed.
    for (auto* tab : {&t.nb, &t.ni}) {
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t r = 0; r < 20; ++r) {
                std::int64_t s = (*tab)[c][r];
                if (c > 0) s += (*tab)[c - 1][r];
                if (r > 0) s += (*tab)[c][r - 1];
                if (c > 0 && r > 0) s -= (*tab)[c - 1][r - 1];
                (*tab)[c][r] = s;
            }
    }
    return t;
}

// Needs the summed table of county_count. A thime between two grid values takes the next lower
// one, which covers more batches, so the estimate errs towards more space. Below the whole grid
// the last row is used.
std::int64_t county_space(const county_tally& t, std::int64_t thime) {
    std::size_t r = 19;
    for (std::size_t k = 0; k < 20; ++k)
        if (county_thime_grid[k] <= thime) {
            r = k;
            break;
        }
    // Column 1 belongs to the actual thize, and 128 integrals of 8 bytes make a kbyte: 1280000
    // integrals give 10000.
    return t.ni[1][r] / 128;
}

std::string county_protocol(const county_tally& t, double thrlog, double lnthize, std::int64_t kbytes) {
    const char q = '"';
    std::string s = "\n\n";
    s += fstr("(2a)", " this is the statistics output provided by subroutine", " count");
    s += fstr("(2a)", " concerning the number of batches and", " integrals to be evaluated or stored .");
    s += fstr("(2a,3a)", " the", " integral evaluation threshold is ", std::string(1, q) + "scftol" + q, ",");
    s += fstr("(2a,3a)", " the", " integral storage threshold is ", std::string(1, q) + "thize" + q, ",");
    s += fstr("(2a)", " and the", " integral storage threshold concerning");
    s += fstr("(2a,a)", " the", " integral evaluation cost is ", std::string(1, q) + "thime" + q + " .");
    s += "\n";

    const double thr = std::exp(-thrlog);
    // One decision for all four numbers, taken from the largest total, so that batches and
    // integrals are printed in the same unit.
    const bool millions = t.approx_integrals > 101000000;
    const auto shown = [&](std::int64_t v) {
        if (!millions) return v;
        // Rounds up to full millions: 1000001 shows as 2, and 0 shows as 1.
        return v == 0 ? std::int64_t(1) : (v + 999999) / 1000000;
    };
    s += fstr("(2a)", " using the roothaan upper bond for estimating", " the values of");
    s += fstr("(2a)", " two-electron integrals the number", " of contributing batches (integrals) is ");
    s += fstr("(2a,e9.2,a,i13,a,i14,a)", " for", " thr =", thr, " :", shown(t.batches), " (",
              shown(t.integrals), millions ? ") millions," : ") ,");
    if (millions)
        s += fstr("(2a)", " approximate number of non-symmetry redundant batches", " (integrals) : ");
    else
        s += fstr("(3a)", " approximate", " total number of non-symmetry redundant batches",
                  " (integrals) : ");
    s += fstr("(21x,i13,a,i14,a)", shown(t.approx_batches), " (", shown(t.approx_integrals),
              millions ? ") millions." : ") .");
    s += "\n\n";

    s += fstr("(2a)", " the following table gives the number of stored", " batches (integrals)");
    s += fstr("(2a)", " as a function of THIZE and", " THIME :");
    // The headings follow the column order of the tally: ten times thize, thize, a tenth of thize.
    s += fstr("(a,3(9x,e9.2,5x))", "  THIZE  :", std::exp(lnthize + ln10), std::exp(lnthize),
              std::exp(lnthize - ln10));
    s += "  THIME  " + std::string(69, '*') + "\n";
    for (std::size_t r = 0; r < 20; ++r)
        s += fstr("(1x,i4,2x,3(1x,i9,a,i10,a,1x))", county_thime_grid[r], t.nb[0][r], "(", t.ni[0][r], ")",
                  t.nb[1][r], "(", t.ni[1][r], ")", t.nb[2][r], "(", t.ni[2][r], ")");

    s += lstr();
    s += lstr("  for the actual (scftol,thime,thize)-combination");
    s += lstr("  the file space required for the 2e integrals");
    s += lstr("  is about   ----> ", kbytes, " kbytes  <----  !");
    s += lstr();
    return s;
}

// Selection sort by falling key in which the other arrays follow each swap, so index i keeps
// describing one task: keys 3, 9, 5 become 9, 3, 5 and then 9, 5, 3. The arrays a and b are
// touched only in mode 1. With n of 0 or 1 nothing moves.
void clitor(std::int64_t mode, std::int64_t* key, std::int64_t* a, std::int64_t* b, std::int64_t* c,
            std::int64_t* d, std::int64_t* e, std::int64_t n) {
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        std::int64_t p = i;
        for (std::int64_t k = i + 1; k < n; ++k)
            if (key[k] > key[p]) p = k;
        if (p == i) continue;
        for (std::int64_t* x : {key, c, d, e})
            std::swap(x[i], x[p]);
        if (mode == 1) {
            std::swap(a[i], a[p]);
            std::swap(b[i], b[p]);
        }
    }
}

namespace {

// One task: the pairs (i, j) for j = jstart down to jend of bra shell i (negative: dynamic).
struct task_arrays {
    // Parallel arrays with one entry per task, so they have to grow, shrink and be sorted
    // together. cost holds scaled whole numbers, not the raw cost sums.
    std::vector<std::int64_t> i, jend, jstart, ndisc, ndirect, cost;
    void clear() {
        for (auto* v : {&i, &jend, &jstart, &ndisc, &ndirect, &cost})
            v->clear();
    }
};

} // namespace

std::int64_t dtasks(std::int64_t nsym, std::span<const std::int64_t> ishrep,
                    std::span<const std::int64_t> ipsym, const county_tally& tally, std::int64_t& kbytes,
                    thrrec& rec, const std::string& control, std::ostream& out) {
    using i64 = std::int64_t;
    // Cuts the rows of shell pairs into tasks of falling cost and returns their number. Three
    // loops are nested: over the storage variant c, over the safety factor f, and over the rows. A
    // pair too large for the disc restarts with the next variant, and too many tasks restart with
    // a larger factor.
    double t0 = 0.0, t1 = 0.0;
    cputim(t0);
    // These values stand unless parpar finds others in the control file. A maxdisk of 0 means no
    // disc limit, since each test on it asks for at least 1.
    i64 maxtask = 800, maxdisk = 0;
    double fraction = 1.0;
    parpar(maxtask, maxdisk, fraction, control, out);
    const i64 nshell = i64(ishrep.size()), npair = nshell * (nshell + 1) / 2;
    // Mbyte to 8-byte words: 100 Mbyte are 13107200 integrals.
    const i64 wlimit = std::llround(double(maxdisk) * 131072.0);
    i64 nunique = 0;
    // Counts the rows that the task loop does not skip, with the same comparison against rep. A
    // task never spans two rows, so mxtask may not be smaller than this count.
    for (i64 i = 1; i <= nshell; ++i)
        if (i >= ishrep[std::size_t(i - 1)]) ++nunique;
    const i64 mxtask = std::max(nunique, maxtask);
    const auto rep = [&](i64 i) { return ishrep[std::size_t(i - 1)]; };
    const auto tp = [&](i64 ij, int c) { return tally.tpair[std::size_t(ij - 1)][std::size_t(c - 1)]; };
    const auto nsto = [&](i64 ij, int c) { return tally.nintsto[std::size_t(ij - 1)][std::size_t(c - 1)]; };
    const auto ndir = [&](i64 ij, int c) { return tally.nintdir[std::size_t(ij - 1)][std::size_t(c - 1)]; };
    // Sum of the weights k^6 by which the total cost is spread. With mxtask 3 the targets have the
    // shares 729, 64 and 1 of 794, so the first tasks are large and the last ones small enough to
    // even out the load.
    double sixth = 0.0;
    for (i64 k = 1; k <= mxtask; ++k)
        sixth += std::pow(double(k), 6);

    task_arrays tk;
    int c = 1;
    double v = 0.0, scale = 1.0;
    for (bool variant_done = false; !variant_done;) {
        v = 0.0;
        for (i64 ij = 1; ij <= npair; ++ij)
            v += tp(ij, c);
        // Keeps the whole-number costs of all tasks together near 1e9 at most: a total of 4e9
        // gives a scale of 0.25. Smaller totals are not scaled up.
        scale = std::min(1.0e9 / v, 1.0);
        double f = 1.0;
        bool raise = false;
        for (bool pass_done = false; !pass_done && !raise;) {
            // A larger f raises every target in proportion, so the tasks hold more pairs and fewer
            // of them are needed.
            const double base = v * f / sixth;
            // A restarted pass must not see tasks of the abandoned one, because the list length
            // also sets the next target.
            tk.clear();
            double distributed = 0.0;
            bool abandoned = false;
            // Runs from the last row down, so the rows that can hold the most pairs meet the
            // largest targets.
            for (i64 i = nshell; i >= 1 && !abandoned && !raise; --i) {
                if (i < rep(i)) continue;
                i64 jstart = i, nd = 0, nx = 0;
                double acc = 0.0;
                double target = base * std::pow(double(mxtask - i64(tk.i.size())), 6);
                // closes the task at jend while at the pair j; false when the pass has to start again
                const auto close = [&](i64 jend, i64 j) {
                    // No slot is left for this task, so the whole pass is given up and repeated
                    // with a larger factor.
                    if (i64(tk.i.size()) + 1 > mxtask) {
                        out << "\n"
                            << fstr("(a)", " <dtasks> : still too many parallelized orvex tasks !")
                            << fstr("(a,i5)", "  mxtask   = ", mxtask)
                            << fstr("(a,2i4,a,i4,a)", "  i,jshell = ", i, j, " (running from ", nshell,
                                    " --> 1)")
                            << fstr("(a,f20.1)", "  costs already distributed : ", distributed)
                            << fstr("(a,f20.1,a)", "               (total costs : ", v, ")")
                            << fstr("(a,f9.3)", "  safety factor is ", f);
                        // Scales by the share that was left over plus a margin. If 80 % of the
                        // cost was placed, the factor grows by 1.25 + 0.1 = 1.35. The margin makes
                        // f rise in every repeat, so the passes end either in a fit or at the
                        // limit of 10.
                        f *= v / distributed + 0.1;
                        out << fstr("(a,f9.3,a)", "  ... and will be increased now to ", f, " !");
                        if (f > 10.0) {
                            out << fstr("(/,a,/,/,a)", "  Loop overflow (safety factor); quitting ",
                                        "  Try increasing mxtask (maximum number of integral tasks):")
                                << fstr("(a)", "  $parallel_parameters maxtask = <mxtask>")
                                << fstr("(a,/)", " the default for mxtask is (merely) 800") << std::flush;
                            quit(" <dtasks> : safety factor overflow - mxtask too small");
                        }
                        abandoned = true;
                        return false;
                    }
                    tk.i.push_back(i);
                    tk.jend.push_back(jend);
                    tk.jstart.push_back(jstart);
                    tk.ndisc.push_back(nd);
                    tk.ndirect.push_back(nx);
                    tk.cost.push_back(std::llround(acc * scale));
                    distributed += acc;
                    return true;
                };
                for (i64 j = i; j >= 1 && !abandoned && !raise;) {
                    const i64 ij = i * (i - 1) / 2 + j;
                    const double cost = tp(ij, c);
                    // Pairs without cost are passed over but still lie inside the j range of the
                    // task around them. j = 1 is let through because the open task of the row has
                    // to be closed there.
                    if (cost == 0.0 && j != 1) {
                        --j;
                        continue;
                    }
                    // A pair is the smallest piece of work, so one that exceeds the limit alone
                    // cannot be split. Only stricter storage thresholds help, and the whole
                    // assignment starts again with the totals of the next variant.
                    if (maxdisk >= 1 && nsto(ij, c) > wlimit) {
                        out << "\n"
                            << fstr("(2a,i4,a,i4,a)",
                                    " The number of integrals to be expected for shell pair", " (ii=", i,
                                    ", jj=", j, ")")
                            << fstr("(a)", " would NEVER fit onto disk since")
                            << fstr("(a,i10,a,i10,a,i4,a)", " #ints(ii,jj) =", nsto(ij, c), " > ", wlimit,
                                    "   (maxdisk =", maxdisk, " MByte !)");
                        const double thize = std::exp(rec.lnthize);
                        if (c < 3) {
                            out << fstr("(/,2a)", " now taking next combination of the orvex storage",
                                        " parameters THIME and THIZE :")
                                << fstr("(a,i7,a,i1)", "     THIME = ", rec.thime, " + ", c)
                                << fstr("(a,e7.2,a,i1,/)", "     THIZE = ", thize, " * 10**", c);
                            ++c;
                            raise = true;
                            break;
                        }
                        out << fstr("(/,2a)", " You should adjust the orvex storage parameters THIME",
                                    " and THIZE")
                            << fstr("(a,i7,a)", " according to : THIME > ", rec.thime, " + 2")
                            << fstr("(a,e7.2,a)", "                THIZE > ", thize, " * 100")
                            << fstr("(a)", " and repeat orvex statistics run !") << std::flush;
                        quit(" <dtasks> : task disk requirement overflow");
                    }
                    if (j == 1 && cost == 0.0 && acc == 0.0) {
                        // A row without a costed pair gives a task (of no cost) only when one of its pairs is
                        // symmetry-unique; without symmetry it gives none.
                        bool unique = false;
                        // ipsym is read only when nsym exceeds 1, which is why county may pass a
                        // one-element list without symmetry.
                        for (i64 jj = 1; nsym > 1 && jj <= jstart; ++jj) {
                            const i64 p = i * (i - 1) / 2 + jj;
                            if (ipsym[std::size_t(p - 1)] == p) unique = true;
                        }
                        if (unique) close(1, j);
                        break;
                    }
                    // The limit holds for the sum of a task, so a task can close early on disc
                    // space although its cost target is not yet reached.
                    const bool disk_over = maxdisk >= 1 && nd + nsto(ij, c) > wlimit;
                    if (acc + cost <= target && !disk_over) {
                        acc += cost;
                        nd += nsto(ij, c);
                        nx += ndir(ij, c);
                        // The end of the row closes the task even if its target is far from
                        // reached.
                        if (j == 1) {
                            close(1, j);
                            break;
                        }
                        --j;
                        continue;
                    }
                    if (disk_over) out << lstr("ndisk > diskmx");
                    // The open task ends at j + 1 and a new one starts at j. The loop goes on
                    // without lowering j, so the same pair is tried again against the new target.
                    if (acc > 0.0) {
                        // acc above 0 means that an earlier pair of this row was accepted, so j
                        // must already be below i. This checks that rule.
                        if (j == i) quit("ii .eq. jj .and. jj1.ne.1 !");
                        if (!close(j + 1, j)) break;
                        jstart = j;
                        acc = 0.0;
                        nd = nx = 0;
                        target = base * std::pow(double(mxtask - i64(tk.i.size())), 6);
                        continue;
                    }
                    // The task is still empty and the pair alone costs more than the target.
                    // Lifting the target just above the cost makes the next round accept the pair,
                    // and the small factor guards against rounding. The disc limit cannot block
                    // it, because a pair too large by itself was caught above.
                    target = 1.000001 * cost;
                }
            }
            if (!abandoned && !raise) pass_done = true;
        }
        if (!raise) variant_done = true;
    }

    const i64 ntask = i64(tk.i.size());
    // Puts the dearest task first; the loop below depends on this when it picks dynamic tasks from
    // the cheap end.
    clitor(1, tk.cost.data(), tk.ndisc.data(), tk.ndirect.data(), tk.i.data(), tk.jend.data(),
           tk.jstart.data(), ntask);
    i64 ndynamic = 0;
    {
        // Marks tasks as dynamic from the cheapest upwards while their sum stays within fraction
        // of the total. With costs 50, 30, 15, 5 and fraction 0.25 the last two qualify, since 5 +
        // 15 = 20 fits and 50 does not. The stored costs are divided by scale to compare with v. A
        // fraction of exactly 1 skips the sum, so rounding cannot leave a task out.
        double sum = 0.0;
        for (i64 t = ntask - 1; t >= 0; --t) {
            const std::size_t u = std::size_t(t);
            if (fraction != 1.0) {
                sum += double(tk.cost[u]) / scale;
                if (sum > fraction * v) break;
            }
            tk.i[u] = -tk.i[u];
            // The integrals of a dynamic task are counted as direct ones, so the disc space below
            // comes from the remaining tasks alone.
            tk.ndirect[u] += tk.ndisc[u];
            tk.ndisc[u] = 0;
            ++ndynamic;
        }
    }
    out << fstr("(/,a)", "   after task assignment :")
        << fstr("(a,i10)", "         resulting number of tasks =", ntask)
        << fstr("(a,i10)", "                     dynamic tasks =", ndynamic)
        << fstr("(a,i10)", "             number of shell pairs =", npair);

    // the file of the group: an external file unless the group names one already
    const std::string group = "$2e-ints_shell_statistics";
    std::string target;
    {
        i64 unit = file_utils::getunit("control");
        i64 ifile = 0, iback = 0;
        namfil(unit, control, target, group + " ", i64(group.size()) + 1, "file", 4, 1, ifile, 0, iback);
        file_utils::releaseunit(unit);
    }
    target = std::string(trim_right(target));
    // A group without a file reference lives in the control file itself, which the name test below
    // then redirects to metastase in the same directory.
    if (target.empty()) target = control;
    if (std::filesystem::path(target).filename().string().starts_with("control")) {
        const std::string w = "      ";
        out << "\n"
            << w << "WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING\n"
            << w << "WARNING                                                 WARNING\n"
            << w << "WARNING   for data group $2e-ints_shell_statistics an   WARNING\n"
            << w << "WARNING external file reference is highly recommended ! WARNING\n"
            << w << "WARNING   writing data onto default file 'metastase'    WARNING\n"
            << w << "WARNING                                                 WARNING\n"
            << w << "WARNING WARNING WARNING WARNING WARNING WARNING WARNING WARNING\n\n";
        target = (std::filesystem::path(target).parent_path() / "metastase").string();
        // A missing metastase is created with just a $end line before plisch takes it as input; an
        // existing one is kept. The reference in the control file is added in both cases.
        if (!std::filesystem::exists(target)) {
            const i64 u = file_utils::open_seq(target, {.form = "formatted"});
            fio::write_text(u, "$end\n");
            i64 uu = u;
            file_utils::releaseunit(uu);
        }
        addref(control, group, "file", "metastase");
    }
    out << fstr("(2a)", "   2e-ints shell statistics", " (resolved for outermost shell pairs)")
        << fstr("(a)", "         ij shells         c(ij|kl)     n(disc)   n(direct)")
        << fstr("(2a)", "       ('-'i shell indices denote 'dynamic'", " parallel tasks)")
        << fstr("(a)", "     --------------------------------------------------------");
    i64 stored = 0;
    {
        i64 ic = file_utils::getunit("tmp.plumm"), it = file_utils::getunit("tmp.output");
        i64 count = 0;
        // As in the rewrite of $scfintunit, the new lines go to unit it between plisch and plumm,
        // so everything for the group must be written before plumm runs.
        plisch(ic, it, 0, count, target, group);
        fio::write_text(it, fstr("(a,i6,a)", group + "             ( ntasks=", ntask, " )"));
        fio::write_text(it, "#        ij shells         c(ij|kl)     n(disc)   n(direct)\n");
        for (i64 t = 0; t < ntask; ++t) {
            const std::size_t u = std::size_t(t);
            std::string js = std::to_string(tk.jstart[u]); // I4, moved to the left of its columns
            js.resize(4, ' ');
            std::string line = fstr("(i9,1x,i5,a,a4,1x,3i12)", tk.i[u], tk.jend[u], " ... ", js, tk.cost[u],
                                    tk.ndisc[u], tk.ndirect[u]);
            line = std::string(trim_right(line.substr(0, line.size() - 1))); // without the record's line end
            fio::write_text(it, line + "\n");
            // The listing is cut to 79 columns while the file gets the full line.
            out << line.substr(0, 79) << "\n";
            stored += tk.ndisc[u];
        }
        plumm(ic, it);
        file_utils::releaseunit(ic);
        file_utils::releaseunit(it);
    }
    // Replaces the estimate from the table by the sum over the tasks that store. With every task
    // dynamic it is 0, and initio then writes a file size of 0.
    kbytes = stored / 128;
    out << fstr("(/,a)", "     --------------------------------------------------------")
        << fstr("(a,f10.2,a)", "   estimated total costs             = ", v * 1.0e-6, " sec")
        << fstr("(a,i12)", "   total number of ints to be stored = ", stored) << lstr()
        << lstr("  for parallelized orvex runs the total file")
        << lstr("  space required for the 2e integrals is about")
        << lstr("       ----> ", kbytes, " kbytes  <----  !") << lstr()
        << fstr("(/,3a,/)", "   ***  $2e-ints_shell_statistics written to file <", target, ">  ***");
    // c counts variants from 1, so the thresholds rose c - 1 times. With c = 3, a thize of 1e-5
    // becomes 1e-3 and a thime of 10 becomes 12. Both go into the control file so that the next
    // run stores what the tasks were planned for.
    if (c > 1) {
        const double thize = std::exp(rec.lnthize);
        out << fstr("(/,2a)", " THE orvex storage parameters THIME and THIZE",
                    " have been adjusted according to :")
            << fstr("(a,i7,a,i1)", "     THIME = ", rec.thime, " + ", c - 1)
            << fstr("(a,e7.2,a,i1,/)", "     THIZE = ", thize, " * 10**", c - 1);
        const double newthize = thize * std::pow(10.0, c - 1);
        const i64 newthime = rec.thime + c - 1;
        // the record holds the plain value from here on; the statistics run does not use it afterwards
        rec.lnthize = newthize;
        rec.thime = newthime;
        i64 ic = file_utils::getunit("control"), it = file_utils::getunit("tmp.output");
        // the rewrites keep their temporary unit open between the two groups: it must be open first
        fio::open_spec scratch;
        scratch.status = fio::file_status::scratch;
        if (fio::open(it, scratch) != 0) quit(" <dtasks> : cannot open a scratch file for the control file");
        wrropt("$thize", newthize, control, ic, it);
        wriopt("$thime", newthime, control, ic, it);
        file_utils::releaseunit(ic);
        file_utils::releaseunit(it);
    }
    cputim(t1);
    out << fstr("(1x,a,f11.3,a)", "time needed for orvex task setup     :", t1 - t0, " seconds")
        << std::flush;
    return ntask;
}

void county(std::span<const county_shell> shells, std::span<const double> qpair, double qpmax,
            std::int64_t statrun, thrrec& rec, double thrlog, const std::string& control, std::ostream& out,
            std::int64_t iosys, const mpiparam& proc, const type_symshell::symshell* sym) {
    // statrun -1 asks for the parallel task list as well; any other value gives the plain
    // statistics.
    double t0 = 0.0, t1 = 0.0;
    cputim(t0);
    const county_tally t = county_count(shells, qpair, qpmax, thrlog, rec, statrun == -1, sym);
    std::int64_t kbytes = county_space(t, rec.thime);
    // Printed before dtasks runs, because dtasks may change both kbytes and the thresholds in rec.
    out << county_protocol(t, thrlog, rec.lnthize, kbytes) << std::flush;
    if (statrun == -1) {
        // Stand for the case without symmetry: each shell represents itself, so dtasks skips no
        // row, and the pair list is never read.
        std::vector<std::int64_t> rep(shells.size()), pairs(1, 1);
        for (std::size_t k = 0; k < rep.size(); ++k)
            rep[k] = std::int64_t(k + 1);
        const bool symmetric = sym != nullptr && sym->ntrans > 1;
        dtasks(symmetric ? sym->ntrans : 1, symmetric ? std::span<const std::int64_t>(sym->ishrep) : rep,
               symmetric ? std::span<const std::int64_t>(sym->pairrep) : pairs, t, kbytes, rec, control, out);
    }
    // 11 is the length of "$statistics", and the flag goes with its own length in the same way.
    const std::string flag = statrun == -1 ? "orvex parallel" : "orvex";
    resopt(control, "$statistics", 11, flag, std::int64_t(flag.size()));
    // the file size of $scfintunit for the next, ordinary run
    intfil table;
    // A local table is enough, since mode 1 of initio fills it from the control file, writes the
    // group back and returns before names or capacity are set up. nbuf therefore stays 0.
    type_intfil::allocate_intfil(table, 30);
    table.rawio = 0;
    table.intmod = iosys;
    std::int64_t nbuf = 0;
    // Takes kbytes as dtasks left it. With several processes this must run on the master, as
    // initio stops the run on any other.
    initio(table, 1, kbytes, nbuf, intbuf_words, control, proc, out);
    type_intfil::deallocate_intfil(table);
    cputim(t1);
    out << fstr("(/,1x,a,f11.3,a,/)", "time needed for integral statistics :", t1 - t0, " seconds") << lstr()
        << lstr("  end of statistics output by subroutine count .") << lstr("                    ***")
        << lstr() << std::flush;
}

} // namespace qx
