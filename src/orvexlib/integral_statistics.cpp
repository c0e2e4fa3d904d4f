#include "orvexlib/integral_statistics.hpp"

#include "orvexlib/fock_symmetry.hpp"
#include "orvexlib/intbuf.hpp"

#include "intlib/eri_dispatch.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/group_rewrite.hpp"
#include "utilib/timex.hpp"

#include <cmath>
#include <utility>
#include <iostream>

namespace qx {

namespace {
constexpr double ln10 = 2.302585092994046;
constexpr std::int64_t ncost = 55;
} // namespace

std::int64_t county_row(std::int64_t w) {
    if (w <= 10) return 21 - std::max<std::int64_t>(w, 1);
    if (w <= 19) return 16 - w / 2;
    if (w <= 44) return 10 - w / 5;
    return 1;
}

int county_column(double e, double lnthize) {
    if (e > lnthize + ln10) return 1;
    if (e > lnthize) return 2;
    if (e > lnthize - ln10) return 3;
    return 4;
}

county_tally county_count(std::span<const county_shell> shells, std::span<const double> qpair, double qpmax,
                          double thrlog, const thrrec& rec, bool taskrun, const type_symshell::symshell* symshell) {
    quartet_symmetry sym(symshell);
    std::vector<std::int64_t> cost(std::size_t(ncost * ncost), 1);
    eri::icost_init(cost.data(), ncost);
    const auto nsh = std::int64_t(shells.size());
    const auto sh = [&](std::int64_t k) -> const county_shell& { return shells[std::size_t(k - 1)]; };
    const auto q = [&](std::int64_t ij) { return qpair[std::size_t(ij - 1)]; };
    const auto ipq = [](std::int64_t k) { return k * (k - 1) / 2; };
    const auto type = [&](std::int64_t a, std::int64_t b) {
        return sh(a).lqsh * (sh(a).lqsh - 1) / 2 + sh(b).lqsh;
    };

    county_tally t;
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
            t.approx_batches += ipq(i + 1);
            t.approx_integrals += sh(i).nbfsh * sh(j).nbfsh * (m * (m - 1) / 2);
            if (qpmax + q(ij) < -thrlog) continue;
            const std::int64_t tij = type(i, j);
            const std::int64_t nij = sh(i).nbfsh * sh(j).nbfsh, pij = sh(i).npsh * sh(j).npsh;
            for (std::int64_t k = 1; k <= i; ++k) {
                if (!sym.triple(k, i)) continue;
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
                    const std::int64_t c = cost[std::size_t((type(k, l) - 1) + ncost * (tij - 1))];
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
                    if (!stored1) {
                        t.nintdir[std::size_t(ij - 1)][0] += n;
                        tp[0] += 15.0 * double(g);
                    }
                }
            }
        }
    }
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

std::int64_t county_space(const county_tally& t, std::int64_t thime) {
    std::size_t r = 19;
    for (std::size_t k = 0; k < 20; ++k)
        if (county_thime_grid[k] <= thime) {
            r = k;
            break;
        }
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
    const bool millions = t.approx_integrals > 101000000;
    const auto shown = [&](std::int64_t v) {
        if (!millions) return v;
        return v == 0 ? std::int64_t(1) : (v + 999999) / 1000000;
    };
    s += fstr("(2a)", " using the roothaan upper bond for estimating", " the values of");
    s += fstr("(2a)", " two-electron integrals the number", " of contributing batches (integrals) is ");
    s += fstr("(2a,e9.2,a,i13,a,i14,a)", " for", " thr =", thr, " :", shown(t.batches), " (",
              shown(t.integrals), millions ? ") millions," : ") ,");
    if (millions)
        s += fstr("(2a)", " approximate number of non-symmetry redundant batches", " (integrals) : ");
    else
        s += fstr("(3a)", " approximate", " total number of non-symmetry redundant batches", " (integrals) : ");
    s += fstr("(21x,i13,a,i14,a)", shown(t.approx_batches), " (", shown(t.approx_integrals),
              millions ? ") millions." : ") .");
    s += "\n\n";

    s += fstr("(2a)", " the following table gives the number of stored", " batches (integrals)");
    s += fstr("(2a)", " as a function of THIZE and", " THIME :");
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

void county(std::span<const county_shell> shells, std::span<const double> qpair, double qpmax,
            std::int64_t statrun, thrrec& rec, double thrlog, const std::string& control, std::int64_t iosys,
            const mpiparam& proc, const type_symshell::symshell* sym) {
    double t0 = 0.0, t1 = 0.0;
    cputim(t0);
    const county_tally t = county_count(shells, qpair, qpmax, thrlog, rec, statrun == -1, sym);
    const std::int64_t kbytes = county_space(t, rec.thime);
    std::cout << county_protocol(t, thrlog, rec.lnthize, kbytes) << std::flush;
    const std::string flag = statrun == -1 ? "orvex parallel" : "orvex";
    resopt(control, "$statistics", 11, flag, std::int64_t(flag.size()));
    // the file size of $scfintunit for the next, ordinary run
    intfil table;
    type_intfil::allocate_intfil(table, 30);
    table.rawio = 0;
    table.intmod = iosys;
    std::int64_t nbuf = 0;
    initio(table, 1, kbytes, nbuf, intbuf_words, control, proc);
    type_intfil::deallocate_intfil(table);
    cputim(t1);
    std::cout << fstr("(/,1x,a,f11.3,a,/)", "time needed for integral statistics :", t1 - t0, " seconds")
              << lstr() << lstr("  end of statistics output by subroutine count .") << lstr("                    ***")
              << lstr() << std::flush;
}

} // namespace qx
