/*
 * Expands MO coefficients from symmetry orbitals into AO columns and builds energy-weighted
 * densities as packed lower triangles. tsucao steps through coefficients, expansion entries and
 * result columns together, irrep by irrep, so its running offsets rely on the order of the input.
 * demat sums the orbital terms of each irrep and, for open shells without a second orbital set,
 * passes the block offsets to read_lagrange_multipliers, which makes one eijxij update per data
 * line. demat_2c works alone on four coefficient arrays. tsucao, demat and demat_2c clear their
 * result first, while eijxij changes what is already there.
 */
#include "traflib/orbital_transfer.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "algebralib/vector_kernels.hpp"
#include "utilib/control_file.hpp"
#include "utilib/file_utils.hpp"
#include "utilib/finite_numbers.hpp"
#include "utilib/fortran_format.hpp"
#include "utilib/fortran_unit.hpp"
#include "utilib/quit.hpp"
#include "utilib/text.hpp"

namespace qx {

namespace {
// Counts the elements ahead of row i in a packed lower triangle. Element (r, s) sits at tri(r) + s
// - 1, so (3, 2) is at 3 + 1 = 4.
inline std::int64_t tri(std::int64_t i) { return i * (i - 1) / 2; }

constexpr const char* lagrange_group = "$off-diagonal lagrange multipliers";
constexpr const char* lagrange_error = " error reading $off-diagonal lagrange multipliers !";

// Gives a pool unit back on every way out, the fatal stops included.
class pool_unit {
public:
    explicit pool_unit(std::int64_t unit) : unit_(unit) {}
    ~pool_unit() { file_utils::releaseunit(unit_); }
    // A copy would release the same unit a second time when it is destroyed.
    pool_unit(const pool_unit&) = delete;
    pool_unit& operator=(const pool_unit&) = delete;
    std::int64_t get() const { return unit_; }

private:
    std::int64_t unit_;
};

// Adds the off-diagonal Lagrange multipliers of the open-shell density to the packed W blocks: the group
// is looked up in the control file or in the file its "file=" names, each data line holds one real and
// six integers, the last three the irrep and its two orbitals.
void read_lagrange_multipliers(const double* c, double* w, const std::int64_t* nsao, std::int64_t nirrep,
                               const std::vector<std::int64_t>& coffs, const std::vector<std::int64_t>& woffs,
                               std::string_view control, std::ostream& out) {
    const std::string_view key = lagrange_group;
    std::string file(std::max<std::size_t>(80, control.size()), ' ');
    // iback starts at 1, so a blank control name, which skips the lookup, ends in the same error
    // as a failed one.
    std::int64_t ifile = 0, iback = 1;
    if (!trim_right(control).empty()) {
        // The inner scope gives this unit back before the file with the data is opened.
        pool_unit probe(file_utils::getunit(control));
        namfil(probe.get(), control, file, key, std::int64_t(key.size()), "file", 4, 1, ifile, 0, iback);
    }
    if (iback != 0) quit(lagrange_error);
    const pool_unit unit(file_utils::open_seq(trim_right(file), {.form = "formatted", .status = "old", .cont = true}));
    if (unit.get() < 0) quit(lagrange_error);
    std::string line(80, ' ');
    std::int64_t ipos = 0;
    getstr(unit.get(), 1, ipos, line, key);
    if (ipos < 1) quit(lagrange_error);

    const std::string place = std::string(key) + " in " + std::string(trim_right(file));
    // the irrep and orbital numbers are judged below, with the messages of a number the molecule lacks
    const number_domain whole = number_domain::integer();
    std::int64_t count = 0;
    for (;;) {
        std::string buf;
        // End of file before the closing '$' line, or a read error.
        if (fio::read_line(unit.get(), buf, 80) != 0) quit(lagrange_error);
        // Lines opening with '#' are passed over and not counted; a '$' in the first column ends
        // the group.
        if (buf[0] == '#') continue;
        if (buf[0] == '$') break;
        double lambda = 0.0;
        std::int64_t i1 = 0, i2 = 0, i3 = 0, irrep = 0, a = 0, b = 0;
        if (lread(buf, fref(lambda, number_domain::finite(), "multiplier", place), fref(i1, whole, "index", place),
                  fref(i2, whole, "index", place), fref(i3, whole, "index", place), fref(irrep, whole, "irrep", place),
                  fref(a, whole, "orbital", place), fref(b, whole, "orbital", place)) != iostat_ok)
            quit(lagrange_error);
        // Numbers from the file must name an irrep and orbitals that exist.
        if (irrep < 1 || irrep > nirrep) quit("demat: irrep number out of range in $off-diagonal lagrange multipliers");
        const std::int64_t n = nsao[irrep - 1];
        if (a < 1 || a > n || b < 1 || b > n)
            quit("demat: orbital number out of range in $off-diagonal lagrange multipliers");
        const auto k = static_cast<std::size_t>(irrep - 1);
        // eijxij subtracts, so a multiplier of 0.1 lowers an element by 0.2 times the symmetrised
        // product of orbitals a and b. The offsets lead to the blocks of the irrep named on the
        // line.
        eijxij(n, c + coffs[k], w + woffs[k], 2.0 * lambda, a, b);
        ++count;
    }
    out << fstr("(/a,a,i5/)", " number of off-diagonal lagrangians read in for",
                " open-shell density : ", count);
}
} // namespace

void tsucao(const tsucao_args& a) {
    const double* c = a.c;
    double* res = a.res;
    const sao_expansion& x = a.x;
    const std::int64_t *nsao = a.nsao, *nfirst = a.nfirst, *ndim = a.ndim, *nsecond = a.nsecond, *ntag0 = a.ntag0,
                       *tags = a.tags;
    const std::int64_t split = a.split, nao = a.nao, ncols = a.ncols, nirrep = a.nirrep;
    const bool second_region = a.second_region;
    const std::int64_t g0start = a.g0start, g2start = a.g2start;
    dzero(res, nao * ncols);
    // The three counters hold the columns already passed in each group. g1 begins at 0, so
    // orbitals tagged 1 fill res from its first column.
    std::int64_t g0 = g0start, g1 = 0, g2 = g2start;
    // Both cursors only move forward through the expansion, so its entries have to come in the
    // loop order below: irrep, partner, SAO.
    std::size_t e = 0, cnt_pos = 0;
    std::int64_t coff = 0, toff = 0;
    for (std::int64_t i = 0; i < nirrep; ++i) {
        const std::int64_t n = nsao[i], d = ndim[i], f = nfirst[i];
        if (n < 0 || f < 0 || f > n) quit("tsucao: orbital counts out of range");
        const double* ci = c + coff;
        const std::int64_t* ti = tags + toff;
        auto add = [&](std::int64_t g, std::int64_t p, std::int64_t t, std::int64_t s, std::int64_t m,
                       std::size_t first, std::int64_t cnt) {
            // The partners of one orbital sit side by side: with d = 3, partner 2 of the second
            // orbital lands in column g + 2 + 3 = g + 5.
            const std::int64_t col = g + p + d * (t - 1);
            if (col < 1 || col > ncols) quit("tsucao: result column out of range");
            const double cm = ci[(m - 1) * n + s - 1];
            for (std::int64_t k = 0; k < cnt; ++k) {
                const std::int64_t ao = x.aoidx[first + static_cast<std::size_t>(k)];
                if (ao < 1 || ao > nao) quit("tsucao: AO index out of range");
                // An AO can occur in several SAOs, so the shares add up in its element; this is
                // why res is cleared at the start.
                res[(col - 1) * nao + ao - 1] += x.coef[first + static_cast<std::size_t>(k)] * cm;
            }
        };
        // An irrep with d below 1 takes no entries from the expansion, but its coefficients and
        // tags are still stepped over at the end of the loop.
        if (d >= 1) {
            for (std::int64_t p = 1; p <= d; ++p)
                for (std::int64_t s = 1; s <= n; ++s) {
                    if (cnt_pos >= x.nentry.size()) quit("tsucao: entry counts exhausted");
                    const std::int64_t cnt = x.nentry[cnt_pos++];
                    if (cnt < 0 || e + static_cast<std::size_t>(cnt) > x.coef.size() ||
                        e + static_cast<std::size_t>(cnt) > x.aoidx.size())
                        quit("tsucao: expansion entries out of range");
                    // t counts only the orbitals that pass the tag test, so each group fills
                    // without gaps. Tags 1, 0, 1 put orbitals 1 and 3 in places 1 and 2 of the g1
                    // group and orbital 2 in place 1 of the g0 group.
                    if (split == 1) {
                        std::int64_t t = 0;
                        for (std::int64_t m = 1; m <= f; ++m)
                            if (ti[m - 1] == 1) add(g1, p, ++t, s, m, e, cnt);
                        t = 0;
                        for (std::int64_t m = 1; m <= f; ++m)
                            if (ti[m - 1] == 0) add(g0, p, ++t, s, m, e, cnt);
                    } else {
                        for (std::int64_t m = 1; m <= f; ++m) add(g0, p, m, s, m, e, cnt);
                    }
                    if (second_region) {
                        std::int64_t t = 0;
                        // With split 1 an orbital tagged 1 gets no column in this region;
                        // otherwise the tag is not read.
                        for (std::int64_t m = f + 1; m <= n; ++m)
                            if (split != 1 || ti[m - 1] != 1) add(g2, p, ++t, s, m, e, cnt);
                    }
                    e += static_cast<std::size_t>(cnt);
                }
        }
        // With d = 2, f = 5, ntag0 = 3 and nsecond = 7 the counters grow by 6, 4 and 8. Without
        // split all f orbitals use the g0 group, so ntag0 must equal nfirst there, or the columns
        // of the next irrep would overlap these or leave a gap.
        g0 += d * ntag0[i];
        g1 += d * (f - ntag0[i]);
        g2 += d * (nsecond[i] - ntag0[i]);
        coff += n * n;
        toff += n;
    }
}

void eijxij(std::int64_t n, const double* c, double* w, double x, std::int64_t i, std::int64_t j) {
    if (n <= 0) return;
    if (i < 1 || i > n || j < 1 || j > n) quit("eijxij: orbital number out of range");
    const double* ci = c + (i - 1) * n;
    const double* cj = c + (j - 1) * n;
    for (std::int64_t r = 1; r <= n; ++r)
        for (std::int64_t s = 1; s <= r; ++s)
            w[tri(r) + s - 1] -= x * (ci[s - 1] * cj[r - 1] + cj[s - 1] * ci[r - 1]);
}

void demat(const double* c, double* w, const double* occ, const double* eps, const std::int64_t* nsao,
           std::int64_t lenw, std::int64_t nirrep, std::int64_t ldo, std::int64_t nset, std::int64_t nshell,
           std::int64_t nopen, const double* cb, const double* epsb, bool twoset, std::string_view control,
           const mpiparam& /*mpinodes*/, std::ostream& out) {
    dzero(w, lenw);
    std::int64_t coff = 0, woff = 0, g = 0;
    // The offsets are kept because the multiplier lines may name the irreps in any order.
    std::vector<std::int64_t> coffs, woffs;
    for (std::int64_t i = 0; i < nirrep; ++i) {
        const std::int64_t n = nsao[i];
        coffs.push_back(coff);
        woffs.push_back(woff);
        if (woff + n * (n + 1) / 2 > lenw) quit("demat: density matrix shorter than the irrep blocks");
        for (std::int64_t k = 1; k <= n; ++k) {
            // g numbers the orbitals through all irreps and indexes occ and eps, while k restarts
            // in each irrep to pick a column of its n x n block. It advances before the skips
            // below, so an empty orbital does not shift the numbering.
            ++g;
            const double* ca = c + coff + (k - 1) * n;
            double* wi = w + woff;
            if (!twoset) {
                double s = 0.0;
                for (std::int64_t col = 0; col < nset; ++col) s += occ[col * ldo + g - 1];
                if (std::abs(s) < 1e-14) continue;
                // An orbital energy of -0.5 with a summed occupation of 2 gives a factor of 2.0.
                // Off-diagonal elements are stored once and not doubled.
                const double f = -2.0 * eps[g - 1] * s;
                for (std::int64_t r = 1; r <= n; ++r)
                    for (std::int64_t q = 1; q <= r; ++q) wi[tri(r) + q - 1] += f * ca[r - 1] * ca[q - 1];
            } else {
                // Each set has its own orbitals and energies, c with eps and cb with epsb, so the
                // two terms need separate factors. cb must have the same block layout as c, since
                // both use coff.
                const double oa = occ[g - 1], ob = occ[ldo + g - 1];
                if (std::abs(oa) + std::abs(ob) < 1e-14) continue;
                const double* cbk = cb + coff + (k - 1) * n;
                const double fa = -2.0 * eps[g - 1] * oa, fb = -2.0 * epsb[g - 1] * ob;
                for (std::int64_t r = 1; r <= n; ++r)
                    for (std::int64_t q = 1; q <= r; ++q)
                        wi[tri(r) + q - 1] += fa * ca[r - 1] * ca[q - 1] + fb * cbk[r - 1] * cbk[q - 1];
            }
        }
        coff += n * n;
        woff += n * (n + 1) / 2;
    }
    if (twoset || nshell <= 1 || nopen <= 0) return;

    read_lagrange_multipliers(c, w, nsao, nirrep, coffs, woffs, control, out);
}

void demat_2c(const double* p, const double* q, const double* r, const double* s, double* w, std::int64_t n,
              std::int64_t m, const double* a8, const double* a9) {
    const std::int64_t len = n > 0 ? n * (n + 1) / 2 : 0;
    // w must hold 8 * len elements: with n = 3, len is 6 and 48 are cleared. Only the first two
    // blocks are filled below, one from p and q and one from r and s; the other six stay zero.
    dzero(w, 8 * len);
    if (n <= 0) return;
    double* w1 = w;
    double* w2 = w + len;
    for (std::int64_t l = 0; l < m; ++l) {
        // a9 enters squared, so its sign has no effect. With a9 = 0.5 and a8 = -2, wl is 2 * 0.25
        // * -2 = -1, and the subtraction below then adds the products.
        const double wl = 2.0 * a9[l] * a9[l] * a8[l];
        const double *pl = p + l * n, *ql = q + l * n, *rl = r + l * n, *sl = s + l * n;
        for (std::int64_t i = 1; i <= n; ++i)
            for (std::int64_t c = 1; c <= i; ++c) {
                w1[tri(i) + c - 1] -= wl * (pl[i - 1] * pl[c - 1] + ql[i - 1] * ql[c - 1]);
                w2[tri(i) + c - 1] -= wl * (rl[i - 1] * rl[c - 1] + sl[i - 1] * sl[c - 1]);
            }
    }
}

} // namespace qx
