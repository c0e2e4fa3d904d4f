/*
 * Holds the steps that surround the quartet loop of a Fock build. Before the loop,
 * shell_pair_maxima condenses the density into one logarithm per shell pair, and
 * open_integral_files settles whether stored integrals are written, read or not used. After it,
 * the caller's build_tally is printed by print_build_end. The cost table is the only state kept
 * here between calls.
 */
#include "orvexlib/shell_loop_common.hpp"

#include "intlib/eri_dispatch.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/timex.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace qx::jk {

double shell_pair_maxima(const basis_view& bas, const std::int64_t* ipq, const double* dens,
                         std::int64_t nmat, std::int64_t ntri, double factor, double* pairmax) {
    using i64 = std::int64_t;
    // The floor, about -57.56, keeps the logarithm finite for a zero density block and is also the
    // result for a basis without shells.
    double dmax = std::log(1.0e-25);
    for (i64 p = 1; p <= bas.nshell(); ++p) {
        // shell2cart counts from 1, hence the - 1; op + x is then the zero-based function that
        // selects the row start in ipq.
        const i64 op = bas.shell2cart[std::size_t(p - 1)] - 1, np = bas[p].cartesian_size();
        for (i64 q = 1; q <= p; ++q) {
            const i64 oq = bas.shell2cart[std::size_t(q - 1)] - 1, nq = bas[q].cartesian_size();
            double m = 1.0e-25;
            for (i64 c = 0; c < nmat; ++c) {
                const double* d = dens + c * ntri;
                for (i64 x = 0; x < np; ++x)
                    for (i64 y = 0; y < nq; ++y)
                        m = std::max(m, factor * std::abs(d[ipq[op + x] + oq + y]));
            }
            const double v = std::log(m);
            // Pairs are stored row by row: p = 3, q = 2 goes to 3 + 2 - 1 = 4, after (1,1), (2,1),
            // (2,2) and (3,1).
            pairmax[p * (p - 1) / 2 + q - 1] = v;
            dmax = std::max(dmax, v);
        }
    }
    return dmax;
}

const std::vector<std::int64_t>& cost_table() {
    // Filled once, on the first call; the language makes this initialisation thread-safe. Row
    // length 55 covers shells up to l + 1 = 10, as pair_type(10, 10) = 45 + 10.
    static const std::vector<std::int64_t> cost = [] {
        std::vector<std::int64_t> c(std::size_t(cost_row_length * cost_row_length));
        eri::icost_init(c.data(), cost_row_length);
        return c;
    }();
    return cost;
}

void open_integral_files(thrrec& rec, intfil* files, intbuf* buffer, bool usable) {
    if (!usable) {
        rec.direct = 1;
        return;
    }
    // files and buffer are dereferenced only below this line, so a direct build may pass null for
    // both.
    if (rec.direct != 0) return;
    if (rec.first_build())
        putini(*files, *buffer);
    else
        getini(rec.direct, rec.reuse, *files, *buffer);
}

void print_time_since_last_build(std::ostream& out, const char* label, double seconds) {
    std::string line = std::string(" last ") + label + " matrix construction";
    // Padding to 39 characters lines up the colon for different labels; a label of more than 13
    // characters would be cut.
    line.resize(39, ' ');
    out << fstr("(a,/,a,f13.3,a)", " cpu-time elapsed since end of", line + ":", seconds, " s");
}

// wall0 must be a waltim reading too, since the two are subtracted. Setting wall is what makes
// print_build_end add the wall-clock line.
void build_tally::wall_clock_since(double wall0) {
    double now = 0.0;
    waltim(now);
    wall = true;
    wall_seconds = now - wall0;
}

void print_build_end(std::ostream& o, const build_tally& t) {
    o << fstr("(a,i3)", "number of threads:", t.threads)
      << fstr("(a)", "number of integral batches per thread:");
    for (std::size_t w = 0; w < t.batches_per_worker.size(); ++w)
        o << fstr("(i5,i15)", std::int64_t(w), t.batches_per_worker[w]);
    o << fstr("(a,i13)", " number of shell pairs ii,jj included :", t.npairs)
      << fstr("(a,i13)", " number of integral batches included  :", t.nbatch)
      << fstr("(a,i13)", " number of batches from twoint        :", t.nbread)
      << fstr("(a,i13,/)", " unnecessary integral batches on file :", t.nbextra);
    if (t.npextra > 0) o << fstr("(a,i13)", " unnecessary ii,jj pairs on file      :", t.npextra);
    o << fstr("(a,f13.3,a)", " cpu-time for fock matrix construction :", t.cpu_seconds, " s");
    if (t.wall)
        o << fstr("(2a,f13.3,a,/)", " wall clock time elapsed for",
                  " SCF integral evaluation :", t.wall_seconds, " s");
}

} // namespace qx::jk
